/*
 * Holds process state, idle and off disc until start-up runs.
 */
#include "shell/shell_state.h"

int g_Busy = 0;
int g_RunningFromDisc = 0;
char g_CurrentDirectory[260] = {};
