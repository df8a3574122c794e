// The alternate message-window layout of the script: its switch and the seventeen values it saves
// (frame x, y, width and height, the click-icon offsets, the script buttons' positions, the text x);
// -1 means nothing is saved.
#pragma once

#include <cstdint>

extern uint8_t g_AltWindowLayout;
extern int g_AltWindowSaved[17];
