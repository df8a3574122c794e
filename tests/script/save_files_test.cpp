// The save files: the slot file and its summaries, the page scan, another game's file moved aside, the
// quick-save file and its rotation, the save and load commands and what they refuse.
#include "script/save_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/system.h"
#include "platform/text.h"
#include "render/render_fixture.h"
#include "render/save_thumbnail.h"
#include "screens/backlog.h"
#include "screens/menu_screen.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/rewind.h"
#include "script/save_record.h"
#include "script/script_reader.h"
#include "script/variables.h"
#include "shell/menu_strings.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "shell/tick.h"

namespace {

// The tests use this constant for offsets and sizes, while two of them also spell out 155563, so a
// change of the record layout makes those two fail instead of passing unnoticed.
constexpr int RECORD = SAVE_RECORD_BYTES;
const char IDENTITY[] = "YOMITE-SAVE-TEST";
// The terminating NUL is left out, because the file holds the 16 identity characters directly
// followed by the first record.
constexpr int IDENTITY_LENGTH = sizeof IDENTITY - 1;
const std::string SAVE_PATH = "SAVE/SaveData.SAV";
// Unlike the slot file, this one has no empty records: its length alone tells how many quick saves
// it holds.
const std::string QUICK_PATH = "SAVE/SaveData.QSV";

// Every field is 16 bits wide because Record stores each as a two-byte value.
struct Date {
    uint16_t year, month, day, hour, minute;
};

// Stores the low byte first, so 2025 (0x07E9) becomes E9 07. It overwrites in place and never
// grows the string, so data must already reach past offset + 1.
void Put16(std::string& data, size_t offset, uint16_t value) {
    data[offset] = static_cast<char>(value & 0xFF);
    data[offset + 1] = static_cast<char>(value >> 8);
}

// Each char goes through uint8_t first. Where char is signed, a byte such as 0xE9 would otherwise
// widen to a negative number and spoil the high byte of the result.
uint16_t Get16(const std::string& data, size_t offset) {
    return static_cast<uint16_t>(static_cast<uint8_t>(data[offset]) | static_cast<uint8_t>(data[offset + 1])
                                                                          << 8);
}

// One record as the summaries read it: the date, the title, the caption and script variables.
std::string Record(Date date, const std::string& title = "", const std::string& caption = "",
                   const std::map<int, uint16_t>& variables = {}) {
    // Starting from zeros leaves unset variables at 0 and ends short titles and captions with a
    // NUL. A default call with only a date is therefore a complete record.
    std::string record(RECORD, '\0');
    Put16(record, SAVE_OFFSET_YEAR, date.year);
    Put16(record, SAVE_OFFSET_MONTH, date.month);
    Put16(record, SAVE_OFFSET_YEAR + 4, date.day);
    Put16(record, SAVE_OFFSET_YEAR + 6, date.hour);
    Put16(record, SAVE_OFFSET_YEAR + 8, date.minute);
    // Longer text is cut at 24 bytes for the title and 128 for the caption, so it can't run into
    // neighbouring fields. Text that fills its field gets no NUL from here.
    std::memcpy(&record[SAVE_OFFSET_TITLE], title.data(), std::min<size_t>(title.size(), 24));
    std::memcpy(&record[SAVE_OFFSET_CAPTION], caption.data(), std::min<size_t>(caption.size(), 128));
    // Variables are two bytes each, so variable 7 lands 14 bytes after SAVE_OFFSET_VARIABLES.
    for (const auto& [index, value] : variables) Put16(record, SAVE_OFFSET_VARIABLES + 2 * index, value);
    return record;
}

// A slot file of 200 slots with the given records in it.
void WriteSlotFile(const std::map<int, std::string>& records) {
    // With the 16-byte identity, slot n starts at 16 + n * 155563; slot 27 is at 4200217. Slots
    // that aren't in the map stay all zero, which is what an empty slot looks like.
    std::string file(IDENTITY, IDENTITY_LENGTH);
    file.resize(IDENTITY_LENGTH + static_cast<size_t>(SAVE_SLOT_COUNT) * RECORD, '\0');
    // The replacement keeps the file's length only because each record is exactly RECORD bytes
    // long. A shorter one would pull all later slots forward.
    for (const auto& [slot, record] : records)
        file.replace(IDENTITY_LENGTH + static_cast<size_t>(slot) * RECORD, RECORD, record);
    test::WriteFile(SAVE_PATH, file);
}

// Records go in oldest first, as CmdQuickSave leaves them, without padding behind the last one.
void WriteQuickFile(const std::vector<std::string>& records) {
    std::string file(IDENTITY, IDENTITY_LENGTH);
    for (const std::string& record : records) file += record;
    test::WriteFile(QUICK_PATH, file);
}

// Script variable `index` of record `n` of a file's contents.
uint16_t RecordVariable(const std::string& file, int n, int index) {
    // Works for both files, since each has the identity and then equally long records: n is a slot
    // number in one and an age rank, 0 being the oldest, in the other.
    return Get16(file, IDENTITY_LENGTH + static_cast<size_t>(n) * RECORD + SAVE_OFFSET_VARIABLES + 2 * index);
}

// Gives each test an empty SAVE folder, a fixed clock, a log file of its own and globals in which
// no command has a reason to refuse. Tests then change just the state they are about. Message
// boxes are answered from a queue filled beforehand, and their texts are read back from the log.
class SaveFilesTest : public RendererFixture {
  protected:
    void SetUp() override {
        RendererFixture::SetUp();
        Pictures(MessageBoxPictures());
        Make();
        plat::SetEventSource(nullptr);
        plat::LoadRunScript("", nullptr);
        // The answers sit in one queue shared by all tests, so one left behind would answer the
        // wrong box here.
        DrainAnswers();
        // The folder must not exist yet. If an earlier test's files were still around, set-up
        // fails here rather than letting the test run on them.
        ASSERT_EQ(mkdir("SAVE", 0755), 0);
        m_log = m_dir.path() + "/run.log";
        setenv("YOMITE_LOG", m_log.c_str(), 1);

        g_SaveIdentity = IDENTITY;
        g_SaveIdentityLength = IDENTITY_LENGTH;
        g_SaveFileSize = RECORD;
        g_GameTitle = "T";
        // The name keeps its backslash, and the message about another game's file prints it that
        // way, while the tests reach the same file as SAVE/SaveData.SAV.
        std::strcpy(g_SaveFileName, "SAVE\\SaveData.SAV");
        CloseSaveFile();
        g_SaveLoadFirstSlot = -1;
        g_QuickSaveExists = 0;
        std::memset(g_PageFirstUsed, 0, sizeof g_PageFirstUsed);
        g_LastSlot = 0;
        g_SlotGroup = 0;
        g_SaveLoadDisplayMode = 0;
        RenderSceneThumbnail(&g_ThumbnailSize);

        // A 64-byte scenario is enough, because g_ResumeOffset is 0 and lies inside it. That lets
        // states saved by the tests be loaded again, and makes an offset of 0xFFFFFFFF clearly out
        // of range.
        m_script.assign(64, 0);
        SetScenarioImage(m_script.data(), static_cast<uint32_t>(m_script.size()));
        std::memset(g_ScriptVars, 0, sizeof g_ScriptVars);
        std::memset(g_SaveCaption, 0, sizeof g_SaveCaption);
        std::memset(g_SlotTitle, 0, sizeof g_SlotTitle);
        g_ScreenMode = 0;
        g_PreviousScreenMode = 0;
        g_ScreenResult = 0;
        g_PendingOpcode = 0;
        g_ResumeOffset = 0;
        g_ReplayIndex = -2;
        // From here to g_DialogUp the values are those under which commands go ahead; the refusal
        // tests break them one at a time. g_TickPhase isn't among them, so a test that runs a
        // command sets it first.
        g_Busy = 0;
        g_CommandRunning = 0;
        g_BacklogOpen = 0;
        g_ClickInProgress = 0;
        g_PopupItemCount = 0;
        g_SavePermitted = g_LoadPermitted = 1;
        g_RunningFromDisc = 0;
        g_DialogUp = 0;
        g_ButtonBarShown = 0;
        SetDate({2026, 12, 19, 14, 30});
    }
    void TearDown() override {
        CloseSaveFile();
        for (MenuScreen** screen :
             {&g_SaveLoadListScreen, &g_SaveLoadGridScreen, &g_TitleMenuScreen, &g_ChoiceWindow}) {
            // The current screen is cleared before the delete, so that nothing can reach a freed
            // screen through it. Deleting a null pointer is harmless, so screens the test never
            // made need no check.
            SetCurrentScreen(nullptr);
            delete *screen;
            *screen = nullptr;
        }
        DrainAnswers();
        // SetDate handed over the address of m_time, which dies with the fixture, so the override
        // has to go before that.
        plat::SetLocalTimeOverride(nullptr);
        unsetenv("YOMITE_LOG");
        SetTickPhase(1, 0, 0);
        g_SaveIdentity = "";
        g_SaveIdentityLength = g_SaveFileSize = 0;
        RendererFixture::TearDown();
    }
    // Takes answers until the queue reports that it is empty; the values themselves don't matter.
    static void DrainAnswers() {
        int unused = 0;
        while (plat::TakeBoxAnswer(&unused)) {
        }
    }
    // SystemTime has a field between month and day. The 0 there keeps day, hour and minute from
    // each sliding one place forward.
    void SetDate(Date date) {
        m_time = {date.year, date.month, 0, date.day, date.hour, date.minute, 0, 0};
        plat::SetLocalTimeOverride(&m_time);
    }
    // Reads the file afresh on each call, so a test can look again after another command, or
    // unlink the log to start a new case with none.
    std::string Log() { return test::ReadFile(m_log); }

