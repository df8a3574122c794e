/*
 * Runs the player commands of the shell, either called directly or sent through OnMenuCommand, and
 * checks the global state they leave behind. The fixture sets up a wait at a message click, with
 * the script cursor 16 bytes into a blank scenario and the redraw tick in phase 8, and a test then
 * changes the globals its cases are about. A command that lets the interpreter go on does so by
 * posting a button-up, so Pump has to drain the queue before the clicks can be counted. Most
 * table-driven tests run their rows on the same globals, which is why the loops reset state before
 * each command. Notices to the player are read back from a run log in the temporary directory.
 */
#include "shell/commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/menu.h"
#include "platform/message.h"
#include "platform/system.h"
#include "render/render_fixture.h"
#include "render/picture_effects.h"
#include "render/scene_record.h"
#include "render/scene_renderer.h"
#include "resources/resources.h"
#include "screens/backlog.h"
#include "screens/menu_screen.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/message_opcodes.h"
#include "script/rewind.h"
#include "script/save_files.h"
#include "script/script_reader.h"
#include "script/variables.h"
#include "shell/command_availability.h"
#include "shell/menu_strings.h"
#include "shell/options.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "shell/tick.h"
#include "sound/sound_manager.h"
#include "test_support.h"

namespace {

// What reached the window: the button-ups (the clicks that resume the interpreter).
int g_buttonUps = 0;
int g_lastUpX = 0, g_lastUpY = 0;
// Answers every message with 0 and passes none on, so a posted click is counted here without the
// interpreter acting on it.
plat::LRESULT RecordingProc(plat::HWND, uint32_t message, plat::WPARAM, plat::LPARAM lParam) {
    if (message == plat::WM_LBUTTONUP) {
        ++g_buttonUps;
        g_lastUpX = plat::PointX(lParam);
        g_lastUpY = plat::PointY(lParam);
    }
    return 0;
}

// Clears the whole field first so that no tail of a longer, earlier name remains. A name of 16 or
// more characters would fill the field without a terminator, so names that are later compared as
// strings must stay at 15 or fewer.
void SetName(char (&field)[16], const char* name) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, name, strnlen(name, sizeof field));
}

// A game in play at a message click wait of a small scenario, with the window menu, the redraw tick
// running and every command permitted; message boxes go to the run log.
class CommandsTest : public RendererFixture {
  protected:
    void SetUp() override {
        RendererFixture::SetUp();
        // Log() reads this same path back. TearDown unsets the variable so that later tests do not
        // inherit it.
        setenv("YOMITE_LOG", (m_dir.path() + "/run.log").c_str(), 1);
        plat::SetWindowProc(g_MainWindow, RecordingProc);
        m_bar = plat::CreateMenuBar(MainMenuDefinition());
        plat::SetMenu(g_MainWindow, m_bar);
        SetStartOfGameState();
        // The size matters to the rewind tests: record offsets such as 40 or 80 lie inside these
        // 256 bytes, while 5000 lies outside and has to be refused.
        m_image.assign(256, 0);
        SetScenarioImage(m_image.data(), static_cast<uint32_t>(m_image.size()));
        // Away from the start on purpose, because auto mode refuses to run when the cursor equals
        // g_ScriptStart. ScriptOffset() therefore reads 16 until a command moves the cursor.
        g_ScriptCursor = g_ScriptStart + 16;
        g_Busy = 0;
        g_ScreenMode = 0;
        g_PendingOpcode = 80;
        g_BacklogRecording = 1;
        g_BacklogType = 0;
        g_RunningFromDisc = 0;
        g_PopupItemCount = 0;
        // Puts the tick in phase 8. A first argument of 1, as in TearDown, stops it instead and
        // leaves g_TickPhase at -1.
        SetTickPhase(0, 8, 100);
        g_buttonUps = 0;
    }
    // The globals outlive the fixture, so the switches that the tests flip are put back here. The
    // tick is stopped first, the menu is detached from the window before it is destroyed, and the
    // scenario image is withdrawn before m_image goes away.
    void TearDown() override {
        SetTickPhase(1, 0, 0);
        plat::SetMenu(g_MainWindow, nullptr);
        plat::DestroyMenu(m_bar);
        SetScenarioImage(nullptr, 0);
        ClearRewindHistory();
        g_BacklogRecording = 0;
        g_BacklogType = 0;
        g_InterpreterDisabled = 0;
        g_SkipMode = 0;
        g_CommandRunning = 0;
        g_MessageWasRead = 0;
        g_SkipUnread = 0;
        g_WebSiteAddress = "";
        g_PopupItemCount = 0;
        // Names left in the scene record could turn up in a later test, for instance in the file
        // name that CmdSaveBmp builds from them.
        for (SceneRecordEntry& entry : g_SceneRecord) std::memset(entry.baseName, 0, sizeof entry.baseName);
        unsetenv("YOMITE_LOG");
        RendererFixture::TearDown();
    }
    // Delivers what the commands posted; returns the button-ups among it.
    int Pump() {
        // Starting from zero makes the result cover this drain alone, so a second call returns 0
        // unless a command has posted something in between.
        g_buttonUps = 0;
        plat::Msg msg;
        while (plat::PeekMessage(&msg, 0, 0, true)) plat::DispatchMessage(msg);
        return g_buttonUps;
    }
    bool ItemGreyed(uint32_t id) {
        return (plat::GetMenuState(m_bar, id, plat::MF_BYCOMMAND) & plat::MF_GRAYED) != 0;
    }
    std::string Log() { return test::ReadFile(m_dir.path() + "/run.log"); }
    // A message page record of the history at `index`.
    static void Page(int index, uint32_t offset, uint8_t type = 0) {
        // Only these two fields are written. The others keep what the history held, so a test that
        // needs an item count, a speaker or a pending opcode sets it separately.
        g_RewindHistory[index].offset = offset;
        g_RewindHistory[index].type = type;
    }
    plat::HMENU m_bar = nullptr;
    std::vector<uint8_t> m_image;
};

