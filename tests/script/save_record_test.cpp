// The save record: what DataSave writes and where, what DataLoad restores and rebuilds, and the loaded
// states that DataLoad refuses without touching the game.
#include "script/save_record.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "message/message_text.h"
#include "message/message_window.h"
#include "platform/device.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "platform/text.h"
#include "render/picture_effects.h"
#include "render/render_fixture.h"
#include "render/save_thumbnail.h"
#include "render/scene_record.h"
#include "render/scene_renderer.h"
#include "screens/backlog.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/layout_state.h"
#include "script/message_opcodes.h"
#include "script/picture_commands.h"
#include "script/read_flags.h"
#include "script/rewind.h"
#include "script/save_files.h"
#include "script/script_reader.h"
#include "script/variables.h"
#include "shell/menu_strings.h"
#include "shell/options.h"
#include "sound/sound_manager.h"
#include "sound/sound_state.h"
#include "sound/stream_channel.h"
#include "test_support.h"
#include "tools/mkgame/sounds.h"

namespace {

// Seven characters of "IDENTIT" without the terminator. Because the slot does not begin at 0, a
// save or load that seeks to the start of the file by itself would miss its data and fail the
// tests.
constexpr int IDENTITY_BYTES = 7;  // bytes in front of the record, so that "at the current position" shows
// A load begins behind the thumbnail and the date and title, so those leading parts of the slot
// play no role in DataLoad. The offsets in the tests still count from the thumbnail on.
constexpr int STATE_START = SAVE_THUMBNAIL_BYTES + SAVE_DATE_AND_TITLE_BYTES;
// Script offsets in these tests are valid from 0 to 3999. 4000 itself is already outside and
// serves as the smallest bad value below.
constexpr uint32_t SCENARIO_BYTES = 4000;

// Many fields of the record sit at odd offsets, such as the cursor at 71885. The bytes are
// therefore copied out instead of being read through a cast pointer, which would be misaligned.
int32_t Int32At(const std::string& bytes, size_t at) {
    int32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}
uint16_t Word16At(const std::string& bytes, size_t at) {
    uint16_t value = 0;
    std::memcpy(&value, bytes.data() + at, 2);
    return value;
}

// The memset clears the bytes behind the name and strncpy stops one byte short of the end, so the
// field is terminated even when the name is too long. Whole records can then be compared and
// loaded without stale bytes.
void SetName(char* field, size_t size, const char* name) {
    std::memset(field, 0, size);
    std::strncpy(field, name, size - 1);
}

// A save file with the record's slot behind IDENTITY_BYTES bytes, open as g_SaveFile, in a private folder;
// the scenario is a blank image of SCENARIO_BYTES bytes.
class SaveRecordTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_image.assign(SCENARIO_BYTES, 0);
        // The image has to be in place before a save or a load, since the cursor, the anchor and
        // the return stack are kept as offsets into it and are checked against its size.
        SetScenarioImage(m_image.data(), SCENARIO_BYTES);
        g_ScriptAnchor = nullptr;
        g_ScenarioFileName = "";
        g_ThumbnailSize = SAVE_THUMBNAIL_BYTES;
        // DataSave refuses to write unless this equals the size of the record, so every test that
        // saves depends on it.
        g_SaveFileSize = SAVE_RECORD_BYTES;
        ASSERT_TRUE(
            m_file.Open("save.bin", plat::File::kRead | plat::File::kWrite, plat::File::kCreateAlways));
        ASSERT_TRUE(m_file.Write("IDENTIT", IDENTITY_BYTES, &m_done));
        g_SaveFile = &m_file;
        g_SlotTitle[0] = 0;
        g_ReturnDepth = 0;
        std::memset(g_ReturnStack, 0, sizeof g_ReturnStack);
        std::memset(g_MessageReadBits, 0, sizeof g_MessageReadBits);
        std::memset(g_RewindHistory, 0, sizeof g_RewindHistory);
        std::memset(g_MessageLines, 0, sizeof g_MessageLines);
        std::memset(g_SaveCaption, 0, sizeof g_SaveCaption);
        ResetBacklog();
        // -2 is the lowest replay index that a load accepts, and -1 below is the lowest message
        // id. The fixture's own state therefore always gives a record that can be loaded.
        g_ReplayIndex = -2;
        g_ResumeOffset = 0;
        g_PendingOpcode = 0;
        g_CurrentMessageId = -1;
        g_ScreenMode = g_PreviousScreenMode = 0;
        g_ReadFastForward = g_SkipUnread = 0;
        // With 0 here a load leaves g_BgmMode alone, so only the test for the option setting sees
        // that change.
        g_InstallOption = 0;
        for (int i = 0; i < 4; ++i)
            SetName(g_SceneRecord[i].baseName, 16, i == SCENE_BACKGROUND_ENTRY ? "" : "NULL");
        plat::SystemTime time{};
        m_time = time;
        // The day of the week and the second get values of their own, 6 and 59, although the
        // record keeps just year, month, day, hour and minute. Either of them slipping into the
        // five words would show.
        m_time.year = 2026;
        m_time.month = 12;
        m_time.dayOfWeek = 6;
        m_time.day = 19;
        m_time.hour = 14;
        m_time.minute = 35;
        m_time.second = 59;
    }
    void TearDown() override {
        // The global pointer is dropped before the file closes, so nothing later can reach a
        // closed file through it. The scenario image is detached for the same reason: m_image dies
        // with the fixture.
        g_SaveFile = nullptr;
        m_file.Close();
        SetScenarioImage(nullptr, 0);
        g_ScenarioFileName = "";
        g_ThumbnailSize = 0;
        // The environment belongs to the whole process, so a log path left set would carry over
        // into the next test.
        unsetenv("YOMITE_LOG");
    }

    // Saves at the slot and reads the whole file back.
    std::string SaveAndRead() {
        // DataSave writes at the current position, hence the seek. Repeated saves within a test
        // overwrite the same slot, and the file keeps its length.
        EXPECT_EQ(m_file.Seek(IDENTITY_BYTES, plat::File::kBegin), IDENTITY_BYTES);
        EXPECT_TRUE(DataSave(m_time));
        return test::ReadFile(m_dir.path() + "/save.bin");
    }
    // Positions the file where a load starts, as the save files do.
    void SeekToState() {
        ASSERT_EQ(m_file.Seek(IDENTITY_BYTES + STATE_START, plat::File::kBegin),
                  IDENTITY_BYTES + STATE_START);
    }
    // Replaces the file's record with `record` (from its thumbnail on) and positions it for a load.
    void PutRecord(const std::string& record) {
        // The file must be closed before it is replaced on disk. It is then opened with
        // kOpenExisting, because kCreateAlways would empty the record that was just written.
        m_file.Close();
        test::WriteFile(m_dir.path() + "/save.bin", std::string("IDENTIT") + record);
        ASSERT_TRUE(
            m_file.Open("save.bin", plat::File::kRead | plat::File::kWrite, plat::File::kOpenExisting));
        SeekToState();
    }
    std::string LogText() { return test::ReadFile(m_dir.path() + "/log.txt"); }
    void StartLog() { setenv("YOMITE_LOG", (m_dir.path() + "/log.txt").c_str(), 1); }

    // Bare names such as "save.bin" end up in this folder, which is why the tests can read them
    // back through its path. It is declared before m_file, so the file object is destroyed first.
    test::TempDir m_dir;
    std::vector<uint8_t> m_image;
    plat::File m_file;
    uint32_t m_done = 0;
    plat::SystemTime m_time{};
};