    std::string m_log;
    std::vector<uint8_t> m_script;
    plat::SystemTime m_time{};
};

// Runs the same checks on two ways of making the file, removing it before each so that the second
// can't pass on the first one's work.
TEST_F(SaveFilesTest, TheFirstOpenMakesAFileOfTheIdentityAndTwoHundredEmptySlots) {
    // The save screen's open and the probe of what can be loaded both make it.
    const std::function<int()> makers[] = {[] { return OpenSaveFile(1, -1); }, ProbeSaveFiles};
    // Both calls make the file, but the probe still answers -1, since a file of empty slots offers
    // nothing to load. It also closes the file again, where OpenSaveFile leaves it open.
    const int results[] = {0, -1};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        unlink(SAVE_PATH.c_str());
        EXPECT_EQ(makers[i](), results[i]);
        EXPECT_EQ(g_SaveFileOpen, i == 0 ? 1 : 0);
        CloseSaveFile();
        std::string file = test::ReadFile(SAVE_PATH);
        ASSERT_EQ(file.size(), static_cast<size_t>(IDENTITY_LENGTH) + 200u * 155563u);
        EXPECT_EQ(file.compare(0, IDENTITY_LENGTH, IDENTITY), 0);
        EXPECT_EQ(file.find_first_not_of('\0', IDENTITY_LENGTH), std::string::npos);
    }
    for (const SlotSummary& s : g_SlotSummaries) EXPECT_EQ(s.inUse, -1);
}

