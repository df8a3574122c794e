// The picture and scene galleries: the cell states from the seen flags (row counts, groups, locked and
// empty cells, damaged page numbers and tables), what the page shows (thumbnails, locked pictures, idle
// looks, page number, counters), where items are hit, what a click hands to the waiting gallery opcode,
// the page buttons with their slides, the page transitions' timing, and the rebuild after a device reset.
#include "screens/gallery_screen.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../render/render_fixture.h"
#include "message/text_layer.h"
#include "platform/clock.h"
#include "render/scene_renderer.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/layout_state.h"
#include "script/read_flags.h"
#include "script/rewind.h"
#include "script/screen_opcodes.h"
#include "script/sound_opcodes.h"
#include "script/variables.h"
#include "shell/shell_state.h"
#include "shell/tick.h"
#include "shell/utilities.h"
#include "tools/mkgame/assembler.h"

namespace {

// The gaps are 10 pixels between columns and 20 between rows. The last column starts at x 480 and
// the last row at y 340, so the grid ends above the page buttons near y 490.
constexpr int GRID_X = 40, GRID_Y = 40, CELL_W = 100, CELL_H = 80, COLUMN_PITCH = 110, ROW_PITCH = 100;
constexpr uint32_t CG_GROUND = 0xFF101010u, SCENE_GROUND = 0xFF202020u;
// Every look has a colour of its own, so a pixel check also tells an idle look from a hover look
// and one page number from the other.
constexpr uint32_t PREV_IDLE = 0xFF11AA11u, NEXT_IDLE = 0xFF22AA22u;
constexpr uint32_t PREV_HOVER = 0xFF33AA33u, NEXT_HOVER = 0xFF44AA44u;
constexpr uint32_t PAGE_ONE = 0xFF55AA55u, PAGE_TWO = 0xFF66AA66u;
constexpr uint32_t BLACK = 0xFF000000u;
// Rows of 196 x 24 in the parts picture, from the top.
constexpr uint32_t ButtonLook(int row) {
    // Row 0 gives 108080 and row 11 gives C08080, so all twelve rows used stay within the red
    // byte.
    return 0xFF000000u | static_cast<uint32_t>(0x10 + 0x10 * row) << 16 | 0x8080u;
}
// The locked picture of column c.
constexpr uint32_t Locked(int c) {
    // Only blue changes with the column, from A0 in column 0 to E0 in column 4.
    return 0xFF4000A0u + static_cast<uint32_t>(c) * 0x10;
}
// The thumbnail of cell (r, c) on sheet s (1 and 2 the picture pages, 3 and 4 the scene pages).
constexpr uint32_t Thumb(int s, int r, int c) {
    // Red tells the sheet, green the row and blue the column: Thumb(1, 1, 1) is 305050. The
    // largest values, C0, B0 and E0, still fit their bytes, so a thumbnail taken from a wrong
    // place can't match by chance.
    return 0xFF000000u | static_cast<uint32_t>(s * 0x30) << 16 | static_cast<uint32_t>(0x20 + r * 0x30) << 8 |
           static_cast<uint32_t>(0x20 + c * 0x30);
}

std::string Hex(uint32_t argb) {
    // Six digits and the closing zero fit in eight bytes. The mask removes the alpha, which the
    // picture text does not carry.
    char text[8];
    std::snprintf(text, sizeof text, "%06X", argb & 0xFFFFFFu);
    return text;
}

std::string Rect(int x, int y, int w, int h, uint32_t colour) {
    return "rect " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
           std::to_string(h) + " " + Hex(colour) + "\n";
}

std::string GalleryPictures() {
    std::string s = "picture black 800 600\nfill 000000\nstore iaf CG\\BLACK\n";
    s += "picture cg 800 600\nfill " + Hex(CG_GROUND) + "\nstore iaf CG\\MENUCG00\n";
    s += "picture scene 800 600\nfill " + Hex(SCENE_GROUND) + "\nstore iaf CG\\MENUH00\n";
    s += "picture parts 600 608\nfill 000000\n";
    // The twelve looks fill y 0 to 287, so the arrows, page numbers and locked pictures can start
    // at 288.
    for (int row = 0; row < 12; ++row) s += Rect(0, 24 * row, 196, 24, ButtonLook(row));
    s += Rect(16, 288, 16, 24, PREV_IDLE) + Rect(32, 288, 16, 24, NEXT_IDLE);
    s += Rect(16, 312, 16, 24, PREV_HOVER) + Rect(32, 312, 16, 24, NEXT_HOVER);
    s += Rect(0, 336, 16, 24, PAGE_ONE) + Rect(16, 336, 16, 24, PAGE_TWO);
    // Each column has one locked colour over the height of four cells: 288 + 320 = 608, the full
    // height of the parts picture.
    for (int c = 0; c < 5; ++c) s += Rect(64 + c * CELL_W, 288, CELL_W, 4 * CELL_H, Locked(c));
    s += "store iaf CG\\MENUXB\n";
    const char* const sheets[] = {"MENUCG11", "MENUCG21", "MENUH11", "MENUH21"};
    // Sheets count from 1 to agree with Thumb, hence the sheet - 1 when the name is looked up.
    for (int sheet = 1; sheet <= 4; ++sheet) {
        // The picture sheets leave 54 rows under each row of thumbnails.
        const int pitch = sheet <= 2 ? CELL_H + 54 : CELL_H;
        // The picture sheets come to 4 * 134 = 536 rows and the scene sheets to 4 * 80 = 320. A
        // cell cut with the wrong pitch would show another row's colour or black.
        s +=
            "picture sheet" + std::to_string(sheet) + " 500 " + std::to_string(4 * pitch) + "\nfill 000000\n";
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 5; ++c) s += Rect(c * CELL_W, r * pitch, CELL_W, CELL_H, Thumb(sheet, r, c));
        s += std::string("store iaf CG\\") + sheets[sheet - 1] + "\n";
    }
    return s;
}

