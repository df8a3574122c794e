// Save thumbnails (the scene composed from the scene record and scaled down, or a gallery sheet's cell)
// and the BMP export of the scene or of one picture.
#include "render/save_thumbnail.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/text.h"
#include "render/render_fixture.h"
#include "render/scene_record.h"
#include "render/transition.h"
#include "screens/screen_stand_ins.h"
#include "script/picture_commands.h"
#include "shell/menu_strings.h"

namespace {

// The ground picture's fill 336699 in the 0xAARRGGBB form of the thumbnail pixels. The alpha of
// 255 is part of the constant, so comparing a whole pixel with it checks opacity as well as
// colour.
constexpr uint32_t SCENE_COLOUR = 0xFF336699u;
constexpr uint32_t BLACK = 0xFF000000u;

// Backgrounds, narrow and screen-wide characters, and the gallery's thumbnail sheets.
const char* const PICTURES = R"(
picture ground 800 600
fill 336699
store iaf CG\BG
store iaf CG\BG7701
store iaf CG\EV2001
store iaf CG\U1234B
store iaf CG\U1235B
store iaf CG\BG78
store iaf CG\BG2601
picture dark 800 600
fill 202020
store iaf CG\DARK
picture edge 800 600
fill 0000FF
rect 0 0 409 600 FF0000
store iaf CG\EDGE
picture hedge 800 600
fill 0000FF
rect 0 0 800 205 FF0000
store iaf CG\HEDGE
picture clip 800 600
fill 00FF00
rect 640 0 160 600 FF0000
rect 0 480 800 120 FF0000
store iaf CG\CLIP
picture red 40 600
fill FF0000
store iaf CG\RED mask=yes x=400
picture green 40 600
fill 00FF00
store iaf CG\GRN mask=yes x=400
picture blue 40 600
fill 0000FF
store iaf CG\BLU mask=yes x=400
picture wideRed 800 600
fill FF0000
store iaf CG\WRED mask=yes x=400
picture wideGreen 800 600
fill 00FF00
store iaf CG\WGRN mask=yes x=400
picture wideBlue 800 600
fill 0000FF
store iaf CG\WBLU mask=yes x=400
picture sheet1 600 288
fill 808080
rect 120 0 120 72 FF0000
rect 120 72 120 72 00FF00
store iaf CG\MENUCG11
picture sheet2 600 288
fill 0000FF
store iaf CG\MENUCG21
picture marked 800 600
fill 102030
rect 0 0 1 1 FF0000
rect 799 599 1 1 00FF00
store iaf CG\MARKED
picture odd 5 3
fill 102030
rect 0 0 1 1 FF0000
store iaf CG\ODD
)";

// Clears the field before copying, so a short name leaves no tail of a longer one behind. The copy
// is capped at 16 bytes: a name of 16 or more characters fills the field and leaves it without a
// terminator, so readers must stop at the field's end.
void SetName(char (&field)[16], const char* name) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, name, strnlen(name, sizeof field));
}

// The scene record: a background and three slots ("NULL" when empty) with their z orders.
void SetScene(const char* background, const char* slot0 = "NULL", const char* slot1 = "NULL",
              const char* slot2 = "NULL", int z0 = 3, int z1 = 1, int z2 = 2) {
    // The background has its own entry in the record; slots 0 to 2 are the characters, and each of
    // their names is written on every call, so a slot used by an earlier case goes back to "NULL"
    // by default.
    SetName(g_SceneRecord[SCENE_BACKGROUND_ENTRY].baseName, background);
    const char* names[3] = {slot0, slot1, slot2};
    const int z[3] = {z0, z1, z2};
    for (int s = 0; s < 3; ++s) {
        SetName(g_SceneRecord[s].baseName, names[s]);
        // The z order sits in the first byte of order. Value 1 is the topmost character, so the
        // defaults 3, 1, 2 put slot 1 in front, then slot 2, then slot 0.
        g_SceneRecord[s].order[0] = static_cast<uint8_t>(z[s]);
        std::strcpy(g_SceneRecord[s].requestedEffect, "NULL");
    }
    std::strcpy(g_SceneRecord[SCENE_BACKGROUND_ENTRY].requestedEffect, "NULL");
}

// Joins four bytes, lowest first, so a pixel stored as blue, green, red, alpha reads as
// 0xAARRGGBB. The top byte is widened to unsigned before its shift, because 255 << 24 does not fit
// a signed int.
uint32_t ReadPixel32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint32_t ReadWord(const std::string& s, size_t at) {
    return ReadPixel32(reinterpret_cast<const uint8_t*>(s.data()) + at);
}
// The characters are converted to unsigned bytes first. Where char is signed, a byte of 0x80 or
// more would otherwise extend its sign into the upper bits and spoil the joined value.
uint16_t ReadHalf(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}
// Blue, green, red of a file pixel as 0x00RRGGBB.
uint32_t FilePixel(const std::string& s, size_t at) {
    return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
           static_cast<uint8_t>(s[at + 2]) << 16;
}

