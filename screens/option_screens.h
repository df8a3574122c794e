// The two option pages, the system page (screen mode 22) and the sound page (screen mode 23), as the
// commands and the input handlers reach them. At most one of them is open at a time; the button-up
// handler routes a click to the page of the current screen mode, and each page answers 1 close, -1 the
// other page, -2 the save/load screens, -3 back to the title, 0 stay.
#pragma once

#include "script/interpreter.h"

class MenuScreen;

// --- The system option page (g_SystemOptionScreen).

// Creates the page (screen mode 22, the previous mode kept); the caller makes it current.
MenuScreen* CreateSystemOptionScreen();
// The page's click: its result as above; 0 when the page is not open.
int SystemOptionScreenOnClick(int x, int y);
// Writes the open page's changed settings to their globals and the option file; nothing when it is not
// open.
void ApplySystemOptions();
// The open page's full-screen choice; the current state when no page is open.
bool SystemOptionFullScreenChoice();

// --- The sound option page (g_SoundOptionScreen).

// Creates the page (screen mode 23, the previous mode kept); the caller makes it current.
MenuScreen* CreateSoundOptionScreen();
// The page's click: its result as above; 0 when the page is not open.
int SoundOptionScreenOnClick(int x, int y);
// The pointer over the page: the hover, the drag and the live preview of the volume sliders.
void SoundOptionScreenOnMouseMove(int keys, int x, int y);
// Writes the open page's changed settings to their globals and the option file (a changed output asks
// first); nothing when it is not open.
void ApplySoundOptions();

// --- Both pages.

// The click on the option page of the current screen mode (22 the system page, 23 the sound page).
inline int OptionScreenOnClick(int x, int y) {
    return g_ScreenMode == 22 ? SystemOptionScreenOnClick(x, y) : SoundOptionScreenOnClick(x, y);
}