// Fields get values that differ from their neighbours' where possible, so a field written in the
// wrong place or order shows up at a fixed offset. The second half overwrites the globals and
// loads the same file, which proves that the values come from the record and not from memory.
TEST_F(SaveRecordTest, RoundTripKeepsEveryFieldInItsPlace) {
    SetName(g_SlotTitle, sizeof g_SlotTitle, "slot title");
    SetName(g_SaveCaption, sizeof g_SaveCaption, "the caption");
    SetName(g_MenuStringField11, sizeof g_MenuStringField11, "field eleven");
    // The last variable, index 1023, becomes 3070, which fits in 16 bits. A table that is shifted
    // by one entry would give 3067 or a foreign value there.
    for (int i = 0; i < SCRIPT_VAR_COUNT; ++i) g_ScriptVars[i] = static_cast<uint16_t>(i * 3 + 1);
    g_ReturnStack[0] = 100;
    g_ReturnStack[1] = 2000;
    // 3999 is the last valid offset in the image of 4000 bytes, so the round trip also covers the
    // upper limit of the check on return entries.
    g_ReturnStack[2] = 3999;
    g_ReturnDepth = 3;
    g_ScriptAnchor = g_ScriptStart;
    g_ScriptCursor = g_ScriptStart + 1234;
    g_PendingOpcode = 80;
    g_MessageItemCount = 5;
    g_MessageItemIndex = 2;
    g_CurrentMessageId = 77;
    // The two modes differ on purpose: the byte at 71909 must hold the previous mode, 11, and not
    // the 16 that is current during the save.
    g_PreviousScreenMode = 11;
    g_ScreenMode = 16;
    g_ScreenResult = 3;
    g_SaveReservedWords[0] = 0x0BADF00D;
    g_SeNumber = 0x105;  // only the low byte is kept
    g_SeLoops = 1;
    g_BgmNumber = g_BgmLoops = 0;
    g_Opcode72Value1 = 72;
    g_Opcode142Value = 142;
    g_TextColour = 0x00112233;
    g_TextSpeed = 31;
    g_FontFace = 1;
    g_FontSize = 24;
    SetName(g_MessageLines[0], 96, "first line");
    SetName(g_MessageLines[3], 96, "last line");
    g_NamePlateSpeaker = 0x203;
    g_SpeakerSlot = 9;
    g_WindowShown = 1;
    g_SceneRecord[1].wordE = 0x11223344;
    SetName(g_SceneRecord[SCENE_BACKGROUND_ENTRY].path, 256, "CG\\BG01");
    g_SceneDimmed = 1;
    // Entry 39 is the last of 40. With 1684 bytes for each entry it starts at 73923 + 39 * 1684 =
    // 139599, so a wrong entry size or count moves it and everything behind it.
    g_RewindHistory[39].offset = 321;
    SetName(g_RewindHistory[39].backgroundName, 16, "BG01");
    g_RewindHistory[39].effectCount = 2;
    g_ReplayIndex = 12;
    g_Opcode20Value = 20;
    g_BacklogStore[4].scriptOffset = 555;
    g_BacklogStore[4].lineCount = 3;
    g_BacklogControl.writeIndex = 5;
    g_BacklogControl.top = 0;
    g_ChoiceLayout[7] = 700;
    g_SpeakerVoiceTable[6] = 66;
    g_MessageCounters[2047] = 0xCAFE;
    SetName(g_OverlayName, sizeof g_OverlayName, "BAND");
    g_OverlayY = 480;
    g_OverlayHeight = 120;
    g_MessageVoiceIndex = 4;
    g_MessageVoiceOffset = 4096;
    SetName(g_EffectTable[0].key, 8, "ALL");
    SetName(g_EffectTable[0].effect, 36, "SEPIA");
    g_EffectCount = 1;
    g_BackgroundRect = {10, 20, 800, 600};
    g_CharacterPositions[4] = 251;

    std::string file = SaveAndRead();
    // 7 bytes in front plus 155563 for the record make 155570, so the save neither stops short nor
    // adds anything behind the slot.
    ASSERT_EQ(file.size(), static_cast<size_t>(IDENTITY_BYTES + SAVE_RECORD_BYTES));
    EXPECT_EQ(file.substr(0, IDENTITY_BYTES), "IDENTIT");
    std::string r = file.substr(IDENTITY_BYTES);
    // Offsets count from the start of the record and are written out as numbers instead of being
    // taken from the headers. A changed field size therefore fails here, where constants from the
    // headers would quietly move along with it. Sums show the place in an array: 145519 + 8188 is
    // counter 2047 at 4 bytes each.
    struct Word {
        size_t offset;
        int32_t value;
    } const words[] = {
        {71368, 100},
        {71372, 2000},
        {71376, 3999},
        {71880, 0},
        {71885, 1234},
        {71889, 0},
        {71893, 80},
        {71897, 5},
        {71901, 2},
        {71905, 77},
        {71911, 0x0BADF00D},
        {71923, 72},
        {71931, 0x00112233},
        {71939, 31},
        {71951, 24},
        {72344, 0x203},
        {73919, 1},
        {73923 + 39 * 1684, 321},
        {141283, 12},
        {141287, 20},
        {141291 + 80, 555},
        {145311 + 16, 5},
        {145459 + 28, 700},
        {145491 + 24, 66},
        {145519 + 8188, 0xCAFE},
        {153971, 480},
        {153975, 120},
        {153979, 4},
        {153983, 4096},
        {155523, 1},
        {155527, 10},
        {155543 + 16, 251},
        {69282, 142},
        {72351 + 392 + 360, 0x11223344},
    };
    for (const Word& w : words) EXPECT_EQ(Int32At(r, w.offset), w.value) << "offset " << w.offset;
    const uint16_t date[5] = {2026, 12, 19, 14, 35};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Word16At(r, SAVE_OFFSET_YEAR + 2 * i), date[i]);
    // The eleventh byte is the terminator, so the comparison also shows that the title ends where
    // it should. The length is passed explicitly because a plain literal would stop at the zero.
    EXPECT_EQ(r.substr(SAVE_OFFSET_TITLE, 11), std::string("slot title\0", 11));
    EXPECT_EQ(r.substr(SAVE_OFFSET_CAPTION, 12), std::string("the caption\0", 12));
    EXPECT_EQ(r.substr(69286, 12), "field eleven");
    EXPECT_EQ(Word16At(r, SAVE_OFFSET_VARIABLES + 2 * 1023), 1023 * 3 + 1);
    // These fields are one byte wide. The cast to unsigned matters where char is signed, since
    // values from 128 up would otherwise compare as negative.
    EXPECT_EQ(static_cast<uint8_t>(r[71884]), 3);
    EXPECT_EQ(static_cast<uint8_t>(r[71909]), 11);
    EXPECT_EQ(static_cast<uint8_t>(r[71910]), 3);
    EXPECT_EQ(static_cast<uint8_t>(r[71919]), 5);
    EXPECT_EQ(static_cast<uint8_t>(r[71921]), 1);
    EXPECT_EQ(static_cast<uint8_t>(r[71959]), 1);
    EXPECT_EQ(r.substr(71960 + 3 * 96, 9), "last line");
    EXPECT_EQ(static_cast<uint8_t>(r[72348]), 9);
    EXPECT_EQ(static_cast<uint8_t>(r[72350]), 1);
    EXPECT_EQ(r.substr(72351 + 3 * 392 + 20, 7), "CG\\BG01");
    EXPECT_EQ(r.substr(73923 + 39 * 1684 + 4, 4), "BG01");
    EXPECT_EQ(r.substr(153711, 5), std::string("BAND\0", 5));
    EXPECT_EQ(r.substr(153987 + 8, 5), "SEPIA");

    // Everything scrambled, then loaded back.
    std::memset(g_SaveCaption, 'x', sizeof g_SaveCaption);
    std::memset(g_ScriptVars, 0xA5, sizeof g_ScriptVars);
    std::memset(g_ReturnStack, 0xA5, sizeof g_ReturnStack);
    std::memset(g_MessageCounters, 0, sizeof g_MessageCounters);
    std::memset(g_RewindHistory, 0x5A, sizeof g_RewindHistory);
    std::memset(g_BacklogStore, 0, sizeof g_BacklogStore);
    std::memset(g_EffectTable, 0, sizeof g_EffectTable);
    g_ReturnDepth = 0;
    g_ScriptAnchor = nullptr;
    g_ScriptCursor = g_ScriptStart;
    g_PendingOpcode = g_MessageItemCount = g_MessageItemIndex = 0;
    g_CurrentMessageId = -1;
    g_ScreenMode = 16;
    g_PreviousScreenMode = 2;
    g_SaveReservedWords[0] = 0;
    g_Opcode142Value = 9;
    g_TextColour = 0;
    g_FontFace = 0x7700;
    g_SpeakerSlot = 0;
    g_SceneRecord[1].wordE = 0;
    g_SceneDimmed = 0;
    g_ReplayIndex = -2;
    g_BacklogControl.writeIndex = 0;
    g_ChoiceLayout[7] = 0;
    g_OverlayY = -1;
    g_EffectCount = 0;
    g_CharacterPositions[4] = 0;
    g_SavePermitted = g_LoadPermitted = 0;
    g_Opcode97Value = 0;
    // Reading the file back went through its path, not through m_file, which still stands where
    // the save left it. Without this seek the load would start at the wrong place.
    SeekToState();
    ASSERT_TRUE(DataLoad());

    EXPECT_STREQ(g_SaveCaption, "the caption");
    EXPECT_EQ(g_ScriptVars[1023], 1023 * 3 + 1);
    EXPECT_EQ(g_ReturnDepth, 3);
    EXPECT_EQ(g_ReturnStack[2], 3999u);
    EXPECT_EQ(g_ScriptAnchor, g_ScriptStart);
    EXPECT_EQ(ScriptOffset(), 1234u);
    EXPECT_EQ(g_PendingOpcode, 80u);
    EXPECT_EQ(g_MessageItemCount, 5);
    EXPECT_EQ(g_MessageItemIndex, 2);
    EXPECT_EQ(g_CurrentMessageId, 77);
    EXPECT_EQ(g_ScreenMode, 11);  // the mode the save command came from
    EXPECT_EQ(g_ScreenResult, 3);
    EXPECT_EQ(g_SaveReservedWords[0], 0x0BADF00D);
    EXPECT_EQ(g_Opcode142Value, 9);  // read and thrown away
    EXPECT_EQ(g_TextColour, 0x00112233u);
    EXPECT_STREQ(g_MessageLines[3], "last line");
    // The page is drawn again with the name plate's speaker, whose low byte is the speaker slot.
    EXPECT_EQ(g_SpeakerSlot, 3);
    // It was 1 when the record was saved and the test has not touched it since, so this is a field
    // that does not come back with its old value.
    EXPECT_EQ(g_WindowShown, 0);
    EXPECT_EQ(g_SceneRecord[1].wordE, 0x11223344);
    EXPECT_EQ(g_SceneDimmed, 1);
    EXPECT_EQ(g_RewindHistory[39].offset, 321u);
    EXPECT_STREQ(g_RewindHistory[39].backgroundName, "BG01");
    // Entry 0 was empty at the save and was then filled with 0x5A. The zero shows that the load
    // restores unused entries too, and not just the ones with content.
    EXPECT_EQ(g_RewindHistory[0].offset, 0u);
    EXPECT_EQ(g_ReplayIndex, 12);
    EXPECT_EQ(g_BacklogStore[4].scriptOffset, 555u);
    EXPECT_EQ(g_BacklogControl.writeIndex, 5);
    EXPECT_EQ(g_ChoiceLayout[7], 700);
    EXPECT_EQ(g_MessageCounters[2047], 0xCAFEu);
    EXPECT_EQ(g_OverlayY, 480);
    EXPECT_STREQ(g_EffectTable[0].effect, "SEPIA");
    EXPECT_EQ(g_EffectCount, 1);
    EXPECT_EQ(g_CharacterPositions[4], 251);
    // These three were set to 0 before the load. They are results of a successful load, while the
    // flag for a load in progress must be down again at its end.
    EXPECT_EQ(g_SavePermitted, 1);
    EXPECT_EQ(g_LoadPermitted, 1);
    EXPECT_EQ(g_Opcode97Value, 1);
    EXPECT_EQ(g_LoadInProgress, 0);
    // A record of a game that never loaded one: no reserved word, an anchor at the start.
    // An anchor that points outside the image (none set, or one left from another image) is its start.
    g_SaveReservedWords[0] = 0;
    // Address from an unrelated array: its distance to the script start has no meaning, so
    // DataSave must store 0 for it as it does for null. A raw difference would give a record that
    // the load refuses.
    const uint8_t elsewhere[8] = {};
    for (const uint8_t* anchor : {static_cast<const uint8_t*>(nullptr), elsewhere + 4}) {
        g_ScriptAnchor = anchor;
        r = SaveAndRead().substr(IDENTITY_BYTES);
        EXPECT_EQ(Int32At(r, 71911), 0);
        EXPECT_EQ(Int32At(r, 71915), 0);
        EXPECT_EQ(Int32At(r, 71880), 0);
    }
}

