// State of the process and the main window that every subsystem reads.
#pragma once

#include <cstdint>

// 0 idle, 1 the shell is busy (start-up, a command), 2 the interpreter runs.
extern int g_Busy;
// 1 when the current directory lies on a CD or DVD: the option file and the message read flags are not
// rewritten, saves and screenshots are refused.
extern int g_RunningFromDisc;
// The current directory at start-up (CP932).
extern char g_CurrentDirectory[260];
