/*
 * Checks the history that rewinding relies on: what an event stores, and how scripts run again
 * from the stored records. AppendRewindRecord writes the newest event into the last slot and moves
 * the older ones down. With g_ReplayIndex at -2 the flow opcodes append records; with it at an
 * index they take the next record instead and follow its contents. The fixture fills the scene,
 * sound, overlay and message globals with distinct values, so a field copied from the wrong source
 * stands out.
 */
#include "script/rewind.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/message.h"
#include "render/picture_effects.h"
#include "render/scene_record.h"
#include "render/scene_renderer.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/script_reader.h"
#include "script/variables.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "shell/tick.h"
#include "shell/utilities.h"
#include "sound/sound_manager.h"
#include "sound/sound_state.h"
#include "tools/mkgame/assembler.h"

namespace {

void SetName(char (&field)[16], const char* name) {
    // Zeroing first gives shorter names a zero-filled rest. A name of 16 characters or more fills
    // the field without a terminator.
    std::memset(field, 0, sizeof field);
    std::memcpy(field, name, strnlen(name, sizeof field));
}

// A scene, sound and overlay state that every filled record must show, and a script to run opcodes in.
class RewindTest : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::ResetMessageQueue();
        plat::SetWindowProc(nullptr, nullptr);
        g_MainWindow = plat::CreateMainWindow("t", 0, 0, 800, 600);
        std::memset(g_ScriptVars, 0, sizeof g_ScriptVars);
        std::memset(g_MessageCounters, 0, sizeof g_MessageCounters);
        g_ReturnDepth = 0;
        g_ScriptStopped = 0;
        g_PendingOpcode = 0;
        g_ScreenMode = 0;
        g_TickPhase = -1;
        ClearRewindHistory();
        // Slot 1 holds the name "NULL" between two real characters, so the test can see that it is
        // copied like the others and not skipped.
        SetName(g_SceneRecord[SCENE_BACKGROUND_ENTRY].baseName, "BG07");
        SetName(g_SceneRecord[0].baseName, "CH01");
        SetName(g_SceneRecord[1].baseName, "NULL");
        SetName(g_SceneRecord[2].baseName, "CH02");
        g_SceneRecord[0].order[0] = 2;
        g_SceneRecord[1].order[0] = 0xFF;  // a signed byte: -1
        g_SceneRecord[2].order[0] = 1;
        g_BgmFadeState = 0;
        // The requested and the queued tune have different numbers and loop counts, so a record
        // shows which of the two it took.
        g_BgmRequest = 12;
        g_BgmRequestLoops = 255;
        g_QueuedBgm = 14;
        g_QueuedBgmLoops = 3;
        g_SeNumber = 5;
        g_SeLoops = 255;
        std::strcpy(g_OverlayName, "OVL01");
        g_OverlayY = 420;
        g_OverlayHeight = 96;
        std::memset(g_EffectTable, 0, sizeof g_EffectTable);
        std::strcpy(g_EffectTable[0].effect, "/A:SEPIA");
        g_EffectCount = 1;
        g_SpeakerSlot = 3;
        g_SpeakerVoiceTable[3] = 2;
        // A message page stores both: the count of 6 in countOrOutcome and the index of 4 in
        // itemIndex.
        g_MessageItemCount = 6;
        g_MessageItemIndex = 4;
    }
    void TearDown() override {
        ClearRewindHistory();
        SetScenarioImage(nullptr, 0);
        plat::DestroyMainWindow();
        g_MainWindow = nullptr;
        g_SpeakerVoiceTable[3] = 0;
        g_OverlayName[0] = '\0';
        g_OverlayHeight = 0;
        g_EffectCount = 0;
    }
    void Load(const std::string& source) {
        std::string error;
        ASSERT_TRUE(AssembleScenario(source, m_image, error)) << error;
        SetScenarioImage(m_image.data(), static_cast<uint32_t>(m_image.size()));
        // Reset with each load because some tests run several scripts in a row and the stop state
        // is global.
        g_ScriptStopped = 0;
    }
    // Refers to the slot and not to an event, so after another append the same reference shows the
    // new record.
    static const RewindRecord& Newest() { return g_RewindHistory[NEWEST_REWIND_RECORD]; }
    std::vector<uint8_t> m_image;
};