TEST_F(SaveRecordTest, SizeMismatchIsReportedAndNothingIsWritten) {
    StartLog();
    // One byte more than the record is enough, because the comparison is for equality. It has to
    // come before the first write, as the file still holds just its seven bytes afterwards.
    g_SaveFileSize = SAVE_RECORD_BYTES + 1;
    EXPECT_EQ(m_file.Seek(IDENTITY_BYTES, plat::File::kBegin), IDENTITY_BYTES);
    EXPECT_FALSE(DataSave(m_time));
    EXPECT_EQ(test::ReadFile(m_dir.path() + "/save.bin"), "IDENTIT");
    // The log holds the text with its line break written as a backslash and an n, so that one box
    // stays on one line. The string buffer has a real line break and is in Shift-JIS, hence the
    // two spellings.
    std::string expected = "g_SaveFileSize(155564:MenuStr.txt) と \\nセーブしたサイズ(155563)が違います。";
    EXPECT_STREQ(g_StringBuffer,
                 plat::Sjis("g_SaveFileSize(155564:MenuStr.txt) と \nセーブしたサイズ(155563)が違います。"));
    EXPECT_EQ(LogText(), "box void DataSave: " + expected + "\n");
    // No open save file: nothing happens.
    g_SaveFileSize = SAVE_RECORD_BYTES;
    g_SaveFile = nullptr;
    EXPECT_FALSE(DataSave(m_time));
}

