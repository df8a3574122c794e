// The scenario interpreter: the scenario image, the interpreter state the shell reads, and the loop.
#pragma once

#include <cstdint>

// What the window's input is for (0 play, 1 load screen, 2 menu wait, 8 title menu, 20 busy, ...).
extern int g_ScreenMode;
extern uint32_t g_PendingOpcode;
extern uint32_t g_LastActivityTime;
extern int g_InterpreterDisabled;
extern int g_RestartReason;
extern int g_SkipMode;
// Set by the picture opcodes: the scene operations keep the message window drawn.
extern uint8_t g_KeepMessageWindow;
extern int g_DesktopWidth;
extern int g_DesktopHeight;
extern int g_DesktopBitsPerPixel;
extern uint8_t* g_ScenarioImage;
extern uint32_t g_ScenarioSize;

// Start-of-game state and the scenario image; false after the failure message.
bool LoadScenarioFile();
void FreeScenarioImage();
// Runs the script until an opcode waits or the script stops.
void RunScenario();
