// The save and load screens, list and grid: the slot texts, the page and key rules, the mode-dependent
// buttons and their idle looks, the overwrite question, activating slots and the cells' pictures, over a
// save file written at test time.
#include "screens/save_load_screen.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../render/render_fixture.h"
#include "message/message_text.h"
#include "message/text_layer.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/window.h"
#include "render/save_thumbnail.h"
#include "script/save_files.h"
#include "script/save_record.h"
#include "shell/input.h"
#include "shell/menu_strings.h"
#include "shell/shell_state.h"
#include "shell/utilities.h"

namespace {

// The first three colours are the 160-pixel columns of the parts sheet: hover at x 0, current at x
// 160 and idle at x 320. GROUND is the fill of both backgrounds and shows where no button was
// drawn.
constexpr uint32_t HOVER = 0xFF00FF00u, CURRENT = 0xFF0000FFu, IDLE = 0xFFFFFF00u, GROUND = 0xFF202020u;
constexpr uint32_t EMPTY_LABEL = 0xFF00FFFFu, EMPTY_SELECTED = 0xFFFF00FFu;
// The small view of every thumbnail the tests write (blue, green, red, alpha bytes).
constexpr uint8_t SMALL_VIEW[4] = {0x10, 0x80, 0xF0, 0xFF};
// The four bytes read as one little-endian word: 10 80 F0 FF becomes 0xFFF08010. The pixel checks
// compare whole words, so this value must change together with SMALL_VIEW.
constexpr uint32_t SMALL_VIEW_PIXEL = 0xFFF08010u;
// The large view, and its top row.
constexpr uint8_t LARGE_VIEW[4] = {0x20, 0x40, 0x60, 0xFF};
constexpr uint8_t LARGE_TOP[4] = {0x90, 0xA0, 0xB0, 0xFF};
// The top row has its own colour so that a picture drawn upside down is noticed. As words, 20 40
// 60 FF is 0xFF604020 and 90 A0 B0 FF is 0xFFB0A090.
constexpr uint32_t LARGE_VIEW_PIXEL = 0xFF604020u, LARGE_TOP_PIXEL = 0xFFB0A090u;
// The page indicator of page k is (k + 1) x 0x11 red.
constexpr uint32_t IndicatorPixel(int page) {
    // Page 1 gives 2 x 0x11 = 0x22 and so 0xFF220000, the second of the 84 x 24 indicator
    // rectangles in the parts sheet.
    return 0xFF000000u | static_cast<uint32_t>((page + 1) * 0x11) << 16;
}
// Left alone by the code under test unless it hands a slot on.
constexpr uint8_t UNTOUCHED = 77;

// Both backgrounds have the same fill, so the ground checks work in either style. In the parts
// sheet the x position of a region decides the look, and the two 72 x 14 strips at the bottom
// right are the empty label, plain and selected.
const char* const PICTURES = R"(
picture list 800 600
fill 202020
store iaf CG\SVLD1
picture grid 800 600
fill 202020
store iaf CG\SVLD2
picture parts 564 312
fill 000000
rect 0 0 160 312 00FF00
rect 160 0 160 312 0000FF
rect 320 0 160 312 FFFF00
rect 480 0 84 24 110000
rect 480 24 84 24 220000
rect 480 48 84 24 330000
rect 480 72 84 24 440000
rect 480 96 84 24 550000
rect 480 120 84 24 660000
rect 480 144 72 14 00FFFF
rect 480 158 72 14 FF00FF
store iaf CG\SVLDB
)";

// Serves both as the header that the file writers put in front of the records and as the identity
// given to the code under test, so the two agree. Its 16 characters, without the terminator, also
// set where record 0 begins.
const char IDENTITY[] = "YOMITE-SLOT-TEST";

struct Record {
    int index;  // slot 0-199, or the quick save's number
    int year, month, day, hour, minute;
    std::string caption;
};

// Builds a summary in memory without a file. An inUse of -1 stands for an empty slot and 1 for a
// used one. The year comes last in the parameter list, after the minute, so most callers can leave
// it out; a caption that is too long is cut and still terminated.
SlotSummary Summary(int inUse, const std::string& caption = "", int month = 0, int day = 0, int hour = 0,
                    int minute = 0, int year = 0) {
    SlotSummary s{};
    s.inUse = inUse;
    s.year = year;
    s.month = month;
    s.day = day;
    s.hour = hour;
    s.minute = minute;
    std::snprintf(s.caption, sizeof s.caption, "%s", caption.c_str());
    return s;
}