// Each case changes one thing in a record that is known to load, so the refusal can have no other
// cause. The limits are hit exactly where possible: index 40 of a history of 40, or offset 4000 in
// an image of 4000 bytes.
TEST_F(SaveRecordTest, DamagedStateIsRefusedAndNothingChanges) {
    // A depth of 1 puts entry 0 of the return stack in use, so the cases that damage the word at
    // 71368 hit an entry that counts.
    g_ReturnDepth = 1;
    g_ReturnStack[0] = 10;
    g_ScriptCursor = g_ScriptStart + 50;
    SetName(g_SaveCaption, sizeof g_SaveCaption, "good");
    const std::string good = SaveAndRead().substr(IDENTITY_BYTES);
    // Copies the value bytewise for the same reason as Int32At: several of the target offsets are
    // odd.
    auto putInt = [](std::string& r, size_t at, int32_t v) { std::memcpy(&r[at], &v, 4); };
    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
    } const cases[] = {
        {"truncated", [](std::string& r) { r.resize(r.size() - 1); }},
        {"depth 129", [](std::string& r) { r[71884] = static_cast<char>(129); }},
        {"return entry outside", [&](std::string& r) { putInt(r, 71368, SCENARIO_BYTES); }},
        {"return entry negative", [&](std::string& r) { putInt(r, 71368, -1); }},
        {"resume outside", [&](std::string& r) { putInt(r, 71885, SCENARIO_BYTES + 7); }},
        {"resume offset outside", [&](std::string& r) { putInt(r, 71889, SCENARIO_BYTES); }},
        {"anchor outside", [&](std::string& r) { putInt(r, 71880, -4); }},
        {"pending opcode 232", [&](std::string& r) { putInt(r, 71893, 232); }},
        {"message id -2", [&](std::string& r) { putInt(r, 71905, -2); }},
        {"message id past the read bits", [&](std::string& r) { putInt(r, 71905, MESSAGE_ID_COUNT); }},
        {"replay index 40", [&](std::string& r) { putInt(r, 141283, 40); }},
        {"replay index -3", [&](std::string& r) { putInt(r, 141283, -3); }},
        {"backlog write index 200", [&](std::string& r) { putInt(r, 145311 + 16, 200); }},
        {"backlog top -1", [&](std::string& r) { putInt(r, 145311 + 12, -1); }},
        {"effect count 33", [&](std::string& r) { putInt(r, 155523, 33); }},
        {"unterminated caption", [](std::string& r) { std::memset(&r[SAVE_OFFSET_CAPTION], 'c', 128); }},
        {"unterminated message line", [](std::string& r) { std::memset(&r[71960 + 96], 'm', 96); }},
        {"unterminated scene path", [](std::string& r) { std::memset(&r[72351 + 20], 'p', 256); }},
        {"unterminated overlay name", [](std::string& r) { std::memset(&r[153711], 'o', 260); }},
        {"unterminated effect name", [](std::string& r) { std::memset(&r[153987 + 31 * 48 + 8], 'e', 36); }},
        {"unterminated rewind name", [](std::string& r) { std::memset(&r[73923 + 5 * 1684 + 20], 'n', 16); }},
    };
    // The good record loads.
    PutRecord(good);
    // Receives the state as raw bytes, apart from the game's globals. That separation is what lets
    // a bad record be examined before anything in the game is changed.
    uint8_t state[SAVE_LOADED_STATE_BYTES];
    // This call takes the start of the slot and finds the state behind it by itself, while
    // DataLoad expects the file to be positioned at the state already.
    EXPECT_TRUE(ReadLoadableState(&m_file, IDENTITY_BYTES, state));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bad = good;
        c.damage(bad);
        PutRecord(bad);
        EXPECT_FALSE(ReadLoadableState(&m_file, IDENTITY_BYTES, state));
        // The truncated record is left out here: the direct check is told a full length and would
        // read past the end of the shorter string.
        if (bad.size() == good.size()) {
            EXPECT_NE(CheckLoadedState(reinterpret_cast<const uint8_t*>(bad.data()) + STATE_START,
                                       SAVE_LOADED_STATE_BYTES),
                      nullptr);
        }
        StartLog();
        // The log is emptied for every case, because the comparison below expects exactly one
        // message. Text from an earlier case would make it fail.
        test::WriteFile(m_dir.path() + "/log.txt", "");
        // ReadLoadableState has moved the file position, so it must be set again before DataLoad.
        SeekToState();
        // From here on the globals get values that differ from those in the record. If DataLoad
        // copied even one of these fields before it had checked everything, the comparisons after
        // it would show it.
        SetName(g_SaveCaption, sizeof g_SaveCaption, "current");
        g_ScreenMode = 1;
        g_LoadInProgress = 0;
        SetName(g_SceneRecord[SCENE_BACKGROUND_ENTRY].baseName, 16, "BG02");
        g_ReturnDepth = 0;
        g_ScriptCursor = g_ScriptStart + 9;
        EXPECT_FALSE(DataLoad());
        EXPECT_STREQ(g_SaveCaption, "current");
        EXPECT_EQ(g_ScreenMode, 1);
        EXPECT_EQ(g_ReturnDepth, 0);
        EXPECT_EQ(ScriptOffset(), 9u);
        EXPECT_STREQ(g_SceneRecord[SCENE_BACKGROUND_ENTRY].baseName, "BG02");  // no "BLACK" shown
        EXPECT_EQ(g_LoadInProgress, 0);
        EXPECT_EQ(LogText(), "box 読み込み: セーブデータが壊れているため読み込めません。\n");
    }
    // A state read as a whole but shorter than a record is refused by the check itself.
    EXPECT_NE(CheckLoadedState(reinterpret_cast<const uint8_t*>(good.data()) + STATE_START,
                               SAVE_LOADED_STATE_BYTES - 1),
              nullptr);
}

