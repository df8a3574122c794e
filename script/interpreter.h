// The scenario interpreter: the scenario image and the loop that runs its opcodes, with the
// yield-and-resume protocol by which a waiting opcode hands control back to the window.
#pragma once

#include <cstdint>

#include "script/script_reader.h"

// What the window's input is for (0 play, 1 load screen, 2 menu wait, 8 title menu, 20 busy, ...).
extern int g_ScreenMode;
extern uint32_t g_PendingOpcode;
extern uint32_t g_LastActivityTime;
extern int g_InterpreterDisabled;
extern int g_RestartReason;
extern int g_SkipMode;
extern int g_DesktopWidth;
extern int g_DesktopHeight;
extern int g_DesktopBitsPerPixel;
// Set by the picture opcodes: the scene operations keep the message window drawn.
extern uint8_t g_KeepMessageWindow;
// The text colours a replay keeps: those on entry to RunScenario, or the script's replay colours.
extern uint32_t g_RunTextColour;
extern uint32_t g_RunShadowColour;

// Start-of-game state and the scenario image; false after the failure message.
bool LoadScenarioFile();
// Reads the named file again into the image, up to the image's size; the cursor stays.
void ReloadScenarioFile(const char* name);
void FreeScenarioImage();
// Runs the script until an opcode waits or the script stops; returns the last code dispatched.
uint32_t RunScenario();
void StampActivityTime();

// One opcode's handler: true to go on with the next opcode, false to leave the interpreter.
using OpcodeHandler = bool (*)(uint32_t code);
// Gives an opcode its handler (the subsystems that own opcodes install theirs); returns the handler it
// replaces, null when the code or the handler is out of range and nothing changes.
OpcodeHandler SetOpcodeHandler(uint32_t code, OpcodeHandler handler);
// Runs one opcode by its code, as the loop does.
bool DispatchOpcode(uint32_t code);