// What each kind of event keeps: the type byte, the offset and which groups of fields are filled.
TEST_F(RewindTest, EachEventFillsItsRecordAsItsKindSays) {
    struct Case {
        const char* what;
        RewindEvent event;
        int32_t value;
        // Calls, returns, conditions, computed jumps and choices have fixed bytes. A random draw
        // stores its value plus 1 and a counter read its value plus 100, cut to a byte: 4 becomes
        // 5, 27 becomes 127, and both 255 + 1 and 156 + 100 wrap to 0.
        uint8_t type;
        uint32_t offset;  // 700: the offset passed; 300: the previous newest record's
        bool scene, soundEffect, page;
        // countOrOutcome holds the item count for a page and the result for a condition. A
        // computed jump has no field of its own for the selector and puts it in music, hence the
        // 7.
        int32_t outcome, music;
    } const cases[] = {
        {"page", RewindEvent::MessagePage, 0, 0, 700, true, true, true, 6, 12},
        {"call", RewindEvent::Call, 0, 99, 700, true, true, false, 0, 12},
        {"return", RewindEvent::Return, 0, 97, 700, true, true, false, 0, 12},
        {"condition", RewindEvent::Condition, 1, 98, 700, true, true, false, 1, 12},
        {"computed jump: its selector alone", RewindEvent::ComputedJump, 7, 96, 300, false, false, false, 0,
         7},
        {"random draw 4", RewindEvent::RandomDraw, 4, 5, 300, true, true, false, 0, 12},
        {"random draw 255 wraps", RewindEvent::RandomDraw, 255, 0, 300, true, true, false, 0, 12},
        {"counter 27", RewindEvent::CounterRead, 27, 127, 300, true, true, false, 0, 12},
        {"counter 156 wraps", RewindEvent::CounterRead, 156, 0, 300, true, true, false, 0, 12},
        {"choice: no sound effect", RewindEvent::Choice, 0, 255, 300, true, false, false, 0, 12},
    };
    for (const Case& c : cases) {
        ClearRewindHistory();
        // Plants an offset that differs from the 700 passed in, so a kind that inherits its offset
        // can be told from one that stores its own.
        g_RewindHistory[NEWEST_REWIND_RECORD].offset = 300;
        g_PendingOpcode = 80;
        AppendRewindRecord(c.event, 700, c.value);
        const RewindRecord& r = Newest();
        EXPECT_EQ(r.type, c.type) << c.what;
        EXPECT_EQ(r.offset, c.offset) << c.what;
        EXPECT_EQ(g_RewindHistory[NEWEST_REWIND_RECORD - 1].offset, 300u)
            << c.what << ": the old newest moved down";
        EXPECT_EQ(r.countOrOutcome, c.outcome) << c.what;
        EXPECT_EQ(r.music, c.music) << c.what;
        EXPECT_STREQ(r.backgroundName, c.scene ? "BG07" : "") << c.what;
        EXPECT_STREQ(r.characterNames[1], c.scene ? "NULL" : "") << c.what;
        EXPECT_STREQ(r.characterNames[2], c.scene ? "CH02" : "") << c.what;
        EXPECT_EQ(r.zOrders[0], c.scene ? 2 : 0) << c.what;
        // The 0xFF of the scene record has to arrive as -1, not as 255.
        EXPECT_EQ(r.zOrders[1], c.scene ? -1 : 0) << c.what;
        EXPECT_EQ(r.musicLoops, c.scene ? 255 : 0) << c.what;
        EXPECT_STREQ(r.overlayName, c.scene ? "OVL01" : "") << c.what;
        EXPECT_EQ(r.overlayY, c.scene ? 420 : 0) << c.what;
        EXPECT_EQ(r.overlayHeight, c.scene ? 96 : 0) << c.what;
        EXPECT_EQ(r.effectCount, c.scene ? 1 : 0) << c.what;
        EXPECT_STREQ(r.effects[0].effect, c.scene ? "/A:SEPIA" : "") << c.what;
        EXPECT_EQ(r.soundEffect, c.soundEffect ? 5 : 0) << c.what;
        EXPECT_EQ(r.soundEffectLoops, c.soundEffect ? 255 : 0) << c.what;
        EXPECT_EQ(r.itemIndex, c.page ? 4 : 0) << c.what;
        EXPECT_EQ(r.speaker, c.page ? 3 : 0) << c.what;
        EXPECT_EQ(r.voiceCategory, c.page ? 2 : 0) << c.what;
        EXPECT_EQ(r.pendingOpcode, c.page ? 80 : 0) << c.what;
    }
}

// Fade states 0, 1 and -2 keep the requested tune 12, -1 and -3 keep none, and -5 keeps the queued
// tune 14 with its 3 loops.
TEST_F(RewindTest, TheMusicKeptFollowsTheFade) {
    struct Case {
        int fade;
        int32_t music, loops;
    } const cases[] = {{0, 12, 255}, {1, 12, 255}, {-1, 0, 0}, {-3, 0, 0}, {-5, 14, 3}, {-2, 12, 255}};
    for (const Case& c : cases) {
        g_BgmFadeState = c.fade;
        AppendRewindRecord(RewindEvent::Call, 8);
        EXPECT_EQ(Newest().music, c.music) << c.fade;
        EXPECT_EQ(Newest().musicLoops, c.loops) << c.fade;
    }
}