TEST_F(SaveFilesTest, ThePageScanTestsTheYearAndTheSummaryTheMonth) {
    WriteSlotFile({
        {12, Record({2025, 3, 4, 5, 6}, "title", "the caption",
                    {{0, 10}, {1, 11}, {4, 14}, {5, 15}, {6, 16}, {7, 17}})},
        // A year without a month: used for the scan, empty in its summary.
        {35, Record({2024, 0, 1, 2, 3}, "", "", {{1, 9}})},
    });
    // firstUsed holds, per page, the position of the first used slot plus one, with 0 for a page
    // that has none. With ten slots a page, slot 12 gives 3 on page 1 and slot 35 gives 6 on page
    // 3. With fifty, slot 12 gives 13 on page 0.
    struct Case {
        int displayMode, firstSlot, expected;
        std::vector<int> firstUsed;
    } cases[] = {
        {0, -1, 10, {0, 3, 0, 6, 0}},  // page of slot 0 empty: the first page with a used slot
        {0, 30, 30, {0, 3, 0, 6, 0}},
        {1, -1, 0, {13, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstSlot);
        g_SaveLoadDisplayMode = c.displayMode;
        EXPECT_EQ(SlotsPerPage(), c.displayMode ? 50 : 10);
        EXPECT_EQ(OpenSaveFile(0, c.firstSlot), c.expected);
        EXPECT_EQ(g_SaveLoadFirstSlot, c.expected);
        EXPECT_EQ(std::vector<int>(g_PageFirstUsed, g_PageFirstUsed + 5), c.firstUsed);
        CloseSaveFile();
    }
    // The last case read the whole group.
    const SlotSummary& used = g_SlotSummaries[12];
    // inUse carries script variable 1 for a used slot and -1 for an empty one, so it has to be
    // compared with -1 and not tested for being nonzero.
    EXPECT_EQ(used.inUse, 11);
    EXPECT_EQ(
        (std::vector<int>{used.variable0, used.reserved, used.variable4, used.variable5, used.variable6}),
        (std::vector<int>{10, 0, 14, 15, 16}));
    EXPECT_EQ((std::vector<int>{used.year, used.month, used.day, used.hour, used.minute}),
              (std::vector<int>{2025, 3, 4, 5, 6}));
    EXPECT_STREQ(used.title, "title");
    EXPECT_STREQ(used.caption, "the caption");
    // Slot 35 has variable 1 set to 9 and a year, yet its month of 0 makes it empty. The year is
    // still filled in, so a nonzero year alone doesn't mean the summary is usable.
    EXPECT_EQ(g_SlotSummaries[35].inUse, -1);
    EXPECT_EQ(g_SlotSummaries[35].year, 2024);
    EXPECT_EQ(g_SlotSummaries[0].inUse, -1);
}

TEST_F(SaveFilesTest, ASavedSlotGivesItsSummaryBackFromTheFile) {
    g_ScriptVars[0] = 100;
    g_ScriptVars[1] = 101;
    g_ScriptVars[4] = 104;
    g_ScriptVars[5] = 105;
    g_ScriptVars[6] = 106;
    std::strcpy(g_SaveCaption, "Chapter one");
    std::strcpy(g_SlotTitle, "my comment");
    SetDate({2027, 2, 3, 4, 5});
    ASSERT_EQ(OpenSaveFile(1, 0), 0);
    ASSERT_TRUE(WriteSaveSlot(4));
    // The shown summary follows at once.
    EXPECT_EQ(g_SlotSummaries[4].inUse, 101);
    EXPECT_EQ(g_SlotSummaries[4].minute, 5);
    CloseSaveFile();
    // WriteSaveSlot has already updated the summaries in memory. Wiping them makes sure the values
    // checked below were read from the file.
    std::memset(g_SlotSummaries, 0, sizeof g_SlotSummaries);
    ASSERT_EQ(OpenSaveFile(0, -1), 0);
    // Slot 4 is the fifth on page 0, and positions count from one.
    EXPECT_EQ(g_PageFirstUsed[0], 5);
    const SlotSummary& s = g_SlotSummaries[4];
    EXPECT_EQ((std::vector<int>{s.variable0, s.inUse, s.variable4, s.variable5, s.variable6}),
              (std::vector<int>{100, 101, 104, 105, 106}));
    EXPECT_EQ((std::vector<int>{s.year, s.month, s.day, s.hour, s.minute}),
              (std::vector<int>{2027, 2, 3, 4, 5}));
    EXPECT_STREQ(s.title, "my comment");
    EXPECT_STREQ(s.caption, "Chapter one");
    CloseSaveFile();
    std::string file = test::ReadFile(SAVE_PATH);
    EXPECT_EQ(file.size(), static_cast<size_t>(IDENTITY_LENGTH) + 200u * RECORD) << "the other slots stay";
    EXPECT_EQ(RecordVariable(file, 4, 1), 101);
}

TEST_F(SaveFilesTest, SlotNumbersOutsideTheFileAreRefused) {
    ASSERT_EQ(OpenSaveFile(1, 0), 0);
    // Valid slots run from 0 to 199, so these are the nearest number on either side and one far
    // beyond.
    for (int slot : {-1, 200, 900}) {
        SCOPED_TRACE(slot);
        EXPECT_FALSE(WriteSaveSlot(slot));
        EXPECT_FALSE(LoadSaveSlot(slot));
        // A refused preview is still a buffer, not null, so callers may draw it unchecked. Its
        // first and last bytes stand for the whole being blank.
        uint8_t* preview = ReadSaveSlotThumbnail(slot);
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview[0] | preview[THUMBNAIL_BYTES - 1], 0);
    }
    CloseSaveFile();
    // Writing slot 200 or 900 would have lengthened the file, so an unchanged size shows that
    // nothing was written past the end.
    EXPECT_EQ(test::ReadFile(SAVE_PATH).size(), static_cast<size_t>(IDENTITY_LENGTH) + 200u * RECORD);
}