// --- Skip, auto mode and the hidden window.

TEST_F(CommandsTest, SkipStartsOnlyOnReadTextOrWithUnreadSkippingAllowed) {
    // One of the first three columns is enough to permit skipping, as rows 1 to 3 show, counting
    // from 0. The later rows keep the read flag and add one obstacle each: skip mode 2 or auto
    // mode -2 already on, another command running, screen mode 8 or 18, or a busy interpreter. The
    // last row shows that mode 11, a waiting choice, is no obstacle.
    struct Case {
        int skipUnread, fastForward, wasRead, skipMode, running, mode, busy;
        bool starts;
    } const cases[] = {
        {0, 0, 0, 0, 0, 0, 0, false}, {1, 0, 0, 0, 0, 0, 0, true},  {0, 1, 0, 0, 0, 0, 0, true},
        {0, 0, 1, 0, 0, 0, 0, true},  {0, 0, 1, 2, 0, 0, 0, false}, {0, 0, 1, -2, 0, 0, 0, false},
        {0, 0, 1, 0, 1, 0, 0, false}, {0, 0, 1, 0, 0, 8, 0, false}, {0, 0, 1, 0, 0, 18, 0, false},
        {0, 0, 1, 0, 0, 0, 1, false}, {0, 0, 1, 0, 0, 11, 0, true},
    };
    for (const Case& c : cases) {
        g_SkipUnread = static_cast<uint8_t>(c.skipUnread);
        g_FastForward = c.fastForward;
        g_MessageWasRead = c.wasRead;
        g_SkipMode = c.skipMode;
        g_CommandRunning = c.running;
        g_ScreenMode = c.mode;
        g_Busy = c.busy;
        CmdSkip();
        int ups = Pump();
        // A refusal must leave the mode it found, so the row that comes in with auto mode still
        // reads -2 afterwards.
        EXPECT_EQ(g_SkipMode, c.starts ? 2 : c.skipMode) << "case " << (&c - cases);
        EXPECT_EQ(ups, c.starts ? 1 : 0) << "case " << (&c - cases);
        // The flag has to come back as it went in: 0 after a command that ran to its end, and
        // still 1 when the command was refused because another one holds it.
        EXPECT_EQ(g_CommandRunning, c.running) << "case " << (&c - cases);
        if (c.starts) {
            // An x of -1 together with click source 2 tells a click posted by a command from one
            // made with the mouse.
            EXPECT_EQ(g_lastUpX, -1);
            EXPECT_EQ(g_ClickSource, 2);
        }
    }
}

