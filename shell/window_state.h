// Window state: moving, sizing, activation, painting and the switch between window and full screen.
#pragma once

#include "platform/window.h"

extern int g_AppActive;
extern int g_ScreenSaverActive;
// ToggleFullScreen is running.
extern int g_ToggleBusy;
// A repaint is wanted although the client area is visible: 1 from WM_PAINT, activation and the switch, 2
// when the screen is back at the desktop's size; PaintWindow clears it.
extern int g_RepaintNeeded;
// The tick phase stopped while the window is dragged or inactive, -1 for none.
extern int g_SuspendedTickPhase;
// 1 while waiting for the movie's display mode, -1 while waiting for the desktop's, 0 otherwise.
extern int g_DisplaySwitchPending;
// The display mode set before a movie.
extern plat::DisplayMode g_MovieDisplayMode;
// OnPaint calls running (a third one nested does nothing).
extern int g_PaintDepth;

void OnMove(int x, int y);
void OnSize(int type, int width, int height);
void OnActivate(int state, int minimized);
void OnPaint();
// WM_GETMINMAXINFO: a maximized window shows exactly the display area (info is a plat::MinMaxInfo).
void OnGetMinMaxInfo(void* info);
// WM_MOVING with the dragged rectangle (a plat::WindowRect).
void OnMoving(void* rect);
void OnExitSizeMove();
// WM_DISPLAYCHANGE with the screen back at the desktop's size.
void OnDisplayChange();
// Switches between window and full screen (menu command 32813, Alt+Enter); 1 when it ran, 0 refused.
int ToggleFullScreen();
void EnterFullScreenStyle();
void WaitForDisplayMode();
void SwitchDisplayModeForMovie();
void RestoreDisplayModeAfterMovie();
void PaintWindow();
// 1 when some of the client area can be seen.
int IsClientAreaVisible();
void RepaintGameScreen();
