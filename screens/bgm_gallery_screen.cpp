#include "screens/bgm_gallery_screen.h"

#include "render/scene_renderer.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/picture_commands.h"
#include "sound/sound_manager.h"

const int32_t g_MusicTracks[BGM_GALLERY_TRACKS] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                   11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

namespace {

constexpr int ENDLESS = 255;
constexpr int LEFT_COLUMN_TRACKS = 12;
constexpr int TRACK_W = 280, TRACK_H = 28;
constexpr int LEFT_X = 104, RIGHT_X = 440, TRACKS_TOP = 60;
// The sheet's columns: the titles, the hover looks, the selected looks, the buttons.
constexpr int HOVER_X = 280, SELECTED_X = 560;
constexpr int BUTTON_X = 488, BUTTON_W = 272, BUTTON_H = 24, BUTTON_SOURCE_X = 840;
constexpr int BLIT_COUNT = 6;
constexpr int GROUP_COUNT = 5;
// The first item after the tracks' radio group.
constexpr int FIRST_BUTTON = 24;

struct Layout {
    MenuItemRect rects[BGM_GALLERY_ITEMS];
    MenuItemSources sources[BGM_GALLERY_ITEMS];
    int32_t types[BGM_GALLERY_ITEMS];
};

Layout MakeLayout() {
    Layout l{};
    for (int k = 0; k < BGM_GALLERY_ITEMS; ++k)
        l.types[k] = k < FIRST_BUTTON ? ITEM_RADIO_BUTTON : ITEM_PUSH_BUTTON;
    for (int k = 0; k < BGM_GALLERY_TRACKS; ++k) {
        const bool left = k < LEFT_COLUMN_TRACKS;
        const int row = left ? k : k - LEFT_COLUMN_TRACKS;
        l.rects[k] = {left ? LEFT_X : RIGHT_X, TRACKS_TOP + TRACK_H * row, TRACK_W, TRACK_H};
        l.sources[k] = {HOVER_X, TRACK_H * k, TRACK_W, TRACK_H, SELECTED_X, TRACK_H * k, TRACK_W, TRACK_H};
    }
    // Items 20 to 23 are radios of the tracks' group with no place on the screen.
    l.rects[24] = {BUTTON_X, 480, BUTTON_W, BUTTON_H};
    l.sources[24] = {BUTTON_SOURCE_X, 192, BUTTON_W, BUTTON_H, 0, 0, 0, 0};
    l.rects[25] = {BUTTON_X, 504, BUTTON_W, BUTTON_H};
    l.sources[25] = {BUTTON_SOURCE_X, 216, BUTTON_W, BUTTON_H, 0, 0, 0, 0};
    // Item 26 keeps its place in the table and is never hit.
    l.rects[26] = {BUTTON_X, 528, 0, 0};
    l.rects[27] = {BUTTON_X, 552, BUTTON_W, BUTTON_H};
    l.sources[27] = {BUTTON_SOURCE_X, 264, BUTTON_W, BUTTON_H, 0, 0, 0, 0};
    return l;
}

// One layout table for every gallery.
Layout g_BgmLayout = MakeLayout();

const MenuItemGroup BGM_GROUPS[GROUP_COUNT] = {{24, 0}, {1, 24}, {1, 25}, {1, 26}, {1, 27}};

// {destination x, destination y, width, height, source x, source y}: the buttons' idle looks and the two
// columns of track titles.
// One flat table, six values a record, as the blit reads it.
const int32_t BGM_BLITS[BLIT_COUNT * 6] = {
    BUTTON_X, 480,        BUTTON_W, BUTTON_H, BUTTON_SOURCE_X, 0,    //
    BUTTON_X, 504,        BUTTON_W, BUTTON_H, BUTTON_SOURCE_X, 24,   //
    BUTTON_X, 528,        BUTTON_W, BUTTON_H, BUTTON_SOURCE_X, 144,  //
    BUTTON_X, 552,        BUTTON_W, BUTTON_H, BUTTON_SOURCE_X, 72,   //
    LEFT_X,   TRACKS_TOP, TRACK_W,  336,      0,               0,    //
    RIGHT_X,  TRACKS_TOP, TRACK_W,  308,      0,               336,  //
};

}  // namespace

BgmGalleryScreen::BgmGalleryScreen() {
    for (int k = BGM_GALLERY_TRACKS; k < FIRST_BUTTON; ++k) {
        g_BgmLayout.rects[k] = {};
        g_BgmLayout.sources[k] = {};
    }
    Rebuild();
}

void BgmGalleryScreen::Rebuild() {
    char background[260], parts[260];
    MakePicturePath(background, "MENUBGM");
    MakePicturePath(parts, "MENUBGMB");
    LoadBackground(background, 0, 0, 800, 600, 0, 0);
    BlitOntoBackground(parts, BGM_BLITS, BLIT_COUNT);
    BuildItems(parts, BGM_GALLERY_ITEMS, g_BgmLayout.rects, g_BgmLayout.sources, g_BgmLayout.types,
               BGM_GROUPS, GROUP_COUNT);
    if (m_lastTrack != -1) SetItemValue(m_lastTrack, 1);
    SetVisible(1);
}

int BgmGalleryScreen::OnClick(int x, int y) {
    int i = OnMouseUp(x, y);
    if (MenuItem* item = Item(i)) {
        // The tracks' radio group is the first; an item of any later group is a button and answers.
        if (i >= FIRST_BUTTON) return i;
        if (item->type == ITEM_RADIO_BUTTON && i < BGM_GALLERY_TRACKS) {
            m_lastTrack = i;
            PlayBgm(g_MusicTracks[i], ENDLESS, 0);
        }
    }
    RedrawScreenHighlight(this, -1, 0);
    return 0;
}

MenuScreen* CreateBgmGalleryScreen() {
    return new BgmGalleryScreen();
}

void OnBgmGalleryClick(int x, int y) {
    auto* gallery = dynamic_cast<BgmGalleryScreen*>(g_BgmGalleryScreen);
    if (!gallery) return;
    int r = gallery->OnClick(x, y);
    if (r == 0) return;
    g_ScreenResult = static_cast<uint8_t>(r + 1);
    PlayBgm(0, 0, 0);
    RunScenario();
}