// Adds the gallery tables to the renderer fixture. The picture names, their count and the first
// group of each gallery page are globals that tests here change, so they are saved before a test
// and put back after it.
class SaveThumbnailTest : public RendererFixture {
  protected:
    void SetUp() override {
        RendererFixture::SetUp();
        std::memcpy(m_savedNames, g_PictureNames, sizeof m_savedNames);
        m_savedNameCount = g_PictureNameCount;
        std::memcpy(m_savedPageFirst, g_CgPageFirstGroup, sizeof m_savedPageFirst);
        // With all names empty, a background counts as a gallery picture only after a test has
        // entered a matching name. The count is set to the whole table so that a name can be
        // placed at whatever index a case needs.
        for (const char*& name : g_PictureNames) name = "";
        g_PictureNameCount = PICTURE_NAME_COUNT;
        // Zeroed so that a later value of THUMBNAIL_BYTES shows that the call under test has set
        // it.
        g_ThumbnailSize = 0;
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: the tables first, then the base fixture. The name
        // table holds pointers, so its strings are not copied in either direction.
        std::memcpy(g_PictureNames, m_savedNames, sizeof m_savedNames);
        g_PictureNameCount = m_savedNameCount;
        std::memcpy(g_CgPageFirstGroup, m_savedPageFirst, sizeof m_savedPageFirst);
        RendererFixture::TearDown();
    }
    // Registers the pictures, then makes the renderer. The check is an EXPECT because a gtest
    // ASSERT returns without a value and cannot be used in a function that returns a pointer.
    SceneRenderer* Scene(const char* pictures = PICTURES) {
        Pictures(pictures);
        SceneRenderer* r = Make();
        EXPECT_TRUE(r->IsUsable());
        return r;
    }
    // A thumbnail pixel as 0xAARRGGBB, the row counted from the picture's top.
    uint32_t Thumb(int x, int y) {
        // The block is stored bottom row first with 4 bytes a pixel, so the row is turned round: y
        // 0 reads the last stored row and y 143 the first one.
        return ReadPixel32(GetSaveThumbnail() +
                           (static_cast<size_t>(THUMBNAIL_HEIGHT - 1 - y) * THUMBNAIL_WIDTH + x) * 4);
    }
    // Every pixel of the 120 x 90 view has the colour.
    void ExpectLargeViewUniform(uint32_t colour) {
        // Mismatches are counted and checked once, so a wrong view gives one failure with its
        // first pixel instead of up to 10800 messages.
        int wrong = 0;
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 120; ++x) wrong += Thumb(x, y) != colour;
        EXPECT_EQ(wrong, 0) << std::hex << "first pixel " << Thumb(0, 0);
    }
    // Only the pointers are kept here. The strings they point to must outlive the test, as the
    // table itself requires.
    const char* m_savedNames[PICTURE_NAME_COUNT];
    int m_savedNameCount = 0;
    uint8_t m_savedPageFirst[2];
};

// --- The composed-scene thumbnail.

