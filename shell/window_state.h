// Window state: moving, sizing, activation, painting and the switch between window and full screen.
#pragma once

extern int g_AppActive;
extern int g_ScreenSaverActive;

void OnMove(int x, int y);
void OnSize(int type, int width, int height);
void OnActivate(int state, int minimized);
void OnPaint();
void OnGetMinMaxInfo(void* info);
void OnMoving(void* rect);
void OnExitSizeMove();
void OnDisplayChange();
int ToggleFullScreen();
void EnterFullScreenStyle();
