#include "message/button_panel.h"

#include <cstdint>

#include "render/scene_renderer.h"
#include "script/game_state.h"
#include "script/picture_commands.h"
#include "script/rewind.h"
#include "shell/command_availability.h"
#include "shell/menu_strings.h"
#include "shell/options.h"
#include "shell/tick.h"

namespace {

constexpr int STRIP_WIDTH = 800;
constexpr int STRIP_HEIGHT = 20;
constexpr int LOOK_HEIGHT = 20;
constexpr int ROW_REST = 0;
constexpr int ROW_LIT = 20;
constexpr int ROW_GREYED = 40;

// The availability flags the items follow.
constexpr int CMD_AUTO = 0;
constexpr int CMD_SKIP = 3;
constexpr int CMD_QUICK_LOAD = 7;
constexpr int CMD_SAVE = 8;
constexpr int CMD_LOAD = 9;

// Item 9, hide the window: its fixed place and its lit look; it has no resting look.
constexpr int HIDE_ITEM = 9;
constexpr int HIDE_X = 776;
constexpr int HIDE_Y = 480;
constexpr int HIDE_WIDTH = 24;
constexpr int HIDE_SOURCE_X = 648;
constexpr int HIDE_SOURCE_Y = 32;

// Items 0 to 8: the script button, the sheet column (items 0 and 1 choose theirs by state) and its width,
// and the availability flag that greys the item (-1 never).
struct ItemColumn {
    int scriptButton, column, width, flag;
};
constexpr ItemColumn ITEM_COLUMNS[BUTTON_PANEL_ITEMS - 1] = {
    {1, 0, 48, -1},         {2, 176, 80, -1},       {7, 256, 56, CMD_SAVE},
    {8, 312, 56, CMD_LOAD}, {5, 368, 56, -1},       {4, 424, 56, CMD_SKIP},
    {3, 480, 56, CMD_AUTO}, {9, 536, 56, CMD_SAVE}, {10, 592, 56, CMD_QUICK_LOAD},
};

const char* SheetPath(char* path) {
    MakePicturePath(path, "WAKUB");
    return path;
}

// Script values are any 32-bit number; sums stay within range.
int AddClamped(int a, int b) {
    long long sum = static_cast<long long>(a) + b;
    if (sum > INT32_MAX) return INT32_MAX;
    if (sum < INT32_MIN) return INT32_MIN;
    return static_cast<int>(sum);
}

int StripY() {
    return AddClamped(g_WindowButtonRects[1].y, g_ButtonBarOffsetY);
}

MenuItemRect ItemRect(int item) {
    if (item == HIDE_ITEM) {
        int y = HIDE_Y + g_ButtonBarOffsetY;
        // It moves with the window, which is raised while the bar is locked.
        if (g_ButtonLock) y -= g_WindowHeight + g_WindowY - g_ClientHeight + 20;
        return {HIDE_X, y, HIDE_WIDTH, LOOK_HEIGHT};
    }
    const ButtonRect& r = g_WindowButtonRects[ITEM_COLUMNS[item].scriptButton];
    return {r.x, AddClamped(r.y, g_ButtonBarOffsetY), r.width, r.height};
}

void CurrentLooks(ButtonPanelLook looks[BUTTON_PANEL_ITEMS]) {
    int flags[SYSTEM_COMMAND_COUNT] = {};
    BuildCommandAvailability(flags);
    ComputeButtonPanelLooks(g_ButtonLock, g_BacklogType, g_ReplayIndex != -2, flags, looks);
}

MenuItemSources LitSource(const ButtonPanelLook& look) {
    return {look.litX, look.litY, look.litWidth, LOOK_HEIGHT, 0, 0, 0, 0};
}

}  // namespace

int ButtonPanelScriptButton(int item) {
    if (item < 0 || item >= HIDE_ITEM) return 0;
    return ITEM_COLUMNS[item].scriptButton;
}