// Stores the low 16 bits with the low byte first: 2011 is 0x07DB and is written as DB 07. The
// caller must leave room for two bytes at the given place.
void PutWord(std::string& bytes, size_t at, int value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// Lends the save code its own identity, sizes, title and permissions, then gives the previous
// values back, since these are globals shared with other tests. Each test writes its save files
// first, opens one of them and then works on the list or the grid screen.
class SaveLoadScreenTest : public RendererFixture {
  protected:
    void SetUp() override {
        RendererFixture::SetUp();
        Pictures(PICTURES);
        Make();
        MakeScreenTextLayer();
        mkdir("SAVE", 0755);
        // The previous values have to be copied before the assignments below replace them, because
        // TearDown restores from these members.
        m_identity = g_SaveIdentity;
        m_identityLength = g_SaveIdentityLength;
        m_fileSize = g_SaveFileSize;
        m_thumbnailSize = g_ThumbnailSize;
        m_gameTitle = g_GameTitle;
        m_fontSize = g_FontSize;
        m_permissions[0] = g_SavePermitted;
        m_permissions[1] = g_LoadPermitted;
        g_SaveIdentity = IDENTITY;
        g_SaveIdentityLength = static_cast<int>(std::strlen(IDENTITY));
        g_ThumbnailSize = THUMBNAIL_BYTES;
        g_SaveFileSize = SAVE_RECORD_BYTES;
        // Drains message-box answers left over from an earlier test. A leftover would otherwise be
        // taken as the reply to the first question asked here.
        int unused = 0;
        while (plat::TakeBoxAnswer(&unused)) {
        }
        g_SaveLoadDisplayMode = 0;
        g_SaveLoadFirstSlot = 0;
        g_SaveLoadPage = 0;
        g_SaveLoadSelectedSlot = g_SelectionKept = 0;
        std::memset(g_PageFirstUsed, 0, sizeof g_PageFirstUsed);
        g_QuickSaveExists = 0;
        // Marks the whole table as empty, so a test that fills in a few entries by hand knows that
        // the others count as unused.
        for (SlotSummary& s : g_SlotSummaries) s = Summary(-1);
        std::memset(g_SlotTitle, 0, sizeof g_SlotTitle);
        g_SavePermitted = g_LoadPermitted = 1;
        g_ScreenResult = UNTOUCHED;
        g_Busy = 0;
        g_IgnoreNextButtonUp = 0;
        g_SwallowClick = 0;
        g_SlotGroup = 0;
        g_LastSlot = 0;
        g_AutoMoveCursor = 0;
        g_GameTitle = "T";
        g_FontSize = 24;
    }
    void TearDown() override {
        // The screens go first, after the current-screen pointer is cleared, then the save file
        // and the text layer they worked with. The saved globals are restored last, once nothing
        // from the test is left that could use them.
        SetCurrentScreen(nullptr);
        for (MenuScreen** screen : {&g_SaveLoadListScreen, &g_SaveLoadGridScreen}) {
            delete *screen;
            *screen = nullptr;
        }
        CloseSaveFile();
        DestroyScreenTextLayer();
        g_SaveIdentity = m_identity;
        g_SaveIdentityLength = m_identityLength;
        g_SaveFileSize = m_fileSize;
        g_ThumbnailSize = m_thumbnailSize;
        g_GameTitle = m_gameTitle;
        g_FontSize = m_fontSize;
        g_SavePermitted = m_permissions[0];
        g_LoadPermitted = m_permissions[1];
        g_SlotGroup = 0;
        g_SaveLoadDisplayMode = 0;
        RendererFixture::TearDown();
    }

    // One record's bytes: the thumbnail (its small view in SMALL_VIEW), the date, the caption and script
    // variable 1 set, so that the slot reads as used.
    static std::string RecordBytes(const Record& r) {
        // Starts from zeros, so whatever is not written below stays zero, including the end of a
        // short caption. The small view fills 72 x 54 pixels at the start of the thumbnail, and
        // the large view takes the rows from 54 on.
        std::string bytes(SAVE_RECORD_BYTES, '\0');
        for (int row = 0; row < 54; ++row)
            for (int column = 0; column < 72; ++column)
                std::memcpy(&bytes[(static_cast<size_t>(row) * THUMBNAIL_WIDTH + column) * 4], SMALL_VIEW, 4);
        // The picture's rows are stored bottom up, so the last stored row is the one seen at the
        // top. That row gets LARGE_TOP, which lets the list test tell an upright view from a
        // flipped one.
        for (int row = 54; row < THUMBNAIL_HEIGHT; ++row)
            for (int column = 0; column < THUMBNAIL_WIDTH; ++column)
                std::memcpy(&bytes[(static_cast<size_t>(row) * THUMBNAIL_WIDTH + column) * 4],
                            row == THUMBNAIL_HEIGHT - 1 ? LARGE_TOP : LARGE_VIEW, 4);
        // The five date values lie next to each other as two-byte words, so the order of this list
        // is the order in the record: year, month, day, hour, minute.
        size_t at = SAVE_OFFSET_YEAR;
        for (int value : {r.year, r.month, r.day, r.hour, r.minute}) {
            PutWord(bytes, at, value);
            at += 2;
        }
        std::memcpy(&bytes[SAVE_OFFSET_CAPTION], r.caption.data(), std::min<size_t>(r.caption.size(), 127));
        // Variables are two-byte words, so variable 1 starts 2 bytes into the variable block. A
        // record with nothing set there would not serve as a used slot.
        PutWord(bytes, SAVE_OFFSET_VARIABLES + 2, 1);
        return bytes;
    }
    // "SAVE\SaveData.SAV" with the given slots used (the file ends behind the last one).
    static void WriteSaveFile(const std::vector<Record>& records) {
        // Truncating removes the slots of an earlier call. Each record is placed by its slot
        // number behind the identity, so slot 32 starts at 16 + 32 * SAVE_RECORD_BYTES; the gaps
        // that seeking leaves read back as zeros. With no records the file holds just the
        // identity.
        std::fstream f("SAVE/SaveData.SAV", std::ios::binary | std::ios::out | std::ios::trunc);
        f.write(IDENTITY, static_cast<std::streamsize>(std::strlen(IDENTITY)));
        for (const Record& r : records) {
            f.seekp(static_cast<std::streamoff>(std::strlen(IDENTITY)) +
                    static_cast<std::streamoff>(r.index) * SAVE_RECORD_BYTES);
            std::string bytes = RecordBytes(r);
            f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
    }
    // "SAVE\SaveData.QSV" with the given quick saves, oldest first.
    static void WriteQuickSaveFile(const std::vector<Record>& records) {
        // Quick saves are appended one after another, so their place follows from the order of the
        // vector; the index in the record is not used here.
        std::string data = IDENTITY;
        for (const Record& r : records) data += RecordBytes(r);
        test::WriteFile("SAVE/SaveData.QSV", data);
    }
    // Opens the save file on a page as the save and load commands do, then the screen.
    void Open(int saving, int firstSlot, int style = 0) {
        // The display mode and the screen mode are set before the screen is created, and the file
        // is opened before it too, so that the slot summaries exist when the screen is built. Mode
        // 16 stands for saving and 1 for loading; a first slot of -1 leaves the choice of page to
        // OpenSaveFile.
        g_SaveLoadDisplayMode = style;
        g_ScreenMode = saving ? 16 : 1;
        ASSERT_GE(OpenSaveFile(saving, firstSlot), 0);
        CreateSaveLoadScreen(saving);
    }
    // Gives null when the list is not the open style, so tests use it both to reach the screen and
    // to check that the right one was created.
    SaveLoadListScreen* List() { return dynamic_cast<SaveLoadListScreen*>(g_SaveLoadListScreen); }
    SaveLoadGridScreen* Grid() { return dynamic_cast<SaveLoadGridScreen*>(g_SaveLoadGridScreen); }
    static uint32_t CanvasPixel(int x, int y) {
        uint32_t pixel = 0;
        // Skips 128 bytes in front of the pixels and then counts rows of 800 four-byte pixels:
        // (10, 1) is at 128 + 810 * 4 = 3368. This reads the text canvas and not the rendered
        // screen that Pixel() looks at.
        std::memcpy(&pixel, g_TextCanvas->m_textImage.get() + 128 + (static_cast<size_t>(y) * 800 + x) * 4,
                    4);
        return pixel;
    }
    static void PutCursor(int x, int y) {
        // The tests think in client coordinates while the cursor is set in screen coordinates, so
        // the point is converted first.
        plat::ClientToScreen(&x, &y);
        plat::SetCursorPos(x, y);
    }
    static bool AnswerStillQueued() {
        // Asking also removes the answer from the queue, so a second call would look at the next
        // one.
        int answer = 0;
        return plat::TakeBoxAnswer(&answer);
    }

    const char* m_identity = nullptr;
    int m_identityLength = 0;
    int m_fileSize = 0;
    int m_thumbnailSize = 0;
    const char* m_gameTitle = nullptr;
    int m_fontSize = 0;
    uint8_t m_permissions[2] = {};
};

TEST_F(SaveLoadScreenTest, SlotTextsArePaddedByBytesAsPrintfDoes) {
    const std::string shortCaption = plat::Sjis("春の日");           // 6 bytes
    const std::string longCaption = plat::Sjis("長い長い長い長い");  // 16 bytes
    const std::string exact = plat::Sjis("あいうえおか");            // 12 bytes
    // The caption is filled up to 12 bytes, followed by a space and the date. A 6-byte caption
    // gets 6 spaces, a 16-byte one is kept whole and pushes the date to the right. Month and day
    // are padded with spaces, hour and minute with zeros.
    struct Case {
        SlotSummary entry;
        std::string text;
    } cases[] = {
        {Summary(-1), std::string(13, ' ') + "--/-- --:--"},
        {Summary(1, shortCaption, 3, 5, 9, 7), shortCaption + std::string(6, ' ') + "  3/ 5 09:07"},
        {Summary(1, longCaption, 12, 31, 23, 59), longCaption + " 12/31 23:59"},
        {Summary(1, exact, 1, 2, 0, 0), exact + "  1/ 2 00:00"},
        {Summary(0, "", 10, 10, 10, 10), std::string(12, ' ') + " 10/10 10:10"},
    };
    for (const Case& c : cases) {
        char text[192];
        FormatSlotText(c.entry, text, sizeof text);
        EXPECT_EQ(text, c.text) << c.entry.caption;
    }
    // A caption that fills its field without a terminator is cut at the field's end.
    SlotSummary full = Summary(1, "", 1, 1, 1, 1);
    // Overwrites the terminator too, so the formatter can't rely on finding one; the expected text
    // holds 127 characters of the caption.
    std::memset(full.caption, 'x', sizeof full.caption);
    char text[192];
    FormatSlotText(full, text, sizeof text);
    EXPECT_EQ(std::string(text), std::string(127, 'x') + "  1/ 1 01:01");
}

TEST_F(SaveLoadScreenTest, CellLabelsAndSlotNumbers) {
    char label[64];
    // The year is shown with two digits, so 2011 becomes 11 and 2009 becomes 09, and the slot
    // number is padded to three.
    FormatCellLabel(7, Summary(1, "", 3, 5, 0, 0, 2011), label, sizeof label);
    EXPECT_STREQ(label, "007 11/03/05");
    FormatCellLabel(200, Summary(1, "", 12, 31, 0, 0, 2009), label, sizeof label);
    EXPECT_STREQ(label, "200 09/12/31");

    // Ordinary slots are numbered from 1: first slot 40 at position 9 shows 50. The quick-save
    // page has its own range that starts at 901, so position 9 there shows 910.
    struct Case {
        int firstSlot, position, shown;
    } cases[] = {
        {0, 0, 1}, {40, 9, 50}, {150, 49, 200}, {QUICK_SAVE_PAGE, 0, 901}, {QUICK_SAVE_PAGE, 9, 910}};
    for (const Case& c : cases) {
        g_SaveLoadFirstSlot = c.firstSlot;
        EXPECT_EQ(SlotNumberShown(c.position), c.shown) << c.firstSlot << " + " << c.position;
    }
}

TEST_F(SaveLoadScreenTest, SaveScreenPagesWrapAndLeaveTheQuickSavePage) {
    // Saving moves among pages 0 to 4 and wraps at both ends. Page 5, the quick-save page, is no
    // target here, but a move may start from it: previous leads to 4 and next to 0.
    struct Case {
        int page;
        SaveLoadPageMove move;
        int target;
    } cases[] = {
        {0, PAGE_PREVIOUS, 4}, {4, PAGE_NEXT, 0}, {2, PAGE_NEXT, 3},     {2, PAGE_PREVIOUS, 1},
        {3, PAGE_FIRST, 0},    {1, PAGE_LAST, 4}, {5, PAGE_PREVIOUS, 4}, {5, PAGE_NEXT, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SaveLoadPageTarget(1, c.page, c.move), c.target) << c.page << " move " << c.move;
}

TEST_F(SaveLoadScreenTest, LoadScreenPagesSkipEmptyPagesAndReachTheQuickSavePage) {
    // Pages 1 and 3 hold used slots.
    const int used[5] = {0, 3, 0, 1, 0};
    std::memcpy(g_PageFirstUsed, used, sizeof used);
    // With a quick save, page 5 joins the ring of used pages: 1, 3, 5 and back to 1. A first-page
    // move from page 1 or a last-page move from page 3 then goes on to page 5; without a quick
    // save the same moves give -1, which means staying put.
    struct Case {
        int quick, page;
        SaveLoadPageMove move;
        int target;
    } cases[] = {
        {0, 1, PAGE_NEXT, 3},     {0, 3, PAGE_NEXT, 1},     {0, 3, PAGE_PREVIOUS, 1},
        {0, 1, PAGE_PREVIOUS, 3}, {0, 3, PAGE_FIRST, 1},    {0, 1, PAGE_FIRST, -1},
        {0, 3, PAGE_LAST, -1},    {1, 3, PAGE_NEXT, 5},     {1, 1, PAGE_PREVIOUS, 5},
        {1, 1, PAGE_NEXT, 3},     {1, 1, PAGE_FIRST, 5},    {1, 3, PAGE_LAST, 5},
        {1, 1, PAGE_LAST, 3},     {1, 5, PAGE_PREVIOUS, 3}, {1, 5, PAGE_NEXT, 1},
        {1, 5, PAGE_FIRST, 1},    {1, 5, PAGE_LAST, 3},
    };
    for (const Case& c : cases) {
        g_QuickSaveExists = c.quick;
        EXPECT_EQ(SaveLoadPageTarget(0, c.page, c.move), c.target)
            << "quick " << c.quick << " page " << c.page << " move " << c.move;
    }
    // The quick-save page button: to the list, and back to the first used page.
    g_QuickSaveExists = 1;
    EXPECT_EQ(QuickPageTarget(1, 5), 5);
    EXPECT_EQ(QuickPageTarget(5, 5), 1);
    g_QuickSaveExists = 0;
    EXPECT_EQ(QuickPageTarget(1, 5), -1);
    // With no used page nothing moves, from the quick-save page either.
    std::memset(g_PageFirstUsed, 0, sizeof g_PageFirstUsed);
    g_QuickSaveExists = 1;
    for (SaveLoadPageMove move : {PAGE_FIRST, PAGE_PREVIOUS, PAGE_NEXT, PAGE_LAST})
        EXPECT_EQ(SaveLoadPageTarget(0, 5, move), -1) << move;
    EXPECT_EQ(QuickPageTarget(5, 5), -1);
}

TEST_F(SaveLoadScreenTest, LoadScreenOpensOnTheOnlyUsedPageAndPagesOnToTheQuickSaves) {
    // Slots 32 and 35 both lie on page 3, whose first slot is 30, at positions 2 and 5. No other
    // ordinary page is used, so the only place left to turn to is the quick-save page.
    WriteSaveFile({{32, 2011, 3, 5, 10, 20, "a"}, {35, 2011, 3, 6, 11, 21, "b"}});
    WriteQuickSaveFile(
        {{0, 2012, 1, 1, 1, 1, "q0"}, {1, 2012, 1, 2, 1, 1, "q1"}, {2, 2012, 1, 3, 1, 1, "q2"}});
    // The selection kept from before points at an empty slot on either page.
    g_SelectionKept = 7;
    Open(0, -1);
    ASSERT_NE(List(), nullptr);
    EXPECT_EQ(g_SaveLoadPage, 3);
    EXPECT_EQ(g_SaveLoadFirstSlot, 30);
    EXPECT_EQ(g_SaveLoadSelectedSlot, 2) << "the first used slot of the page";

    // Page 3 has no used page after it, so the move lands on the quick saves. Position 2 is
    // selected there because the last record in the file is the newest.
    List()->OnKey(plat::VK_NEXT);
    EXPECT_EQ(g_SaveLoadPage, 5);
    EXPECT_EQ(g_SaveLoadFirstSlot, QUICK_SAVE_PAGE);
    EXPECT_EQ(g_SaveLoadSelectedSlot, 2) << "the newest quick save";
    EXPECT_EQ(g_SlotSummaries[2].day, 3);

    List()->OnKey(plat::VK_NEXT);
    EXPECT_EQ(g_SaveLoadPage, 3);
    EXPECT_EQ(g_SaveLoadFirstSlot, 30);
    List()->OnKey(plat::VK_PRIOR);
    EXPECT_EQ(g_SaveLoadPage, 5);
}

TEST_F(SaveLoadScreenTest, SaveScreenPageKeysAndButtonsMoveThroughTheGroup) {
    WriteSaveFile({});
    // Group 1 begins at slot 50, and the page number counts inside the group: page 0 starts at 50
    // and page 4 at 50 + 4 * 10 = 90.
    g_SlotGroup = 1;
    Open(1, 50);
    ASSERT_NE(List(), nullptr);
    EXPECT_EQ(g_SaveLoadPage, 0);
    List()->OnKey(plat::VK_PRIOR);
    EXPECT_EQ(g_SaveLoadPage, 4);
    EXPECT_EQ(g_SaveLoadFirstSlot, 90);
    List()->OnKey(plat::VK_NEXT);
    EXPECT_EQ(g_SaveLoadPage, 0);
    EXPECT_EQ(g_SaveLoadFirstSlot, 50);
    // The last-page button, then the first-page button.
    EXPECT_EQ(List()->OnClick(660 + 12, 52 + 12), 0);
    EXPECT_EQ(g_SaveLoadPage, 4);
    EXPECT_EQ(List()->OnClick(564 + 12, 52 + 12), 0);
    EXPECT_EQ(g_SaveLoadPage, 0);
}

TEST_F(SaveLoadScreenTest, ListKeysWrapWithinThePageAndSkipEmptySlotsWhenLoading) {
    // The list has two columns of five, so left and right change the position by 5 while up and
    // down run through all ten and wrap. When loading, empty slots are passed over: up from 1
    // skips 0 and 9 and stops at 8. Left from 8 would reach the empty slot 3, so the selection
    // stays.
    struct Case {
        int saving, position, key, target;
    } cases[] = {
        {1, 0, plat::VK_UP, 9},
        {1, 9, plat::VK_DOWN, 0},
        {1, 4, plat::VK_DOWN, 5},
        {1, 2, plat::VK_LEFT, 7},
        {1, 7, plat::VK_RIGHT, 2},
        {1, 4, plat::VK_RIGHT, 9},
        {1, 3, plat::VK_TAB, 3},
        // Loading with slots 1, 6 and 8 used.
        {0, 1, plat::VK_UP, 8},
        {0, 8, plat::VK_DOWN, 1},
        {0, 1, plat::VK_RIGHT, 6},
        {0, 6, plat::VK_LEFT, 1},
        {0, 8, plat::VK_LEFT, 8},
    };
    for (int used : {1, 6, 8}) g_SlotSummaries[used] = Summary(1);
    for (const Case& c : cases)
        EXPECT_EQ(ListKeyTarget(c.saving, c.position, c.key), c.target)
            << "saving " << c.saving << " from " << c.position << " key " << c.key;
}

TEST_F(SaveLoadScreenTest, GridKeysWrapWithinTheColumnAndFindUsedCellsWhenLoading) {
    // The grid has five rows of ten. Up and down move by 10 within a column, so 3 goes up to 43,
    // while left and right run through all fifty cells. When loading, down from 3 passes the empty
    // cells 13, 23 and 33 and stops at 43.
    struct Case {
        int saving, position, key, target;
    } cases[] = {
        {1, 3, plat::VK_UP, 43},
        {1, 45, plat::VK_DOWN, 5},
        {1, 0, plat::VK_LEFT, 49},
        {1, 49, plat::VK_RIGHT, 0},
        {1, 9, plat::VK_RIGHT, 10},
        {1, 12, plat::VK_UP, 2},
        // Loading with cells 3, 17 and 43 used.
        {0, 3, plat::VK_RIGHT, 17},
        {0, 17, plat::VK_LEFT, 3},
        {0, 3, plat::VK_DOWN, 43},
        {0, 43, plat::VK_DOWN, 3},
        {0, 3, plat::VK_UP, 43},
        {0, 43, plat::VK_RIGHT, 3},
    };
    for (int used : {3, 17, 43}) g_SlotSummaries[used] = Summary(1);
    for (const Case& c : cases)
        EXPECT_EQ(GridKeyTarget(c.saving, c.position, c.key), c.target)
            << "saving " << c.saving << " from " << c.position << " key " << c.key;
}

TEST_F(SaveLoadScreenTest, KeysOnAnAllEmptyQuickSavePageLeaveTheSelection) {
    // A quick-save file with the identity and no record.
    WriteSaveFile({});
    // The file exists but holds no record, so the quick-save page can be opened with nothing on it
    // to select.
    WriteQuickSaveFile({});
    g_SaveLoadDisplayMode = 1;
    g_ScreenMode = 1;
    ASSERT_EQ(OpenSaveFile(0, -1), QUICK_SAVE_PAGE);
    CreateSaveLoadScreen(0);
    ASSERT_NE(Grid(), nullptr);
    EXPECT_EQ(g_SaveLoadPage, 5);
    for (int key : {plat::VK_LEFT, plat::VK_RIGHT, plat::VK_UP, plat::VK_DOWN}) {
        Grid()->OnKey(key);
        EXPECT_EQ(g_SaveLoadSelectedSlot, 0) << key;
    }
    // With no used slot to find, the search must end and give back the position it started from,
    // here 4.
    EXPECT_EQ(GridKeyTarget(0, 4, plat::VK_RIGHT), 4);
    EXPECT_EQ(ListKeyTarget(0, 4, plat::VK_DOWN), 4);
}

TEST_F(SaveLoadScreenTest, TheOverwriteQuestionGuardsAUsedSlot) {
    WriteSaveFile({{2, 2010, 4, 4, 4, 4, "old"}});
    Open(1, 0);
    ASSERT_NE(List(), nullptr);
    // The title gives the save something recognisable: finding "new" in a slot's summary shows
    // that the slot was written.
    std::snprintf(g_SlotTitle, sizeof g_SlotTitle, "new");

    // No keeps the old record: the save is never handed on.
    plat::QueueBoxAnswer(plat::IDNO);
    // The answer is queued before the call because the question is asked and answered inside
    // ActivateSlot.
    List()->ActivateSlot(2);
    EXPECT_EQ(g_ScreenResult, UNTOUCHED);
    EXPECT_EQ(g_SlotSummaries[2].year, 2010);
    EXPECT_STREQ(g_SlotSummaries[2].caption, "old");

    // Yes writes the slot, and the screen stays open with the slot selected.
    plat::QueueBoxAnswer(plat::IDYES);
    List()->ActivateSlot(2);
    // Any value other than the marker shows that the save was handed on; the test does not depend
    // on which result it was.
    EXPECT_NE(g_ScreenResult, UNTOUCHED);
    EXPECT_STREQ(g_SlotSummaries[2].title, "new");
    EXPECT_EQ(g_SaveLoadSelectedSlot, 2);
    EXPECT_EQ(g_Busy, 0);
    EXPECT_EQ(List(), g_SaveLoadListScreen);

    // An empty slot is saved without a question.
    g_ScreenResult = UNTOUCHED;
    // This answer is a trap: if the empty slot did raise a question, the No would be used up and
    // the save refused. It must still be in the queue at the end.
    plat::QueueBoxAnswer(plat::IDNO);
    List()->ActivateSlot(6);
    EXPECT_NE(g_ScreenResult, UNTOUCHED);
    EXPECT_STREQ(g_SlotSummaries[6].title, "new");
    EXPECT_TRUE(AnswerStillQueued()) << "no question was asked";
}

TEST_F(SaveLoadScreenTest, DoubleClickingAnEmptySlotOnTheLoadScreenDoesNothing) {
    WriteSaveFile({{1, 2011, 3, 5, 10, 20, "a"}});
    Open(0, 0);
    ASSERT_NE(List(), nullptr);
    // Slot 5's thumbnail area (right column, first row), then its text area, then slot 1's.
    for (int x : {402 + 60, 526 + 100}) {
        // OnDoubleClick takes no coordinates, so the cursor has to be put over the slot
        // beforehand.
        PutCursor(x, 84 + 40);
        List()->OnDoubleClick();
        EXPECT_EQ(g_ScreenResult, UNTOUCHED);
        EXPECT_EQ(g_Busy, 0);
        EXPECT_EQ(g_IgnoreNextButtonUp, 0);
    }
    EXPECT_EQ(List(), g_SaveLoadListScreen);
    PutCursor(22 + 60, 84 + 96 + 40);
    // The used slot also gets a mouse move to the same point before the double click, so that the
    // screen has seen the pointer there. Slot 1 is one row of 96 pixels below slot 0.
    g_SaveLoadListScreen->OnMouseMove(0, 22 + 60, 84 + 96 + 40);
    List()->OnDoubleClick();
    EXPECT_EQ(g_IgnoreNextButtonUp, 1) << "the used slot was handed to the load";
}

TEST_F(SaveLoadScreenTest, ModeDependentButtonsExistByModePermissionAndSaveFiles) {
    // The same button has a number 80 higher in the grid than in the list: save is 23 or 103, load
    // 24 or 104, the quick-save page 25 or 105. The load button accepts either a used slot or a
    // quick save as something to load.
    struct Case {
        int style, saving, loadPermitted, savePermitted, usedSlot, quickSave;
        int item;
        bool exists;
    } cases[] = {
        // The quick-save page button: only on the load screen, only with a quick save.
        {0, 0, 1, 1, 1, 1, 25, true},
        {0, 0, 1, 1, 1, 0, 25, false},
        {0, 1, 1, 1, 1, 1, 25, false},
        {1, 0, 1, 1, 1, 1, 105, true},
        {1, 1, 1, 1, 1, 1, 105, false},
        // The load button on the save screen: loading permitted and something to load.
        {0, 1, 1, 1, 1, 0, 24, true},
        {0, 1, 0, 1, 1, 0, 24, false},
        {0, 1, 1, 1, 0, 0, 24, false},
        {0, 1, 1, 1, 0, 1, 24, true},
        {1, 1, 0, 1, 1, 0, 104, false},
        {1, 1, 1, 1, 1, 0, 104, true},
        // The save button on the load screen: saving permitted.
        {0, 0, 1, 0, 1, 0, 23, false},
        {0, 0, 1, 1, 1, 0, 23, true},
        {1, 0, 1, 0, 1, 0, 103, false},
    };
    for (const Case& c : cases) {
        SetCurrentScreen(nullptr);
        for (MenuScreen** screen : {&g_SaveLoadListScreen, &g_SaveLoadGridScreen}) {
            delete *screen;
            *screen = nullptr;
        }
        // The file is closed before it is written anew, so the next screen reads the slots of this
        // case and not those of the previous one.
        CloseSaveFile();
        WriteSaveFile(c.usedSlot ? std::vector<Record>{{4, 2011, 3, 5, 1, 1, "s"}} : std::vector<Record>{});
        if (c.quickSave) {
            WriteQuickSaveFile({{0, 2012, 1, 1, 1, 1, "q"}});
        } else {
            // A quick-save file left by an earlier case would make buttons appear that this case
            // expects to be absent.
            std::remove("SAVE/SaveData.QSV");
        }
        g_LoadPermitted = static_cast<uint8_t>(c.loadPermitted);
        g_SavePermitted = static_cast<uint8_t>(c.savePermitted);
        Open(c.saving, 0, c.style);
        MenuScreen* screen = c.style ? g_SaveLoadGridScreen : g_SaveLoadListScreen;
        ASSERT_NE(screen, nullptr);
        MenuItem* item = screen->Item(c.item);
        ASSERT_NE(item, nullptr);
        // An absent button keeps its entry in the item table but has no size, so looking up the
        // item works in both cases and the size tells them apart.
        EXPECT_EQ(item->width != 0 && item->height != 0, c.exists)
            << "style " << c.style << " saving " << c.saving << " item " << c.item;
    }
}

TEST_F(SaveLoadScreenTest, IdleLooksComeFromTheirColumnAndAbsentButtonsLeaveTheBackground) {
    WriteSaveFile({{4, 2011, 3, 5, 1, 1, "s"}});
    // The columns are the x positions of the three buttons in the row at y 52: the save button
    // stays at 68, while the others stand further right in the grid. The button of the mode that
    // is open shows the current look, the other the idle one.
    struct Case {
        int style, saving;
        int saveX, loadX, quickX;
    } cases[] = {
        {0, 1, 68, 200, 332},
        {0, 0, 68, 200, 332},
        {1, 1, 68, 212, 356},
    };
    for (const Case& c : cases) {
        SetCurrentScreen(nullptr);
        for (MenuScreen** screen : {&g_SaveLoadListScreen, &g_SaveLoadGridScreen}) {
            delete *screen;
            *screen = nullptr;
        }
        CloseSaveFile();
        Open(c.saving, 0, c.style);
        RedrawScreen();
        EXPECT_EQ(Pixel(c.saveX + 40, 64), c.saving ? CURRENT : IDLE) << c.style << c.saving;
        EXPECT_EQ(Pixel(c.loadX + 40, 64), c.saving ? IDLE : CURRENT) << c.style << c.saving;
        EXPECT_EQ(Pixel(c.quickX + 40, 64), GROUND) << "no quick save: no button " << c.style << c.saving;
        EXPECT_EQ(Pixel(580 + 80, 28), IDLE) << "close";
    }
    // The hover look is the first column.
    g_SaveLoadGridScreen->OnMouseMove(0, 580 + 80, 28);
    // The last case opened the grid style, so the grid is the screen that gets this pointer move.
    EXPECT_EQ(Pixel(580 + 80, 28), HOVER);
}

TEST_F(SaveLoadScreenTest, GridCellsShowTheSmallViewOrTheEmptyLabel) {
    WriteSaveFile({{7, 2011, 3, 5, 1, 1, "s"}});
    // Sets a text style unlike anything the test draws itself, so that the checks at the end can
    // tell whether the screen restored it after writing its labels.
    g_SceneRenderer->SetTextStyle(1, 30, 400, 0x123456, 0x654321);
    Open(1, 0, 1);
    ASSERT_NE(Grid(), nullptr);
    // Cells repeat every 76 pixels across and 72 down: cell 30 starts at (22, 298). The picture
    // takes the upper 54 pixels and the 14-pixel label lies below it, so an offset of 54 + 7 hits
    // the middle of the label.
    const auto cellX = [](int a) { return 22 + 76 * (a % 10); };
    const auto cellY = [](int a) { return 82 + 72 * (a / 10); };
    EXPECT_EQ(CanvasPixel(cellX(7) + 10, cellY(7) + 10), SMALL_VIEW_PIXEL);
    EXPECT_EQ(CanvasPixel(cellX(8) + 10, cellY(8) + 54 + 7), EMPTY_LABEL);
    EXPECT_EQ(CanvasPixel(cellX(0) + 10, cellY(0) + 54 + 7), EMPTY_SELECTED) << "cell 0 is selected";
    EXPECT_EQ(CanvasPixel(cellX(30) + 10, cellY(30) + 10), 0u) << "an empty cell has no picture";

    // Selecting a cell moves the selected label and fills the detail panel's view.
    Grid()->OnKey(plat::VK_RIGHT);
    // Saving may select empty cells, so one step right from cell 0 lands on cell 1 although just
    // cell 7 is used. Both labels have to be drawn again for the change to show.
    EXPECT_EQ(g_SaveLoadSelectedSlot, 1);
    EXPECT_EQ(CanvasPixel(cellX(0) + 10, cellY(0) + 54 + 7), EMPTY_LABEL);
    EXPECT_EQ(CanvasPixel(cellX(1) + 10, cellY(1) + 54 + 7), EMPTY_SELECTED);
    EXPECT_EQ(g_FontSize, 24) << "the font size is put back";
    TextRun style{};
    g_SceneRenderer->GetTextStyle(&style);
    EXPECT_EQ(style.face, 1);
    EXPECT_EQ(style.size, 30);
    EXPECT_EQ(style.weight, 400);
    EXPECT_EQ(style.colour, 0x123456u) << "the text style is put back";
}

TEST_F(SaveLoadScreenTest, ListSlotsShowTheLargeViewUprightAndThePageIndicator) {
    // Slots 6 and 16 share position 6 on pages 0 and 1. The same panel can therefore be checked
    // with a picture on two pages and without one on the third.
    WriteSaveFile({{6, 2011, 3, 5, 1, 1, "s"}, {16, 2011, 3, 5, 1, 1, "t"}});
    Open(1, 0);
    ASSERT_NE(List(), nullptr);
    // Position 6: the right column's second panel, at (400, 177); the view at (402, 179).
    EXPECT_EQ(CanvasPixel(402 + 10, 179), LARGE_TOP_PIXEL);
    EXPECT_EQ(CanvasPixel(402 + 10, 179 + 50), LARGE_VIEW_PIXEL);
    // Offset (119, 89) is the last pixel of a 120 x 90 view, and the row at offset 90 below it is
    // already clear.
    EXPECT_EQ(CanvasPixel(402 + 119, 179 + 89), LARGE_VIEW_PIXEL);
    EXPECT_EQ(CanvasPixel(402 + 10, 179 + 90), 0u);
    EXPECT_EQ(CanvasPixel(22 + 60, 83 + 60), 0u) << "an empty slot has no picture";
    EXPECT_EQ(CanvasPixel(688 + 40, 52 + 12), IndicatorPixel(0));

    List()->OnKey(plat::VK_NEXT);
    EXPECT_EQ(CanvasPixel(688 + 40, 52 + 12), IndicatorPixel(1));
    EXPECT_EQ(CanvasPixel(402 + 10, 179), LARGE_TOP_PIXEL) << "slot 16 is position 6 of page 1";
    EXPECT_EQ(CanvasPixel(402 + 60, 83 + 96 * 2 + 60), 0u);
    List()->OnKey(plat::VK_NEXT);
    // Page 2 has no used slot, so the picture left from page 1 must have been wiped from the
    // canvas.
    EXPECT_EQ(CanvasPixel(402 + 60, 179 + 60), 0u) << "the panel is drawn again empty";
    EXPECT_EQ(g_FontSize, 24) << "the font size is put back";
}

TEST_F(SaveLoadScreenTest, ARebuildKeepsTheSelectionAndTheButtons) {
    WriteSaveFile({{3, 2011, 3, 5, 1, 1, "s"}});
    for (int style : {0, 1}) {
        SetCurrentScreen(nullptr);
        for (MenuScreen** screen : {&g_SaveLoadListScreen, &g_SaveLoadGridScreen}) {
            delete *screen;
            *screen = nullptr;
        }
        CloseSaveFile();
        // The first style leaves a kept selection of 2, which would give the second one a
        // different starting point.
        g_SelectionKept = 0;
        Open(1, 0, style);
        MenuScreen* screen = style ? g_SaveLoadGridScreen : g_SaveLoadListScreen;
        // Two steps from position 0 reach 2 in either style, but the direction differs: the list
        // counts downwards and the grid across.
        SaveLoadScreenOnKey(style ? plat::VK_RIGHT : plat::VK_DOWN);
        SaveLoadScreenOnKey(style ? plat::VK_RIGHT : plat::VK_DOWN);
        ASSERT_EQ(g_SaveLoadSelectedSlot, 2) << style;
        // The graphics are released and built again on the same object, so the selection has to
        // come through the globals: the rebuilt screen takes it from g_SelectionKept.
        screen->ReleaseAll();
        screen->Rebuild();
        EXPECT_EQ(g_SelectionKept, 2) << style;
        EXPECT_EQ(g_SaveLoadSelectedSlot, 2) << style;
        EXPECT_EQ(screen->m_itemCount, style ? SAVE_LOAD_GRID_ITEMS : SAVE_LOAD_LIST_ITEMS);
        ASSERT_NE(screen->Item(style ? 107 : 31), nullptr);
        EXPECT_EQ(screen->Item(style ? 107 : 31)->width, 160) << "close";
        EXPECT_EQ(screen->Item(style ? 105 : 25)->width, 0) << "no quick-save page button while saving";
    }
}

TEST_F(SaveLoadScreenTest, TheLoadButtonOfTheSaveScreenLooksForTheNearestUsedPage) {
    // Slot 4 is on page 0 and slot 45 on page 4, both two pages away from page 2, where the screen
    // opens. The tie shows which direction is tried first.
    WriteSaveFile({{4, 2011, 3, 5, 1, 1, "a"}, {45, 2011, 3, 5, 1, 1, "b"}});
    Open(1, 20);
    ASSERT_NE(List(), nullptr);
    ASSERT_EQ(g_SaveLoadPage, 2);
    // The result -2 goes with the switch from saving to loading, and the mode changes from 16 to 1
    // with it.
    EXPECT_EQ(SaveLoadScreenOnClick(200 + 10, 52 + 10), -2);
    EXPECT_EQ(g_ScreenMode, 1);
    EXPECT_EQ(g_SaveLoadFirstSlot, 0) << "looking back first";
    EXPECT_EQ(g_SaveLoadPage, 0);
}

TEST_F(SaveLoadScreenTest, TheQuickSavePageLeavesCellsBeyondTenBlank) {
    WriteSaveFile({});
    WriteQuickSaveFile({{0, 2012, 1, 1, 1, 1, "q0"}, {1, 2012, 1, 2, 1, 1, "q1"}});
    g_SaveLoadDisplayMode = 1;
    g_ScreenMode = 1;
    ASSERT_EQ(OpenSaveFile(0, -1), QUICK_SAVE_PAGE);
    // A kept selection of 30 lies outside the ten quick-save positions, so it cannot be used and
    // the newest quick save is selected instead.
    g_SelectionKept = 30;
    CreateSaveLoadScreen(0);
    ASSERT_NE(Grid(), nullptr);
    EXPECT_EQ(g_SaveLoadSelectedSlot, 1) << "the newest quick save";
    const auto at = [](int a, int dy) {
        return CanvasPixel(22 + 76 * (a % 10) + 10, 82 + 72 * (a / 10) + dy);
    };
    EXPECT_EQ(at(0, 10), SMALL_VIEW_PIXEL);
    // Cell 5 is within the ten positions but holds no save, so it gets the empty label. Cells 12
    // and 49 lie beyond them and stay untouched, without even a label.
    EXPECT_EQ(at(5, 54 + 7), EMPTY_LABEL);
    EXPECT_EQ(at(12, 54 + 7), 0u);
    EXPECT_EQ(at(49, 54 + 7), 0u);
}

TEST_F(SaveLoadScreenTest, ButtonsGiveTheirResults) {
    WriteSaveFile({{4, 2011, 3, 5, 1, 1, "s"}});
    Open(1, 0);
    ASSERT_NE(List(), nullptr);
    // Negative results ask the caller for a change of screen, as the cases show for the title and
    // the other style, while 0 leaves the screen as it is.
    struct Case {
        int x, y, result;
    } cases[] = {
        {160 + 10, 16 + 10, -3},  // back to the title
        {452 + 10, 52 + 10, -1},  // the grid style
        {580 + 10, 16 + 10, 2},   // close
        {68 + 10, 16 + 10, 0},    // help (posted)
    };
    for (const Case& c : cases) EXPECT_EQ(SaveLoadScreenOnClick(c.x, c.y), c.result) << c.x << "," << c.y;

    // The load button switches to loading on a page with a used slot.
    g_ScreenMode = 16;
    EXPECT_EQ(SaveLoadScreenOnClick(200 + 10, 52 + 10), -2);
    EXPECT_EQ(g_ScreenMode, 1);
}

TEST_F(SaveLoadScreenTest, WithoutARendererTheScreensDoNoHarm) {
    WriteSaveFile({});
    delete g_SceneRenderer;
    g_SceneRenderer = nullptr;
    ASSERT_GE(OpenSaveFile(1, 0), 0);
    for (int style : {0, 1}) {
        g_SaveLoadDisplayMode = style;
        g_SaveLoadFirstSlot = 0;
        // Filled in directly in the table, so that the screens have one used slot to deal with
        // although the file itself holds none.
        g_SlotSummaries[3] = Summary(1, "x", 1, 1, 1, 1, 2001);
        CreateSaveLoadScreen(1);
        for (int key :
             {plat::VK_UP, plat::VK_DOWN, plat::VK_LEFT, plat::VK_RIGHT, plat::VK_PRIOR, plat::VK_NEXT})
            SaveLoadScreenOnKey(key);
        // Apart from this result there is nothing to compare: the keys, the double click and the
        // two comment calls pass by returning normally with no renderer present.
        EXPECT_EQ(SaveLoadScreenOnClick(100, 100), 0);
        SaveLoadScreenOnDoubleClick();
        SaveLoadScreenCancelComment();
        SaveLoadScreenSaveWithComment();
    }
}

}  // namespace