// The read state is not taken from the record. The message is marked as read when the file is
// saved, and each case then sets the bit anew, so what counts is the bit at the time of the load
// together with the two skip settings.
TEST_F(SaveRecordTest, ScreenModeAndReadStateComeFromTheLoad) {
    struct Case {
        const char* name;
        bool readAtLoad;
        uint8_t skipUnread, readFastForward;
        uint8_t skipAllowed;
        int fastForward, wasRead;
    } const cases[] = {
        {"read bit cleared since the save", false, 0, 1, 0, 0, 0},
        {"unread, MIDOKU on keeps skip allowed", false, 1, 1, 1, 0, 0},
        {"read, KIDOKU on", true, 0, 1, 1, 1, 1},
        {"read, KIDOKU off", true, 0, 0, 1, 0, 1},
    };
    const int id = 300;
    g_CurrentMessageId = id;
    g_PreviousScreenMode = 2;
    g_ScreenMode = 16;  // the save screen
    // Message 300 has its bit in byte 300 / 8 = 37, with mask number 300 % 8 = 4.
    g_MessageReadBits[id / 8] |= READ_FLAG_MASKS[id % 8];
    // One save serves all cases, since nothing that varies between them is read from the file.
    SaveAndRead();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_MessageReadBits[id / 8] = c.readAtLoad ? READ_FLAG_MASKS[id % 8] : 0;
        g_SkipUnread = c.skipUnread;
        g_ReadFastForward = c.readFastForward;
        g_SkipAllowed = 1;
        // Preset to the opposite of the expected result, as is g_MessageWasRead, so a load that
        // leaves them alone fails. g_SkipAllowed starts at 1 because the cases ask whether the
        // load takes it away.
        g_FastForward = 1 - c.fastForward;
        g_MessageWasRead = 1 - c.wasRead;
        g_ScreenMode = 16;
        SeekToState();
        ASSERT_TRUE(DataLoad());
        EXPECT_EQ(g_ScreenMode, 2);
        EXPECT_EQ(g_SkipAllowed, c.skipAllowed);
        EXPECT_EQ(g_FastForward, c.fastForward);
        EXPECT_EQ(g_MessageWasRead, c.wasRead);
    }
}

