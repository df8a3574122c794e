// Command availability and the window menu: which player command may run, and the menu items and menus
// of the window menu enabled or greyed to match.
#pragma once

#include <optional>

constexpr int SYSTEM_COMMAND_COUNT = 17;

// The player commands, by their index in the availability flags.
enum SystemCommand : int {
    CMD_AUTO = 0,
    CMD_BACKLOG = 1,  // backlog or rewind
    CMD_HIDE_WINDOW = 2,
    CMD_SKIP = 3,
    CMD_RESTART = 4,
    CMD_RETURN_TO_MENU = 5,
    CMD_QUICK_SAVE = 6,
    CMD_QUICK_LOAD = 7,
    CMD_SAVE = 8,
    CMD_LOAD = 9,
    CMD_QUIT = 10,
    CMD_SEPARATOR = 11,  // never a command
    CMD_SYSTEM_OPTIONS = 12,
    CMD_SOUND_OPTIONS = 13,
    CMD_HELP = 14,
    CMD_WEB_PAGE = 15,
    CMD_SAVE_BMP = 16,
};

// One flag per player command, 1 = unavailable.
void BuildCommandAvailability(int flags[SYSTEM_COMMAND_COUNT]);
// The same from a save probe's result (ProbeSaveFiles; none while the save screen's opcode waits) and the
// current screen mode, permissions and rewind history.
void ComputeCommandAvailability(std::optional<int> saveProbe, int flags[SYSTEM_COMMAND_COUNT]);
// 1 while a command of the class may not run in the current screen mode.
int IsCommandBlocked(int commandClass);
// The menus back after a screen or a question: the menu follows the permissions again and, unless a
// restart is under way, the title menu's idle timeout or the play redraw tick runs.
void RestoreMenusAndTick();

void EnableMenuBar(int flag);
void EnableFileMenu(int flag);
void EnableOptionsMenu(int flag);
void EnableReturnToMenuItem(int flag);
void EnableSaveItems(int flag);
void EnableLoadItems(int flag);
void EnableQuickLoadItem(int flag);
void EnableSkipItem(int flag);
void EnableAutoItem(int flag);
void EnableRewindItem(int flag);
void EnableHideWindowItem(int flag);
