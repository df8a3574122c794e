/*
 * Builds and drives the paged thumbnail menus for seen pictures and seen scenes. A page build
 * fills the shared g_GalleryCells from the seen flags, then SetNames stores the picture paths and
 * BuildGrid composes background, thumbnails and parts into one picture and lays the buttons over
 * it. Layout values, row counts and seen flags must therefore be in place before a screen is
 * created. A click enters through OnGalleryClick, which either turns the page, with a transition
 * that blocks until it ends, or leaves the item number plus one in g_ScreenResult and calls
 * RunScenario.
 */
#include "screens/gallery_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "message/text_layer.h"
#include "platform/window.h"
#include "render/scene_renderer.h"
#include "render/transition.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/layout_state.h"
#include "script/picture_commands.h"
#include "script/read_flags.h"
#include "script/sound_opcodes.h"
#include "script/variables.h"
#include "shell/command_availability.h"
#include "shell/options.h"
#include "shell/utilities.h"
#include "shell/window_state.h"

// Holds a group number or scene id per cell, or one of the two markers for empty and locked. Read
// it through Cell(), since it is stored column by column.
uint8_t g_GalleryCells[GALLERY_CELL_COUNT] = {254, 254, 254, 254, 254, 254, 254, 254, 254, 254,
                                              254, 254, 254, 254, 254, 254, 254, 254, 254, 254};
// The page counted from 1; g_GalleryPageIndex is the same page counted from 0. BuildPage writes
// both together.
int32_t g_GalleryPage = 1;
int32_t g_GalleryPageIndex = 0;
// 0 while the picture gallery was built last, 1 for the scene gallery. OnGalleryClick picks the
// screen to serve by it.
int32_t g_GalleryKind = 0;
int32_t g_CgGroupSizes[CG_GROUP_COUNT] = {19, 14, 32, 28, 24, 23, 19, 30, 22, 15, 25, 33, 24, 17, 15,
                                          24, 22, 21, 22, 27, 23, 36, 3,  13, 27, 21, 16, 18, 20, 24};
// Running sums of g_CgGroupSizes: 0, 19, 19 + 14 = 33, 33 + 32 = 65 and so on. A changed size
// needs ComputeCgGroupStarts to bring these back in step.
int32_t g_CgGroupFirst[CG_GROUP_COUNT] = {0,   19,  33,  65,  93,  117, 140, 159, 189, 211,
                                          226, 251, 284, 308, 325, 340, 364, 386, 407, 429,
                                          456, 479, 515, 518, 531, 558, 579, 595, 613, 633};
uint8_t g_CgPageFirstGroup[GALLERY_PAGES] = {0, 20};
int32_t g_SceneRowCounts[GALLERY_PAGES][GALLERY_ROWS] = {{5, 5, 5, 2}, {5, 4, 0, 0}};
// Entry index where each page starts. Page 1 shows 5 + 5 + 5 + 2 = 17 scenes, so page 2 starts at
// 17; keep it in step with g_SceneRowCounts.
int32_t g_ScenePageFirst[GALLERY_PAGES] = {0, 17};
int32_t g_SceneIds[SCENE_ENTRY_COUNT] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                         14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26};