struct Spot {
    int x, y;
};
// A point inside cell (r, c), clear of its counter.
Spot CellSpot(int r, int c) {
    return {GRID_X + c * COLUMN_PITCH + CELL_W / 2, GRID_Y + r * ROW_PITCH + CELL_H / 2};
}
// Items 0 to 19 are the cells, so the buttons start at 20. Item 22 can be hit only in the scene
// gallery and 23 only in the picture gallery; the default is for item 25.
Spot ButtonSpot(int item) {
    switch (item) {
        case 20:
            return {150, 490};
        case 21:
            return {318, 490};
        case 22:
            return {600, 490};
        case 23:
            return {600, 514};
        default:
            return {600, 562};
    }
}

// Cell states as expected: a group or scene id, L locked, E empty.
constexpr int L = -1, E = -2;
using Grid = int[4][5];

// Open creates a gallery directly, for tests of what it shows. RunToTheGallery goes through the
// script instead, for tests in which a click has to answer the waiting opcode.
class GalleryTest : public RendererFixture {
  protected:
    void SetUp() override {
        RendererFixture::SetUp();
        Pictures(GalleryPictures());
        Make();
        // The tests overwrite these tables, one of them with extreme values, so the originals are
        // kept here and put back in TearDown.
        std::memcpy(m_savedLayout, g_GalleryLayout, sizeof m_savedLayout);
        std::memcpy(m_savedRows, g_GalleryRowCounts, sizeof m_savedRows);
        std::memcpy(m_savedIds, g_SceneIds, sizeof m_savedIds);
        const int layout[7] = {0, GRID_X, GRID_Y, CELL_W, CELL_H, COLUMN_PITCH, ROW_PITCH};
        std::memcpy(g_GalleryLayout, layout, sizeof layout);
        g_GallerySceneSheetTop = g_GalleryPictureSheetTop = 0;
        // The counts are single bytes, so memset puts a 5 in every row of both pages: full grids
        // unless a test says otherwise.
        std::memset(g_GalleryRowCounts, 5, sizeof g_GalleryRowCounts);
        g_CgPageFirstGroup[0] = 0;
        g_CgPageFirstGroup[1] = 20;
        std::memset(g_PictureSeenFlags, 0, sizeof g_PictureSeenFlags);
        std::memset(g_EndingFlags, 0, sizeof g_EndingFlags);
        std::memset(g_ScriptVars, 0, sizeof g_ScriptVars);
        // Without an overlap page changes are immediate; tests of the timing set their own value.
        g_TransitionTime = 0;
        g_Busy = 0;
        g_PendingOpcode = 0;
        g_ScreenMode = 0;
        g_ScreenResult = 0;
        g_ReplayIndex = -2;
        g_CgViewerVar = 1;
    }
    void TearDown() override {
        // The galleries go first, while the tables and the renderer they were built from are still
        // there.
        Close();
        SetTickPhase(1, 0, 0);
        SetScenarioImage(nullptr, 0);
        std::memcpy(g_GalleryLayout, m_savedLayout, sizeof m_savedLayout);
        std::memcpy(g_GalleryRowCounts, m_savedRows, sizeof m_savedRows);
        std::memcpy(g_SceneIds, m_savedIds, sizeof m_savedIds);
        g_CgPageFirstGroup[0] = 0;
        g_CgPageFirstGroup[1] = 20;
        std::memset(g_PictureSeenFlags, 0, sizeof g_PictureSeenFlags);
        std::memset(g_EndingFlags, 0, sizeof g_EndingFlags);
        g_PendingOpcode = 0;
        g_ScreenMode = 0;
        g_ExtrasMode = 0;
        g_GalleryPlayback = 0;
        g_GalleryKind = 0;
        RendererFixture::TearDown();
    }
    // Deleting a null pointer does nothing, so this works whichever gallery is open, or with none,
    // and may be called twice.
    void Close() {
        SetCurrentScreen(nullptr);
        delete g_CgGalleryScreen;
        g_CgGalleryScreen = nullptr;
        delete g_SceneGalleryScreen;
        g_SceneGalleryScreen = nullptr;
    }
    // A gallery of the kind on the page, current and drawn.
    GalleryScreen* Open(int kind, int page) {
        Close();
        // A reference to the global pointer itself: the assignment below also fills the slot that
        // OnGalleryClick's checks and Close read.
        MenuScreen*& slot = kind == 0 ? g_CgGalleryScreen : g_SceneGalleryScreen;
        slot = kind == 0 ? CreateCgGalleryScreen(page) : CreateSceneGalleryScreen(page);
        SetCurrentScreen(slot);
        // Pixel reads what has been drawn, so the new screen is drawn once before a test looks at
        // it.
        RedrawScreen();
        // The cast gives null if the slot holds another kind of screen or nothing; tests that use
        // the pointer check it first.
        return dynamic_cast<GalleryScreen*>(slot);
    }
    // The gallery opcode waiting in the interpreter with the page in variable 1, a click wait behind it.
    void RunToTheGallery(int kind, int page) {
        std::string error;
        // Opcode 104 opens the picture gallery and 109 the scene gallery. Variable 1 carries the
        // page and variable 2 receives the answer; the 92 behind them becomes pending only when
        // the script has gone on.
        ASSERT_TRUE(AssembleScenario(kind == 0 ? "104 v1 v2\n92\n" : "109 v1 v2\n92\n", m_image, error))
            << error;
        SetScenarioImage(m_image.data(), static_cast<uint32_t>(m_image.size()));
        g_ScriptStopped = 0;
        // The page must be in the variable before RunScenario reaches the opcode that reads it.
        SetScriptVar(1, static_cast<uint32_t>(page));
        RunScenario();
        ASSERT_EQ(g_ScreenMode, kind == 0 ? 5 : 7);
        ASSERT_NE(kind == 0 ? g_CgGalleryScreen : g_SceneGalleryScreen, nullptr);
    }
    // The cells are stored column by column, so row 1 of column 2 is entry 1 + 4 * 2 = 9. L stands
    // for the stored 255 and E for 254; any other number is compared as it is.
    static void ExpectCells(const Grid& expected) {
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 5; ++c) {
                const int e = expected[r][c];
                const int want = e == L ? 255 : e == E ? 254 : e;
                EXPECT_EQ(g_GalleryCells[r + 4 * c], want) << "row " << r << " column " << c;
            }
        }
    }
    static void See(int picture) { g_PictureSeenFlags[picture] = 1; }

    int m_savedLayout[7];
    uint8_t m_savedRows[2][4];
    int32_t m_savedIds[26];
    std::vector<uint8_t> m_image;
};

