// The window menu and the accelerator table: a model of menus by position and items by id, each item
// enabled, greyed or checked, and key combinations translated into menu commands before dispatch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/message.h"

namespace plat {

struct MenuTag;
using HMENU = MenuTag*;
struct AccelTag;
using HACCEL = AccelTag*;

struct MenuItemDef {
    uint32_t id;           // 0: a separator
    const char* text;      // UTF-8
    const char* shortcut;  // UTF-8, shown at the right; may be empty
};
struct MenuDef {
    const char* title;  // UTF-8
    std::vector<MenuItemDef> items;
};

constexpr unsigned MF_BYCOMMAND = 0x0000, MF_BYPOSITION = 0x0400;
constexpr unsigned MF_ENABLED = 0x0000, MF_GRAYED = 0x0001, MF_DISABLED = 0x0002;
constexpr unsigned MF_UNCHECKED = 0x0000, MF_CHECKED = 0x0008;

// A menu bar with its menus, built from a description.
HMENU CreateMenuBar(const std::vector<MenuDef>& menus);
void DestroyMenu(HMENU menu);
// The window's menu (null: none, as at full screen).
void SetMenu(HWND window, HMENU menu);
HMENU GetMenu(HWND window);
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuItemCount(HMENU menu);
// By command the item is searched in every menu below; the previous state, or -1 when not found.
bool DeleteMenu(HMENU menu, uint32_t item, unsigned flags);
int EnableMenuItem(HMENU menu, uint32_t item, unsigned flags);
int CheckMenuItem(HMENU menu, uint32_t item, unsigned flags);
// The state flags of an item (MF_GRAYED, MF_DISABLED, MF_CHECKED), or -1 when not found.
int GetMenuState(HMENU menu, uint32_t item, unsigned flags);
// The text of an item by command (UTF-8), empty when not found.
std::string GetMenuItemText(HMENU menu, uint32_t id);
void DrawMenuBar(HWND window);
// Whether choosing the item with this id from the window's menu would give a command: it exists, and
// neither it nor its menu is greyed or disabled.
bool IsMenuCommandAvailable(HWND window, uint32_t id);
// Chooses a menu item as a click on it would: the menu-loop messages, then WM_COMMAND when available.
void ChooseMenuCommand(HWND window, uint32_t id);

// Accelerators: virtual-key entries with modifier flags.
constexpr uint8_t FVIRTKEY = 0x01, FSHIFT = 0x04, FCONTROL = 0x08, FALT = 0x10;
struct Accel {
    uint8_t flags;
    uint16_t key;
    uint16_t command;
};
HACCEL CreateAcceleratorTable(const Accel* entries, int count);
void DestroyAcceleratorTable(HACCEL table);
// A key-down that matches an entry sends WM_COMMAND (high word 1) and is consumed; an entry whose menu
// item is greyed or disabled is consumed without a command.
bool TranslateAccelerator(HWND window, HACCEL table, const Msg& msg);

}  // namespace plat
