// Player commands: the window menu's and the accelerators' WM_COMMAND ids.
#pragma once

#include "platform/message.h"

enum MenuCommand : int {
    IDM_RESTART = 32781,
    IDM_RETURN_TO_MENU = 32924,
    IDM_SAVE = 32925,
    IDM_LOAD = 32822,
    IDM_QUICK_SAVE = 32827,
    IDM_QUICK_LOAD = 32840,
    IDM_EXIT = 32823,
    IDM_AUTO = 32927,
    IDM_BACKLOG = 32928,
    IDM_HIDE_WINDOW = 32926,
    IDM_SKIP = 32920,
    IDM_SYSTEM_OPTIONS = 32842,
    IDM_SOUND_OPTIONS = 32923,
    IDM_HARDWARE = 32846,
    IDM_FULL_SCREEN = 32813,
    IDM_HELP = 32824,
    IDM_WEB_SITE = 32819,
    IDM_SAVE_BMP = 32815,
    IDM_PARAMETERS = 32818,
    IDM_HELP_RETURN_TO_MENU = 32825,
};

// The maker's web page that CmdWebSite opens (a setting of the product; empty opens nothing).
extern const char* g_WebSiteAddress;

plat::LRESULT OnMenuCommand(plat::WPARAM wParam, plat::LPARAM lParam);
// Back to the start of the scenario; while a restart is already under way only the screens go.
void RestartGame();

// The player commands. Each refuses, doing nothing, when it may not run now.
void CmdAutoMode();
void CmdSkip();
void CmdHideWindow();
void CmdBacklog();
void CmdRewind();
void CmdSystemOptions();
void CmdSoundOptions();
void CmdHelp();
void CmdWebSite();
void CmdSaveBmp();
// Switches hardware vertex processing (the EFFECT setting) and makes the device again.
void CmdToggleHardwareRendering();
// Skipping starts: the voice, the music and the effect stop; the music is kept as the requested one so
// that it can be started again when skipping ends.
void StopSoundsToSkip();
