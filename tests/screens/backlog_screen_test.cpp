// The backlog screen over a store filled by the tests and a scenario image built in memory: the lines read
// back from the item lists, the rows' colours, names and columns, paging by keys, wheel and scroll bar,
// the step buttons, closing and resuming, voiced rows and damaged entries.
#include "screens/backlog_screen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../render/render_fixture.h"
#include "message/message_text.h"
#include "message/text_layer.h"
#include "platform/window.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/message_opcodes.h"
#include "script/screen_opcodes.h"
#include "script/script_reader.h"
#include "shell/menu_strings.h"
#include "shell/options.h"
#include "shell/tick.h"
#include "sound/sound_manager.h"

namespace {

// The wheel-step indicator of divisor 1, 2, 4 and 8 (0x00RRGGBB as the back buffer holds it).
constexpr uint32_t INDICATOR[4] = {0xFF110000u, 0xFF220000u, 0xFF330000u, 0xFF440000u};

// Flat colours stand in for the screen's artwork, so one pixel read tells which part was drawn.
// The four 10 x 17 rects at x 88 of the parts picture use the colours of INDICATOR in the same
// order; changing one list without the other breaks the step-button test.
const char* const PICTURES = R"(
picture base 808 608
fill 000010
store iaf CG\BLBASE
picture strip 40 600
fill 000020
store iaf CG\BLOGWB
picture bar 24 500
fill 808080
store iaf CG\BLOGBAR
picture parts 144 666
fill 000000
rect 42 5 36 38 C04040
rect 42 556 24 40 4080C0
rect 88 521 10 17 110000
rect 88 541 10 17 220000
rect 88 561 10 17 330000
rect 88 581 10 17 440000
rect 0 600 144 66 000000
store iaf CG\BLOGWP
)";

// Colours as the rows are drawn (COLORREF 0x00BBGGRR).
constexpr uint32_t WHITE = 0x00FFFFFFu, YELLOW = 0x0000FFFFu, RED = 0x000000FFu, GREEN = 0x0000FF00u,
                   GREY = 0x00BFBFBFu, CYAN = 0x00FFFF00u;

// Top pixel of a row on the page, counted from 0. The 22/3 pixel gap is multiplied before
// dividing, so rounding does not add up: rows 0 to 3 start at 6, 79, 152 and 226, and row 7 at
// 519.
int RowY(int row) {
    return 66 * row + (22 * row) / 3 + 6;
}

// One scenario item list as Add writes it. The strings carry their own item letters, such as N1
// for a speaker or M for the end, so a test spells out exactly what the reader meets.
struct Items {
    std::vector<std::string> strings;
    bool voice = false;  // the first string is a voice item with its six operand bytes
};

// Fixture that plays the part of the script. Tests append item lists with Add, register them with
// UseImage, point g_BacklogStore slots at them and set writeIndex, then call Open and look at the
// globals, the hit codes or the pixels of the text layer.
class BacklogScreenTest : public RendererFixture {
  protected:
    // Puts the globals the backlog reads into a known state, since they outlive a test. The
    // renderer comes first, and screen mode 0 matters because OpenBacklog refuses to run in mode
    // 25.
    void SetUp() override {
        RendererFixture::SetUp();
        Pictures(PICTURES);
        Make();
        ResetBacklog();
        g_BacklogRecording = 1;
        g_BacklogOpen = 0;
        g_ScreenMode = 0;
        g_PendingOpcode = 80;
        g_ResumeOffset = 0;
        g_SkipKeyState = 0;
        g_VoicePlaying = 0;
        g_ButtonLock = 0;
        g_ChoiceLayout[6] = 20;
        g_ChoiceLayout[7] = 400;
        // Only the pointers are saved, before three of them are replaced; TearDown puts them back
        // for other tests.
        std::memcpy(m_names, g_SpeakerNames, sizeof m_names);
        g_SpeakerNames[1] = "Alice";
        g_SpeakerNames[2] = "Bob";
        // Thirteen bytes, so the name is past the ten that fit in the first drawn piece.
        g_SpeakerNames[5] = "Bartholomew12";
        // The 16 leading zero bytes keep real item lists away from offset 0, which marks an empty
        // entry. The first Add therefore returns 16.
        m_image.assign(16, 0);
    }
    // Takes the screen out of use before deleting it, so the renderer is not left with a pointer
    // to a dead object, and drops the scenario image before m_image is destroyed with the fixture.
    void TearDown() override {
        SetCurrentScreen(nullptr);
        delete g_BacklogScreen;
        g_BacklogScreen = nullptr;
        SetTickPhase(1, 0, 0);
        SetScenarioImage(nullptr, 0);
        std::memcpy(g_SpeakerNames, m_names, sizeof m_names);
        ResetBacklog();
        g_ScreenMode = 0;
        g_PendingOpcode = 0;
        std::memset(g_MessageLines, 0, sizeof g_MessageLines);
        RendererFixture::TearDown();
    }