TEST_F(CommandsTest, AutoModeStartsAtASafePointAndTurnsThePage) {
    // No read flag is set here: unlike skip, auto mode does not depend on the message having been
    // read. It is recorded as skip mode -2, and the one click turns the page.
    CmdAutoMode();
    EXPECT_EQ(Pump(), 1);
    EXPECT_EQ(g_SkipMode, -2);
    // At the start of the script there is nothing to go on from.
    g_SkipMode = 0;
    g_ScriptCursor = g_ScriptStart;
    CmdAutoMode();
    EXPECT_EQ(Pump(), 0);
    EXPECT_EQ(g_SkipMode, 0);
    // A popup menu open with no click under way refuses every command.
    g_ScriptCursor = g_ScriptStart + 16;
    g_PopupItemCount = 3;
    CmdAutoMode();
    EXPECT_EQ(Pump(), 0);
    EXPECT_EQ(g_SkipMode, 0);
}

TEST_F(CommandsTest, HideWindowHidesInPlayAndIsTheClickWhileHidden) {
    // Hiding saves the current mode in g_PreviousScreenMode before switching to 18, and it stops
    // the tick and the menu bar. It posts no click, since the interpreter is to stay at its wait
    // while the window is away.
    CmdHideWindow();
    EXPECT_EQ(g_ScreenMode, 18);
    EXPECT_EQ(g_PreviousScreenMode, 0);
    EXPECT_EQ(g_TickPhase, -1);
    EXPECT_EQ(g_MenuBarEnabled, 0);
    EXPECT_EQ(Pump(), 0);
    // Hidden, the command brings the window back by a click, unless the click is to be swallowed.
    CmdHideWindow();
    EXPECT_EQ(Pump(), 1);
    g_SwallowClick = 1;
    CmdHideWindow();
    EXPECT_EQ(Pump(), 0);
    // The command only looks at the flag and does not use it up, so the click that it was set for
    // can still be swallowed.
    EXPECT_EQ(g_SwallowClick, 1);
    // Outside play and the choice window it does nothing.
    for (int mode : {2, 8, 9, 25}) {
        g_ScreenMode = mode;
        CmdHideWindow();
        EXPECT_EQ(g_ScreenMode, mode);
    }
}

// --- Rewind and backlog.

TEST_F(CommandsTest, RewindWithNothingToGoBackToGreysItsItemAndChangesNothing) {
    // Every row leaves nothing to go back to: an empty history, a page only in record 39, which is
    // the entry for the page on screen, a record 0 that is no message page, replay indexes 40 and
    // -5, which name no record, and a replay without any page. An index of -2 means that no replay
    // is under way.
    struct Case {
        int replayIndex;
        int filled;  // a message page at this record, -1 none
        uint8_t type;
    } const cases[] = {{-2, -1, 0}, {-2, 39, 0}, {1, 0, 1}, {40, 39, 0}, {-5, 38, 0}, {3, -1, 0}};
    for (const Case& c : cases) {
        ClearRewindHistory();
        if (c.filled >= 0) Page(c.filled, 32, c.type);
        g_ReplayIndex = c.replayIndex;
        // Enabled beforehand, so that the greyed item seen below can only be the work of
        // CmdRewind.
        EnableRewindItem(1);
        const uint8_t* cursor = g_ScriptCursor;
        CmdRewind();
        EXPECT_TRUE(ItemGreyed(32928)) << "case " << (&c - cases);
        EXPECT_EQ(g_ReplayIndex, c.replayIndex) << "case " << (&c - cases);
        EXPECT_EQ(g_ScriptCursor, cursor);
        EXPECT_EQ(g_CommandRunning, 0);
        EXPECT_EQ(Pump(), 0);
    }
}

// Records 38 and 37 are a condition and a call, which show no page, so the search goes down past
// them to 36. The message state comes back from that record. The replay index ends at 35, one
// below the target, so that the page consumes record 36 again when it is entered.
TEST_F(CommandsTest, RewindGoesBackToTheLastMessagePageAndReplaysFromIt) {
    Page(36, 40);
    g_RewindHistory[36].countOrOutcome = 3;
    g_RewindHistory[36].itemIndex = 1;
    g_RewindHistory[36].pendingOpcode = 80;
    g_RewindHistory[36].speaker = 2;
    Page(37, 60, REWIND_CALL);
    Page(38, 70, REWIND_CONDITION);
    CmdRewind();
    EXPECT_EQ(ScriptOffset(), 40u);
    EXPECT_EQ(g_MessageItemCount, 3);
    EXPECT_EQ(g_MessageItemIndex, 1);
    EXPECT_EQ(g_SpeakerSlot, 2);
    EXPECT_EQ(g_ReplayIndex, 35);
    EXPECT_EQ(Pump(), 1);
    EXPECT_EQ(g_ClickSource, 2);
    EXPECT_EQ(g_CommandRunning, 0);
}