TEST_F(SaveThumbnailTest, UniformBackgroundFillsBothViewsExactlyBesideABlackStripAllOpaque) {
    Scene();
    SetScene("BG");
    int size = 0;
    const uint8_t* block = RenderSceneThumbnail(&size);
    EXPECT_EQ(block, GetSaveThumbnail());
    // The preview starts directly behind the thumbnail's own bytes, so a change to the thumbnail's
    // size moves it too.
    EXPECT_EQ(GetThumbnailPreview(), GetSaveThumbnail() + THUMBNAIL_BYTES);
    EXPECT_EQ(size, THUMBNAIL_BYTES);
    EXPECT_EQ(g_ThumbnailSize, THUMBNAIL_BYTES);
    int wrong = 0, transparent = 0;
    for (int y = 0; y < THUMBNAIL_HEIGHT; ++y)
        for (int x = 0; x < THUMBNAIL_WIDTH; ++x) {
            // The block is 120 wide and 144 high: the 120 x 90 view on top, the 72 x 54 view below
            // it on the left, and 48 black columns beside that one. The strip must be opaque too,
            // which BLACK with its alpha of 255 checks.
            uint32_t expected = y < 90 || x < 72 ? SCENE_COLOUR : BLACK;
            wrong += Thumb(x, y) != expected;
            transparent += (Thumb(x, y) >> 24) != 255;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(transparent, 0);
    // In memory the small view comes first.
    EXPECT_EQ(ReadPixel32(GetSaveThumbnail()), SCENE_COLOUR);
    // The last pixel before the large view is the right end of the small view's top row, x 119, y
    // 90. It lies in the black strip, so this fixes both the order of the two views and the row
    // length of 120 pixels.
    EXPECT_EQ(ReadPixel32(GetSaveThumbnail() + THUMBNAIL_LARGE_VIEW_OFFSET - 4), BLACK);
}

// Each thumbnail pixel is the area-weighted mean of the scene pixels it covers, rounded to
// nearest. For column 61 the red share is 2.33 / 6.67 = 0.35, so red is 89.25, stored as 0x59, and
// blue is 165.75, stored as 0xA6. In the small view, column 36 is red for 9 / 11.11 = 0.81 of its
// width, which gives 206.55 and 0xCF.
TEST_F(SaveThumbnailTest, ScalerAveragesTheCoveredAreaWithFractionalEdges) {
    Scene();
    struct Case {
        const char* background;
        int clientWidth, clientHeight;
        int x, y;
        uint32_t expected;
    } cases[] = {
        // Column 61 covers x 406.67 to 413.33: 2.33 pixels red (below 409), 4.33 blue.
        {"EDGE", 800, 600, 60, 45, 0xFFFF0000u},
        {"EDGE", 800, 600, 61, 0, 0xFF5900A6u},
        {"EDGE", 800, 600, 61, 89, 0xFF5900A6u},
        {"EDGE", 800, 600, 62, 45, 0xFF0000FFu},
        // Row 30 covers y 200 to 206.67: 5 rows red (below 205), 1.67 blue.
        {"HEDGE", 800, 600, 50, 29, 0xFFFF0000u},
        {"HEDGE", 800, 600, 50, 30, 0xFFBF0040u},
        {"HEDGE", 800, 600, 50, 31, 0xFF0000FFu},
        // The small view: column 36 covers x 400 to 411.11, 9 pixels red and 2.11 blue.
        {"EDGE", 800, 600, 36, 100, 0xFFCF0030u},
        // Only the client-size area from the top left is scaled.
        {"CLIP", 640, 480, 0, 0, 0xFF00FF00u},
        {"CLIP", 640, 480, 119, 89, 0xFF00FF00u},
        {"CLIP", 640, 480, 71, 143, 0xFF00FF00u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.background) + " " + std::to_string(c.x) + "," + std::to_string(c.y));
        // The CLIP cases use 640 x 480, where that picture's red margin begins. Thumbnail pixel
        // 119,89 then ends exactly at x 640, y 480, so reading even one column or row too far
        // would mix red into the green.
        g_ClientWidth = c.clientWidth;
        g_ClientHeight = c.clientHeight;
        SetScene(c.background);
        // The size result is optional; null is passed when the caller has no use for it.
        RenderSceneThumbnail(nullptr);
        EXPECT_EQ(Thumb(c.x, c.y), c.expected) << std::hex << Thumb(c.x, c.y);
    }
}

// An empty background name gives a black thumbnail even though a character is set. Black has to be
// written: the buffer starts as 0xAB bytes and a scene has been composed before, so neither old
// content nor the previous scene may come through.
TEST_F(SaveThumbnailTest, SceneWithoutBackgroundIsBlack) {
    SceneRenderer* r = Scene();
    SetScene("BG");
    ComposeRecordedScene();  // the work image holds a scene
    std::memset(r->m_saveThumbnail, 0xAB, THUMBNAIL_BYTES);
    SetScene("", "RED");
    RenderSceneThumbnail(nullptr);
    int wrong = 0;
    for (int y = 0; y < THUMBNAIL_HEIGHT; ++y)
        for (int x = 0; x < THUMBNAIL_WIDTH; ++x) wrong += Thumb(x, y) != BLACK;
    EXPECT_EQ(wrong, 0);
}

// The number of occupied slots chooses the positions and the slot order fills them from left to
// right, so an empty slot leaves no gap. In all three cases red is the first character found and
// green the second, and the result must be the same.
TEST_F(SaveThumbnailTest, TwoCharactersStandAtTheSecondAndFourthPositionsWhateverTheirSlots) {
    Scene();
    // x 200 and 580 in the scene: columns 30 and 87 of the 120-wide view; the pictures are 40 wide.
    struct Case {
        const char* slots[3];
    } cases[] = {{{"RED", "GRN", "NULL"}}, {{"RED", "NULL", "GRN"}}, {{"NULL", "RED", "GRN"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.slots[0]) + "," + c.slots[1] + "," + c.slots[2]);
        SetScene("DARK", c.slots[0], c.slots[1], c.slots[2]);
        RenderSceneThumbnail(nullptr);
        const uint32_t dark = 0xFF202020u, red = 0xFFFF0000u, green = 0xFF00FF00u;
        // The pictures are 600 high, so the columns are checked at the top, middle and bottom
        // rows. One column is 6.67 scene pixels: red from x 200 to 240 fills columns 30 to 35
        // exactly, and green from 580 to 620 fills 87 to 92, which lets their neighbours be
        // compared as pure background.
        for (int y : {0, 50, 89}) {
            EXPECT_EQ(Thumb(29, y), dark);
            EXPECT_EQ(Thumb(30, y), red);
            EXPECT_EQ(Thumb(35, y), red);
            EXPECT_EQ(Thumb(36, y), dark);
            EXPECT_EQ(Thumb(86, y), dark);
            EXPECT_EQ(Thumb(87, y), green);
            EXPECT_EQ(Thumb(92, y), green);
            EXPECT_EQ(Thumb(93, y), dark);
        }
    }
}

