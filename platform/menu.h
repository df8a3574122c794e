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

// The drawn menu bar. It lies above the client area, at client rows -MENU_BAR_HEIGHT to -1; a drop-down
// menu lies over the picture, its top at client row 0.
constexpr uint32_t WM_NCLBUTTONDOWN = 0x00A1;
constexpr WPARAM HTMENU = 5;
constexpr uint16_t MF_HILITE = 0x0080, MF_POPUP = 0x0010;
struct MenuRect {
    int x = 0, y = 0, width = 0, height = 0;
};
// The menu of the bar at a client point (by position), or -1.
int MenuBarHitTest(HWND window, int x, int y);
// The modal menu loop: the menu at the position is opened (from the keyboard with its first item
// highlighted) and takes the mouse and the keys until an item is chosen or the menu is closed; every other
// message is dispatched as usual, so window timers keep ticking. The window gets WM_ENTERMENULOOP,
// WM_INITMENU, WM_INITMENUPOPUP and WM_UNINITMENUPOPUP around each drop-down shown, WM_MENUSELECT for each
// highlight and WM_EXITMENULOOP at the end; a chosen item that is not greyed posts WM_COMMAND with its id.
void TrackMenuBar(HWND window, int position, bool fromKeyboard);
bool IsMenuLoopRunning();
// The default handling of the messages that open the menu: a click on the bar (WM_NCLBUTTONDOWN with
// HTMENU and the client point), Alt pressed and released alone, F10. True when the message was one.
bool MenuDefaultProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
// The drop-down shown and its item highlighted (-1: none).
int GetOpenMenuPosition();
int GetHighlightedMenuItem();
// The shown drop-down's rectangle in client coordinates; false when none is shown.
bool GetOpenPopupRect(MenuRect* rect);
// Where an item of the shown drop-down lies (client coordinates), by command; false when not shown there.
bool GetPopupItemRect(uint32_t id, MenuRect* rect);
// Draws the bar into rows of ARGB pixels (width x MENU_BAR_HEIGHT, stride pixels a row).
void PaintMenuBar(HWND window, uint32_t* argb, int width, int stride);
// Draws the shown drop-down over the client area's pixels (clipped to width x height).
void PaintMenuPopup(uint32_t* client, int width, int height, int stride);
// Called whenever what the bar or its drop-down shows changes (the window redraws them).
void SetMenuRedrawHook(void (*hook)());
// Colours of the drawn menu.
constexpr uint32_t MENU_BACK_COLOUR = 0xFFF0F0F0u, MENU_TEXT_COLOUR = 0xFF000000u,
                   MENU_GREY_COLOUR = 0xFF8D8D8Du, MENU_HIGHLIGHT_COLOUR = 0xFF3975D6u,
                   MENU_HIGHLIGHT_TEXT_COLOUR = 0xFFFFFFFFu, MENU_BORDER_COLOUR = 0xFF7A7A7Au;

}  // namespace plat