TEST_F(RewindTest, TheHistoryKeepsTheFortyNewestAndNothingWhileReplaying) {
    // There are 40 slots, so the 41st append pushes out offset 10 and leaves 20 in slot 0 and 410
    // in slot 39.
    for (uint32_t i = 1; i <= 41; ++i) AppendRewindRecord(RewindEvent::Call, i * 10);
    EXPECT_EQ(g_RewindHistory[0].offset, 20u) << "the first event is gone";
    EXPECT_EQ(Newest().offset, 410u);
    // A long overlay name is cut inside its field, never run into the next ones.
    std::memset(g_OverlayName, 'X', 40);
    g_OverlayName[40] = '\0';
    AppendRewindRecord(RewindEvent::Call, 420);
    EXPECT_EQ(std::strlen(Newest().overlayName), 18u);
    EXPECT_EQ(Newest().overlayY, 420);
    // Replaying: nothing is appended and the speaker is not written into the newest record.
    g_ReplayIndex = 5;
    AppendRewindRecord(RewindEvent::Call, 999);
    g_SpeakerSlot = 6;
    RecordSpeakerInHistory();
    EXPECT_EQ(Newest().offset, 420u);
    EXPECT_EQ(Newest().speaker, 0);
    g_ReplayIndex = -2;
    g_SpeakerVoiceTable[6] = 4;
    // Changes the newest record in place: no new record is added, and the voice category is looked
    // up again for the slot.
    RecordSpeakerInHistory();
    EXPECT_EQ(Newest().speaker, 6);
    EXPECT_EQ(Newest().voiceCategory, 4);
    g_SpeakerSlot = 9;  // no name state past speaker 6
    RecordSpeakerInHistory();
    EXPECT_EQ(Newest().voiceCategory, 0);
    // TearDown resets entry 3 only, so this one is cleared here.
    g_SpeakerVoiceTable[6] = 0;
    // Past the newest record a replay reads an empty record.
    g_ReplayIndex = NEWEST_REWIND_RECORD;
    // The index moves on before the record is read, so from 39 it goes to 40, one past the last
    // slot.
    EXPECT_EQ(TakeReplayRecord().offset, 0u);
    EXPECT_EQ(g_ReplayIndex, 40);
    g_ReplayIndex = -2;
}

// The flow opcodes append in normal play; replayed from the first of their records they take the same
// path and values although the variables and the random pool now say otherwise.
TEST_F(RewindTest, AReplayTakesTheRecordedPathWhateverTheVariablesSay) {
    const std::string script =
        "random 100 v1\n"
        "if v2 == 0\n"
        "goto other\n"
        "set_var v3 1\n"
        "other:\n"
        "call sub\n"
        "read_message_counter 4 v5\n"
        "computed_jump v4 [ one two ]\n"
        "set_var v6 100\n"
        "word 0\n"
        "one:\n"
        "set_var v6 1\n"
        "word 0\n"
        "two:\n"
        "set_var v6 2\n"
        "word 0\n"
        "sub:\n"
        "add_var v7 5\n"
        "set_var v8 9\n"
        "return\n";
    Load(script);
    // v2 is 0: the condition holds and v3 is set.
    g_ScriptVars[4] = 2;
    g_MessageCounters[4] = 27;
    RunScenario();
    const uint16_t drawn = g_ScriptVars[1];
    EXPECT_EQ(g_ScriptVars[3], 1);
    EXPECT_EQ(g_ScriptVars[5], 27);
    EXPECT_EQ(g_ScriptVars[6], 2);
    EXPECT_EQ(g_ScriptVars[7], 5);
    // v1 equals the type byte itself, since both hold the draw plus 1. The six events sit in slots
    // 34 to 39 in the order they ran: draw, condition, call, return, counter, jump.
    const uint8_t types[] = {static_cast<uint8_t>(drawn), 98, 99, 97, 127, 96};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(g_RewindHistory[34 + i].type, types[i]) << i;
    EXPECT_EQ(g_RewindHistory[35].countOrOutcome, 1);
    EXPECT_EQ(g_RewindHistory[39].music, 2) << "the selector";

    // Everything that decided the path changes; the replay starts before the first record.
    std::memset(g_ScriptVars, 0, sizeof g_ScriptVars);
    // Now the condition would fail and skip the assignment to v3, and v4, cleared above, no longer
    // selects two.
    g_ScriptVars[2] = 1;
    g_MessageCounters[4] = 3;
    GetRandomNumber(0);
    Load(script);
    // One before the first record in slot 34, because taking a record advances the index first.
    g_ReplayIndex = 33;
    RunScenario();
    EXPECT_EQ(g_ScriptVars[1], drawn);
    EXPECT_EQ(g_ScriptVars[3], 1) << "the recorded outcome of the condition";
    EXPECT_EQ(g_ScriptVars[5], 27);
    EXPECT_EQ(g_ScriptVars[6], 2) << "the recorded selector";
    EXPECT_EQ(g_ScriptVars[7], 0) << "arithmetic changes nothing in a replay";
    EXPECT_EQ(g_ScriptVars[8], 9) << "an assignment still assigns";
    EXPECT_EQ(g_ReturnDepth, 0) << "the return stack is not touched";
    // One record was taken for each of the six events, which brings the index from 33 to 39.
    EXPECT_EQ(g_ReplayIndex, 39);
    EXPECT_EQ(g_RewindHistory[39].type, 96) << "nothing appended";
    g_ReplayIndex = -2;
}