namespace {

constexpr uint32_t OPAQUE_WHITE = 0xFFFFFFFFu;
constexpr uint32_t OPAQUE_BLACK = 0xFF000000u;
constexpr int TRANSITION_STEPS = 16;
// Layout values from the script are held to the largest texture side, so that a damaged layout neither
// overflows the cell arithmetic nor asks for more than a picture holds.
constexpr int LAYOUT_LIMIT = 4096;
// The parts picture: the page number strip and the locked pictures.
constexpr int PAGE_NUMBER_X = 252, PAGE_NUMBER_Y = 480, PAGE_NUMBER_W = 16, PAGE_NUMBER_H = 24;
constexpr int PAGE_NUMBER_SOURCE_Y = 336;
constexpr int LOCKED_SOURCE_X = 64, LOCKED_SOURCE_Y = 288;
// The picture gallery's thumbnail sheet leaves 54 pixels below each row for its captions.
constexpr int CG_SHEET_ROW_GAP = 54;
// Records of the parts blit: the locked pictures of the 20 cells, the buttons' idle looks, the page
// number and two that stay empty.
constexpr int PARTS_BLITS = 29;
constexpr int GROUP_COUNT = 26;
constexpr int FIRST_EMPTY_ITEM = 26;

// The layout values of the gallery layout opcode, in its operand order.
struct GridLayout {
    int x, y, cellWidth, cellHeight, columnPitch, rowPitch, sceneSheetTop, pictureSheetTop;
};

// Takes a fresh, bounded copy of the script's layout. Positions and pitches may be negative, while
// sizes stop at 0.
GridLayout CurrentLayout() {
    auto position = [](int v) { return std::clamp(v, -LAYOUT_LIMIT, LAYOUT_LIMIT); };
    auto size = [](int v) { return std::clamp(v, 0, LAYOUT_LIMIT); };
    return {position(g_GalleryLayout[1]),     position(g_GalleryLayout[2]),      size(g_GalleryLayout[3]),
            size(g_GalleryLayout[4]),         position(g_GalleryLayout[5]),      position(g_GalleryLayout[6]),
            position(g_GallerySceneSheetTop), position(g_GalleryPictureSheetTop)};
}

// A page out of range becomes page 1, not the nearest page: 3 gives 1. Callers index the page
// tables with the result minus one.
int BoundedPage(int page) {
    return page >= 1 && page <= GALLERY_PAGES ? page : 1;
}

// Bounding a row to the column count keeps Cell() inside the array whatever the script put in the
// row table.
int RowCount(int value) {
    return std::clamp(value, 0, GALLERY_COLUMNS);
}

// Cells run down the columns while menu items run along the rows: row 1, column 2 is cell 1 + 4 *
// 2 = 9 but item 1 * 5 + 2 = 7. Don't use an item number as an index here.
uint8_t& Cell(int row, int column) {
    return g_GalleryCells[row + GALLERY_ROWS * column];
}

bool IsUsedCell(uint8_t state) {
    return state != GALLERY_CELL_EMPTY && state != GALLERY_CELL_LOCKED;
}

// Counts the set flags in the group's range, with both ends held inside the flag array. Group 1
// covers pictures 19 to 32. An unknown group or a size of zero or less counts 0.
int CountSeenPictures(int group) {
    if (group < 0 || group >= CG_GROUP_COUNT) return 0;
    const int first = std::clamp(g_CgGroupFirst[group], 0, PICTURE_FLAG_COUNT);
    const int end = std::clamp(first + std::max(g_CgGroupSizes[group], 0), first, PICTURE_FLAG_COUNT);
    int seen = 0;
    for (int i = first; i < end; ++i)
        if (g_PictureSeenFlags[i] != 0) ++seen;
    return seen;
}

// Fills one six-value blit record: target x and y, width and height, then source x and y.
void SetRecord(int32_t* record, int x, int y, int w, int h, int sourceX, int sourceY) {
    record[0] = x;
    record[1] = y;
    record[2] = w;
    record[3] = h;
    record[4] = sourceX;
    record[5] = sourceY;
}

// The hover source of a button, no selected look.
MenuItemSources Hover(int x, int y, int w, int h) {
    return {x, y, w, h, 0, 0, 0, 0};
}

// Wraps the array so that MakeGroups can return it by value and the table can be a constant.
struct GroupTable {
    MenuItemGroup groups[GROUP_COUNT];
};

// One single-item group per cell and per item from 21 on; item 20 belongs to no group of its own.
GroupTable MakeGroups() {
    GroupTable t{};
    for (int i = 0; i < GALLERY_CELL_COUNT; ++i) t.groups[i] = {1, i};
    // Skipping item 20 shifts the later ones down a slot: item 21 sits in slot 20 and item 26 in
    // slot 25, which fills the 26 groups.
    for (int i = 21; i < 27; ++i) t.groups[i - 1] = {1, i};
    return t;
}
const GroupTable GALLERY_GROUPS = MakeGroups();

// The cursor's position in client coordinates.
void CursorClientPosition(int* x, int* y) {
    plat::GetCursorPos(x, y);
    // In full screen the screen position already is the client position; in a window the frame,
    // caption and menu must come off.
    if (g_FullScreen) return;
    *x = *x + 1 - g_MainWindowX - plat::GetSystemMetrics(plat::SM_CXFRAME);
    *y = *y + 1 - g_MainWindowY - plat::GetSystemMetrics(plat::SM_CYFRAME) -
         plat::GetSystemMetrics(plat::SM_CYCAPTION) - plat::GetSystemMetrics(plat::SM_CYMENU);
}

// One step of a transition: the wait armed for OVERLAP ms, the frame, the wait; a click ends the
// transition.
template <typename DrawFrame>
void TransitionStep(DrawFrame drawFrame) {
    // A negative time waits 0 ms here, yet TransitionGoesOn stops only at exactly 0, so the steps
    // still run.
    WaitForDeadline(0, std::max(g_TransitionTime, 0));
    if (g_SceneRenderer->BeginFrame() >= 0) {
        drawFrame();
        g_SceneRenderer->EndFrame();
    }
    // State 12 is the stop signal TransitionGoesOn tests before the next step. The wait runs even
    // when BeginFrame failed, so the pace holds.
    if (WaitForDeadline(1, 1) == 1) g_EffectState = 12;
}

bool TransitionGoesOn() {
    return g_EffectState != 12 && g_TransitionTime != 0;
}

}  // namespace