    // Appends an item list to the image; its offset.
    uint32_t Add(const Items& items) {
        // Taken before anything is appended, so it is the position of the list's first byte.
        const uint32_t offset = static_cast<uint32_t>(m_image.size());
        for (size_t i = 0; i < items.strings.size(); ++i) {
            const std::string& s = items.strings[i];
            m_image.insert(m_image.end(), s.begin(), s.end());
            m_image.push_back(0);
            // The operands follow the terminator of the voice string and are not zero, so a reader
            // that fails to step over exactly six bytes takes them for text.
            if (i == 0 && items.voice) m_image.insert(m_image.end(), 6, 0xEE);
        }
        return offset;
    }
    // Call this after the last Add or insert: the length is passed as it is now, and growing the
    // vector may move its bytes.
    void UseImage() { SetScenarioImage(m_image.data(), static_cast<uint32_t>(m_image.size())); }

    // Builds a store slot. The counts and codes are narrowed to one byte. A voiced entry gets
    // archive 1 and offset 4096, the values the replay test expects; an unvoiced one gets
    // BACKLOG_NO_VOICE.
    static BacklogEntry Entry(uint32_t offset, int lines, int speaker = 0, int kind = 0,
                              bool voiced = false) {
        BacklogEntry e{};
        e.scriptOffset = offset;
        e.lineCount = static_cast<uint8_t>(lines);
        e.speakerCode = static_cast<uint8_t>(speaker);
        e.kind = static_cast<uint8_t>(kind);
        e.voiceArchive = voiced ? 1 : BACKLOG_NO_VOICE;
        e.voiceOffset = voiced ? 4096 : 0;
        e.voiceCode[0] = '0';
        e.voiceCode[1] = '1';
        return e;
    }

    // `count` narration entries of one line each ("L0", "L1", ...), the ring wrapped when count > 200.
    void Fill(int count) {
        // One text per entry, at most 400, so count must not be larger, as the store loop below
        // indexes this list up to count.
        std::vector<uint32_t> offsets;
        for (int i = 0; i < count && i < 400; ++i) {
            char text[16];
            std::snprintf(text, sizeof text, "L%d", i);
            offsets.push_back(Add({{text, "M"}}));
        }
        UseImage();
        // Later entries overwrite earlier ones as in a real ring. With 250, entries 200 to 249
        // land in slots 0 to 49, slots 50 to 199 keep their first entry, and writeIndex becomes
        // 50.
        for (int i = 0; i < count; ++i) g_BacklogStore[i % 200] = Entry(offsets[i], 1);
        g_BacklogControl.writeIndex = count % 200;
        g_BacklogControl.wrapped = count >= 200 ? 1 : 0;
        // The slot at the write index is blank in a full ring. With 250 that is slot 50, so the
        // oldest entry kept is in slot 51.
        if (count >= 200) g_BacklogStore[count % 200] = BacklogEntry{};
    }

    // Opens the backlog as the backlog command does and draws its newest page.
    int Open() {
        // Passes on the result of OpenBacklog: the rows of a page, 0 when nothing is stored, -1
        // when refused. Drawing is skipped for the last two.
        int rows = OpenBacklog();
        if (rows > 0) DrawBacklogPage(NewestBacklogPageTop(), 0);
        return rows;
    }

    // Valid only while the backlog is open, because closing it sets g_BacklogScreen to null.
    TextLayer& Layer() { return *g_BacklogScreen->m_textLayer; }