// A replayed draw yields the type byte and a replayed counter the byte minus 100, so 8 gives 8 and
// 120 gives 20. The byte is signed, and a negative result is stored as an unsigned word: -128
// becomes 65536 - 128, or 65408.
TEST_F(RewindTest, ReplayedValuesComeBackFromTheRecordsByte) {
    struct Case {
        const char* script;
        uint8_t type;
        uint16_t expected;
    } const cases[] = {
        {"random 200 v1\nword 0\n", 128, 65408},  // 127 + 1 read as a signed byte: -128
        {"random 10 v1\nword 0\n", 8, 8},
        {"read_message_counter 0 v1\nword 0\n", 100, 0},  // id 0 gives 100 in play, 0 in replay
        {"read_message_counter 3 v1\nword 0\n", 120, 20},
        {"read_message_counter 3 v1\nword 0\n", 200, 65380},  // 200 as a signed byte is -56: -156
    };
    for (const Case& c : cases) {
        Load(c.script);
        // The type is the one field these opcodes need; index 9 makes slot 10 the next to be
        // taken.
        g_RewindHistory[10].type = c.type;
        g_ReplayIndex = 9;
        RunScenario();
        EXPECT_EQ(g_ScriptVars[1], c.expected) << c.script;
        EXPECT_EQ(g_ReplayIndex, 10) << c.script;
    }
    g_ReplayIndex = -2;
    // In play, id 0 clears the counters and records 100.
    g_MessageCounters[2] = 9;
    Load("read_message_counter 0 v1\nword 0\n");
    RunScenario();
    EXPECT_EQ(g_ScriptVars[1], 100);
    EXPECT_EQ(g_MessageCounters[2], 0);
    EXPECT_EQ(Newest().type, 100);
}

TEST_F(RewindTest, AReplayedCallOrReturnOfAnotherKindGoesNowhere) {
    // The call's operand is not read: the cursor stays on it.
    for (const char* script : {"call sub\nword 0\nsub:\nword 0\n", "return\nword 0\n"}) {
        Load(script);
        g_RewindHistory[3].type = REWIND_CONDITION;
        // An offset unlike the expected cursor, so a jump taken in spite of the wrong type would
        // be seen.
        g_RewindHistory[3].offset = 6;
        g_ReplayIndex = 2;
        // Dispatched singly, so the cursor can be checked before the next instruction moves it. It
        // stays at 2, just behind the opcode word.
        DispatchOpcode(ReadScriptWord());
        EXPECT_EQ(ScriptOffset(), 2u) << script;
        EXPECT_EQ(g_ReturnDepth, 0) << script;
        // The record counts as taken even though it was of no use.
        EXPECT_EQ(g_ReplayIndex, 3) << script;
    }
    g_ReplayIndex = -2;
    // A return at depth 0 appends nothing.
    Load("return\nword 0\n");
    RunScenario();
    // The slot is still as SetUp cleared it.
    EXPECT_EQ(Newest().offset, 0u);
    EXPECT_EQ(Newest().type, 0);
}

TEST_F(RewindTest, TheClearingOpcodeEmptiesTheHistory) {
    // Puts a call with type 99 and offset 40 in the newest slot first, so the zeros below are the
    // opcode's work and not left from SetUp. They also show that the opcode adds no record of its
    // own.
    AppendRewindRecord(RewindEvent::Call, 40);
    Load("clear_rewind_history\nword 0\n");
    RunScenario();
    EXPECT_EQ(Newest().offset, 0u);
    EXPECT_EQ(Newest().type, 0);
}

}  // namespace