// Row counts {5, 3, 5, 0} on page 1 with groups 0, 4 and 6 seen.
void SeePageOne() {
    // Only page 1's counts are replaced; page 2 keeps its own.
    std::memset(g_GalleryRowCounts[0], 0, 4);
    const uint8_t rows[4] = {5, 3, 5, 0};
    std::memcpy(g_GalleryRowCounts[0], rows, sizeof rows);
    // Pictures 0 and 18 are the first and the last of group 0, so the counter has to include both
    // ends of the group.
    g_PictureSeenFlags[0] = g_PictureSeenFlags[18] = 1;                          // group 0: 2 of 19
    g_PictureSeenFlags[g_CgGroupFirst[4] + 3] = 1;                               // group 4: 1 of 24
    for (int i = 0; i < 19; ++i) g_PictureSeenFlags[g_CgGroupFirst[6] + i] = 1;  // group 6: all 19
}
// Empty cells use up no group number: row 1 holds groups 5 to 7, and row 2 goes on with group 8.
const Grid PAGE_ONE_CELLS = {{0, L, L, L, 4}, {L, 6, L, E, E}, {L, L, L, L, L}, {E, E, E, E, E}};

}  // namespace

TEST_F(GalleryTest, PictureCellsFollowTheRowCountsAndTheSeenPictures) {
    struct Case {
        const char* what;
        int page;
        uint8_t rows[4];
        // Written to page 2's entry only, so it has no effect on the cases that show page 1.
        uint8_t firstGroup2;
        std::vector<int> seen;
        Grid cells;
    } const cases[] = {
        {"page 2 starts with group 20",
         2,
         {5, 5, 0, 0},
         20,
         {515, 656},
         {{L, L, 22, L, L}, {L, L, L, L, 29}, {E, E, E, E, E}, {E, E, E, E, E}}},
        {"groups past the last are empty",
         2,
         {5, 5, 5, 5},
         28,
         {613},
         {{28, L, E, E, E}, {E, E, E, E, E}, {E, E, E, E, E}, {E, E, E, E, E}}},
        {"a page number out of range shows page 1, a row count above 5 fills the row",
         9,
         {200, 0, 0, 1},
         20,
         {33},
         {{L, L, 2, L, L}, {E, E, E, E, E}, {E, E, E, E, E}, {L, E, E, E, E}}},
        {"page 0 is page 1 as well",
         0,
         {1, 0, 0, 0},
         20,
         {},
         {{L, E, E, E, E}, {E, E, E, E, E}, {E, E, E, E, E}, {E, E, E, E, E}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(g_PictureSeenFlags, 0, sizeof g_PictureSeenFlags);
        for (int picture : c.seen) See(picture);
        // Any page other than 2 is expected to open as page 1, so the row counts go into that
        // page's table.
        const int page = c.page == 2 ? 2 : 1;
        // In the first case groups run from 20: picture 515 belongs to group 22, which is column 2
        // of row 0, and 656 to group 29, the last cell of row 1.
        std::memcpy(g_GalleryRowCounts[page - 1], c.rows, sizeof c.rows);
        g_CgPageFirstGroup[1] = c.firstGroup2;
        GalleryScreen* gallery = Open(0, c.page);
        ASSERT_NE(gallery, nullptr);
        ExpectCells(c.cells);
        EXPECT_EQ(g_GalleryPage, page);
        EXPECT_EQ(g_GalleryPageIndex, page - 1);
        EXPECT_EQ(g_GalleryKind, 0);
    }
    // The last case saw no pictures, so SeePageOne starts from clear flags.
    SeePageOne();
    Open(0, 1);
    ExpectCells(PAGE_ONE_CELLS);
}

TEST_F(GalleryTest, SceneCellsFollowTheEndingFlags) {
    // Page 1: rows of 5, 5, 5, 2 from entry 0; page 2: 5 and 4 from entry 17.
    g_EndingFlags[0] = g_EndingFlags[6] = g_EndingFlags[16] = g_EndingFlags[25] = 1;
    // An id of -1 makes its cell empty, while 99 has no flag behind it and leaves the cell locked.
    g_SceneIds[2] = -1;  // no scene here
    g_SceneIds[3] = 99;  // no such ending: never seen
    Open(1, 1);
    // A cell holds the scene's id, one more than its flag's index: flag 6 gives 7 in row 1, column
    // 1. Flag 16 gives 17 in the short last row.
    ExpectCells({{1, L, E, L, L}, {L, 7, L, L, L}, {L, L, L, L, L}, {L, 17, E, E, E}});
    EXPECT_EQ(g_GalleryKind, 1);
    Open(1, 2);
    // Flag 25 is entry 25 - 17 = 8 of this page, so row 1, column 3 shows 26. The ninth entry is
    // the last, and the cells after it are empty.
    ExpectCells({{L, L, L, L, L}, {L, L, L, 26, E}, {E, E, E, E, E}, {E, E, E, E, E}});
    EXPECT_EQ(g_GalleryPageIndex, 1);
}

TEST_F(GalleryTest, ThePageShowsThumbnailsLockedPicturesAndTheButtonsIdleLooks) {
    SeePageOne();
    struct Look {
        int x, y;
        uint32_t pixel;
    };
    // Besides the cells, the points take in the edges: x 140 is the first column of the gap after
    // cell 0, and x 768 is the first column to the right of the buttons, whose last one is 767.
    struct Case {
        int kind, page;
        std::vector<Look> looks;
    } const cases[] = {
        {0,
         1,
         {{CellSpot(0, 0).x, CellSpot(0, 0).y, Thumb(1, 0, 0)},
          {CellSpot(0, 4).x, CellSpot(0, 4).y, Thumb(1, 0, 4)},
          {CellSpot(1, 1).x, CellSpot(1, 1).y, Thumb(1, 1, 1)},
          {CellSpot(0, 1).x, CellSpot(0, 1).y, Locked(1)},
          {CellSpot(2, 3).x, CellSpot(2, 3).y, Locked(3)},
          {CellSpot(1, 3).x, CellSpot(1, 3).y, CG_GROUND},
          {CellSpot(3, 0).x, CellSpot(3, 0).y, CG_GROUND},
          {GRID_X + CELL_W, GRID_Y + 50, CG_GROUND},
          {150, 490, PREV_IDLE},
          {318, 490, NEXT_IDLE},
          {258, 490, PAGE_ONE},
          {600, 490, ButtonLook(4)},
          {600, 514, ButtonLook(1)},
          {600, 538, ButtonLook(2)},
          {767, 575, ButtonLook(3)},
          {768, 575, CG_GROUND}}},
        {1,
         1,
         {{CellSpot(0, 0).x, CellSpot(0, 0).y, Thumb(3, 0, 0)},
          {CellSpot(0, 1).x, CellSpot(0, 1).y, Locked(1)},
          {258, 490, PAGE_ONE},
          {600, 490, ButtonLook(0)},
          {600, 514, ButtonLook(5)},
          {600, 538, ButtonLook(2)}}},
    };
    // This unlocks scene 1, the first cell of the scene page; the picture page does not depend on
    // it.
    g_EndingFlags[0] = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Open(c.kind, c.page);
        for (const Look& look : c.looks)
            EXPECT_EQ(Pixel(look.x, look.y), look.pixel) << look.x << "," << look.y;
    }
    // Page 2 of the scene gallery: its own sheet and page number.
    g_EndingFlags[17] = 1;
    // The second scene page starts at entry 17, so flag 17 unlocks its first cell, and the
    // thumbnail must come from sheet 4.
    Open(1, 2);
    EXPECT_EQ(Pixel(CellSpot(0, 0).x, CellSpot(0, 0).y), Thumb(4, 0, 0));
    EXPECT_EQ(Pixel(258, 490), PAGE_TWO);
}

TEST_F(GalleryTest, OnlySeenCellsAndTheKindsButtonsAreHit) {
    SeePageOne();
    g_EndingFlags[0] = 1;
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        GalleryScreen* gallery = Open(kind, 1);
        ASSERT_NE(gallery, nullptr);
        ASSERT_EQ(gallery->m_itemCount, GALLERY_ITEMS);
        std::vector<int> cells;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 5; ++c) {
                // States are stored by column but hits are numbered by row. Row 1, column 1 is
                // state entry 5 and item 6, so mixing up the two orders would show here.
                const uint8_t state = g_GalleryCells[r + 4 * c];
                const int hit = gallery->HitTest(CellSpot(r, c).x, CellSpot(r, c).y);
                EXPECT_EQ(hit, state < 254 ? r * 5 + c : -1) << r << "," << c;
            }
        // The two buttons add up to 45, so 45 - kindButton below is the other kind's button: 22
        // for 23, and 23 for 22.
        const int kindButton = kind == 0 ? 23 : 22;
        for (int item : {20, 21, kindButton, 25})
            EXPECT_EQ(gallery->HitTest(ButtonSpot(item).x, ButtonSpot(item).y), item);
        EXPECT_EQ(gallery->HitTest(ButtonSpot(45 - kindButton).x, ButtonSpot(45 - kindButton).y), -1)
            << "the other kind's button";
        EXPECT_EQ(gallery->HitTest(600, 538), -1) << "an idle look only";
        // Hover looks over the buttons.
        struct Hover {
            // For the buttons drawn with ButtonLook the hover row lies eight below the idle row: 1
            // and 9, 0 and 8, 3 and 11.
            int item;
            uint32_t pixel;
        } const hovers[] = {{20, PREV_HOVER},
                            {21, NEXT_HOVER},
                            {kindButton, ButtonLook(kind == 0 ? 9 : 8)},
                            {25, ButtonLook(11)}};
        for (const Hover& h : hovers) {
            gallery->OnMouseMove(0, ButtonSpot(h.item).x, ButtonSpot(h.item).y);
            EXPECT_EQ(Pixel(ButtonSpot(h.item).x, ButtonSpot(h.item).y), h.pixel) << h.item;
        }
    }
}