TEST_F(SaveRecordTest, OptionSettingTurnsTheMusicBackOn) {
    struct Case {
        int option;
        uint8_t bgmMode, voiceOff, after;
    } const cases[] = {
        {1, 0, 1, 1}, {1, 2, 0, 2}, {2, 0, 0, 1}, {2, 0, 1, 0}, {0, 0, 0, 0},
    };
    SaveAndRead();
    for (const Case& c : cases) {
        // The three inputs become the digits of one number, so a failure marked 201 means option
        // 2, mode 0 and voices off.
        SCOPED_TRACE(c.option * 100 + c.bgmMode * 10 + c.voiceOff);
        g_InstallOption = c.option;
        g_BgmMode = c.bgmMode;
        g_VoiceOff = c.voiceOff;
        SeekToState();
        ASSERT_TRUE(DataLoad());
        EXPECT_EQ(g_BgmMode, c.after);
    }
    // The basic fixture does not set g_BgmMode and g_VoiceOff, so they are put back here for the
    // tests that follow.
    g_InstallOption = 0;
    g_BgmMode = 1;
    g_VoiceOff = 0;
}

// The sound restarts need the sound device, music and an effect in the game folder.
class SaveRecordSoundTest : public SaveRecordTest {
  protected:
    void SetUp() override {
        // The base comes first because it prepares the save file and the scenario. TearDown runs
        // the other way round, with the sound parts released before the base cleans up.
        SaveRecordTest::SetUp();
        plat::ResetAudioForTests();
        ASSERT_TRUE(plat::OpenSoundOutput());
        std::string error;
        ASSERT_TRUE(WriteFormatTemplates(".", &error)) << error;
        ASSERT_EQ(mkdir("MUS", 0755), 0);
        ASSERT_EQ(mkdir("SND", 0755), 0);
        std::vector<uint8_t> ogg;
        ASSERT_TRUE(MakeOggVorbis(MakeTone(22050, 1, 440, 1.0), 0.1f, ogg, &error)) << error;
        // The numbers in the file names match the music 3 and effect 7 used in the cases. Without
        // these files a restart would have nothing to play.
        test::WriteFile("MUS/M003.ogg", std::string(ogg.begin(), ogg.end()));
        std::vector<uint8_t> wav = MakePcmWav(MakeTone(22050, 1, 880, 0.3));
        test::WriteFile("SND/W007.wav", std::string(wav.begin(), wav.end()));
        g_SoundPrefix = "";
        g_BgmMode = 1;
        g_SeOff = g_VoiceOff = 0;
        ReleaseSoundObjects();
        PlayStreamFile(nullptr, 0, 0);
        // Setup ends here if the sound output is not ready, since the expected restarts could not
        // happen and the cases would fail for the wrong reason.
        ASSERT_EQ(g_DirectSoundStatus, 1);
    }
    void TearDown() override {
        ReleaseSoundObjects();
        // The requests and counters are globals that outlive the sound objects. Left set, they
        // would be written into the records of later tests.
        g_BgmNumber = g_BgmLoops = g_BgmRequest = g_BgmRequestLoops = g_SeNumber = g_SeLoops = 0;
        plat::ResetAudioForTests();
        SaveRecordTest::TearDown();
    }
};

