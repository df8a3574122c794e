// The process: start-up, the main window and its procedure, the exit question and shutdown.
#pragma once

#include <cstdint>

#include "platform/menu.h"
#include "platform/message.h"
#include "platform/system.h"
#include "platform/window.h"
#include "sound/sound_messages.h"

extern plat::HWND g_MainWindow;
extern int g_MessageLoopRunning;
extern plat::OsVersion g_OsVersionInfo;
extern bool g_InstanceMutex;
extern int g_FontFaceCount;
extern plat::HIMC g_ImeContext;
extern plat::HIMC g_SavedImeContext;
extern uint8_t g_PendingSyntheticClick;
extern uint8_t g_ImeKeyGuard;
extern uint8_t g_MouseMoveBusy;
extern int g_MenuLoopActive;
extern int g_MenuPopupOpen;
extern int g_DialogUp;
extern int g_HasMmx;
extern plat::HACCEL g_Accelerators;

// The entry function; returns the exit code.
int WinMain();
plat::LRESULT MainWindowProc(plat::HWND window, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam);
// The exit question, from the close command or from the menu; -1 or 0 as the window procedure returns.
plat::LRESULT ConfirmExit(bool fromMenu);
void ShutdownGame();
void ReleaseGameScreens();
void ReleaseEngineObjects();
int CheckColourDepth();
int CountFontFace();