// Searches the group for the first seen picture after the given one, or from its start when after
// is -1. It doesn't wrap round: past the last seen picture the result is 0.
int FindNextSeenCg(int group, int after) {
    if (group < 0 || group >= CG_GROUP_COUNT) return 0;
    const int n = g_CgGroupSizes[group];
    const int f = g_CgGroupFirst[group];
    int start = 0;
    if (after != -1) {
        // Starting at the end means that a picture from outside the group finds nothing. In group
        // 1, after = 19 matches at i = 0 and the search goes on from picture 20.
        start = n;
        for (int i = 0; i < n; ++i)
            if (f + i == after) {
                start = i + 1;
                break;
            }
    }
    for (int j = std::max(start, 0); j < n; ++j) {
        const int picture = f + j;
        if (picture >= 0 && picture < PICTURE_FLAG_COUNT && g_PictureSeenFlags[picture] != 0) return picture;
    }
    return 0;
}

void ComputeCgGroupStarts() {
    int first = 0;
    for (int g = 0; g < CG_GROUP_COUNT; ++g) {
        g_CgGroupFirst[g] = first;
        first += g_CgGroupSizes[g];
    }
}

// Paths and kind must be stored before BuildGrid, which reads them. The cells and the page number
// must be set by then too.
void GalleryScreen::SetNames(int kind, const char* background, const char* parts, const char* sheet) {
    MakePicturePath(m_backgroundPath, background);
    MakePicturePath(m_partsPath, parts);
    MakePicturePath(m_sheetPath, sheet);
    m_kind = kind;
    BuildGrid();
}