TEST_F(SaveRecordSoundTest, LoopingSoundsRestartAndOneShotEffectsDoNot) {
    struct Case {
        int bgm, bgmLoops, se, seLoops;
        int bgmAfter, bgmLoopsAfter, seAfter, seLoopsAfter;
    } const cases[] = {
        {3, 2, 7, 255, 3, 2, 7, 255},  // music with its count, an endless effect endlessly
        {3, 255, 7, 1, 3, 255, 0, 0},  // a one-shot effect is not restarted
        {3, 0, 0, 0, 0, 0, 0, 0},      // music without a count is not restarted
        {0, 0, 7, 255, 0, 0, 7, 255},
    };
    for (const Case& c : cases) {
        // Combines the inputs into one number: music 3 with count 2 and an endless effect gives
        // 3000 + 20 + 255 = 3275. The four cases all give different numbers.
        SCOPED_TRACE(c.bgm * 1000 + c.bgmLoops * 10 + c.seLoops);
        g_BgmNumber = c.bgm;
        g_BgmLoops = c.bgmLoops;
        g_SeNumber = c.se;
        g_SeLoops = c.seLoops;
        SaveAndRead();
        // The caller stops every sound before it loads.
        PlayBgm(0, 0, 0);
        PlaySoundEffect(0, 0, 0);
        // Cleared so that the numbers seen after the load can only come from the record. A sound
        // that is not restarted must leave both its number and its count at 0.
        g_BgmNumber = g_BgmLoops = g_SeNumber = g_SeLoops = g_BgmRequest = g_BgmRequestLoops = 0;
        SeekToState();
        ASSERT_TRUE(DataLoad());
        EXPECT_EQ(g_BgmNumber, c.bgmAfter);
        EXPECT_EQ(g_BgmLoops, c.bgmLoopsAfter);
        EXPECT_EQ(g_SeNumber, c.seAfter);
        EXPECT_EQ(g_SeLoops, c.seLoopsAfter);
        // Stops what the load has started, so the next case begins in silence.
        PlayBgm(0, 0, 0);
        PlaySoundEffect(0, 0, 0);
    }
}