// The entry of a message after its last click wait takes no page: going back to it would show the page the
// player left, so the rewind goes on to the page before.
TEST_F(CommandsTest, RewindPassesOverTheEndOfTheMessageBefore) {
    Page(36, 30);  // the previous message's first page
    Page(37, 50);  // its entry after the last click wait: every item taken
    g_RewindHistory[37].pendingOpcode = 80;
    // An item index equal to the item count, here 4 of 4, marks the message as finished, so this
    // record is no target. Record 38 stands at 4 of 9 and still has something to show.
    g_RewindHistory[37].countOrOutcome = g_RewindHistory[37].itemIndex = 4;
    Page(38, 52);  // a page with items left
    g_RewindHistory[38].pendingOpcode = 80;
    g_RewindHistory[38].countOrOutcome = 9;
    g_RewindHistory[38].itemIndex = 4;
    Page(39, 64);
    CmdRewind();
    EXPECT_EQ(ScriptOffset(), 52u);
    EXPECT_EQ(g_ReplayIndex, 37);
    Pump();
    g_CommandRunning = 0;
    // The search now begins at replay index 37, which is the finished entry. It has to fall
    // through to record 36, leaving the index at 35.
    CmdRewind();
    EXPECT_EQ(ScriptOffset(), 30u) << "past the end of the message";
    EXPECT_EQ(g_ReplayIndex, 35);
}

TEST_F(CommandsTest, RewindRefusesARecordOutsideTheScenarioAndNeverGoesBeforeTheOldest) {
    // The offset lies beyond the 256-byte image. The record is treated as if there were nothing to
    // go back to: the item is greyed, and the cursor, the replay index and the running tick stay
    // as they were.
    Page(38, 5000);
    CmdRewind();
    EXPECT_EQ(g_ReplayIndex, -2);
    EXPECT_EQ(ScriptOffset(), 16u);
    EXPECT_TRUE(ItemGreyed(32928));
    EXPECT_EQ(g_TickPhase, 8);
    EXPECT_EQ(Pump(), 0);
    // Replaying record 1, the oldest page is the target: the page's next entry consumes record 0.
    ClearRewindHistory();
    Page(0, 24);
    g_ReplayIndex = 1;
    EnableRewindItem(1);
    CmdRewind();
    EXPECT_EQ(ScriptOffset(), 24u);
    // An index of -1 is not the idle value -2: a replay is under way and record 0 comes next. As
    // nothing older exists, the item is greyed at once.
    EXPECT_EQ(g_ReplayIndex, -1);
    EXPECT_TRUE(ItemGreyed(32928));
    EXPECT_EQ(Pump(), 1);
    // With nothing older the command does nothing at all.
    CmdRewind();
    EXPECT_EQ(Pump(), 0);
    EXPECT_EQ(ScriptOffset(), 24u);
}