void GalleryScreen::BuildGrid() {
    const GridLayout l = CurrentLayout();
    const bool pictures = m_kind == 0;
    MenuItemRect rects[GALLERY_ITEMS] = {};
    MenuItemSources sources[GALLERY_ITEMS] = {};
    int32_t sheetBlits[GALLERY_CELL_COUNT * 6] = {};
    int32_t partsBlits[PARTS_BLITS * 6] = {};

    for (int r = 0; r < GALLERY_ROWS; ++r) {
        for (int c = 0; c < GALLERY_COLUMNS; ++c) {
            const int item = r * GALLERY_COLUMNS + c;
            const int x = l.x + c * l.columnPitch, y = l.y + r * l.rowPitch;
            int32_t* record = &sheetBlits[item * 6];
            // An empty or locked cell keeps its position with zero size; the parts loop below
            // reads that position back for the locked picture.
            SetRecord(record, x, y, 0, 0, 0, 0);
            if (!IsUsedCell(Cell(r, c))) continue;
            rects[item] = {x, y, l.cellWidth, l.cellHeight};
            // Picture sheet rows lie a caption gap apart, scene rows touch. With a cell height of
            // 75, row 2 starts 2 * (75 + 54) = 258 below the picture sheet's top, but 150 below
            // the scene sheet's.
            const int sheetY = pictures ? l.pictureSheetTop + r * (l.cellHeight + CG_SHEET_ROW_GAP)
                                        : l.sceneSheetTop + r * l.cellHeight;
            SetRecord(record, x, y, l.cellWidth, l.cellHeight, c * l.cellWidth, sheetY);
        }
    }

    rects[20] = {144, 480, 16, 24};
    sources[20] = Hover(16, 312, 16, 24);
    rects[21] = {312, 480, 16, 24};
    sources[21] = Hover(32, 312, 16, 24);
    // Just one of items 22 and 23 gets a rectangle, depending on the kind; the other keeps an
    // empty one. Their idle looks are both drawn below, from sources that also depend on the kind.
    if (!pictures) rects[22] = {572, 480, 196, 24};
    sources[22] = Hover(0, 192, 196, 24);
    if (pictures) rects[23] = {572, 504, 196, 24};
    sources[23] = Hover(0, 216, 196, 24);
    rects[24] = {144, 480, 16, 24};
    sources[24] = Hover(16, 312, 16, 24);
    rects[25] = {572, 552, 196, 24};
    sources[25] = Hover(0, 264, 196, 24);

    // The seven fixed records follow the 20 cell records. The last two of the 29 stay zero.
    int32_t* looks = &partsBlits[GALLERY_CELL_COUNT * 6];
    SetRecord(looks + 0, 144, 480, 16, 24, 16, 288);
    SetRecord(looks + 6, 312, 480, 16, 24, 32, 288);
    SetRecord(looks + 12, 572, 480, 196, 24, 0, pictures ? 96 : 0);
    SetRecord(looks + 18, 572, 504, 196, 24, 0, pictures ? 24 : 120);
    SetRecord(looks + 24, 572, 528, 196, 24, 0, 48);
    SetRecord(looks + 30, 572, 552, 196, 24, 0, 72);
    SetRecord(looks + 36, PAGE_NUMBER_X, PAGE_NUMBER_Y, PAGE_NUMBER_W, PAGE_NUMBER_H,
              (BoundedPage(g_GalleryPage) - 1) * PAGE_NUMBER_W, PAGE_NUMBER_SOURCE_Y);

    // The order matters: the background is loaded first, then the thumbnails and the parts are
    // drawn onto it.
    LoadBackground(m_backgroundPath, 0, 0, 800, 600, 0, 0);
    BlitOntoBackground(m_sheetPath, sheetBlits, GALLERY_CELL_COUNT);

    for (int r = 0; r < GALLERY_ROWS; ++r) {
        for (int c = 0; c < GALLERY_COLUMNS; ++c) {
            const int item = r * GALLERY_COLUMNS + c;
            int32_t* record = &partsBlits[item * 6];
            SetRecord(record, sheetBlits[item * 6], sheetBlits[item * 6 + 1], 0, 0, 0, 0);
            if (Cell(r, c) == GALLERY_CELL_LOCKED)
                SetRecord(record, record[0], record[1], l.cellWidth, l.cellHeight,
                          LOCKED_SOURCE_X + c * l.cellWidth, LOCKED_SOURCE_Y + r * l.cellHeight);
        }
    }
    BlitOntoBackground(m_partsPath, partsBlits, PARTS_BLITS);

    int32_t types[GALLERY_ITEMS];
    for (int i = 0; i < GALLERY_ITEMS; ++i) types[i] = i < FIRST_EMPTY_ITEM ? ITEM_PUSH_BUTTON : ITEM_EMPTY;
    BuildItems(m_partsPath, GALLERY_ITEMS, rects, sources, types, GALLERY_GROUPS.groups, GROUP_COUNT);
    // The cells have no image of their own (the background carries the thumbnail), so nothing enables
    // their buttons for the hit test; a cell without a rectangle stays out of reach all the same.
    for (int i = 0; i < GALLERY_CELL_COUNT; ++i) SetItemEnabled(i, 1);
    SetVisible(1);
}