void ComputeButtonPanelLooks(int lock, int backlogType, int rewinding, const int* flags,
                             ButtonPanelLook looks[BUTTON_PANEL_ITEMS]) {
    for (int i = 0; i < HIDE_ITEM; ++i) {
        const ItemColumn& c = ITEM_COLUMNS[i];
        bool greyed = c.flag >= 0 && flags && flags[c.flag] != 0;
        looks[i] = {greyed ? 0 : 1, c.column, greyed ? ROW_GREYED : ROW_REST, c.width, c.column,
                    ROW_LIT,        c.width};
    }
    // Lock: the unlocked or the locked column, for both looks.
    looks[0].restX = looks[0].litX = lock ? 48 : 0;
    // Backlog type: the resting look shows the type it switches to, the lit look the other way round.
    looks[1].restX = backlogType ? 96 : 176;
    looks[1].litX = backlogType ? 96 : 176;
    if (rewinding) {
        looks[1].enabled = 0;
        looks[1].restY = ROW_GREYED;
    }
    looks[HIDE_ITEM] = {1, 0, 0, 0, HIDE_SOURCE_X, HIDE_SOURCE_Y, HIDE_WIDTH};
}

WindowButtonPanel::WindowButtonPanel() {
    BuildStripAndItems();
    Refresh();
    SetShown(0);
}

void WindowButtonPanel::BuildStripAndItems() {
    char path[260];
    MakePicturePath(path, "WAKUB_BASE");
    LoadBackground(path, 0, StripY(), STRIP_WIDTH, STRIP_HEIGHT, 0, 0);
    ButtonPanelLook looks[BUTTON_PANEL_ITEMS];
    CurrentLooks(looks);
    MenuItemRect rects[BUTTON_PANEL_ITEMS];
    MenuItemSources sources[BUTTON_PANEL_ITEMS];
    int32_t types[BUTTON_PANEL_ITEMS];
    MenuItemGroup groups[BUTTON_PANEL_ITEMS];
    for (int i = 0; i < BUTTON_PANEL_ITEMS; ++i) {
        rects[i] = ItemRect(i);
        sources[i] = LitSource(looks[i]);
        types[i] = ITEM_PUSH_BUTTON;
        groups[i] = {1, i};
    }
    BuildItems(SheetPath(path), BUTTON_PANEL_ITEMS, rects, sources, types, groups, BUTTON_PANEL_ITEMS);
}

void WindowButtonPanel::Rebuild() {
    // Whatever is left of a previous build goes first (after a device reset there is nothing).
    ReleaseAll();
    BuildStripAndItems();
    Refresh();
}

void WindowButtonPanel::Refresh() {
    char sheet[260];
    SheetPath(sheet);
    ButtonPanelLook looks[BUTTON_PANEL_ITEMS];
    CurrentLooks(looks);
    for (int i = 0; i < BUTTON_PANEL_ITEMS; ++i) {
        MenuItemRect r = ItemRect(i);
        MoveItem(i, r.x, r.y, r.w, r.h);
        // Only the looks that follow a state are cut again; the others stay as built.
        if (i <= 1) SetItemImages(sheet, i, LitSource(looks[i]));
        SetItemEnabled(i, looks[i].enabled);
    }
    for (int k = 0; k < HIDE_ITEM; ++k) {
        const MenuItem* item = Item(k);
        MenuItemRect r = item ? MenuItemRect{item->x, item->y, item->width, item->height} : ItemRect(k);
        SetExtraPicture(k, sheet, r.x, r.y, looks[k].restWidth, LOOK_HEIGHT, looks[k].restX, looks[k].restY);
    }
    SetShown(g_ButtonLock || g_ButtonBarShown ? 1 : 0);
}

void WindowButtonPanel::SetShown(int flag) {
    m_shown = flag;
    SetVisible(flag);
}

void WindowButtonPanel::MoveTo(int x, int dy) {
    int y = AddClamped(StripY(), dy);
    m_background.SetPosition(x, y);
    for (Picture* picture : m_extraPictures)
        if (picture) picture->SetPosition(picture->m_header.x, y);
}