TEST_F(SaveThumbnailTest, ThreeCharactersStandAtTheFirstThirdAndFifthPositions) {
    Scene();
    // x 152, 400 and 648: the first columns wholly inside are 23, 60 and 98.
    SetScene("DARK", "RED", "GRN", "BLU");
    // Red covers x 152 to 192, so column 22 is only partly red and 23 is the first full one. Green
    // begins at 400, exactly on column 60. Blue ends at 688, within column 103, so column 104 is
    // dark again.
    RenderSceneThumbnail(nullptr);
    const uint32_t dark = 0xFF202020u;
    EXPECT_EQ(Thumb(23, 40), 0xFFFF0000u);
    EXPECT_EQ(Thumb(59, 40), dark);
    EXPECT_EQ(Thumb(60, 40), 0xFF00FF00u);
    EXPECT_EQ(Thumb(98, 40), 0xFF0000FFu);
    EXPECT_EQ(Thumb(104, 40), dark);
    // Moved positions are used as they stand.
    g_CharacterPositions[0] = -400;
    // With -400 in the first position the red picture starts at the scene's left edge: column 0
    // turns red and column 23, where it stood before, shows the background. The position must
    // therefore be read at drawing time.
    SetScene("DARK", "RED", "GRN", "BLU");
    RenderSceneThumbnail(nullptr);
    EXPECT_EQ(Thumb(0, 40), 0xFFFF0000u);
    EXPECT_EQ(Thumb(23, 40), dark);
}

// The pictures are 800 wide and start at x 152, 400 and 648, so they overlap from 648 to the right
// edge. The colour seen there is that of the last one drawn, and each slot takes z order 1 once.
TEST_F(SaveThumbnailTest, TheCharacterWithZOrderOneIsDrawnLast) {
    Scene();
    struct Case {
        int z[3];
        uint32_t top;
    } cases[] = {{{1, 2, 3}, 0xFFFF0000u}, {{3, 1, 2}, 0xFF00FF00u}, {{2, 3, 1}, 0xFF0000FFu}};
    for (const Case& c : cases) {
        // The trace prints the three z orders as digits, for example 312 for 3, 1, 2.
        SCOPED_TRACE(c.z[0] * 100 + c.z[1] * 10 + c.z[2]);
        SetScene("DARK", "WRED", "WGRN", "WBLU", c.z[0], c.z[1], c.z[2]);
        RenderSceneThumbnail(nullptr);
        EXPECT_EQ(Thumb(110, 40), c.top);  // x 733 to 740: under all three
    }
}

TEST_F(SaveThumbnailTest, CharacterPlacementFollowsItsHeaderAndCloseUpLayout) {
    Scene(R"(
picture dark 800 600
fill 202020
store iaf CG\DARK
picture offset 40 200
fill FF0000
store iaf CG\HDR mask=yes x=30 extra=10 y=100
picture closeup 40 728
fill FF0000
rect 0 0 40 128 0000FF
store iaf CG\C2MTEST mask=yes x=400
)");
    const uint32_t dark = 0xFF202020u, red = 0xFFFF0000u;
    // The HDR picture also has an extra of 10 in its header, which must not move it: column 5
    // covers x 33.3 to 40 and is red with a left edge at 30, but would be dark with one at 40.
    // C2MTEST is placed at x 640, so column 96 is its first.
    struct Case {
        const char* name;
        int x, y;
        uint32_t expected;
    } cases[] = {
        // A masked picture (kind 400) at 400 + 30 - 400 = 30, top 100: from column 4.5, row 15.
        {"HDR", 3, 20, dark},
        {"HDR", 5, 20, red},
        {"HDR", 5, 14, dark},
        {"HDR", 5, 15, red},
        // At 400 + 240 + 400 - 400, top 0 - 128: its first 128 rows lie above the scene.
        {"C2MTEST", 95, 0, dark},
        {"C2MTEST", 96, 0, red},
        {"C2MTEST", 96, 89, red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.x) + "," + std::to_string(c.y));
        // The character stands in slot 1 with the other two empty, so it is placed as a single
        // character. Its 728 rows less the 128 above the scene leave exactly 600, so red reaches
        // the last thumbnail row.
        SetScene("DARK", "NULL", c.name);
        RenderSceneThumbnail(nullptr);
        EXPECT_EQ(Thumb(c.x, c.y), c.expected) << std::hex << Thumb(c.x, c.y);
    }
}