void GalleryScreen::PlayPageTransition(int type) {
    GalleryScreenPlayPageTransition(this, type);
}

void GalleryScreen::TurnPage(int page, int transition) {
    // The old page must be copied to the scene before ReleaseAll, because the transition draws it
    // from there while m_background already holds the new page.
    m_background.CopyToSceneBackground();
    ReleaseAll();
    BuildPage(page);
    PlayPageTransition(transition);
    if (g_SceneRenderer) g_SceneRenderer->SetBlackBackground();
    int x = 0, y = 0;
    CursorClientPosition(&x, &y);
    // The pointer may rest on a button of the new page without moving, so a mouse move is fed in
    // by hand to set the hover look.
    OnMouseMove(0, x, y);
}

CgGalleryScreen::CgGalleryScreen(int page) {
    BuildPage(page);
}

void CgGalleryScreen::BuildPage(int page) {
    page = BoundedPage(page);
    std::memset(g_GalleryCells, GALLERY_CELL_EMPTY, sizeof g_GalleryCells);
    g_GalleryPage = page;
    g_GalleryPageIndex = page - 1;
    if (g_SceneRenderer) g_SceneRenderer->SetTextStyle(1, 18, 600, 0xFFFFFF, 0);
    int g = g_CgPageFirstGroup[page - 1];
    for (int r = 0; r < GALLERY_ROWS; ++r) {
        const int count = RowCount(g_GalleryRowCounts[page - 1][r]);
        for (int c = 0; c < count; ++c) {
            const int group = g + c;
            // Groups past the last leave their cells empty, though g still advances by the full
            // row count.
            if (group >= CG_GROUP_COUNT) continue;
            // One seen picture is enough to open a group's cell.
            Cell(r, c) = CountSeenPictures(group) > 0 ? static_cast<uint8_t>(group) : GALLERY_CELL_LOCKED;
        }
        g += count;
    }
    g_GalleryKind = 0;
    char sheet[16];
    // Page 2 gives "MenuCG21".
    std::snprintf(sheet, sizeof sheet, "MenuCG%d1", page);
    SetNames(0, "MENUCG00", "MENUXB", sheet);
    DrawCounters();
}

void CgGalleryScreen::DrawCounters() {
    if (!m_textLayer) {
        m_textLayer = new TextLayer(g_ClientWidth, g_ClientHeight);
        m_textLayer->RecreateTextures();
    }
    m_textLayer->Clear();
    m_textLayer->SetShown(1);
    if (g_SceneRenderer) g_SceneRenderer->SetTextStyle(1, 18, 600, 0xF0FFF0, 0);
    const GridLayout l = CurrentLayout();
    for (int r = 0; r < GALLERY_ROWS; ++r) {
        for (int c = 0; c < GALLERY_COLUMNS; ++c) {
            const uint8_t group = Cell(r, c);
            // The marker test comes first, and the group bound then keeps the size table lookup in
            // range.
            if (!IsUsedCell(group) || group >= CG_GROUP_COUNT) continue;
            char text[16];
            std::snprintf(text, sizeof text, "%2d/%2d", CountSeenPictures(group), g_CgGroupSizes[group]);
            m_textLayer->DrawString(text, l.x + c * l.columnPitch + 2, l.y + r * l.rowPitch + 2, -1);
        }
    }
    // Both images up at once.
    m_textLayer->DrawString("", 0, 0, 0);
}