// With the renderer: the device resources are rebuilt after the load, and a device that stays lost ends
// the retries instead of holding the game.
class SaveRecordRendererTest : public RendererFixture {
  protected:
    // The switch for failing resets is removed before the base fixture cleans up, so that it does
    // not reach later tests.
    void TearDown() override {
        g_SaveFile = nullptr;
        m_file.Close();
        SetScenarioImage(nullptr, 0);
        g_ThumbnailSize = 0;
        unsetenv("YOMITE_DEVICE_RESET_FAILS");
        RendererFixture::TearDown();
    }
    // Builds a minimal state that passes the load check, saves it and loads it at once, and
    // returns the result of DataLoad. Values left by other tests, such as an old return depth,
    // could otherwise make the load refuse before it gets to the device.
    bool SaveThenLoad() {
        m_image.assign(SCENARIO_BYTES, 0);
        SetScenarioImage(m_image.data(), SCENARIO_BYTES);
        g_ScriptAnchor = nullptr;
        g_ReturnDepth = 0;
        g_ResumeOffset = g_PendingOpcode = 0;
        g_ReplayIndex = -2;
        g_CurrentMessageId = -1;
        std::memset(g_RewindHistory, 0, sizeof g_RewindHistory);
        std::memset(g_MessageLines, 0, sizeof g_MessageLines);
        ResetBacklog();
        for (int i = 0; i < 3; ++i) SetName(g_SceneRecord[i].baseName, 16, "NULL");
        g_ThumbnailSize = SAVE_THUMBNAIL_BYTES;
        g_SaveFileSize = SAVE_RECORD_BYTES;
        g_PreviousScreenMode = 0;
        EXPECT_TRUE(
            m_file.Open("save.bin", plat::File::kRead | plat::File::kWrite, plat::File::kCreateAlways));
        g_SaveFile = &m_file;
        // A date of all zeros does no harm here, because the load starts behind the date and never
        // looks at it.
        EXPECT_TRUE(DataSave(plat::SystemTime{}));
        // No identity bytes are written in this file, so the record starts at 0 and the seek needs
        // just STATE_START.
        EXPECT_EQ(m_file.Seek(STATE_START, plat::File::kBegin), STATE_START);
        return DataLoad();
    }
    std::vector<uint8_t> m_image;
    plat::File m_file;
};

// The first case fails three resets and then recovers within the retries. The second fails far
// more often than the load is willing to try, so the test also proves that the wait ends.
TEST_F(SaveRecordRendererTest, LostDeviceIsRetriedAndGivenUpAfterABoundedWait) {
    struct Case {
        const char* resetFails;
        bool rebuilt;
    } const cases[] = {{"3", true}, {"1000000", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resetFails);
        // Counts of the previous case must be gone before the new limit applies, or its failures
        // would already be counted as used up.
        plat::Device::ResetSwitchCounts();
        setenv("YOMITE_DEVICE_RESET_FAILS", c.resetFails, 1);
        Make();
        ASSERT_TRUE(g_SceneRenderer->IsUsable());
        g_FullScreen = 1;
        // The load reports success in both cases: the game state has been restored, and giving up
        // on the device does not turn that into a refusal.
        ASSERT_TRUE(SaveThenLoad());
        EXPECT_EQ(g_LoadInProgress, 0);
        // Once rebuilt, a further reset goes through at once.
        EXPECT_EQ(g_SceneRenderer->RebuildDeviceResources(0) == 0, c.rebuilt);
        g_FullScreen = 0;
        // The next case creates the same file and a new renderer, so both are released here. The
        // pointer is set to null so that nothing uses or deletes the old renderer again.
        m_file.Close();
        delete g_SceneRenderer;
        g_SceneRenderer = nullptr;
    }
}

}  // namespace