TEST_F(SaveThumbnailTest, PicturesComposedFromPartsKeepTheSceneWhole) {
    // The background and the character are both built from a base and a part.
    Scene(R"(
picture base 800 600
fill 336699
store iaf CG\BGBASE
picture part 100 100
fill FFFFFF
store iaf CG\BGPART
picture characterBase 40 600
fill FF0000
store iaf CG\CHBASE mask=yes x=400
picture characterPart 40 100
fill 00FF00
store iaf CG\CHPART mask=yes x=400
evinfo EVBG BGBASE BGPART
evinfo EVCH CHBASE CHPART
)");
    // The white part is 100 x 100 at the top left and so fills columns and rows 0 to 14; 15,15 is
    // the base again. The character in slot 2 stands alone at x 400, which is column 60, and its
    // green part covers its first 100 rows. The right-hand corners show that building the
    // character has left the background intact.
    SetScene("EVBG", "NULL", "EVCH");
    RenderSceneThumbnail(nullptr);
    EXPECT_EQ(Thumb(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Thumb(14, 14), 0xFFFFFFFFu);
    EXPECT_EQ(Thumb(15, 15), SCENE_COLOUR);
    EXPECT_EQ(Thumb(60, 5), 0xFF00FF00u);
    EXPECT_EQ(Thumb(60, 45), 0xFFFF0000u);
    EXPECT_EQ(Thumb(119, 89), SCENE_COLOUR);
    EXPECT_EQ(Thumb(119, 0), SCENE_COLOUR);
}

// --- Gallery pictures.

TEST_F(SaveThumbnailTest, GalleryBackgroundTakesItsSheetCellOtherwiseTheScene) {
    Scene();
    // The expected source of the thumbnail. A sheet of 600 x 288 holds five columns and two rows
    // of 120 x 144 cells, numbered 0 to 9, so a cell is copied in its own size, without scaling.
    enum Expect { CELL_1_OF_SHEET_1, CELL_0_OF_SHEET_1, CELL_0_OF_SHEET_2, SCENE };
    // The background is matched with a gallery name by its first letters: four normally, so BG7701
    // finds BG77 and BG78 does not, but five when it begins with U. With four letters U1235B would
    // wrongly match U1234A.
    struct Case {
        const char* background;
        int picture;  // index in the picture names
        const char* name;
        Expect expect;
    } cases[] = {
        {"BG7701", 19, "BG77", CELL_1_OF_SHEET_1},   // group 1
        {"EV2001", 456, "EV20", CELL_0_OF_SHEET_2},  // group 20, the first of page 2
        {"U1234B", 0, "U1234A", CELL_0_OF_SHEET_1},  // five letters for a name beginning with U
        {"U1235B", 0, "U1234A", SCENE},
        {"BG78", 19, "BG77", SCENE},
        {"BG2601", 226, "BG26", SCENE},  // group 10: its cell lies below the sheet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.background);
        // The names are emptied for each case, so an entry left by the previous one cannot match.
        for (const char*& name : g_PictureNames) name = "";
        g_PictureNames[c.picture] = c.name;
        SetScene(c.background);
        // Block and size are cleared because each case must fill them itself; a thumbnail left
        // from the case before could otherwise pass.
        std::memset(g_SceneRenderer->m_saveThumbnail, 0, THUMBNAIL_BYTES);
        g_ThumbnailSize = 0;
        MakeSaveThumbnail();
        EXPECT_EQ(g_ThumbnailSize, THUMBNAIL_BYTES);
        if (c.expect == SCENE) {
            ExpectLargeViewUniform(SCENE_COLOUR);
            // This point lies in the strip beside the small view. Black here shows that the
            // two-view layout was used, which no sheet cell in these pictures contains.
            EXPECT_EQ(Thumb(100, 120), BLACK);
            continue;
        }
        int wrong = 0;
        for (int y = 0; y < THUMBNAIL_HEIGHT; ++y)
            for (int x = 0; x < THUMBNAIL_WIDTH; ++x) {
                // Cell 1 of the first sheet is red in its upper 72 rows and green in its lower 72,
                // so a copy that is upside down or one cell off is noticed. The other two expected
                // cells have one colour throughout.
                uint32_t expected = c.expect == CELL_0_OF_SHEET_2   ? 0xFF0000FFu
                                    : c.expect == CELL_0_OF_SHEET_1 ? 0xFF808080u
                                    : y < 72                        ? 0xFFFF0000u
                                                                    : 0xFF00FF00u;
                wrong += Thumb(x, y) != expected;
            }
        EXPECT_EQ(wrong, 0) << std::hex << Thumb(0, 0) << " " << Thumb(0, 143);
    }
}

TEST_F(SaveThumbnailTest, PageOneLengthDecidesTheSheet) {
    Scene();
    // Page 1 shows groups 0 to 1 only: group 2 is cell 0 of sheet 2.
    g_CgPageFirstGroup[1] = 2;
    // Index 33 belongs to group 2. With the page starts unchanged that would be cell 2 of the
    // first sheet, which is grey; blue shows that the second sheet was chosen from the changed
    // table.
    g_PictureNames[33] = "BG77";
    SetScene("BG7701");
    MakeSaveThumbnail();
    EXPECT_EQ(Thumb(0, 0), 0xFF0000FFu);
    EXPECT_EQ(Thumb(119, 143), 0xFF0000FFu);
}

TEST_F(SaveThumbnailTest, MissingSheetFallsBackToTheScene) {
    Scene("picture ground 800 600\nfill 336699\nstore iaf CG\\BG7701\n");
    // The name matches, so the gallery path is taken as far as loading the sheet. Only the
    // background itself is stored, and the failed load must end in a composed scene and not in an
    // empty thumbnail.
    g_PictureNames[19] = "BG77";
    SetScene("BG7701");
    MakeSaveThumbnail();
    ExpectLargeViewUniform(SCENE_COLOUR);
    EXPECT_EQ(Thumb(119, 143), BLACK);
}

// --- BMP export.

TEST_F(SaveThumbnailTest, SceneExportWritesABottomUpBmpOfTheScene) {
    Scene();
    SetScene("MARKED");
    // 14 bytes of file header, 40 of picture header, then 3 bytes a pixel. A row of 2400 bytes is
    // already a multiple of 4 and needs no padding, so the total is 1440054.
    const int size = 54 + 800 * 600 * 3;
    // The free space passed in is 2 to the power 40 bytes, far above the file's size, so the space
    // check plays no part here. The ASSERTs stop the test before offsets are read from a file that
    // is absent or too short.
    ASSERT_EQ(ExportSceneBmp(1ull << 40, "BMP\\SCENE.BMP"), size);
    std::string file = test::ReadFile("BMP/SCENE.BMP");
    ASSERT_EQ(file.size(), static_cast<size_t>(size));
    EXPECT_EQ(file.substr(0, 2), "BM");
    EXPECT_EQ(ReadWord(file, 2), static_cast<uint32_t>(size));
    EXPECT_EQ(ReadWord(file, 10), 54u);
    EXPECT_EQ(ReadWord(file, 14), 40u);
    EXPECT_EQ(ReadWord(file, 18), 800u);
    // The height is stored as a positive number, which in a BMP means that the rows run from
    // bottom to top, as the pixel checks below expect.
    EXPECT_EQ(ReadWord(file, 22), 600u);
    EXPECT_EQ(ReadHalf(file, 26), 1);
    EXPECT_EQ(ReadHalf(file, 28), 24);
    // The first row in the file is the bottom row of the picture.
    const size_t row = 800 * 3;
    EXPECT_EQ(FilePixel(file, 54 + 599 * row), 0xFF0000u);            // top left
    EXPECT_EQ(FilePixel(file, 54 + 799 * 3), 0x00FF00u);              // bottom right
    EXPECT_EQ(FilePixel(file, 54), 0x102030u);                        // bottom left
    EXPECT_EQ(FilePixel(file, 54 + 300 * row + 400 * 3), 0x102030u);  // middle
}

TEST_F(SaveThumbnailTest, SceneExportCarriesTheCharacters) {
    Scene();
    SetScene("DARK", "RED", "NULL", "GRN");
    ASSERT_GT(ExportSceneBmp(1ull << 40, "BMP\\TWO.BMP"), 0);
    std::string file = test::ReadFile("BMP/TWO.BMP");
    // This is row 300 of the file, which is row 299 of the picture. Both characters are 600 high,
    // so any row would do; the columns test the exact edges at x 200 and 580, which the thumbnail
    // can show only to within a column.
    const size_t middle = 54 + 300 * 800 * 3;
    EXPECT_EQ(FilePixel(file, middle + 199 * 3), 0x202020u);
    EXPECT_EQ(FilePixel(file, middle + 200 * 3), 0xFF0000u);
    EXPECT_EQ(FilePixel(file, middle + 580 * 3), 0x00FF00u);
}

// Without a background the export returns 0 and must not leave an empty or partial file behind.
TEST_F(SaveThumbnailTest, SceneWithoutBackgroundExportsNothing) {
    Scene();
    SetScene("", "RED");
    EXPECT_EQ(ExportSceneBmp(1ull << 40, "BMP\\NONE.BMP"), 0);
    EXPECT_FALSE(test::Exists("BMP/NONE.BMP"));
}

TEST_F(SaveThumbnailTest, OddWidthPictureExportPadsItsRows) {
    Scene();
    // 5 pixels of 3 bytes: rows of 16 bytes in the file.
    ASSERT_EQ(ExportPictureFile("CG\\ODD", "BMP\\ODD.BMP", 1ull << 40), 54 + 16 * 3);
    std::string file = test::ReadFile("BMP/ODD.BMP");
    ASSERT_EQ(file.size(), 102u);
    EXPECT_EQ(ReadWord(file, 2), 102u);
    EXPECT_EQ(ReadWord(file, 18), 5u);
    EXPECT_EQ(ReadWord(file, 22), 3u);
    // The image size at offset 34 counts the padding: 3 rows of 16 bytes are 48, not 45.
    EXPECT_EQ(ReadWord(file, 34), 48u);
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        size_t at = 54 + static_cast<size_t>(row) * 16;
        // File row 2 is the picture's top row, so the red pixel at the top left appears there. The
        // fifth pixel takes bytes 12 to 14 and byte 15 is the padding, which must be zero.
        EXPECT_EQ(FilePixel(file, at), row == 2 ? 0xFF0000u : 0x102030u);
        EXPECT_EQ(FilePixel(file, at + 12), 0x102030u);
        EXPECT_EQ(file[at + 15], '\0');
    }
}