// Redraws from the cells as BuildPage left them. A picture seen since then raises its counter, but
// a locked cell stays locked until the page is built again.
void CgGalleryScreen::Rebuild() {
    BuildGrid();
    DrawCounters();
}

SceneGalleryScreen::SceneGalleryScreen(int page) {
    BuildPage(page);
}

void SceneGalleryScreen::BuildPage(int page) {
    page = BoundedPage(page);
    std::memset(g_GalleryCells, GALLERY_CELL_EMPTY, sizeof g_GalleryCells);
    g_GalleryPage = page;
    g_GalleryPageIndex = page - 1;
    int e = g_ScenePageFirst[page - 1];
    for (int r = 0; r < GALLERY_ROWS; ++r) {
        const int count = RowCount(g_SceneRowCounts[page - 1][r]);
        for (int c = 0; c < count; ++c) {
            const int entry = e + c;
            if (entry < 0 || entry >= SCENE_ENTRY_COUNT) continue;
            const int id = g_SceneIds[entry];
            if (id == -1) continue;
            // Ids count from 1 and flags from 0: page 2 opens with entry 17, id 18, flag 17. An id
            // outside the flag range shows as locked, while -1 leaves the cell empty.
            const bool seen = id >= 1 && id <= ENDING_FLAG_COUNT && g_EndingFlags[id - 1] != 0;
            Cell(r, c) = seen ? static_cast<uint8_t>(id) : GALLERY_CELL_LOCKED;
        }
        e += count;
    }
    g_GalleryKind = 1;
    char sheet[16];
    std::snprintf(sheet, sizeof sheet, "MenuH%d1", page);
    SetNames(1, "MENUH00", "MENUXB", sheet);
}

void SceneGalleryScreen::Rebuild() {
    BuildGrid();
}

MenuScreen* CreateCgGalleryScreen(int page) {
    return new CgGalleryScreen(page);
}

MenuScreen* CreateSceneGalleryScreen(int page) {
    return new SceneGalleryScreen(page);
}