// The record's scene, effects, overlay and speaker come back; the scene record names what it names.
TEST_F(CommandsTest, RewindPutsBackTheRecordedSceneEffectsAndOverlay) {
    // Each picture is stored under two names with the same pixels. That is enough here, because
    // the checks compare the names in the scene record and not the drawn result.
    Pictures(R"(
picture bg 800 600
fill 204060
store png CG\BG01
store png CG\BG02
picture ch 200 400
fill C08040
store png CG\CH01
store png CG\CH02
picture band 800 64
fill 102030
store png CG\OVL01
)");
    Make();
    SetName(g_SceneRecord[SCENE_BACKGROUND_ENTRY].baseName, "BG01");
    // The text NULL is the name of a character slot that shows nobody.
    for (int i = 0; i < 3; ++i) SetName(g_SceneRecord[i].baseName, "NULL");
    // The rows run one after another on the same scene, so each starts from what the last one
    // restored. The second changes the background and brings an overlay. The third goes back to
    // BG01, fills slots 0 and 2 around an empty slot 1, and must also remove the overlay left by
    // the second.
    struct Case {
        const char* what;
        const char* background;
        const char* characters[3];
        bool overlay;
    } const cases[] = {
        {"the same scene", "BG01", {"NULL", "NULL", "NULL"}, false},
        {"another background alone", "BG02", {"NULL", "NULL", "NULL"}, true},
        {"characters", "BG01", {"CH01", "NULL", "CH02"}, false},
    };
    for (const Case& c : cases) {
        ClearRewindHistory();
        RewindRecord& r = g_RewindHistory[38];
        Page(38, 40);
        SetName(r.backgroundName, c.background);
        for (int i = 0; i < 3; ++i) SetName(r.characterNames[i], c.characters[i]);
        // Set in every row, even where the slots are NULL, because the recorded orders have to
        // come back whatever the names are.
        r.zOrders[0] = 1;
        r.zOrders[2] = 2;
        r.speaker = 1;
        std::strcpy(r.effects[0].key, "ALL");
        std::strcpy(r.effects[0].effect, "NONE");
        r.effects[0].keyLength = 3;
        r.effectCount = 99;  // damaged: kept to the table
        if (c.overlay) {
            // SetName clears 16 bytes through this cast, so overlayName must be at least that
            // long.
            SetName(reinterpret_cast<char(&)[16]>(r.overlayName), "OVL01");
            r.overlayY = 400;
            r.overlayHeight = 64;
        } else {
            // A y of -1 says that the record has no overlay.
            r.overlayY = -1;
        }
        // Both flags are cleared in each pass, so the 1 checked below comes from this rewind and
        // not from the one before.
        g_RewindRestored = 0;
        g_KeepMessageWindow = 0;
        CmdRewind();
        EXPECT_EQ(ScriptOffset(), 40u) << c.what;
        EXPECT_STREQ(g_SceneRecord[SCENE_BACKGROUND_ENTRY].baseName, c.background) << c.what;
        for (int i = 0; i < 3; ++i) EXPECT_STREQ(g_SceneRecord[i].baseName, c.characters[i]) << c.what;
        EXPECT_EQ(g_SceneRecord[0].order[0], 1) << c.what;
        EXPECT_EQ(g_SceneRecord[2].order[0], 2) << c.what;
        EXPECT_EQ(g_EffectCount, EFFECT_TABLE_SIZE) << c.what;
        EXPECT_STREQ(g_EffectTable[0].effect, "NONE") << c.what;
        EXPECT_EQ(g_RewindRestored, 1) << c.what;
        EXPECT_EQ(g_KeepMessageWindow, 1) << c.what;
        EXPECT_EQ(g_SpeakerSlot, 1) << c.what;
        EXPECT_STREQ(g_OverlayName, c.overlay ? "OVL01" : "") << c.what;
        EXPECT_EQ(g_OverlayHeight, c.overlay ? 64 : 0) << c.what;
        EXPECT_EQ(g_SceneRenderer->FrontBackground()->m_header.name[0] != 0, true) << c.what;
        EXPECT_EQ(Pump(), 1) << c.what;
    }
    // CommandsTest::TearDown does not reset the effect table or the overlay, so this test clears
    // them itself.
    g_EffectCount = 0;
    std::memset(g_EffectTable, 0, sizeof g_EffectTable);
    g_OverlayName[0] = '\0';
    g_OverlayHeight = 0;
}

// Rewinding out of a choice that waits ends the wait and takes its window away.
TEST_F(CommandsTest, RewindOutOfAnOpenChoiceEndsTheWait) {
    Page(37, 40);
    Page(38, 60, 2);  // a choice passed before
    // Type 255 is the entry of the choice still open on screen, and type 2 below it is a choice
    // already made. Neither is a message page, so record 37 becomes the target and the replay
    // index ends at 36.
    Page(39, 80, 255);
    g_ScreenMode = 11;
    g_PendingOpcode = 113;
    // The result and the resume offset belong to the abandoned choice. Both have to return to 0,
    // so that none of it carries over into the replay.
    g_ScreenResult = 3;
    g_ResumeOffset = 70;
    CmdRewind();
    EXPECT_EQ(ScriptOffset(), 40u);
    EXPECT_EQ(g_ScreenMode, 0);
    EXPECT_EQ(g_ScreenResult, 0);
    EXPECT_EQ(g_ResumeOffset, 0u);
    EXPECT_EQ(g_PendingOpcode, 0u) << "the record's pending opcode";
    EXPECT_EQ(g_ReplayIndex, 36);
}