TEST_F(SaveFilesTest, WhatCanBeLoadedDecidesTheLoadPage) {
    // probe is -1 for nothing, 0 for slots and 1 for quick saves. open is the first slot of the
    // page shown: slot 27 gives 20 with ten a page. With both kinds present the two calls
    // disagree, the probe naming the quick save and the open going to the slots.
    struct Case {
        const char* name;
        bool slot, quick;
        int probe, open;
    } cases[] = {
        {"nothing", false, false, -1, -1},
        {"only quick saves", false, true, 1, QUICK_SAVE_PAGE},
        {"only slots", true, false, 0, 20},
        {"both", true, true, 1, 20},  // a quick save answers before the slots are looked at
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(QUICK_PATH.c_str());
        WriteSlotFile(c.slot ? std::map<int, std::string>{{27, Record({2025, 1, 1, 0, 0})}}
                             : std::map<int, std::string>{});
        if (c.quick)
            WriteQuickFile({Record({2025, 1, 1, 1, 1}, "", "", {{1, 3}}), Record({2025, 1, 1, 1, 2})});
        EXPECT_EQ(ProbeSaveFiles(), c.probe);
        EXPECT_EQ(g_SaveFileOpen, 0) << "a probe leaves the file closed";
        EXPECT_EQ(OpenSaveFile(0, -1), c.open);
        // The quick-save page reuses the slot summaries from index 0, oldest record first, and
        // marks the remaining places of its fifty as empty.
        if (c.open == QUICK_SAVE_PAGE) {
            EXPECT_EQ(g_SaveLoadFirstSlot, QUICK_SAVE_PAGE);
            EXPECT_EQ(g_SlotSummaries[0].inUse, 3);
            EXPECT_EQ(g_SlotSummaries[1].minute, 2);
            for (int i = 2; i < 50; ++i) EXPECT_EQ(g_SlotSummaries[i].inUse, -1) << i;
        }
        CloseSaveFile();
    }
    // A quick-save file of another game is none.
    WriteSlotFile({});
    // This identity is 16 characters long like the real one and a full record follows, so only its
    // content can be what rules the file out.
    test::WriteFile(QUICK_PATH, std::string("OTHER-GAME-IDENT") + Record({2025, 1, 1, 1, 1}));
    EXPECT_EQ(ProbeSaveFiles(), -1);
    EXPECT_EQ(OpenSaveFile(0, -1), -1);
}