// Runs up to 16 steps in a blocking loop. Types 1 and 2 slide, 0 fades the new page in over the
// old, 3 goes to black, and an unknown type shows the new page at once.
void GalleryScreenPlayPageTransition(MenuScreen* screen, int type) {
    if (!screen || !g_SceneRenderer) return;
    SceneRenderer& renderer = *g_SceneRenderer;
    Layer& background = screen->m_background;
    const int w = g_ClientWidth;
    // An inactive application starts in the stopped state, so the loops are skipped and just the
    // closing part runs.
    g_EffectState = g_AppActive ? 11 : 12;
    switch (type) {
        case 0:
            for (int k = 0; k < TRANSITION_STEPS && TransitionGoesOn(); ++k) {
                // The alpha climbs from 0 at k = 0 to 15 * 0x11 = 0xFF at k = 15, so the last step
                // is fully opaque.
                const uint32_t colour = 0x00FFFFFFu | static_cast<uint32_t>(k * 0x11) << 24;
                TransitionStep([&] {
                    renderer.DrawScene();
                    background.DrawWithColour(g_Device, colour);
                });
            }
            break;
        case 1:
        case 2: {
            background.m_colour = OPAQUE_WHITE;
            const int sign = type == 1 ? 1 : -1;
            for (int i = 0; i < TRANSITION_STEPS && TransitionGoesOn(); ++i) {
                // With a width of 800, step 4 shifts by 200: for type 1 the old page stands at 200
                // and the new one at -600, edge to edge. The last step stops at 750, and the
                // redraw after the switch closes the gap.
                const int shift = i * w / TRANSITION_STEPS;
                TransitionStep([&] {
                    renderer.DrawBackgroundAt(sign * shift, 0);
                    background.SetPosition(sign * (shift - w), 0);
                    background.Draw(g_Device);
                });
            }
            break;
        }
        case 3: {
            renderer.ReleaseScene();
            char path[260];
            MakePicturePath(path, "BLACK");
            TransitionRecord record{};
            record.width = w;
            record.height = g_ClientHeight;
            renderer.SetBackground(path, &record);
            for (int k = 0; k < TRANSITION_STEPS && TransitionGoesOn(); ++k) {
                // The colour channels stay 0 and the alpha falls from 0xFF to 0x0F.
                const uint32_t colour = static_cast<uint32_t>(0xFF - k * 0x10) << 24;
                TransitionStep([&] {
                    renderer.DrawScene();
                    background.DrawWithColour(g_Device, colour);
                });
            }
            // This closing black frame is drawn even when the steps were skipped or cut short. The
            // early return then avoids the redraw below, which would bring the page back.
            if (renderer.BeginFrame() >= 0) {
                renderer.DrawScene();
                background.DrawWithColour(g_Device, OPAQUE_BLACK);
                renderer.EndFrame();
            }
            g_EffectState = 0;
            return;
        }
        default:
            break;
    }
    // Restores full colour and the origin, which a slide or an early stop may have left changed,
    // before the final redraw.
    background.m_colour = OPAQUE_WHITE;
    background.SetPosition(0, 0);
    renderer.FrontBackground()->SetPosition(0, 0);
    RedrawScreen();
    g_EffectState = 0;
}

void OnGalleryClick(int x, int y) {
    GalleryScreen* gallery =
        dynamic_cast<GalleryScreen*>(g_GalleryKind == 0 ? g_CgGalleryScreen : g_SceneGalleryScreen);
    if (!gallery) return;
    const int i = gallery->OnMouseUp(x, y);
    // An item index of -1 becomes 0, which does nothing below; cells give 1 to 20.
    g_ScreenResult = static_cast<uint8_t>(i + 1);
    const int result = g_ScreenResult;
    if (result == GALLERY_PREVIOUS_PAGE || result == GALLERY_NEXT_PAGE) {
        if (GALLERY_PAGES == 1) return;
        const int index = std::clamp(g_GalleryPageIndex, 0, GALLERY_PAGES - 1);
        const bool previous = result == GALLERY_PREVIOUS_PAGE;
        // Adding GALLERY_PAGES - 1 steps back without going negative: from index 0 of two pages,
        // (0 + 1) % 2 = 1. With two pages both buttons reach the same page and differ just in the
        // slide's direction.
        g_GalleryPageIndex = (index + (previous ? GALLERY_PAGES - 1 : 1)) % GALLERY_PAGES;
        const int page = g_GalleryPageIndex + 1;
        // The menu bar stays disabled for the whole page change and is enabled again once it is
        // over.
        EnableMenuBar(0);
        SetScriptVar(static_cast<uint32_t>(g_CgViewerVar), static_cast<uint32_t>(page));
        if (auto* cg = dynamic_cast<CgGalleryScreen*>(gallery)) {
            cg->ChangePage(page, previous ? 1 : 2);
        } else if (auto* scene = dynamic_cast<SceneGalleryScreen*>(gallery)) {
            scene->ChangePage(page, previous ? 1 : 2);
        }
        EnableMenuBar(1);
        // A page turn is handled here in full, so its result is cleared and RunScenario isn't
        // called.
        g_ScreenResult = 0;
        return;
    }
    if (result != 0) RunScenario();
}