TEST_F(CommandsTest, TheRewindItemOpensTheBacklogWhenBacklogTypeIsOn) {
    // With backlog type 0 the item rewinds to record 38, which leaves the replay index at 37. With
    // type 1 it opens the backlog instead, so the index stays at -2. One click is posted either
    // way.
    struct Case {
        int backlogType;
        int replayAfter;
    } const cases[] = {{0, 37}, {1, -2}};
    for (const Case& c : cases) {
        ClearRewindHistory();
        Page(38, 40);
        // The first pass moves the cursor to offset 40, so the wait is set up again before the
        // second.
        g_ScriptCursor = g_ScriptStart + 16;
        SetTickPhase(0, 8, 100);
        g_BacklogType = c.backlogType;
        OnMenuCommand(IDM_BACKLOG, 0);
        EXPECT_EQ(g_ReplayIndex, c.replayAfter) << "backlog type " << c.backlogType;
        EXPECT_EQ(Pump(), 1) << "backlog type " << c.backlogType;
        EXPECT_EQ(g_CommandRunning, 0);
    }
}

// --- Restart.

TEST_F(CommandsTest, RestartWhileTheInterpreterIsDisabledOnlyStopsAndBlacksOut) {
    // The values differ from what a full restart would leave, so any reset would show. With the
    // interpreter disabled only the tick and the swallowed click may change; the variables,
    // permissions, replay index and cursor must survive.
    g_InterpreterDisabled = 1;
    g_ScriptVars[5] = 7;
    g_SavePermitted = 0;
    g_SwallowClick = 1;
    g_ReplayIndex = 3;
    g_ScreenMode = 0;
    RestartGame();
    EXPECT_EQ(g_TickPhase, -1);
    EXPECT_EQ(g_SwallowClick, 0);
    EXPECT_EQ(g_InterpreterDisabled, 1);
    EXPECT_EQ(g_ScriptVars[5], 7);
    EXPECT_EQ(g_SavePermitted, 0);
    EXPECT_EQ(g_ReplayIndex, 3);
    EXPECT_EQ(ScriptOffset(), 16u);
}

// Disturbs variables, counters, permissions, menu items, history, message state and sound loops
// before choosing the menu item. Not everything returns to 0: the permissions become 1, the replay
// index -2 and the current message id -1.
TEST_F(CommandsTest, RestartRunsTheScenarioFromItsStart) {
    g_ScriptVars[5] = 7;
    g_MessageCounters[9] = 2;
    g_SavePermitted = g_LoadPermitted = g_SkipAllowed = 0;
    // Greyed along with the cleared flags, so the checks below show that a restart brings back the
    // menu items as well as the permissions.
    EnableSaveItems(0);
    EnableSkipItem(0);
    g_ReplayIndex = 3;
    Page(38, 40);
    g_MessageItemCount = 4;
    g_PendingOpcode = 80;
    g_CurrentMessageId = 12;
    g_SkipMode = 2;
    g_SeLoops = g_BgmLoops = g_BgmRequestLoops = 255;
    g_RewindRestored = 1;
    OnMenuCommand(IDM_RESTART, 0);
    EXPECT_EQ(g_SeLoops, 0);
    EXPECT_EQ(g_BgmLoops, 0);
    EXPECT_EQ(g_BgmRequestLoops, 0);
    EXPECT_EQ(g_RewindRestored, 0);
    EXPECT_EQ(g_InterpreterDisabled, 0);
    EXPECT_EQ(g_ScriptVars[5], 0);
    EXPECT_EQ(g_MessageCounters[9], 0u);
    EXPECT_EQ(g_SavePermitted, 1);
    EXPECT_EQ(g_LoadPermitted, 1);
    EXPECT_EQ(g_SkipAllowed, 1);
    EXPECT_FALSE(ItemGreyed(32925));
    EXPECT_FALSE(ItemGreyed(32920));
    EXPECT_TRUE(ItemGreyed(32928));
    EXPECT_EQ(g_ReplayIndex, -2);
    EXPECT_EQ(g_RewindHistory[38].offset, 0u);
    EXPECT_EQ(g_ScriptCursor, g_ScriptStart);
    EXPECT_EQ(g_MessageItemCount, 0);
    EXPECT_EQ(g_PendingOpcode, 0u);
    EXPECT_EQ(g_CurrentMessageId, -1);
    EXPECT_EQ(g_SkipMode, 0);
    // The restart has only been prepared when the command returns. The cursor still stands at the
    // start, and the tick is in phase 1 instead of the redraw phase 8.
    EXPECT_EQ(g_Busy, 1);
    EXPECT_EQ(g_TickPhase, 1);
}