TEST_F(GalleryTest, CountersShowSeenAndTotalOfEveryUnlockedGroup) {
    SeePageOne();
    auto* gallery = dynamic_cast<CgGalleryScreen*>(Open(0, 1));
    ASSERT_NE(gallery, nullptr);
    ASSERT_NE(gallery->m_textLayer, nullptr);
    EXPECT_EQ(gallery->m_textLayer->m_shown, 1);
    struct Counter {
        int r, c;
        const char* text;
    } const counters[] = {{0, 0, " 2/19"}, {0, 4, " 1/24"}, {1, 1, "19/19"}};
    // The expected text is drawn into a separate layer in the counters' style, two pixels inside
    // each unlocked cell. Nothing is drawn for locked cells, so an extra counter in the gallery's
    // layer makes the comparison fail.
    TextLayer expected(g_ClientWidth, g_ClientHeight);
    // DrawString uses the renderer's current style, so this has to come before the loop.
    g_SceneRenderer->SetTextStyle(1, 18, 600, 0xF0FFF0, 0);
    for (const Counter& k : counters)
        expected.DrawString(k.text, GRID_X + k.c * COLUMN_PITCH + 2, GRID_Y + k.r * ROW_PITCH + 2, -1);
    // The whole image is compared: 128 bytes besides the pixels, and four bytes for each pixel of
    // the client area.
    const size_t size = 128 + static_cast<size_t>(g_ClientWidth) * g_ClientHeight * 4;
    auto same = [&](const TextLayer& layer) {
        return std::memcmp(layer.m_textImage.get(), expected.m_textImage.get(), size) == 0 &&
               std::memcmp(layer.m_shadowImage.get(), expected.m_shadowImage.get(), size) == 0;
    };
    EXPECT_TRUE(same(*gallery->m_textLayer)) << "only the unlocked groups, each seen/total";
    // Drawn above the thumbnail, in the counter colour.
    RedrawScreen();
    bool textShown = false;
    // The scan stays within the first cell, where the thumbnail has one flat colour, so any other
    // colour is the counter.
    for (int y = GRID_Y + 2; y < GRID_Y + 24 && !textShown; ++y)
        for (int x = GRID_X + 2; x < GRID_X + 60; ++x)
            if (Pixel(x, y) != Thumb(1, 0, 0)) textShown = true;
    EXPECT_TRUE(textShown);
    // A device reset builds the grid and the counters again from the same cells.
    EXPECT_EQ(g_SceneRenderer->RebuildDeviceResources(0), 0);
    // The rebuild may have replaced the layer, so the pointer is read and checked again before
    // use.
    ASSERT_NE(gallery->m_textLayer, nullptr);
    EXPECT_TRUE(same(*gallery->m_textLayer));
    RedrawScreen();
    // The seen flags were not touched, so cells, thumbnails and hits must come back as they were
    // before the reset.
    EXPECT_EQ(Pixel(CellSpot(1, 1).x, CellSpot(1, 1).y), Thumb(1, 1, 1));
    EXPECT_EQ(Pixel(CellSpot(0, 1).x, CellSpot(0, 1).y), Locked(1));
    EXPECT_EQ(gallery->HitTest(CellSpot(0, 4).x, CellSpot(0, 4).y), 4);
    ExpectCells(PAGE_ONE_CELLS);
}

