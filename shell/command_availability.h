// Command availability and the window menu: which player command may run, and the menu items and menus
// of the window menu enabled or greyed to match.
#pragma once

constexpr int SYSTEM_COMMAND_COUNT = 17;

// One flag per player command, 1 = unavailable.
void BuildCommandAvailability(int flags[SYSTEM_COMMAND_COUNT]);
// 1 while a command of the class may not run in the current screen mode.
int IsCommandBlocked(int commandClass);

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