// --- The option pages.

TEST_F(CommandsTest, OptionPagesOpenOnlyWhileTheTickIsFreeAndNoPageIsOpen) {
    // A page opens in tick phases 8, 97 and -1 but not in phase 1, and an open sound page blocks
    // both commands. A running command blocks the system page only, as the last two rows show. The
    // DirectSound notice belongs to a sound page that really opens with a status of 0, so the
    // refused row with that status expects none.
    struct Case {
        int command;  // 0 system page, 1 sound page
        int phase, directSound, pageOpen, running;
        bool opens, notice;
    } const cases[] = {
        {1, 8, 0, 0, 0, true, true},   {1, 8, 1, 0, 0, true, false},  {0, 8, 0, 0, 0, true, false},
        {0, -1, 1, 0, 0, true, false}, {1, 97, 1, 0, 0, true, false}, {1, 1, 0, 0, 0, false, false},
        {0, 1, 1, 0, 0, false, false}, {1, 8, 0, 1, 0, false, false}, {0, 8, 1, 1, 0, false, false},
        {0, 8, 1, 0, 1, false, false}, {1, 8, 1, 0, 1, true, false},
    };
    // Stands in for a page already open. It lives on the stack and must not be deleted, hence the
    // comparisons with its address before each delete.
    MenuScreen open;
    for (const Case& c : cases) {
        // The page that a case before opened (not the stand-in open page).
        SetCurrentScreen(nullptr);
        delete g_SystemOptionScreen;
        g_SystemOptionScreen = nullptr;
        if (g_SoundOptionScreen != &open) delete g_SoundOptionScreen;
        g_SoundOptionScreen = nullptr;
        // The notice is searched for in the whole log, so a notice from an earlier row would
        // otherwise count for this one.
        test::WriteFile(m_dir.path() + "/run.log", "");
        SetTickPhase(1, 0, 0);
        g_ScreenMode = 0;
        // A phase of -1 is the stopped state that the call above has just produced, so only the
        // other phases need starting.
        if (c.phase != -1) SetTickPhase(0, c.phase, 100);
        g_ScreenMode = 0;
        g_DirectSoundStatus = c.directSound;
        g_WaveOutMode = 0;
        g_SoundOptionScreen = c.pageOpen ? &open : nullptr;
        g_CommandRunning = c.running;
        g_Busy = 0;
        if (c.command == 0) {
            OnMenuCommand(IDM_SYSTEM_OPTIONS, 0);
        } else {
            OnMenuCommand(IDM_SOUND_OPTIONS, 0);
        }
        // Opening a page stops the tick, so phase -1 serves as the sign that it opened. The row
        // that begins at -1 expects -1 in any case.
        EXPECT_EQ(g_TickPhase == -1, c.opens || c.phase == -1) << "case " << (&c - cases);
        EXPECT_EQ(Log().find("DirectSound") != std::string::npos, c.notice) << "case " << (&c - cases);
        EXPECT_EQ(g_Busy, 0);
    }
    // The current screen is withdrawn before the pages are deleted, so that it does not point to a
    // freed one.
    SetCurrentScreen(nullptr);
    if (g_SoundOptionScreen != &open) delete g_SoundOptionScreen;
    g_SoundOptionScreen = nullptr;
    delete g_SystemOptionScreen;
    g_SystemOptionScreen = nullptr;
    g_CommandRunning = 0;
}

// --- Hardware rendering.

TEST_F(CommandsTest, HardwareRenderingTogglesItsCheckAndSettingAndKeepsTheTick) {
    Make();
    plat::HMENU options = plat::GetSubMenu(m_bar, 2);
    ASSERT_NE(options, nullptr);
    // The first toggle gives 0, so the setting is on to begin with. The three passes cover
    // switching it off, on and off again, with the check mark and the stored option following each
    // time.
    for (int expected : {0, 1, 0}) {
        OnMenuCommand(IDM_HARDWARE, 0);
        EXPECT_EQ(g_HardwareVertexProcessing, expected);
        bool checked =
            (plat::GetMenuState(options, IDM_HARDWARE, plat::MF_BYCOMMAND) & plat::MF_CHECKED) != 0;
        EXPECT_EQ(checked, expected == 1);
        EXPECT_EQ(OptionValue(OPT_EFFECT), expected);
        // A tick that ran before the switch must run after it, and the renderer must be ready to
        // draw again.
        EXPECT_EQ(g_TickPhase, 8);
        EXPECT_TRUE(g_SceneRenderer->IsUsable());
    }
}