// Free space equal to the file size is enough and one byte less is refused, with 0 returned and no
// file made. The needed size includes headers and row padding: 102 bytes for the 5 x 3 picture.
TEST_F(SaveThumbnailTest, ExportLargerThanTheFreeSpaceIsRefused) {
    Scene();
    SetScene("MARKED");
    const uint64_t scene = 54 + 800 * 600 * 3, picture = 102;
    struct Case {
        bool isScene;
        uint64_t freeSpace;
        int expected;
    } cases[] = {
        {true, scene - 1, 0},
        {true, scene, static_cast<int>(scene)},
        {false, picture - 1, 0},
        {false, picture, static_cast<int>(picture)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.isScene) + " " + std::to_string(c.freeSpace));
        // Removes the file of the previous case, so that its existence afterwards tells about this
        // call alone.
        std::remove("BMP/OUT.BMP");
        int written = c.isScene ? ExportSceneBmp(c.freeSpace, "BMP\\OUT.BMP")
                                : ExportPictureFile("CG\\ODD", "BMP\\OUT.BMP", c.freeSpace);
        EXPECT_EQ(written, c.expected);
        EXPECT_EQ(test::Exists("BMP/OUT.BMP"), c.expected != 0);
    }
}

TEST_F(SaveThumbnailTest, ExportFileNames) {
    const std::string tooLong(300, 'A');
    const std::string sjisWithBackslashTrail = plat::Sjis("表");  // 0x95 0x5C
    // The second byte of this character equals a backslash. The name check has to walk whole
    // Shift-JIS characters: a search byte by byte would take the trail byte for a path separator
    // and refuse a valid name.
    ASSERT_EQ(sjisWithBackslashTrail, "\x95\x5C");
    // With a background, the name is its base name followed by those of the occupied slots;
    // without one the characters are ignored and the picture's name is used. Separators, "..", an
    // unfinished character and a name too long for the buffer are refused, leaving an empty
    // string. BMP\BG01CH01.BMP has 16 characters, so a size of 17 is the smallest that holds it
    // with its terminator.
    struct Case {
        const char* background;
        const char* slots[3];
        const char* picture;
        size_t size;
        bool ok;
        const char* name;
        bool scene;
    } cases[] = {
        {"BG01", {"CH01", "NULL", "CH02"}, "EV", 260, true, "BMP\\BG01CH01CH02.BMP", true},
        {"BG01", {"NULL", "NULL", "NULL"}, nullptr, 260, true, "BMP\\BG01.BMP", true},
        {"", {"CH01", "NULL", "NULL"}, "EV01", 260, true, "BMP\\EV01.BMP", false},
        {"", {"NULL", "NULL", "NULL"}, "", 260, true, "BMP\\.BMP", false},
        {"", {"NULL", "NULL", "NULL"}, sjisWithBackslashTrail.c_str(), 260, true, "BMP\\\x95\x5C.BMP", false},
        {"BG\\01", {"NULL", "NULL", "NULL"}, nullptr, 260, false, "", true},
        {"BG01", {"..", "NULL", "NULL"}, nullptr, 260, false, "", true},
        {"", {"NULL", "NULL", "NULL"}, "..\\EV01", 260, false, "", false},
        {"", {"NULL", "NULL", "NULL"}, "A/B", 260, false, "", false},
        {"", {"NULL", "NULL", "NULL"}, "AB\x95", 260, false, "", false},  // a character left open
        {"", {"NULL", "NULL", "NULL"}, tooLong.c_str(), 260, false, "", false},
        {"BG01", {"CH01", "NULL", "NULL"}, nullptr, 16, false, "", true},
        {"BG01", {"CH01", "NULL", "NULL"}, nullptr, 17, true, "BMP\\BG01CH01.BMP", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.background) + " / " + (c.picture ? c.picture : "(null)"));
        SetScene(c.background, c.slots[0], c.slots[1], c.slots[2]);
        char out[260];
        // Starts as the opposite of the expected value, so the call has to set the flag in every
        // case, including those where it fails.
        bool scene = !c.scene;
        EXPECT_EQ(MakeBmpExportName(c.picture, out, c.size, &scene), c.ok);
        EXPECT_EQ(scene, c.scene);
        EXPECT_STREQ(out, c.name);
    }
    // A base name that fills its field without a terminator is read to the field's end.
    std::memset(g_SceneRecord[SCENE_BACKGROUND_ENTRY].baseName, 'B', 16);
    for (int s = 0; s < 3; ++s) SetName(g_SceneRecord[s].baseName, "NULL");
    char out[260];
    bool scene = false;
    EXPECT_TRUE(MakeBmpExportName(nullptr, out, sizeof out, &scene));
    EXPECT_EQ(std::string(out), "BMP\\" + std::string(16, 'B') + ".BMP");
}

