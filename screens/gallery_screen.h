// The picture and scene galleries: pages of a 5 x 4 grid of thumbnail cells over a full-picture
// background, with the page buttons and the gallery's own buttons. The picture gallery has one cell per
// picture group with a seen/total counter; the scene gallery one cell per scene. A cell never seen shows
// the locked picture and cannot be chosen; a position without an entry stays empty. A click on a cell or
// a gallery button hands its number (item + 1) to the waiting gallery opcode; the page buttons turn the
// page with a slide. The layout comes from the script's gallery layout opcodes.
#pragma once

#include <cstdint>

#include "screens/menu_screen.h"

constexpr int GALLERY_COLUMNS = 5;
constexpr int GALLERY_ROWS = 4;
constexpr int GALLERY_CELL_COUNT = GALLERY_COLUMNS * GALLERY_ROWS;
constexpr int GALLERY_ITEMS = 28;
constexpr int GALLERY_PAGES = 2;
constexpr int CG_GROUP_COUNT = 30;
constexpr int SCENE_ENTRY_COUNT = 26;
// Cell states besides an entry.
constexpr uint8_t GALLERY_CELL_EMPTY = 254;
constexpr uint8_t GALLERY_CELL_LOCKED = 255;
// Answers of the page buttons.
constexpr int GALLERY_PREVIOUS_PAGE = 21;
constexpr int GALLERY_NEXT_PAGE = 22;

// Cell states of the shown page, index row + 4 x column: 254 empty, 255 locked, else the cell's entry
// (picture group or scene id).
extern uint8_t g_GalleryCells[GALLERY_CELL_COUNT];
// The page shown, from 1, and from 0 (moved by the page buttons).
extern int32_t g_GalleryPage;
extern int32_t g_GalleryPageIndex;
// Which gallery the click handler serves: 0 pictures, 1 scenes.
extern int32_t g_GalleryKind;
// The picture groups: pictures per group, each group's first picture in the picture-seen flags, and the
// first group of each page.
extern int32_t g_CgGroupSizes[CG_GROUP_COUNT];
extern int32_t g_CgGroupFirst[CG_GROUP_COUNT];
extern uint8_t g_CgPageFirstGroup[GALLERY_PAGES];
// The scene gallery: used cells of each row of a page, the first entry of each page and the scene id of
// each entry (-1 an empty position).
extern int32_t g_SceneRowCounts[GALLERY_PAGES][GALLERY_ROWS];
extern int32_t g_ScenePageFirst[GALLERY_PAGES];
extern int32_t g_SceneIds[SCENE_ENTRY_COUNT];

class GalleryScreen : public MenuScreen {
  public:
    ~GalleryScreen() override = default;

    // Makes the three picture paths, keeps the kind and builds the grid.
    void SetNames(int kind, const char* background, const char* parts, const char* sheet);
    // The background with the seen thumbnails, the locked pictures, the buttons' idle looks and the page
    // number, and the items, from g_GalleryCells and the layout values.
    void BuildGrid();
    // 0 fade in, 1 slide in from the left, 2 slide in from the right, 3 to black.
    void PlayPageTransition(int type);

    int32_t m_kind = 0;

  protected:
    // Turns to `page`: the old page becomes the scene behind, the new one is built and brought in with the
    // transition, and the hover follows the cursor.
    void TurnPage(int page, int transition);
    virtual void BuildPage(int page) = 0;

    char m_backgroundPath[260] = {};
    char m_partsPath[260] = {};
    char m_sheetPath[260] = {};
};

class CgGalleryScreen : public GalleryScreen {
  public:
    explicit CgGalleryScreen(int page);
    // Fills the cells of `page` from the picture-seen flags and builds the screen with its counters.
    void BuildPage(int page) override;
    // The seen/total counter of every cell that is neither empty nor locked.
    void DrawCounters();
    void Rebuild() override;
    void ChangePage(int page, int transition) { TurnPage(page, transition); }
};

class SceneGalleryScreen : public GalleryScreen {
  public:
    explicit SceneGalleryScreen(int page);
    // Fills the cells of `page` from the ending flags and builds the screen.
    void BuildPage(int page) override;
    void Rebuild() override;
    void ChangePage(int page, int transition) { TurnPage(page, transition); }
};

// The seen picture of `group` that follows picture `after` (-1: the first seen one); 0 when there is none.
int FindNextSeenCg(int group, int after);

MenuScreen* CreateCgGalleryScreen(int page);
MenuScreen* CreateSceneGalleryScreen(int page);
// The page transition of any full-picture screen (the music gallery uses it as well); nothing without a
// screen or a renderer.
void GalleryScreenPlayPageTransition(MenuScreen* screen, int type);
// The button-up handler of the galleries: the page buttons turn the page, a cell or a gallery button
// resumes the interpreter with its number in g_ScreenResult.
void OnGalleryClick(int x, int y);
