#include "platform/menu.h"

#include <algorithm>
#include <memory>

#include "platform/window.h"

namespace plat {

struct MenuTag {
    struct Item {
        uint32_t id = 0;
        std::string text;
        std::string shortcut;
        unsigned state = 0;
        HMENU sub = nullptr;
    };
    std::string title;
    std::vector<Item> items;
};

struct AccelTag {
    std::vector<Accel> entries;
};

namespace {

HMENU g_windowMenu = nullptr;

MenuTag::Item* Find(HMENU menu, uint32_t item, unsigned flags, HMENU* owner) {
    if (!menu) return nullptr;
    if (flags & MF_BYPOSITION) {
        if (item >= menu->items.size()) return nullptr;
        if (owner) *owner = menu;
        return &menu->items[item];
    }
    for (auto& entry : menu->items) {
        if (entry.sub) {
            if (MenuTag::Item* found = Find(entry.sub, item, flags, owner)) return found;
        } else if (entry.id == item && entry.id != 0) {
            if (owner) *owner = menu;
            return &entry;
        }
    }
    return nullptr;
}

void Destroy(HMENU menu) {
    if (!menu) return;
    for (auto& item : menu->items) Destroy(item.sub);
    delete menu;
}

}  // namespace

HMENU CreateMenuBar(const std::vector<MenuDef>& menus) {
    HMENU bar = new MenuTag;
    for (const MenuDef& def : menus) {
        HMENU sub = new MenuTag;
        sub->title = def.title;
        for (const MenuItemDef& item : def.items) {
            sub->items.push_back(MenuTag::Item{item.id, item.text ? item.text : "", item.shortcut ? item.shortcut : "", 0,
                                               nullptr});
        }
        bar->items.push_back(MenuTag::Item{0, def.title, "", 0, sub});
    }
    return bar;
}

void DestroyMenu(HMENU menu) {
    if (menu == g_windowMenu) g_windowMenu = nullptr;
    Destroy(menu);
}

void SetMenu(HWND, HMENU menu) { g_windowMenu = menu; }
HMENU GetMenu(HWND) { return g_windowMenu; }

HMENU GetSubMenu(HMENU menu, int position) {
    if (!menu || position < 0 || position >= static_cast<int>(menu->items.size())) return nullptr;
    return menu->items[position].sub;
}

int GetMenuItemCount(HMENU menu) { return menu ? static_cast<int>(menu->items.size()) : -1; }

bool DeleteMenu(HMENU menu, uint32_t item, unsigned flags) {
    HMENU owner = nullptr;
    MenuTag::Item* found = Find(menu, item, flags, &owner);
    if (!found) return false;
    Destroy(found->sub);
    owner->items.erase(owner->items.begin() + (found - owner->items.data()));
    return true;
}

int EnableMenuItem(HMENU menu, uint32_t item, unsigned flags) {
    MenuTag::Item* found = Find(menu, item, flags, nullptr);
    if (!found) return -1;
    int previous = static_cast<int>(found->state & (MF_GRAYED | MF_DISABLED));
    found->state = (found->state & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return previous;
}

int CheckMenuItem(HMENU menu, uint32_t item, unsigned flags) {
    MenuTag::Item* found = Find(menu, item, flags, nullptr);
    if (!found) return -1;
    int previous = static_cast<int>(found->state & MF_CHECKED);
    found->state = (found->state & ~MF_CHECKED) | (flags & MF_CHECKED);
    return previous;
}

int GetMenuState(HMENU menu, uint32_t item, unsigned flags) {
    MenuTag::Item* found = Find(menu, item, flags, nullptr);
    return found ? static_cast<int>(found->state) : -1;
}

std::string GetMenuItemText(HMENU menu, uint32_t id) {
    MenuTag::Item* found = Find(menu, id, MF_BYCOMMAND, nullptr);
    return found ? found->text : std::string();
}

void DrawMenuBar(HWND) { InvalidateWindow(); }

bool IsMenuCommandAvailable(HWND window, uint32_t id) {
    HMENU bar = GetMenu(window);
    if (!bar) return false;
    for (auto& top : bar->items) {
        if (!top.sub) continue;
        for (auto& item : top.sub->items) {
            if (item.id != id || id == 0) continue;
            return !(top.state & (MF_GRAYED | MF_DISABLED)) && !(item.state & (MF_GRAYED | MF_DISABLED));
        }
    }
    return false;
}

void ChooseMenuCommand(HWND window, uint32_t id) {
    HMENU bar = GetMenu(window);
    if (!bar) return;
    int position = -1;
    for (size_t i = 0; i < bar->items.size() && position < 0; ++i) {
        HMENU sub = bar->items[i].sub;
        if (!sub) continue;
        for (auto& item : sub->items)
            if (item.id == id && id != 0) position = static_cast<int>(i);
    }
    if (position < 0) return;
    bool available = IsMenuCommandAvailable(window, id);
    SendMessage(window, WM_ENTERMENULOOP, 0, 0);
    SendMessage(window, WM_INITMENU, 0, 0);
    SendMessage(window, WM_INITMENUPOPUP, 0, position);
    SendMessage(window, WM_MENUSELECT, MakeWParam(static_cast<uint16_t>(id), 0), 0);
    SendMessage(window, WM_UNINITMENUPOPUP, 0, 0);
    SendMessage(window, WM_EXITMENULOOP, 0, 0);
    if (available) PostMessage(window, WM_COMMAND, MakeWParam(static_cast<uint16_t>(id), 0), 0);
}

HACCEL CreateAcceleratorTable(const Accel* entries, int count) {
    HACCEL table = new AccelTag;
    table->entries.assign(entries, entries + count);
    return table;
}

void DestroyAcceleratorTable(HACCEL table) { delete table; }

bool TranslateAccelerator(HWND window, HACCEL table, const Msg& msg) {
    if (!table || (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN)) return false;
    bool shift = GetAsyncKeyState(VK_SHIFT) < 0;
    bool control = GetAsyncKeyState(VK_CONTROL) < 0;
    bool alt = GetAsyncKeyState(VK_MENU) < 0 || (msg.lParam & (1 << 29));
    for (const Accel& entry : table->entries) {
        if (!(entry.flags & FVIRTKEY) || entry.key != msg.wParam) continue;
        if (((entry.flags & FSHIFT) != 0) != shift || ((entry.flags & FCONTROL) != 0) != control ||
            ((entry.flags & FALT) != 0) != alt) {
            continue;
        }
        HMENU bar = GetMenu(window);
        MenuTag::Item* item = Find(bar, entry.command, MF_BYCOMMAND, nullptr);
        if (item && (item->state & (MF_GRAYED | MF_DISABLED))) return true;
        SendMessage(window, WM_COMMAND, MakeWParam(entry.command, 1), 0);
        return true;
    }
    return false;
}

}  // namespace plat