// --- Copying thumbnail rows into a texture.

TEST(CopyRowsBottomUpTest, RowsGoUpwardsAndStayInsideTheDestination) {
    // Source: 2 x 2 pixels after 8 bytes, rows {1, 2} and {3, 4}.
    std::vector<uint32_t> source = {0xEE, 0xEE, 1, 2, 3, 4};
    auto Copy = [&](int x, int y, int width, size_t bytes) {
        // The destination has 20 pixels, but the byte count passed in covers at most the first 16.
        // A write past the image lands in the last four and shows up in the comparison.
        std::vector<uint32_t> d(20, 0);  // a 4 x 4 image and a guard row
        CopyRowsBottomUp(reinterpret_cast<uint8_t*>(d.data()), 4, x, y, width, 2,
                         reinterpret_cast<const uint8_t*>(source.data()), 8, bytes);
        return d;
    };
    std::vector<uint32_t> d = Copy(1, 1, 2, 64);
    // The first source row goes to the lowest destination row, y + height - 1 = 2, and the second
    // to row 1 above it.
    EXPECT_EQ(d, (std::vector<uint32_t>{0, 0, 0, 0, 0, 3, 4, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The first row would go to row 4, past the 64 bytes of the image.
    d = Copy(0, 3, 2, 64);
    EXPECT_EQ(d, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 4, 0, 0, 0, 0, 0, 0}));
    // Cut at the image's byte size within a row, and at the right edge of the rows.
    d = Copy(0, 2, 2, 52);
    // 52 bytes hold 13 pixels, so of the row starting at pixel 12 only its first pixel, 1, is
    // written.
    EXPECT_EQ(d, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0, 0, 3, 4, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
    d = Copy(3, 0, 2, 64);
    // Starting in the last column, each row keeps one pixel. The values 2 and 4 are dropped and
    // must not wrap to the start of the next row.
    EXPECT_EQ(d, (std::vector<uint32_t>{0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// --- The renderer's back buffer.

TEST_F(SaveThumbnailTest, RendererHoldsTheBackBufferAndALockReadsTheFrame) {
    SceneRenderer* r = Scene();
    ASSERT_NE(r->m_backBuffer, nullptr);
    TransitionRecord now{};
    r->SetBackground("CG\\BG", &now);
    RedrawScreen();
    plat::LockedRect locked;
    ASSERT_EQ(r->m_backBuffer->LockRect(&locked, 0), plat::D3D_OK);
    ASSERT_NE(locked.bits, nullptr);
    // Rows are stepped by the pitch the lock returns, which may be larger than the width times 4.
    // The pixels are read before UnlockRect, since the pointer is valid only while the surface is
    // locked.
    uint32_t centre = ReadPixel32(locked.bits + 300 * locked.pitch + 400 * 4);
    uint32_t corner = ReadPixel32(locked.bits + 599 * locked.pitch + 799 * 4);
    r->m_backBuffer->UnlockRect();
    // The alpha byte is masked out, so only the colour of the frame is compared.
    EXPECT_EQ(centre & 0x00FFFFFFu, SCENE_COLOUR & 0x00FFFFFFu);
    EXPECT_EQ(corner & 0x00FFFFFFu, SCENE_COLOUR & 0x00FFFFFFu);
}

}  // namespace