    // The colour of the most opaque pixel of the page in the rectangle, -1 when nothing is drawn there.
    int64_t Ink(int x, int y, int w, int h) {
        // Looking for the highest alpha avoids the soft edges of glyphs, whose colour may be less
        // reliable. Fully transparent pixels never count, so an untouched rectangle gives -1,
        // which differs from black ink (0).
        TextLayer& layer = Layer();
        int best = 0;
        int64_t colour = -1;
        for (int row = y; row < y + h; ++row)
            for (int column = x; column < x + w; ++column) {
                // Pixels start after the DDS header, four bytes each, row by row without padding.
                const uint8_t* p = layer.m_textImage.get() + DDS_HEADER_SIZE +
                                   (static_cast<size_t>(row) * layer.m_width + column) * 4;
                if (p[3] > best) {
                    best = p[3];
                    // Bytes lie in the order blue, green, red, alpha, and are turned round into a
                    // COLORREF: 00 FF FF becomes 0x0000FFFF, which is YELLOW.
                    colour = p[2] | p[1] << 8 | p[0] << 16;
                }
            }
        return colour;
    }
    bool Inked(int x, int y, int w, int h) { return Ink(x, y, w, h) != -1; }

    // Backing bytes of the scenario image; offsets in store entries count from its start.
    std::vector<uint8_t> m_image;
    const char* m_names[SPEAKER_NAME_COUNT];
};

// Calls BuildBacklogLines directly, without opening the screen, with one case per row of the page.
// The answer "No" starts with the letter of a speaker item and must still come back as text,
// because a choice's strings are not read as items.
TEST_F(BacklogScreenTest, PagesReadTheirLinesBackFromTheScenario) {
    // Thirty characters of two bytes. A plain cut at 59 bytes would leave half of the 30th, so the
    // expected line is 58 bytes, 29 whole characters.
    std::string wide;
    for (int i = 0; i < 30; ++i) wide += "\x82\xa0";  // 60 bytes of double-byte characters
    struct Case {
        const char* what;
        Items items;
        int kind, lineCount;
        std::vector<std::string> lines;
    } cases[] = {
        {"a speaker's message", {{"N1", "Hello", "World", "M"}}, 0, 2, {"Hello", "World"}},
        {"a voice item and its operands", {{"V0101", "Spoken", "M"}, true}, 0, 1, {"Spoken"}},
        {"an empty item ends the entry", {{"One", "", "Two"}}, 0, 1, {"One"}},
        {"the lowercase end", {{"n2", "First", "m", "After"}}, 0, 1, {"First"}},
        {"a choice's answers up to its count", {{"Yes", "No", "Maybe"}}, 2, 2, {"Yes", "No"}},
        {"an unanswered choice", {{"Left", "Right"}}, BACKLOG_CHOICE, 2, {"Left", "Right"}},
        {"a long line keeps 59 bytes", {{std::string(70, 'a'), "M"}}, 0, 1, {std::string(59, 'a')}},
        {"a cut keeps whole characters", {{wide, "M"}}, 0, 1, {wide.substr(0, 58)}},
    };
    std::vector<uint32_t> offsets;
    for (const Case& c : cases) offsets.push_back(Add(c.items));
    UseImage();
    for (size_t i = 0; i < std::size(cases); ++i)
        g_BacklogStore[i] = Entry(offsets[i], cases[i].lineCount, 0, cases[i].kind);
    g_BacklogControl.writeIndex = static_cast<int32_t>(std::size(cases));
    BuildBacklogLines(0, BACKLOG_ROWS);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const std::vector<std::string>& lines = cases[i].lines;
        ASSERT_EQ(g_BacklogRowLineCount[i], static_cast<int>(lines.size()));
        for (size_t k = 0; k < lines.size(); ++k)
            EXPECT_EQ(g_BacklogLines[g_BacklogRowFirstLine[i] + k], lines[k]);
    }
    // Reading the rows in order leaves the last speaker item met: N1 in the first case, then n2 in
    // the fourth; the later cases have none.
    EXPECT_EQ(g_SpeakerSlot, 2);
}