TEST_F(GalleryTest, TheSceneGalleryIsRebuiltAfterADeviceReset) {
    // Flag 6 is scene 7, in row 1, column 1, and that cell is item 6.
    g_EndingFlags[6] = 1;
    GalleryScreen* gallery = Open(1, 1);
    ASSERT_NE(gallery, nullptr);
    EXPECT_EQ(gallery->m_textLayer, nullptr) << "no counters";
    EXPECT_EQ(g_SceneRenderer->RebuildDeviceResources(0), 0);
    RedrawScreen();
    EXPECT_EQ(Pixel(CellSpot(1, 1).x, CellSpot(1, 1).y), Thumb(3, 1, 1));
    EXPECT_EQ(Pixel(CellSpot(0, 0).x, CellSpot(0, 0).y), Locked(0));
    EXPECT_EQ(Pixel(600, 490), ButtonLook(0));
    EXPECT_EQ(gallery->HitTest(CellSpot(1, 1).x, CellSpot(1, 1).y), 6);
}

TEST_F(GalleryTest, AClickHandsTheCellOrButtonNumberToTheScript) {
    SeePageOne();
    g_EndingFlags[6] = g_EndingFlags[0] = 1;
    // In the picture gallery the answer is the item plus one, so row 1, column 1 (item 6) gives 7.
    // The buttons follow the same rule in both kinds: 23 gives 24. A scene gives 100 plus its id,
    // so scene 7 gives 107 and can't be taken for a button.
    struct Case {
        const char* what;
        int kind;
        Spot spot;
        int result;  // in variable 2; 0: the gallery stays open
    } const cases[] = {
        {"picture cell row 0 column 4", 0, CellSpot(0, 4), 5},
        {"picture cell row 1 column 1", 0, CellSpot(1, 1), 7},
        {"a locked cell", 0, CellSpot(0, 1), 0},
        {"an empty cell", 0, CellSpot(3, 0), 0},
        {"the picture gallery's button", 0, ButtonSpot(23), 24},
        {"no scene button in the picture gallery", 0, ButtonSpot(22), 0},
        {"the last button", 0, ButtonSpot(25), 26},
        {"scene 7", 1, CellSpot(1, 1), 107},
        {"scene 1", 1, CellSpot(0, 0), 101},
        {"the scene gallery's button", 1, ButtonSpot(22), 23},
        {"no picture button in the scene gallery", 1, ButtonSpot(23), 0},
        {"nothing", 1, Spot{790, 10}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Variable 2 starts at 0, so a 0 after the click means that no answer was written.
        std::memset(g_ScriptVars, 0, sizeof g_ScriptVars);
        RunToTheGallery(c.kind, 1);
        OnGalleryClick(c.spot.x, c.spot.y);
        // Read after the click, because an answered gallery is gone by then and its global pointer
        // is null.
        MenuScreen* open = c.kind == 0 ? g_CgGalleryScreen : g_SceneGalleryScreen;
        if (c.result) {
            EXPECT_EQ(GetScriptVar(2), c.result);
            EXPECT_EQ(open, nullptr);
            EXPECT_EQ(g_PendingOpcode, 92u) << "the script went on";
        } else {
            EXPECT_EQ(GetScriptVar(2), 0);
            EXPECT_NE(open, nullptr);
            EXPECT_EQ(g_ScreenMode, c.kind == 0 ? 5 : 7);
            EXPECT_EQ(g_ScreenResult, 0);
        }
        // Unanswered cases leave the gallery open and answered ones do not; Close serves both, and
        // the two resets let the next script start fresh.
        Close();
        g_PendingOpcode = 0;
        g_ScreenMode = 0;
    }
    // A click for the other kind of gallery, or with none open, does nothing.
    g_GalleryKind = 1;
    OnGalleryClick(CellSpot(0, 0).x, CellSpot(0, 0).y);
    EXPECT_EQ(g_ScreenResult, 0);
}

TEST_F(GalleryTest, ThePageButtonsWrapAroundAndSlideTheNewPageIn) {
    // Sixteen steps of 10 ms make a slide last at least 160 ms, long enough for the timer at 85 ms
    // to look at it half-way.
    g_TransitionTime = 10;
    SeePageOne();
    g_EndingFlags[0] = 1;
    struct Case {
        const char* what;
        int kind, from, button, to;
        // Half-way, a page is shifted by half the 800 pixel width, so its point (260, 490), on the
        // page number, appears at x 660. Going back shows the old page's number there, and going
        // forward shows the new one's.
        uint32_t midFrame;  // at (660, 490) half-way: the old page slides right, or the new one comes from
                            // the right
    } const cases[] = {
        {"previous from page 1", 0, 1, 20, 2, PAGE_ONE},
        {"next from page 1", 0, 1, 21, 2, PAGE_TWO},
        {"next from page 2", 0, 2, 21, 1, PAGE_ONE},
        {"previous from page 2 of the scenes", 1, 2, 20, 1, PAGE_TWO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunToTheGallery(c.kind, c.from);
        uint32_t mid = 0;
        // The callback writes to a local of this round, and the window procedure is removed right
        // after the click so that it can't run later.
        OneShotTimer<7>::callback = [&] { mid = Pixel(660, 490); };
        plat::SetWindowProc(g_MainWindow, OneShotTimer<7>::Proc);
        plat::SetTimer(g_MainWindow, 7, 85);
        const uint32_t start = plat::GetTimeMs();
        OnGalleryClick(ButtonSpot(c.button).x, ButtonSpot(c.button).y);
        const uint32_t took = plat::GetTimeMs() - start;
        plat::SetWindowProc(g_MainWindow, nullptr);
        EXPECT_GE(took, 160u) << "16 steps of OVERLAP";
        EXPECT_LE(took, 200u);
        EXPECT_EQ(mid, c.midFrame);
        // The slide writes the new page to variable 1 but gives no answer: the screen result stays
        // 0 and the gallery stays open.
        EXPECT_EQ(GetScriptVar(1), c.to) << "the page variable";
        EXPECT_EQ(g_GalleryPage, c.to);
        EXPECT_EQ(g_GalleryPageIndex, c.to - 1);
        EXPECT_EQ(g_ScreenResult, 0);
        EXPECT_EQ(g_ScreenMode, c.kind == 0 ? 5 : 7) << "still open";
        EXPECT_EQ(g_EffectState, 0);
        EXPECT_EQ(Pixel(258, 490), c.to == 1 ? PAGE_ONE : PAGE_TWO);
        EXPECT_EQ(Pixel(150, 490), PREV_IDLE);
        // SeePageOne filled only page 1, so its exact cells can be checked when a slide ends
        // there.
        if (c.kind == 0 && c.to == 1) {
            ExpectCells(PAGE_ONE_CELLS);
            EXPECT_EQ(Pixel(CellSpot(0, 4).x, CellSpot(0, 4).y), Thumb(1, 0, 4));
        }
        Close();
        g_PendingOpcode = 0;
        g_ScreenMode = 0;
    }
}

TEST_F(GalleryTest, TransitionsTakeSixteenStepsOfOverlapUnlessCutShort) {
    // With an overlap of 10 a full transition is 16 * 10 = 160 ms. An overlap of 0 or an inactive
    // window must take no time at all, and a click at 45 ms must end it by 60.
    struct Case {
        const char* what;
        int type, overlap, active;
        bool click;
        uint32_t least, most;
    } const cases[] = {
        {"fade in", 0, 10, 1, false, 160, 180},
        {"slide from the left", 1, 10, 1, false, 160, 180},
        {"to black", 3, 10, 1, false, 160, 180},
        {"OVERLAP 0 is immediate", 1, 0, 1, false, 0, 0},
        {"OVERLAP 0 to black", 3, 0, 1, false, 0, 0},
        {"an inactive window has no steps", 2, 10, 0, false, 0, 0},
        {"a click ends it", 0, 10, 1, true, 45, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GalleryScreen* gallery = Open(0, 1);
        ASSERT_NE(gallery, nullptr);
        // Set after Open, so the overlap and the active flag of this case apply to the transition
        // alone.
        g_TransitionTime = c.overlap;
        g_AppActive = c.active;
        OneShotTimer<8>::callback = [] { g_TimedWait = 99; };
        plat::SetWindowProc(g_MainWindow, OneShotTimer<8>::Proc);
        if (c.click) plat::SetTimer(g_MainWindow, 8, 45);
        const uint32_t start = plat::GetTimeMs();
        gallery->PlayPageTransition(c.type);
        const uint32_t took = plat::GetTimeMs() - start;
        // A timer still pending would otherwise run into the next case.
        plat::KillTimer(g_MainWindow, 8);
        plat::SetWindowProc(g_MainWindow, nullptr);
        // Active again before the checks and the next Open, since one case switched it off.
        g_AppActive = 1;
        EXPECT_GE(took, c.least);
        EXPECT_LE(took, c.most);
        EXPECT_EQ(g_EffectState, 0);
        // Type 3 must leave everything black: the background, a locked cell, the page number and a
        // button. The other types end with the page fully shown, even when they are skipped or cut
        // short.
        if (c.type == 3) {
            for (Spot s : {Spot{10, 10}, CellSpot(0, 1), Spot{258, 490}, Spot{600, 562}})
                EXPECT_EQ(Pixel(s.x, s.y), BLACK) << s.x << "," << s.y;
        } else {
            EXPECT_EQ(Pixel(10, 10), CG_GROUND);
            EXPECT_EQ(Pixel(150, 490), PREV_IDLE);
            EXPECT_EQ(Pixel(CellSpot(0, 1).x, CellSpot(0, 1).y), Locked(1));
        }
    }
    // Nothing to bring in: nothing happens.
    GalleryScreenPlayPageTransition(nullptr, 0);
}

TEST_F(GalleryTest, ADamagedLayoutIsHeldWithinBounds) {
    // Origin, height, pitches and sheet offsets are at the ends of the int range, where unchecked
    // sums for later columns and rows would overflow. The width is negative instead.
    const int layout[7] = {0, INT_MAX, INT_MIN, -50, INT_MAX, INT_MAX, INT_MIN};
    std::memcpy(g_GalleryLayout, layout, sizeof layout);
    g_GallerySceneSheetTop = INT_MIN;
    g_GalleryPictureSheetTop = INT_MAX;
    SeePageOne();
    for (int kind : {0, 1}) {
        GalleryScreen* gallery = Open(kind, 1);
        ASSERT_NE(gallery, nullptr);
        for (int i = 0; i < GALLERY_CELL_COUNT; ++i) {
            const MenuItem* item = gallery->Item(i);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->width, 0) << "a negative cell width is no width";
            // The limits agree with values held to 4096: column 4 is then at 4096 + 4 * 4096 =
            // 20480, and row 3 at -4096 - 3 * 4096 = -16384.
            EXPECT_LE(item->x, 4096 * 5) << "no overflow";
            EXPECT_GE(item->y, -4096 * 4);
        }
        EXPECT_EQ(gallery->HitTest(ButtonSpot(25).x, ButtonSpot(25).y), 25) << "the buttons stay";
    }
}

TEST_F(GalleryTest, TheGroupsCoverEveryPictureOnceAndFindTheirSeenPicturesInOrder) {
    // Start-up lays the groups out again from their sizes, whatever the table held.
    std::memset(g_CgGroupFirst, 0, sizeof g_CgGroupFirst);
    ComputeCgGroupStarts();
    EXPECT_EQ(g_CgGroupFirst[0], 0);
    // Each group starts where the one before it ends, so no picture is skipped or counted twice;
    // the check after the loop makes the last group end exactly at the number of flags.
    for (int g = 1; g < CG_GROUP_COUNT; ++g)
        EXPECT_EQ(g_CgGroupFirst[g], g_CgGroupFirst[g - 1] + g_CgGroupSizes[g - 1]);
    EXPECT_EQ(g_CgGroupFirst[CG_GROUP_COUNT - 1] + g_CgGroupSizes[CG_GROUP_COUNT - 1], PICTURE_FLAG_COUNT);
    // Group 22 holds pictures 515 to 517; 518 is the first of group 23.
    for (int picture : {514, 515, 517, 518, 656}) See(picture);
    // A search after -1 begins at the group's first picture, and 0 means that nothing was found.
    // After 516, itself unseen, the search still finds 517. A position outside the group, such as
    // 514 for group 22, finds nothing, and neither does a group number out of range.
    struct Case {
        int group, after, next;
    } const cases[] = {
        {22, -1, 515}, {22, 515, 517}, {22, 517, 0}, {22, 516, 517},          {22, 514, 0},
        {23, -1, 518}, {29, 633, 656}, {29, 656, 0}, {CG_GROUP_COUNT, -1, 0}, {-1, -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindNextSeenCg(c.group, c.after), c.next) << c.group << " after " << c.after;
}
