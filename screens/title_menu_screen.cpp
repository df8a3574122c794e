#include "screens/title_menu_screen.h"

#include <algorithm>
#include <cstdint>

#include "render/scene_record.h"
#include "render/scene_renderer.h"
#include "script/picture_commands.h"
#include "script/save_files.h"
#include "script/layout_state.h"
#include "shell/options.h"
#include "shell/utilities.h"
#include "shell/window_state.h"

int g_TitleMusicNumber = 0;
int TitleMenuScreen::s_noSave = 0;

namespace {

constexpr uint32_t OPAQUE_WHITE = 0xFFFFFFFFu;
constexpr uint32_t WHITE = 0x00FFFFFFu;
constexpr uint32_t FADE_ALPHA_STEP = 0x11;
// The script's coordinates and sizes are held to the largest texture side, so that a damaged layout
// neither overflows the item arithmetic nor asks for a picture larger than any texture.
constexpr int LAYOUT_LIMIT = 4096;

// The title values of the layout opcode after the count, in its operand order.
enum { LAYOUT_COUNT, LAYOUT_X, LAYOUT_TOP, LAYOUT_WIDTH, LAYOUT_HEIGHT, LAYOUT_PITCH };

// One set of layout tables for every title menu; each construction fills it again, a rebuild after a
// device reset uses it as it stands.
MenuItemRect g_TitleRects[TITLE_MENU_ITEMS];
MenuItemSources g_TitleSources[TITLE_MENU_ITEMS];
// The item count the tables were filled for.
int g_TitleItemCount = 0;
const int32_t TITLE_TYPES[TITLE_MENU_ITEMS] = {ITEM_PUSH_BUTTON, ITEM_PUSH_BUTTON, ITEM_PUSH_BUTTON,
                                               ITEM_PUSH_BUTTON, ITEM_PUSH_BUTTON};
const MenuItemGroup TITLE_GROUPS[TITLE_MENU_ITEMS] = {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}};

int LayoutValue(int which, int low) {
    return std::clamp(g_TitleMenuLayout[which], low, LAYOUT_LIMIT);
}

void FillLayoutTables(bool noSave) {
    const int count = std::clamp(g_TitleMenuLayout[LAYOUT_COUNT], 0, TITLE_MENU_ITEMS);
    const int x = LayoutValue(LAYOUT_X, -LAYOUT_LIMIT);
    const int top = LayoutValue(LAYOUT_TOP, -LAYOUT_LIMIT);
    const int width = LayoutValue(LAYOUT_WIDTH, 0);
    const int height = LayoutValue(LAYOUT_HEIGHT, 0);
    const int pitch = LayoutValue(LAYOUT_PITCH, -LAYOUT_LIMIT);
    g_TitleItemCount = count;
    for (int i = 0; i < TITLE_MENU_ITEMS; ++i) {
        g_TitleRects[i] = {};
        g_TitleSources[i] = {};
        if (i >= count || (noSave && i == TITLE_LOAD_ITEM)) continue;
        g_TitleRects[i] = {x, top + i * pitch, width, height};
        // Rows of the parts picture: the idle looks of the items, then their hover looks.
        g_TitleSources[i] = {0, (i + count) * height, width, height, 0, 0, 0, 0};
    }
}

bool HasSize(const MenuItemRect& rect) {
    return rect.w != 0 && rect.h != 0;
}

}  // namespace

TitleMenuScreen::TitleMenuScreen() {
    s_noSave = ProbeSaveFiles() < 0 ? 1 : 0;
    FillLayoutTables(s_noSave != 0);
    SceneRecordEntry& background = g_SceneRecord[SCENE_BACKGROUND_ENTRY];
    CopyStringBounded(background.baseName, sizeof background.baseName, g_TitleBackgroundName);
    Build();
}

void TitleMenuScreen::Build() {
    char path[260];
    MakePicturePath(path, g_TitleBackgroundName);
    LoadBackground(path, 0, 0, g_ClientWidth, g_ClientHeight, 0, 0);
    MakePicturePath(path, g_TitlePartsName);
    for (int i = 0; i < g_TitleItemCount; ++i) {
        const MenuItemRect& rect = g_TitleRects[i];
        if (HasSize(rect)) SetExtraPicture(i, path, rect.x, rect.y, rect.w, rect.h, 0, i * rect.h);
    }
    BuildItems(path, TITLE_MENU_ITEMS, g_TitleRects, g_TitleSources, TITLE_TYPES, TITLE_GROUPS,
               TITLE_MENU_ITEMS);
    SetVisible(1);
}

void TitleMenuScreen::Rebuild() {
    Build();
}

int TitleMenuScreen::IsItemSelectable(int index) {
    if (index < 0 || index >= TITLE_MENU_ITEMS) return 0;
    return HasSize(g_TitleRects[index]) ? 1 : 0;
}

void TitleMenuScreen::DrawFadeFrame(uint32_t colour) {
    if (!g_SceneRenderer || g_SceneRenderer->BeginFrame() < 0) return;
    g_SceneRenderer->DrawScene();
    m_background.DrawWithColour(g_Device, OPAQUE_WHITE);
    for (Picture* picture : m_extraPictures)
        if (picture) picture->DrawWithColour(g_Device, colour);
    g_SceneRenderer->EndFrame();
}

void TitleMenuScreen::FadeIn() {
    g_EffectState = g_AppActive ? 11 : 12;
    m_background.m_colour = OPAQUE_WHITE;
    for (int step = 0; step < TITLE_FADE_STEPS && g_EffectState != 12 && g_TransitionTime != 0; ++step) {
        WaitForDeadline(0, std::max(g_TransitionTime, 0));
        DrawFadeFrame(WHITE | (static_cast<uint32_t>(step) * FADE_ALPHA_STEP) << 24);
        // A click cuts the wait short and ends the fade.
        if (WaitForDeadline(1, 1) == 1) g_EffectState = 12;
    }
    SetVisible(1);
    DrawFadeFrame(OPAQUE_WHITE);
    g_EffectState = 0;
}

MenuScreen* CreateTitleMenuScreen() {
    return new TitleMenuScreen();
}

void TitleMenuScreenFadeIn(MenuScreen* screen) {
    if (auto* title = dynamic_cast<TitleMenuScreen*>(screen)) title->FadeIn();
}

int TitleMenuScreenIsItemSelectable(int index) {
    return TitleMenuScreen::IsItemSelectable(index);
}