// --- Help, web page and the BMP export.

TEST_F(CommandsTest, HelpOpensTheGamesHelpFileExceptWhereHelpIsBlocked) {
    g_GameStem = "GAME";
    test::WriteFile("GAME.chm", "help");
    struct Case {
        int mode;
        bool opens;
    } const cases[] = {{0, true}, {8, true}, {22, true}, {18, false}, {25, false}, {26, false}};
    for (const Case& c : cases) {
        // Opens a dummy first. If it is still the last thing opened after CmdHelp, the command
        // opened nothing.
        plat::OpenWithDefaultApplication({"none"});
        g_ScreenMode = c.mode;
        CmdHelp();
        std::vector<std::string> args = plat::LastDefaultApplicationArguments();
        ASSERT_EQ(args.size(), 1u);
        if (c.opens) {
            EXPECT_NE(args[0].find("GAME.chm"), std::string::npos) << "mode " << c.mode;
        } else {
            EXPECT_EQ(args[0], "none") << "mode " << c.mode;
        }
    }
}

TEST_F(CommandsTest, TheWebPageOpensTheProductsAddressAsOneArgument) {
    plat::OpenWithDefaultApplication({"none"});
    CmdWebSite();
    EXPECT_EQ(plat::LastDefaultApplicationArguments(), std::vector<std::string>{"none"});
    // A shell would split this at the space and the semicolon and expand the part after the dollar
    // sign. The address has to arrive whole, as a single argument.
    g_WebSiteAddress = "https://example.invalid/a b;$(x)";
    OnMenuCommand(IDM_WEB_SITE, 0);
    EXPECT_EQ(plat::LastDefaultApplicationArguments(),
              std::vector<std::string>{"https://example.invalid/a b;$(x)"});
}

TEST_F(CommandsTest, SaveBmpNamesTheFileAfterTheScene) {
    Pictures(
        "picture ground 800 600\nfill 336699\nstore iaf CG\\BG01\npicture red 40 600\nfill FF0000\n"
        "store iaf CG\\CH01 mask=yes x=400\nstore iaf CG\\CH02 mask=yes x=400\n");
    Make();
    mkdir("BMP", 0755);
    // The file name joins the background and the characters in slot order and leaves out NULL, so
    // BG01, CH01, NULL and CH02 give BG01CH01CH02.BMP.
    SetName(g_SceneRecord[SCENE_BACKGROUND_ENTRY].baseName, "BG01");
    SetName(g_SceneRecord[0].baseName, "CH01");
    SetName(g_SceneRecord[1].baseName, "NULL");
    SetName(g_SceneRecord[2].baseName, "CH02");
    CmdSaveBmp();
    EXPECT_TRUE(test::Exists("BMP/BG01CH01CH02.BMP"));
    EXPECT_NE(Log().find("BMP\\BG01CH01CH02.BMPを作成しました。"), std::string::npos) << Log();
    EXPECT_EQ(g_DialogUp, 0);
}

TEST_F(CommandsTest, SaveBmpReportsWhatItCouldNotDo) {
    // From a disc nothing is written.
    g_RunningFromDisc = 1;
    SetName(g_SceneRecord[SCENE_BACKGROUND_ENTRY].baseName, "BG01");
    CmdSaveBmp();
    EXPECT_NE(Log().find("DVD-ROM"), std::string::npos);
    EXPECT_EQ(Log().find("BMPファイルの作成"), std::string::npos);
    // No renderer to compose the scene: reported as not written.
    g_RunningFromDisc = 0;
    // This test never calls Make(). The command answers with its message about too little free
    // space on the drive.
    CmdSaveBmp();
    EXPECT_NE(Log().find("ドライブの空き容量が足りません。"), std::string::npos) << Log();
    // A name that would leave the export folder is refused the same way.
    SetName(g_SceneRecord[SCENE_BACKGROUND_ENTRY].baseName, "..\\..\\X");
    CmdSaveBmp();
    // From inside the BMP folder, the two parent steps in the name would lead to this path.
    EXPECT_FALSE(test::Exists("../X.BMP"));
    EXPECT_EQ(g_DialogUp, 0);
}

}  // namespace