TEST_F(SaveFilesTest, LoadingWithNothingToLoadClosesAsIfCancelled) {
    WriteSlotFile({});
    g_TickPhase = 8;
    CmdLoad();
    EXPECT_EQ(g_SaveFileOpen, 0);
    EXPECT_EQ(g_ScreenMode, 0);
    EXPECT_EQ(g_ScreenResult, 0);
    EXPECT_EQ(g_Busy, 0);
    EXPECT_EQ(g_SaveLoadListScreen, nullptr);
}

TEST_F(SaveFilesTest, AnotherGamesFileIsMovedAsideOrKept) {
    const std::string foreign = std::string("SOMEBODY ELSE'S") + std::string(100, 'x');
    // Each answer serves one box in turn: the first agrees to the rename, and the second, needed
    // only when no name is free, to deleting the file. With 512 files there, numbers 000 to 511
    // are used up.
    struct Case {
        const char* name;
        int taken;  // SaveData_000.SAV ... already there
        std::vector<int> answers;
        int result;
        std::string movedTo;  // empty: nothing moved
    } cases[] = {
        {"yes", 0, {plat::IDYES}, 0, "SAVE/SaveData_000.SAV"},
        {"the first free number", 2, {plat::IDYES}, 0, "SAVE/SaveData_002.SAV"},
        {"no keeps it", 0, {plat::IDNO}, -1, ""},
        {"all names taken, then deleted", 512, {plat::IDYES, plat::IDYES}, 0, ""},
        {"all names taken, no", 512, {plat::IDYES, plat::IDNO}, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(std::system("rm -f SAVE/*"), 0);
        unlink(m_log.c_str());
        for (int n = 0; n < c.taken; ++n) {
            char name[64];
            std::snprintf(name, sizeof name, "SAVE/SaveData_%03d.SAV", n);
            test::WriteFile(name, "old");
        }
        test::WriteFile(SAVE_PATH, foreign);
        // The answers must be queued before the open, because the boxes come up inside that call.
        for (int answer : c.answers) plat::QueueBoxAnswer(answer);
        EXPECT_EQ(OpenSaveFile(1, -1), c.result);
        EXPECT_EQ(g_DialogUp, 0);
        CloseSaveFile();
        std::string now = test::ReadFile(SAVE_PATH);
        // A refusal must leave the other game's file byte for byte as it was; otherwise a fresh
        // file of 200 slots stands in its place.
        if (c.result < 0) {
            EXPECT_EQ(now, foreign);
        } else {
            EXPECT_EQ(now.size(), static_cast<size_t>(IDENTITY_LENGTH) + 200u * RECORD);
            EXPECT_EQ(now.compare(0, IDENTITY_LENGTH, IDENTITY), 0);
        }
        if (!c.movedTo.empty()) {
            EXPECT_EQ(test::ReadFile(c.movedTo), foreign);
        }
        std::string log = Log();
        // The log writes a line break in a box as a backslash and an n, hence the doubled
        // backslash in the expected text.
        EXPECT_NE(log.find("SAVE\\SaveData.SAV はTのセーブデータではありません。\\nデータをセーブするために"
                           "SAVE\\SaveData.SAVをリネームします。"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("リネームできませんでした") != std::string::npos, c.taken == 512) << log;
        DrainAnswers();
    }
}

TEST_F(SaveFilesTest, TheEleventhQuickSaveDropsTheOldest) {
    // Values 1000 to 1010 are saved in turn. The file keeps ten records, so 1000 drops out and
    // record n then holds 1001 + n.
    for (int i = 0; i < 11; ++i) {
        g_ScriptVars[7] = static_cast<uint16_t>(1000 + i);
        SetDate({2026, 12, 19, 14, static_cast<uint16_t>(i)});
        g_TickPhase = -1;
        CmdQuickSave();
        ASSERT_EQ(g_Busy, 0);
    }
    std::string file = test::ReadFile(QUICK_PATH);
    ASSERT_EQ(file.size(), static_cast<size_t>(IDENTITY_LENGTH) + 10u * RECORD);
    for (int n = 0; n < 10; ++n) EXPECT_EQ(RecordVariable(file, n, 7), 1001 + n) << n;
    // The newest record is the last, number 9. Its title is compared as Shift-JIS bytes, the
    // encoding in the file, so the source text is converted first.
    EXPECT_EQ(file.compare(IDENTITY_LENGTH + 9 * RECORD + SAVE_OFFSET_TITLE,
                           std::strlen(plat::Sjis("クイックセーブ")), plat::Sjis("クイックセーブ")),
              0);
    EXPECT_FALSE(test::Exists("SAVE/SaveData.TMP"));

    // The quick load asks about the newest; no leaves the game as it is.
    g_ScriptVars[7] = 7;
    // The eleventh save was made at minute 10, which is how the box text shows that the newest
    // record is offered. Variable 7 is 1010 in that record, so finding 7 afterwards means nothing
    // was loaded.
    plat::QueueBoxAnswer(plat::IDNO);
    CmdQuickLoad();
    EXPECT_NE(
        Log().find("\\n2026/12/19 14:10\\nにクイックセーブしたデータを\\nロードします。\\nよろしいですか？"),
        std::string::npos)
        << Log();
    EXPECT_EQ(g_ScriptVars[7], 7);
    EXPECT_EQ(g_Busy, 0);
}

TEST_F(SaveFilesTest, AQuickSaveGoesBehindTheWholeRecordsNotADamagedTail) {
    WriteQuickFile(
        {Record({2025, 1, 1, 0, 0}, "", "", {{7, 1}}), Record({2025, 1, 1, 0, 1}, "", "", {{7, 2}})});
    // The 1000 extra bytes are less than a record, so the file counts as two whole ones. The new
    // save has to start where the tail starts; appended at the very end, it would be misaligned
    // for every reader that steps by RECORD.
    std::string damaged = test::ReadFile(QUICK_PATH) + std::string(1000, '\x5A');
    test::WriteFile(QUICK_PATH, damaged);
    g_ScriptVars[7] = 3;
    g_TickPhase = -1;
    CmdQuickSave();
    std::string file = test::ReadFile(QUICK_PATH);
    ASSERT_EQ(file.size(), static_cast<size_t>(IDENTITY_LENGTH) + 3u * RECORD);
    EXPECT_EQ((std::vector<int>{RecordVariable(file, 0, 7), RecordVariable(file, 1, 7),
                                RecordVariable(file, 2, 7)}),
              (std::vector<int>{1, 2, 3}));
}

TEST_F(SaveFilesTest, AFailedRotationLeavesTheQuickSaveFileWhole) {
    std::vector<std::string> records;
    for (int i = 0; i < 10; ++i)
        records.push_back(
            Record({2025, 1, 1, 0, static_cast<uint16_t>(i)}, "", "", {{7, static_cast<uint16_t>(i)}}));
    WriteQuickFile(records);
    std::string before = test::ReadFile(QUICK_PATH);
    // A directory with the temporary file's name can't be opened for writing, so the rotation
    // fails before the quick-save file is replaced. Ten records are needed first, as a file with
    // room left has nothing to rotate.
    ASSERT_EQ(mkdir("SAVE/SaveData.TMP", 0755), 0);
    g_TickPhase = 8;
    plat::QueueBoxAnswer(plat::IDOK);
    CmdQuickSave();
    EXPECT_EQ(test::ReadFile(QUICK_PATH), before);
    EXPECT_NE(Log().find("box 簡易保存: セーブに失敗しました。"), std::string::npos) << Log();
    EXPECT_EQ(g_Busy, 0);
    EXPECT_EQ(g_TickPhase, 8) << "the tick runs as before";
}

TEST_F(SaveFilesTest, CommandsRefuseWithoutChangingAnything) {
    struct Case {
        const char* name;
        std::function<void()> state;
        // Lists the commands that must refuse in that state. The others aren't run, so a missing
        // number, such as loading from the title menu, means only that no refusal is expected
        // here.
        std::vector<int> refusing;  // 0 save, 1 load, 2 quick save, 3 quick load
    } cases[] = {
        {"busy", [] { g_Busy = 1; }, {0, 1, 2, 3}},
        {"command running", [] { g_CommandRunning = 1; }, {0, 1, 2, 3}},
        {"backlog open", [] { g_BacklogOpen = 1; }, {0, 1, 2, 3}},
        {"save file open", [] { g_SaveFileOpen = 1; }, {0, 1, 2, 3}},
        {"click without a forcing screen", [] { g_ClickInProgress = 1; }, {0, 1, 2, 3}},
        {"forcing screen without a click", [] { g_PopupItemCount = 2; }, {0, 1, 2, 3}},
        {"saving not permitted", [] { g_SavePermitted = 0; }, {0, 2}},
        {"loading not permitted", [] { g_LoadPermitted = 0; }, {1, 3}},
        {"load screen", [] { g_ScreenMode = 1; }, {0, 1, 2, 3}},
        {"save screen", [] { g_ScreenMode = 16; }, {0, 1, 2, 3}},
        {"title menu", [] { g_ScreenMode = 8; }, {0, 2}},
        {"backlog", [] { g_ScreenMode = 25; }, {0, 1, 2, 3}},
        {"picture viewer", [] { g_ScreenMode = 27; }, {0, 1, 2}},
        {"the interpreter's tick", [] { g_TickPhase = 1; }, {0, 1, 2, 3}},
        {"the music-fade tick", [] { g_TickPhase = 9; }, {0, 2, 3}},
    };
    const std::function<void()> commands[] = {CmdSave, CmdLoad, CmdQuickSave, CmdQuickLoad};
    for (const Case& c : cases) {
        for (int command : c.refusing) {
            SCOPED_TRACE(std::string(c.name) + " command " + std::to_string(command));
            // Each command starts from the permitting state, so a refusal can come only from the
            // one condition set next. One case raises g_SaveFileOpen without a file behind it, so
            // the flag is cleared directly.
            g_Busy = g_CommandRunning = g_BacklogOpen = g_SaveFileOpen = 0;
            g_ClickInProgress = 0;
            g_PopupItemCount = 0;
            g_SavePermitted = g_LoadPermitted = 1;
            g_ScreenMode = 0;
            g_TickPhase = -1;
            c.state();
            // Taken after the condition is set, because that must survive as well: a command
            // refused for g_Busy being 1 has to leave it at 1.
            int mode = g_ScreenMode, busy = g_Busy, phase = g_TickPhase, open = g_SaveFileOpen;
            commands[command]();
            EXPECT_EQ(g_ScreenMode, mode);
            EXPECT_EQ(g_Busy, busy);
            EXPECT_EQ(g_TickPhase, phase);
            EXPECT_EQ(g_SaveFileOpen, open);
            EXPECT_FALSE(test::Exists(SAVE_PATH));
            EXPECT_FALSE(test::Exists(QUICK_PATH));
        }
    }
    g_SaveFileOpen = 0;
    g_PopupItemCount = 0;
    EXPECT_EQ(Log(), "") << "refusals say nothing";
}

TEST_F(SaveFilesTest, AGameFromADiscRefusesWithItsMessage) {
    // The quick load shows the same title and text as the quick save, so the log can't tell those
    // two apart.
    struct Case {
        std::function<void()> command;
        const char* logged;
    } cases[] = {
        {CmdSave, "box 保存: ゲームがDVD-ROMから起動されているためセーブができません。"},
        {CmdLoad, "box 読み込み: ゲームがDVD-ROMから起動されているためセーブされていません。"},
        {CmdQuickSave, "box 簡易保存: ゲームがDVD-ROMから起動されているためセーブができません。"},
        {CmdQuickLoad, "box 簡易保存: ゲームがDVD-ROMから起動されているためセーブができません。"},
    };
    g_RunningFromDisc = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        unlink(m_log.c_str());
        plat::QueueBoxAnswer(plat::IDOK);
        g_TickPhase = -1;
        c.command();
        // Searching backwards from position 0 can match only at the start, so the refusal must be
        // the first thing logged.
        EXPECT_EQ(Log().rfind(c.logged, 0), 0u) << Log();
        EXPECT_EQ(g_Busy, 0);
        EXPECT_EQ(g_SaveFileOpen, 0);
        EXPECT_FALSE(test::Exists(SAVE_PATH));
        EXPECT_FALSE(test::Exists(QUICK_PATH));
    }
}

TEST_F(SaveFilesTest, ARecordThatCannotBeLoadedLeavesTheLoadScreenOpen) {
    // A slot in use whose state points the script far outside the scenario.
    std::string record = Record({2025, 5, 5, 5, 5});
    // The saved script position becomes 0xFFFFFFFF against a scenario of 64 bytes. The date stays
    // valid, so the slot is listed as used and the failure comes only when its state is read.
    for (int i = 0; i < 4; ++i) record[71885 + i] = '\xFF';
    WriteSlotFile({{0, record}});
    ASSERT_EQ(OpenSaveFile(0, -1), 0);
    g_SaveLoadListScreen = new MenuScreen();
    g_ScreenMode = 1;
    g_ScreenResult = 0;
    plat::QueueBoxAnswer(plat::IDOK);
    CloseLoadScreen();
    // A failed load keeps the screen, its mode and the open file, so the player can pick another
    // slot. TearDown then deletes the screen and closes the file.
    EXPECT_NE(g_SaveLoadListScreen, nullptr);
    EXPECT_EQ(g_ScreenMode, 1);
    EXPECT_EQ(g_Busy, 0);
    EXPECT_EQ(g_SaveFileOpen, 1);
    EXPECT_NE(Log().find("box 読み込み: "), std::string::npos) << Log();
}

TEST_F(SaveFilesTest, ALoadPutsTheSavedGameBackAndResumesIt) {
    // At a click wait the game returns to phase 8 and is not busy. Saved with opcode 112 pending,
    // it returns to phase 1 and busy, with the pending opcode cleared.
    struct Case {
        const char* name;
        bool quick;
        uint32_t pending;  // the opcode that waited when the game was saved
        uint32_t pendingAfter;
        int tickPhase;
        int busy;
    } cases[] = {
        {"slot at a click wait", false, 0, 0, 8, 0},
        {"slot inside a choice", false, 112, 0, 1, 1},
        {"quick save at a click wait", true, 0, 0, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(std::system("rm -f SAVE/*"), 0);
        g_ScriptVars[7] = 55;
        g_PendingOpcode = c.pending;
        g_ScreenMode = 0;
        g_TickPhase = -1;
        if (c.quick) {
            CmdQuickSave();
        } else {
            ASSERT_EQ(OpenSaveFile(1, 0), 0);
            ASSERT_TRUE(WriteSaveSlot(2));
            CloseSaveFile();
        }
        // Overwrites the saved 55 with 1, so that only a real load can bring 55 back.
        g_ScriptVars[7] = 1;
        g_PendingOpcode = 0;
        g_TickPhase = -1;
        if (c.quick) {
            plat::QueueBoxAnswer(plat::IDYES);
            CmdQuickLoad();
        } else {
            ASSERT_EQ(OpenSaveFile(0, -1), 0);
            g_SaveLoadListScreen = new MenuScreen();
            g_ScreenMode = 1;
            // The screen result is the chosen slot number, here the slot 2 written above.
            g_ScreenResult = 2;
            CloseLoadScreen();
            EXPECT_EQ(g_SaveLoadListScreen, nullptr);
        }
        EXPECT_EQ(g_ScriptVars[7], 55);
        EXPECT_EQ(g_SaveFileOpen, 0);
        EXPECT_EQ(g_SaveFile, nullptr);
        EXPECT_EQ(g_PendingOpcode, c.pendingAfter);
        EXPECT_EQ(g_TickPhase, c.tickPhase);
        EXPECT_EQ(g_Busy, c.busy);
        SetTickPhase(1, 0, 0);
        EXPECT_EQ(g_ScreenMode, 0) << "the mode under the tick";
        // The choice case ends busy, and the next case's quick save would be refused if that
        // stayed set.
        g_Busy = 0;
    }
}

TEST(SaveSettingsTest, StartUpRefusesAnUnusableIdentityOrRecordSize) {
    // Record sizes from 155563 up to 16777216 bytes (16 << 20) are accepted, both ends included.
    // The identity length must be above 0 and no longer than the text: 6 is refused for the five
    // letters of IDENT.
    struct Case {
        const char* identity;
        int length, size;
        bool usable;
    } cases[] = {
        {"IDENT", 5, 155563, true},  {"IDENT", 5, 0, false},       {"IDENT", 5, -1, false},
        {"IDENT", 5, 155562, false}, {"IDENT", 5, 16 << 20, true}, {"IDENT", 5, (16 << 20) + 1, false},
        {"IDENT", 0, 155563, false}, {"IDENT", 6, 155563, false},  {"IDENT", 513, 155563, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " " + std::to_string(c.size));
        g_SaveIdentity = c.identity;
        g_SaveIdentityLength = c.length;
        g_SaveFileSize = c.size;
        // The answer doubles as a probe. A refusal uses it up for its box; an accepted setting
        // leaves it in the queue, where the check below finds it and removes it before the next
        // case.
        plat::QueueBoxAnswer(plat::IDOK);
        EXPECT_EQ(CheckSaveSettings(), c.usable);
        int unused = 0;
        EXPECT_EQ(plat::TakeBoxAnswer(&unused), c.usable) << "a refusal shows its box";
    }
    // This test has no fixture to clean up after it, so it puts the shared settings back itself.
    g_SaveIdentity = "";
    g_SaveIdentityLength = g_SaveFileSize = 0;
}

}  // namespace
