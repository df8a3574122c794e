#include "script/layout_state.h"

uint8_t g_AltWindowLayout = 0;
int g_AltWindowSaved[17] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