// Offsets that lead nowhere and lists that break off must give no more lines than were read whole,
// without reading past the image.
TEST_F(BacklogScreenTest, DamagedEntriesAreSkippedAndCannotBeHit) {
    const uint32_t good = Add({{"Fine", "M"}});
    const uint32_t voiceAtEnd = Add({{"Before"}});
    // These bytes continue the list begun by "Before", so that line is still read and counted; the
    // voice item after it has two operand bytes where six are due.
    m_image.insert(m_image.end(), {'V', '1', 0, 1, 2});  // a voice item short of its operands
    const uint32_t unterminated = static_cast<uint32_t>(m_image.size());
    // No terminator, and nothing may be appended after it: the string has to run into the end of
    // the image.
    m_image.insert(m_image.end(), {'E', 'n', 'd'});
    UseImage();
    const uint32_t size = static_cast<uint32_t>(m_image.size());
    struct Case {
        const char* what;
        uint32_t offset;
        int lines;
    } cases[] = {
        {"a readable entry", good, 1},
        {"at the end of the image", size, 0},
        {"past the image", size + 100, 0},
        {"far outside", 0xFFFFFFF0u, 0},
        {"an empty entry", 0, 0},
        {"a voice item cut short", voiceAtEnd, 1},
        {"an unterminated string", unterminated, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) g_BacklogStore[i] = Entry(cases[i].offset, 1);
    // Nine entries put the newest page at slot 1 (9 - 8), so the page is drawn again from slot 0
    // to make row i show case i.
    g_BacklogControl.writeIndex = 9;
    ASSERT_EQ(Open(), BACKLOG_ROWS);
    DrawBacklogPage(0, 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(g_BacklogRowLineCount[i], cases[i].lines);
        // Whether a row can be hit depends on its offset, not on its line count. The unterminated
        // string yields no line, yet its row still answers with code 7. Codes are the row plus
        // one, 0 meaning nothing.
        const bool readable = cases[i].offset != 0 && cases[i].offset < size;
        EXPECT_EQ(BacklogHitTest(60, RowY(static_cast<int>(i)) + 10), readable ? static_cast<int>(i) + 1 : 0);
    }
    // A damaged control block: indices outside the ring are taken into it.
    g_BacklogControl.writeIndex = 5000;
    // A negative top wraps round the ring of 200: -7 + 200 = 193.
    DrawBacklogPage(-7, 1);
    EXPECT_EQ(g_BacklogControl.top, 193);
}

TEST_F(BacklogScreenTest, RowsAreColouredByKindSpeakerAndVoice) {
    const uint32_t narration = Add({{"Plain", "M"}});
    const uint32_t spoken = Add({{"N1", "Said", "M"}});
    const uint32_t voiced = Add({{"V0101", "Heard", "M"}, true});
    const uint32_t choice = Add({{"Aaa", "Bbb", "Ccc"}});
    UseImage();
    g_BacklogStore[0] = Entry(narration, 1);
    g_BacklogStore[1] = Entry(spoken, 1, 1);
    g_BacklogStore[2] = Entry(voiced, 1, 2, 0, true);
    g_BacklogStore[3] = Entry(choice, 3, 0, BACKLOG_CHOICE);
    g_BacklogStore[4] = Entry(choice, 3, 0, 2);
    g_BacklogControl.writeIndex = 5;
    ASSERT_EQ(Open(), BACKLOG_ROWS);
    struct Case {
        const char* what;
        int row, line;
        int64_t colour;
    } cases[] = {
        {"narration", 0, 0, WHITE},        {"a speaker without voice", 1, 0, YELLOW},
        {"a voiced speaker", 2, 0, RED},   {"an unanswered choice", 3, 1, GREEN},
        {"the chosen answer", 4, 1, CYAN}, {"another answer", 4, 0, GREY},
        {"the last answer", 4, 2, GREY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With up to three lines the text starts at x 144 and lines are 22 pixels apart, so the
        // probe covers just the line in question.
        EXPECT_EQ(Ink(144, RowY(c.row) + 22 * c.line, 300, 22), c.colour);
    }
    // The choices' label and the speakers' names at the left; narration has none.
    EXPECT_FALSE(Inked(24, RowY(0), 110, 22));
    for (int row : {1, 2, 3, 4}) EXPECT_TRUE(Inked(24, RowY(row), 110, 22)) << row;
}

// A name appears when the speaker is not 0 and differs from the row above. Row 3 repeats speaker 1
// but is named again, since the narration in row 2 comes between.
TEST_F(BacklogScreenTest, NamesAreDrawnOnTheFirstOfRowsWithTheSameSpeaker) {
    const uint32_t line = Add({{"Text", "M"}});
    UseImage();
    const int speakers[] = {1, 1, 0, 1, 5, 5, 2, 1};
    for (int i = 0; i < 8; ++i) g_BacklogStore[i] = Entry(line, 1, speakers[i]);
    g_BacklogControl.writeIndex = 8;
    ASSERT_EQ(Open(), BACKLOG_ROWS);
    const bool named[] = {true, false, false, true, true, false, true, true};
    for (int row = 0; row < 8; ++row) EXPECT_EQ(Inked(24, RowY(row), 110, 22), named[row]) << row;
    // A name longer than ten bytes goes on in a second piece 20 pixels down; a short one does not.
    EXPECT_TRUE(Inked(24, RowY(4) + 22, 110, 18));
    EXPECT_FALSE(Inked(24, RowY(3) + 22, 110, 18));
}

// The seven-line entry fills five lines on the left and two on the right. The right column is thus
// empty from 28 pixels down, and the fifth left line sits at 4 * 14 = 56.
TEST_F(BacklogScreenTest, MoreThanThreeLinesUseTheSmallFontAndFromTheSixthASecondColumn) {
    const uint32_t six = Add({{"a1", "a2", "a3", "a4", "a5", "a6", "a7", "M"}});
    const uint32_t three = Add({{"b1", "b2", "b3", "M"}});
    UseImage();
    g_BacklogStore[0] = Entry(six, 7);
    g_BacklogStore[1] = Entry(three, 3);
    g_BacklogControl.writeIndex = 2;
    ASSERT_EQ(Open(), BACKLOG_ROWS);
    // Six lines and more: lines 1-5 14 pixels apart at x 144, the rest beside them from x 444.
    EXPECT_TRUE(Inked(444, RowY(0), 100, 14));
    EXPECT_TRUE(Inked(444, RowY(0) + 14, 100, 14));
    EXPECT_FALSE(Inked(444, RowY(0) + 28, 100, 40));
    EXPECT_TRUE(Inked(144, RowY(0) + 56, 100, 14));
    // Three lines: one column, 22 pixels apart.
    EXPECT_FALSE(Inked(444, RowY(1), 300, 66));
    EXPECT_TRUE(Inked(144, RowY(1) + 44, 100, 22));
}

// The page keys move by 8 rows, up and down by 1, and a wheel notch by 8 / divisor, so divisor 4
// goes from 10 to 12. Results stop at the oldest entry and at the newest page: with 30 stored, 20
// + 8 is held at 22. In a wrapped ring of 250 these limits are 51 and 42, and 3 - 8 becomes 195.
TEST_F(BacklogScreenTest, KeysWheelAndScrollBarMoveThePageWithinTheStore) {
    enum Action { KEY, WHEEL_UP, WHEEL_DOWN };
    struct Case {
        const char* what;
        int stored, top, divisor;
        Action action;
        int key;
        int topAfter;  // -1: the backlog closed
    } cases[] = {
        {"page up", 30, 22, 2, KEY, plat::VK_PRIOR, 14},
        {"page down", 30, 10, 2, KEY, plat::VK_NEXT, 18},
        {"page down stops at the newest page", 30, 20, 2, KEY, plat::VK_NEXT, 22},
        {"home", 30, 22, 2, KEY, plat::VK_HOME, 0},
        {"end", 30, 0, 2, KEY, plat::VK_END, 22},
        {"left", 30, 22, 2, KEY, plat::VK_LEFT, 18},
        {"right", 30, 18, 2, KEY, plat::VK_RIGHT, 22},
        {"up", 30, 22, 2, KEY, plat::VK_UP, 21},
        {"up stops at the oldest", 30, 0, 2, KEY, plat::VK_UP, 0},
        {"down", 30, 3, 2, KEY, plat::VK_DOWN, 4},
        {"another key", 30, 5, 2, KEY, plat::VK_SPACE, 5},
        {"a notch at divisor 1", 30, 22, 1, WHEEL_UP, 0, 14},
        {"a notch at divisor 2", 30, 22, 2, WHEEL_UP, 0, 18},
        {"a notch at divisor 8", 30, 22, 8, WHEEL_UP, 0, 21},
        {"a notch down", 30, 10, 4, WHEEL_DOWN, 0, 12},
        {"a notch down on the newest page closes", 30, 22, 2, WHEEL_DOWN, 0, -1},
        {"five stored: page up does nothing", 5, 0, 2, KEY, plat::VK_PRIOR, 0},
        {"five stored: a notch up does nothing", 5, 0, 2, WHEEL_UP, 0, 0},
        {"five stored: a notch down closes", 5, 0, 2, WHEEL_DOWN, 0, -1},
        {"wrapped: home shows the oldest kept", 250, 42, 2, KEY, plat::VK_HOME, 51},
        {"wrapped: up stops at the oldest kept", 250, 51, 2, KEY, plat::VK_UP, 51},
        {"wrapped: end", 250, 51, 2, KEY, plat::VK_END, 42},
        {"wrapped: page up across the ring's start", 250, 3, 2, KEY, plat::VK_PRIOR, 195},
        {"wrapped: page down stops at the newest page", 250, 40, 2, KEY, plat::VK_NEXT, 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty store and image, so offsets and indices do not carry over
        // from the case before.
        ResetBacklog();
        g_BacklogRecording = 1;
        m_image.assign(16, 0);
        Fill(c.stored);
        g_ScreenMode = 0;
        ASSERT_EQ(Open(), BACKLOG_ROWS);
        g_BacklogControl.wheelDivisor = c.divisor;
        DrawBacklogPage(c.top, 0);
        if (c.action == KEY)
            OnBacklogKey(c.key);
        else
            OnBacklogWheel(c.action == WHEEL_UP ? 120 : -120);
        // The closed screen is deleted, so there is no page to compare and nothing left to close.
        if (c.topAfter == -1) {
            EXPECT_EQ(g_ScreenMode, 0);
            EXPECT_EQ(g_BacklogScreen, nullptr);
            continue;
        }
        EXPECT_EQ(g_ScreenMode, 25);
        EXPECT_EQ(g_BacklogControl.top, c.topAfter);
        CloseBacklog();
    }
}

// The track is 500 pixels long. With 30 stored the thumb is 500 * 8 / 30 = 133, leaving 367 for 22
// steps, so top 11 lies at 183. With 250 stored, slot 51 is one step past the write index: 480 * 1
// / 192 gives 2.
TEST_F(BacklogScreenTest, TheThumbFollowsThePageAndDraggingItMovesThePage) {
    struct Case {
        int stored, top, length, position;
    } cases[] = {
        {5, 0, 500, 0},     {30, 0, 133, 0},  {30, 11, 133, 183},
        {30, 22, 133, 367}, {250, 51, 20, 2}, {250, 42, 20, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored << " stored, top " << c.top);
        ResetBacklog();
        g_BacklogRecording = 1;
        m_image.assign(16, 0);
        Fill(c.stored);
        g_ScreenMode = 0;
        ASSERT_GE(Open(), 0);
        DrawBacklogPage(c.top, 0);
        EXPECT_EQ(g_BacklogControl.thumbLength, c.length);
        EXPECT_EQ(g_BacklogControl.thumbPosition, c.position);
        EXPECT_EQ(g_BacklogScreen->GetItemValue(BACKLOG_ITEM_SCROLL_BAR), c.position);
        CloseBacklog();
    }

    ResetBacklog();
    g_BacklogRecording = 1;
    m_image.assign(16, 0);
    Fill(30);
    ASSERT_EQ(Open(), BACKLOG_ROWS);
    DrawBacklogPage(0, 0);
    // The track starts at y 50, so y 109 is 59 pixels into it, and the thumb at 0 is held 59
    // pixels from its top.
    OnBacklogMouseDown(780, 49 + 60);
    EXPECT_EQ(g_BacklogControl.thumbGrab, 59);
    // The pointer is now 242 into the track; less the grab of 59 the thumb stands at 183, and 183
    // * 22 / 367 rounds down to row 10.
    OnBacklogMouseMove(780, 49 + 60 + 183);
    EXPECT_EQ(g_BacklogControl.top, 10);
    // Releasing the button ends the drag; until then the next click would not count as one on the
    // track.
    OnBacklogClick(780, 49 + 60 + 183);
    EXPECT_EQ(g_BacklogControl.thumbGrab, 0);
    // Clicks on the track above and below the thumb move by a wheel step.
    const int below = 49 + g_BacklogControl.thumbPosition + g_BacklogControl.thumbLength + 20;
    OnBacklogClick(780, below);
    EXPECT_EQ(g_BacklogControl.top, 14);
    OnBacklogClick(780, 52);
    EXPECT_EQ(g_BacklogControl.top, 10);
}

// Points lie on both sides of the edges. Rows answer 1 to 8 left of x 144, the close button 651,
// the step buttons 701 and 702, and the track y + 51, so 50 gives 101 and 549 gives 600.
TEST_F(BacklogScreenTest, HitCodes) {
    Fill(30);
    ASSERT_EQ(Open(), BACKLOG_ROWS);
    struct Case {
        int x, y, code;
    } cases[] = {
        {0, 6, 1},       {143, 78, 1},    {143, 79, 2},    {10, 584, 8},    {144, 20, 0},    {10, 5, 0},
        {761, 4, 651},   {796, 41, 651},  {797, 20, 0},    {764, 50, 101},  {795, 549, 600}, {780, 300, 351},
        {770, 560, 701}, {784, 574, 701}, {770, 575, 702}, {784, 594, 702}, {770, 595, 0},   {400, 300, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(BacklogHitTest(c.x, c.y), c.code) << c.x << ", " << c.y;
    // While the thumb is dragged the track answers everywhere.
    g_BacklogControl.thumbGrab = 5;
    // During a drag x no longer matters, but y must still be within the track, so 560 gives 0.
    EXPECT_EQ(BacklogHitTest(10, 300), 351);
    EXPECT_EQ(BacklogHitTest(10, 560), 0);
}

// The divisor is 2 after opening. The lower button (y 585) doubles it up to 8 and the upper one (y
// 565) halves it down to 1; the repeated steps check that it stays at those limits.
TEST_F(BacklogScreenTest, TheStepButtonsHalveAndDoubleTheDivisorAndShowIt) {
    Fill(30);
    ASSERT_EQ(Open(), BACKLOG_ROWS);
    struct Step {
        int y, divisor;
    } steps[] = {{585, 4}, {585, 8}, {585, 8}, {565, 4}, {565, 2}, {565, 1}, {565, 1}, {585, 2}};
    for (const Step& s : steps) {
        OnBacklogClick(770, s.y);
        EXPECT_EQ(g_BacklogControl.wheelDivisor, s.divisor);
        // Pixel reads what was last drawn, so the screen must be redrawn before the indicator is
        // checked.
        RedrawScreen();
        const int k = s.divisor == 1 ? 0 : s.divisor == 2 ? 1 : s.divisor == 4 ? 2 : 3;
        // The background lies at (-1, -1).
        EXPECT_EQ(Pixel(789, 575), INDICATOR[k]) << s.divisor;
    }
}

// Opening saves the cursor, pending opcode, message lines and name plate, and both ways of closing
// restore them. A choice instead goes back to g_ResumeOffset with nothing pending, so that its
// instruction runs afresh.
TEST_F(BacklogScreenTest, OpeningParksTheInterpreterAndClosingPutsItBack) {
    const uint32_t choiceAt = Add({{"Again"}});
    Fill(3);
    const uint32_t cursor = 20;
    struct Case {
        const char* what;
        int mode;
        bool byClose;  // the close button, else the right button's route
        int modeAfter, tickAfter;
        uint32_t cursorAfter, pendingAfter;
    } cases[] = {
        {"a click wait, by the close button", 0, true, 0, 8, cursor, 80},
        {"a click wait, by the right button", 0, false, 0, 8, cursor, 80},
        // Tick phase 1 keeps the mouse off (mode 20) until the choice instruction runs again.
        {"a choice is shown again", 11, true, 20, 1, choiceAt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_ScreenMode = c.mode;
        g_PendingOpcode = 80;
        g_ResumeOffset = choiceAt;
        g_NamePlateSpeaker = 1;
        JumpToScriptOffset(cursor);
        std::strcpy(g_MessageLines[0], "kept line");
        ASSERT_EQ(Open(), BACKLOG_ROWS);
        EXPECT_EQ(g_ScreenMode, 25);
        EXPECT_EQ(g_MessageLines[0][0], '\0');
        EXPECT_EQ(g_SceneRenderer->m_currentScreen, g_BacklogScreen);
        // A second opening is refused while the first is on screen, so the saved state is not
        // overwritten.
        EXPECT_EQ(OpenBacklog(), -1);
        // Disturbs the live values while the backlog is open; without this the checks below would
        // pass even if closing restored nothing.
        JumpToScriptOffset(40);
        g_PendingOpcode = 5;
        g_NamePlateSpeaker = 0;
        if (c.byClose)
            OnBacklogClick(770, 20);
        else
            CloseBacklogAndResume();
        EXPECT_EQ(g_ScreenMode, c.modeAfter);
        EXPECT_EQ(g_BacklogScreen, nullptr);
        EXPECT_EQ(g_BacklogControl.rowsPerPage, 0);
        EXPECT_EQ(ScriptOffset(), c.cursorAfter);
        EXPECT_EQ(g_PendingOpcode, c.pendingAfter);
        EXPECT_EQ(g_TickPhase, c.tickAfter);
        EXPECT_STREQ(g_MessageLines[0], "kept line");
        EXPECT_EQ(g_NamePlateSpeaker, 1);
        if (c.mode == 11) {
            EXPECT_EQ(g_ResumeOffset, 0u);
            EXPECT_EQ(g_SkipModeBeforeChoice, 99);
        }
        // Closing changes the tick phase, so it is reset before the next case.
        SetTickPhase(1, 0, 0);
    }
}

// Separates the two ways of not opening: 0 for an empty store, -1 when recording is off or the
// backlog mode is already set.
TEST_F(BacklogScreenTest, OpeningIsRefusedOrEmptyAsTheStoreAndModeSay) {
    EXPECT_EQ(OpenBacklog(), 0);  // nothing stored: the screen mode stays
    EXPECT_EQ(g_ScreenMode, 0);
    // Removes what the first call may have left, so the null check below speaks for the refused
    // call alone.
    delete g_BacklogScreen;
    g_BacklogScreen = nullptr;
    g_BacklogRecording = 0;
    Fill(3);
    EXPECT_EQ(OpenBacklog(), -1);
    EXPECT_EQ(g_BacklogScreen, nullptr);
    g_BacklogRecording = 1;
    g_ScreenMode = 25;
    EXPECT_EQ(OpenBacklog(), -1);
    // Pages are drawn only while the backlog is open.
    g_ScreenMode = 0;
    g_BacklogControl.top = 0;
    DrawBacklogPage(2, 0);
    EXPECT_EQ(g_BacklogControl.top, 0);
}

// A voice is identified by its archive and offset. Entries 1 and 2 differ only in the offset,
// which is enough to make them different voices.
TEST_F(BacklogScreenTest, AVoicedRowReplaysOnceAndOthersDoNothing) {
    const uint32_t line = Add({{"Words", "M"}});
    UseImage();
    g_BacklogStore[0] = Entry(line, 1);
    g_BacklogStore[1] = Entry(line, 1, 1, 0, true);
    g_BacklogStore[2] = Entry(line, 1, 1, 0, true);
    g_BacklogStore[2].voiceOffset = 8192;
    g_BacklogControl.writeIndex = 3;
    ASSERT_EQ(Open(), BACKLOG_ROWS);
    // Marker values that no entry here uses, so a click on the unvoiced row that changed either
    // one would show.
    g_BacklogControl.replayedVoiceArchive = 7;
    g_BacklogControl.replayedVoiceOffset = 77;
    OnBacklogClick(60, RowY(0) + 10);
    EXPECT_EQ(g_BacklogControl.replayedVoiceArchive, 7);
    EXPECT_EQ(g_BacklogControl.replayedVoiceOffset, 77);

    OnBacklogClick(60, RowY(1) + 10);
    EXPECT_EQ(g_BacklogControl.replayedEntry, 1);
    EXPECT_EQ(g_BacklogControl.replayedVoiceArchive, 1);
    EXPECT_EQ(g_BacklogControl.replayedVoiceOffset, 4096);

    // The same voice still playing is left alone; another one takes its place.
    g_VoicePlaying = 1;
    OnBacklogClick(60, RowY(1) + 10);
    EXPECT_EQ(g_VoicePlaying, 1);
    OnBacklogClick(60, RowY(2) + 10);
    EXPECT_EQ(g_BacklogControl.replayedVoiceOffset, 8192);
    EXPECT_EQ(g_BacklogControl.replayedEntry, 2);
    g_VoicePlaying = 0;
}

}  // namespace
