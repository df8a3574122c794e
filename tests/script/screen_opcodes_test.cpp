/*
 * Checks the script opcodes that open screens, wait on the clock, run choices and galleries or
 * fill the credits tables. A test assembles a few lines of scenario text into a byte image, hands
 * it to the interpreter and dispatches the instructions itself or lets RunScenario do it. An
 * opcode that waits returns false and leaves its code in g_PendingOpcode; the test then plays the
 * part of the screen by setting a result and dispatching the same code again. Nearly all state is
 * in globals shared with the engine, so the fixture resets them before a test, and tests that
 * touch other tables put those back themselves. Clicks during timed waits come from window timers.
 */
#include "script/screen_opcodes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "message/message_text.h"
#include "platform/clock.h"
#include "platform/message.h"
#include "platform/window.h"
#include "render/render_fixture.h"
#include "render/scene_record.h"
#include "screens/menu_screen.h"
#include "screens/screen_stand_ins.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/layout_state.h"
#include "script/message_opcodes.h"
#include "script/opcode_table.h"
#include "script/read_flags.h"
#include "script/rewind.h"
#include "script/script_reader.h"
#include "script/sound_opcodes.h"
#include "script/variables.h"
#include "shell/menu_strings.h"
#include "shell/options.h"
#include "shell/startup.h"
#include "shell/utilities.h"
#include "shell/window_state.h"
#include "sound/sound_manager.h"
#include "tools/mkgame/assembler.h"

namespace {

// Actions that a test's timers carry out while an opcode waits, as the input handlers would.
std::vector<std::function<void()>> g_timerActions;

// Timer ids are one-based positions in g_timerActions: id 1 runs element 0. Other messages and ids
// outside the list go to the default handling. After hands out the ids, so the two must keep the
// same numbering.
plat::LRESULT TimerProc(plat::HWND window, uint32_t message, plat::WPARAM w, plat::LPARAM l) {
    if (message == plat::WM_TIMER && w >= 1 && w <= g_timerActions.size()) {
        // A window timer repeats until it is killed, so it is killed before its action to make the
        // action run once.
        plat::KillTimer(window, w);
        g_timerActions[w - 1]();
        return 0;
    }
    return plat::DefWindowProc(window, message, w, l);
}

// A click as the input handlers take it while a wait runs.
void Click() {
    // Only waits of kinds 1 and 2 are turned into 99, the mark of a click. With any other value a
    // click changes nothing, which is how the rows for opcode 171 and for opcode 172 of kind 0 can
    // expect their full time.
    if (g_TimedWait == 1 || g_TimedWait == 2) g_TimedWait = 99;
}

// Picture names of the tests' gallery groups.
const char* const PICTURE_NAMES[] = {"CG000", "CG001", "CG002", "CG003", "CG004", "CG005", "CG006", "CG007",
                                     "CG008", "CG009", "CG010", "CG011", "CG012", "CG013", "CG014", "CG015",
                                     "CG016", "CG017", "CG018", "CG019", "CG020", "CG021", "CG022"};

// Fixture that owns the assembled image and drives the interpreter over it. Load prepares a
// script, Run carries it to its end and answers waits on the way, and After with Timed covers
// waits that depend on the clock. Tests that inspect the state between the two passes of a waiting
// opcode use Load and dispatch by hand instead of Run.
class ScreenOpcodeTest : public RendererFixture {
  protected:
    // The base set-up comes first because the window procedure is installed on g_MainWindow. The
    // values below are the idle state the tests start from; several are not zero because zero has
    // a meaning of its own.
    void SetUp() override {
        RendererFixture::SetUp();
        g_timerActions.clear();
        plat::SetWindowProc(g_MainWindow, TimerProc);
        Make();
        std::memset(g_ScriptVars, 0, sizeof g_ScriptVars);
        std::memset(g_PictureSeenFlags, 0, sizeof g_PictureSeenFlags);
        std::memset(g_ChoiceTexts, 0, sizeof g_ChoiceTexts);
        std::memset(g_ChoiceItemEnabled, 0, sizeof g_ChoiceItemEnabled);
        std::memset(g_GalleryCells, 254, sizeof g_GalleryCells);
        // The names' numbers equal their indices, 0 to 22, so an expected picture index in the
        // gallery test can be looked up in the same array.
        for (size_t i = 0; i < std::size(PICTURE_NAMES); ++i) g_PictureNames[i] = PICTURE_NAMES[i];
        g_PictureNameCount = static_cast<int>(std::size(PICTURE_NAMES));
        g_ChoiceCount = 2;
        g_PendingOpcode = 0;
        g_ScreenMode = 0;
        g_ScreenResult = 0;
        g_ResumeOffset = 0;
        // -2 means that no replay is running; 0 and above is the index of the record being
        // replayed.
        g_ReplayIndex = -2;
        // 99 stands for no skip mode kept. During a choice the variable holds the skip mode plus
        // 200, so the two cannot be confused.
        g_SkipModeBeforeChoice = 99;
        // With 255 opcode 106 shows its panel. Another value makes it wait its time and give that
        // value to the script.
        g_CgViewerResult = 255;
        g_ExtrasMode = 0;
        g_GalleryPlayback = 0;
        g_GalleryPageIndex = 0;
        g_CgViewerVar = 0;
        g_GalleryPictureIndex = 0;
        g_PendingSyntheticClick = 0;
        g_SkipKeyStateAtPass = 0;
        g_SkipStop = 0;
        g_StopSkipGuard = 0;
        g_BgmNumber = 0;
        g_BgmMode = 1;
        // Record 39 is where a choice leaves its answer, so a leftover from an earlier test would
        // hide a missing write.
        SetRewindRecordType(39, 0);
    }
    // Screens may still be open when a test ends early, so they are closed here before the base
    // class takes down the renderer.
    void TearDown() override {
        for (MenuScreen** screen : {&g_ChoiceWindow, &g_TitleMenuScreen, &g_CgGalleryScreen,
                                    &g_SceneGalleryScreen, &g_BgmGalleryScreen, &g_CgViewerPanel}) {
            // The renderer's current screen may be the one about to be deleted, so the pointer is
            // dropped first. Deleting a null entry is harmless, so screens that were not opened
            // need no check.
            SetCurrentScreen(nullptr);
            delete *screen;
            *screen = nullptr;
        }
        g_PendingOpcode = 0;
        g_ScreenMode = 0;
        g_SkipMode = g_SkipKeyState = g_FastForward = 0;
        g_ReplayIndex = -2;
        g_FullScreen = 0;
        g_timerActions.clear();
        // The interpreter was given a pointer into m_image, which dies with the fixture, so it is
        // detached here.
        SetScenarioImage(nullptr, 0);
        RendererFixture::TearDown();
    }
    // The image stays in m_image because the interpreter is given its address and not the vector.
    // Clearing g_ScriptStopped lets a script run after an earlier one reached its end.
    void Load(const std::string& source) {
        std::string error;
        ASSERT_TRUE(AssembleScenario(source, m_image, error)) << error;
        SetScenarioImage(m_image.data(), static_cast<uint32_t>(m_image.size()));
        g_ScriptStopped = 0;
    }
    // Runs the instructions one by one; an opcode that waits is answered with `answer` (as its screen
    // would) and run again as pending. The cursor must end at the image's end. Returns what the last
    // handler returned.
    bool Run(const std::string& source, uint8_t answer = 1) {
        Load(source);
        bool goOn = true;
        // The loop also ends on a fault, since the cursor might then never reach the end of the
        // image. A handler that returns false without a pending opcode, as the restart does, does
        // not end it.
        while (ScriptOffset() < m_image.size() && !g_ScriptFault) {
            goOn = DispatchOpcode(ReadScriptWord());
            if (!goOn && g_PendingOpcode != 0) {
                g_ScreenResult = answer;
                // The quit question goes on waiting while this flag is set, so it is cleared as
                // the shell does after a No.
                g_PendingSyntheticClick = 0;
                goOn = DispatchOpcode(g_PendingOpcode);
            }
        }
        EXPECT_EQ(ScriptOffset(), m_image.size()) << source;
        EXPECT_FALSE(g_ScriptFault) << source;
        return goOn;
    }
    // Runs `action` after `ms` of the wait that follows.
    void After(uint32_t ms, std::function<void()> action) {
        // The id is the list's size after the push, so the first action gets id 1 and TimerProc
        // finds it at index 0. The timer fires only while something handles the window's messages,
        // which the waiting opcode does.
        g_timerActions.push_back(std::move(action));
        plat::SetTimer(g_MainWindow, g_timerActions.size(), ms);
    }
    // Milliseconds that running the source took on the clock.
    uint32_t Timed(const std::string& source) {
        // The time includes assembling the source, one reason why the upper limits in the tables
        // lie some milliseconds above the nominal wait.
        uint32_t start = plat::GetTimeMs();
        Run(source);
        return plat::GetTimeMs() - start;
    }
    std::vector<uint8_t> m_image;
};

}  // namespace

// Run fails if the cursor does not stop exactly at the image's end, so an opcode that reads one
// operand too many or too few shows up here. The choices appear twice because a replayed choice
// takes another path but must read the same operands.
TEST_F(ScreenOpcodeTest, EveryScreenOpcodeConsumesExactlyItsOperands) {
    g_TransitionTime = 0;
    struct Case {
        const char* source;
        bool replay;
    } const cases[] = {
        {"15", false},
        {"31", false},
        {"69", false},
        {"71", false},
        {"89 v1", false},
        {"92", false},
        {"103 v1", false},
        {"104 v1 v2", false},
        {"105 v1", false},
        {"106 v1", false},
        {"109 v1 v2", false},
        {"110 v1", false},
        {"112 1 0 1 0 1 0 v1", false},
        {"113 1 1 1 1 1 1 v1", false},
        {"200 v1", false},
        {"201 3 v1", false},
        {"112 1 0 1 0 1 0 v1", true},
        {"113 1 1 1 1 1 1 v1", true},
        {"200 v1", true},
        {"201 3 v1", true},
        {"146 0 0 20", false},
        {"147 0 \"END01\" 1 9", false},
        {"147 255 \"ignored\" 1 9", false},
        {"148 0 5 2 4096", false},
        {"171 0", false},
        {"171 99", false},
        {"171 5", false},
        {"172 0 1 v1", false},
        {"223", false},
        {"224", false},
    };
    // Collects the opcode numbers that were run. The loop at the end compares them with the opcode
    // table, so an opcode added to the Screen family fails this test until it gets a case.
    std::set<int> covered;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        g_ReplayIndex = c.replay ? 0 : -2;
        // The credits roll would run its whole length; an inactive window ends it at once (only the
        // operands count here).
        const int keptActive = g_AppActive;
        // atoi stops at the first space, so it yields the opcode number from a source such as "146
        // 0 0 20".
        if (std::atoi(c.source) == 146) g_AppActive = 0;
        EXPECT_TRUE(Run(std::string(c.source) + "\n"));
        g_AppActive = keptActive;
        EXPECT_EQ(g_PendingOpcode, 0u);
        covered.insert(std::atoi(c.source));
    }
    g_ReplayIndex = -2;
    // The restart leaves the interpreter at once (run as one already under way, so that the script stays
    // where it is).
    g_InterpreterDisabled = 1;
    // Kept out of the table because the restart returns false, while the table's rows must return
    // true.
    EXPECT_FALSE(Run("40 2\n"));
    g_InterpreterDisabled = 0;
    covered.insert(40);
    for (int code = 0; code < OPCODE_COUNT; ++code) {
        if (OPCODE_TABLE[code].family == OpcodeFamily::Screen) {
            EXPECT_TRUE(covered.count(code)) << code;
        }
    }
}

// Goes through both passes of each waiting opcode by hand: the first must leave the code pending
// with its mode and screen set, the second must undo all of it. Rows with a null screen only check
// the mode.
TEST_F(ScreenOpcodeTest, WaitingOpcodesShowTheirScreenInTheirModeAndCloseItOnReentry) {
    struct Case {
        const char* source;
        int mode;
        MenuScreen** screen;
        int extras;  // g_ExtrasMode while the screen is open
    } const cases[] = {
        {"103 v1", 4, &g_BgmGalleryScreen, 1},
        {"104 v1 v2", 5, &g_CgGalleryScreen, 1},
        {"106 v1", 27, &g_CgViewerPanel, 0},
        {"109 v1 v2", 7, &g_SceneGalleryScreen, 1},
        {"110 v1", 8, &g_TitleMenuScreen, 0},
        {"112 1 1 1 1 1 1 v1", 10, &g_ChoiceWindow, 0},
        {"113 1 1 1 1 1 1 v1", 11, &g_ChoiceWindow, 0},
        {"200 v1", 11, &g_ChoiceWindow, 0},
        {"201 0 v1", 11, &g_ChoiceWindow, 0},
        {"92", 2, nullptr, 0},
        {"31", 2, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        g_ExtrasMode = 0;
        Load(std::string(c.source) + "\n");
        uint32_t code = ReadScriptWord();
        EXPECT_FALSE(DispatchOpcode(code));
        EXPECT_EQ(g_PendingOpcode, code);
        EXPECT_EQ(g_ScreenMode, c.mode);
        EXPECT_EQ(g_ExtrasMode, c.extras);
        if (c.screen) {
            EXPECT_NE(*c.screen, nullptr);
            EXPECT_EQ(g_SceneRenderer->m_currentScreen, *c.screen);
        }
        g_PendingSyntheticClick = 0;
        g_ScreenResult = 1;
        EXPECT_TRUE(DispatchOpcode(code));
        EXPECT_EQ(g_PendingOpcode, 0u);
        EXPECT_EQ(g_ScreenMode, 0);
        EXPECT_EQ(g_ResumeOffset, 0u);
        if (c.screen) {
            EXPECT_EQ(*c.screen, nullptr);
            EXPECT_EQ(g_SceneRenderer->m_currentScreen, nullptr);
        }
        // Checked after the second pass, so it covers operands read on either pass.
        EXPECT_EQ(ScriptOffset(), m_image.size());
    }
}

// The waits count in tenths of a second: "172 1 5 v1" has kind 1 and 5 tenths, so it lasts 500 ms
// and writes 0. With a click at 200 ms it ends there and writes 1. Opcode 171 has no result
// variable, and unlike 172 it passes at once with OVERLAP 0 or while skipping.
TEST_F(ScreenOpcodeTest, TimedWaitsRunOnTheClockAndAClickCutsOnlyTheWaitsThatAllowIt) {
    struct Case {
        const char* what;
        const char* source;
        int overlap, skipMode, active;
        int clickAt;  // ms, 0 none
        uint32_t least, most;
        int cut;  // variable 1 afterwards; -1 not written
    } const cases[] = {
        {"172 runs out", "172 1 5 v1", 100, 0, 1, 0, 500, 560, 0},
        {"172 cut by a click", "172 1 5 v1", 100, 0, 1, 200, 200, 260, 1},
        {"172 of kind 0 is not cut", "172 0 5 v1", 100, 0, 1, 200, 500, 560, 0},
        {"172 waits with OVERLAP 0", "172 1 3 v1", 0, 0, 1, 0, 300, 360, 0},
        {"172 waits while skipping", "172 1 3 v1", 100, 2, 1, 0, 300, 360, 0},
        {"171 waits its tenths", "171 4", 100, 0, 1, 0, 400, 460, -1},
        {"171 is not cut by a click", "171 4", 100, 0, 1, 100, 400, 460, -1},
        {"171 passes with OVERLAP 0", "171 4", 0, 0, 1, 0, 0, 20, -1},
        {"171 passes while skipping", "171 4", 100, 2, 1, 0, 0, 20, -1},
        {"171 passes while inactive", "171 4", 100, 0, 0, 0, 0, 20, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_TransitionTime = c.overlap;
        g_SkipMode = c.skipMode;
        g_AppActive = c.active;
        // 7 is neither of the results 0 and 1, so a variable that still holds it was not written.
        SetScriptVar(1, 7);
        if (c.clickAt) After(static_cast<uint32_t>(c.clickAt), Click);
        uint32_t took = Timed(std::string(c.source) + "\n");
        EXPECT_GE(took, c.least);
        EXPECT_LE(took, c.most);
        EXPECT_EQ(GetScriptVar(1), c.cut < 0 ? 7 : c.cut);
        EXPECT_EQ(g_ScriptWaitActive, 0);
        // The ids start again at 1 once the list is cleared, so a timer left over from this row
        // would run the next row's action.
        for (size_t id = 1; id <= g_timerActions.size(); ++id) plat::KillTimer(g_MainWindow, id);
        g_timerActions.clear();
    }
}

// Saving and loading are forbidden only when the opcode really waits and the extras are not open.
// Auto mode (-2) passes only together with g_FastForward, while skip mode and a held skip key pass
// by themselves.
TEST_F(ScreenOpcodeTest, TheClickWaitPassesWhileSkippingAndOtherwiseHoldsSavingAndLoading) {
    struct Case {
        const char* what;
        int skipMode, fastForward, skipKeyAtPass, extras;
        bool waits;
        uint8_t permittedDuring;
    } const cases[] = {
        {"playing", 0, 0, 0, 0, true, 0},
        {"in the extras", 0, 0, 0, 1, true, 5},
        {"skip mode", 2, 0, 0, 0, false, 5},
        {"auto mode over read text", -2, 1, 0, 0, false, 5},
        {"auto mode over new text", -2, 0, 0, 0, true, 0},
        {"the skip key held", 0, 0, 1, 0, false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_SkipMode = c.skipMode;
        g_FastForward = c.fastForward;
        g_SkipKeyStateAtPass = c.skipKeyAtPass;
        g_ExtrasMode = c.extras;
        // 5 is a value the opcode does not write, so a permission that was left alone differs from
        // one set to 0 or 1.
        g_SavePermitted = g_LoadPermitted = 5;
        // The set_var in front takes 6 bytes, so opcode 92 starts at offset 6 and its resume
        // offset differs from 0, which means none.
        Load("set_var v1 1\n92\n");
        ASSERT_TRUE(DispatchOpcode(ReadScriptWord()));
        EXPECT_EQ(DispatchOpcode(ReadScriptWord()), !c.waits);
        EXPECT_EQ(g_SavePermitted, c.permittedDuring);
        EXPECT_EQ(g_LoadPermitted, c.permittedDuring);
        if (!c.waits) {
            EXPECT_EQ(g_PendingOpcode, 0u);
            continue;
        }
        EXPECT_EQ(g_PendingOpcode, 92u);
        EXPECT_EQ(g_ScreenMode, 2);
        // A game saved during the wait comes back to the opcode itself.
        EXPECT_EQ(g_ResumeOffset, 6u);
        EXPECT_TRUE(DispatchOpcode(92));
        EXPECT_EQ(g_SavePermitted, c.extras ? 5 : 1);
        EXPECT_EQ(g_LoadPermitted, c.extras ? 5 : 1);
        EXPECT_EQ(g_ScreenMode, 0);
        EXPECT_EQ(g_ResumeOffset, 0u);
    }
}

// Runs the real interpreter loop, since the shell resumes the script through it. The script must
// stay on opcode 31 as long as g_PendingSyntheticClick is set, and go on to set_var once it is
// cleared.
TEST_F(ScreenOpcodeTest, TheQuitQuestionWaitsForTheShellAndNoGoesOn) {
    Load("31\nset_var v1 4\nword 0\n");
    RunScenario();
    EXPECT_EQ(g_PendingOpcode, 31u);
    EXPECT_EQ(g_ScreenMode, 2);
    EXPECT_EQ(g_PendingSyntheticClick, 1);
    plat::Msg msg;
    bool posted = false;
    // The same message number at both ends restricts the search to commands, and each one found is
    // removed, so the loop empties the queue of them.
    while (plat::PeekMessage(&msg, plat::WM_COMMAND, plat::WM_COMMAND, true))
        posted = posted || msg.wParam == 32823;
    EXPECT_TRUE(posted) << "the exit confirmation command";
    // Resumed while the question is still open: it goes on waiting.
    RunScenario();
    EXPECT_EQ(g_PendingOpcode, 31u);
    EXPECT_EQ(GetScriptVar(1), 0);
    // Answered No: the shell clears the flag and resumes.
    g_PendingSyntheticClick = 0;
    // Any value but 0 will do here; the opcode must clear it when it finishes.
    g_ResumeOffset = 9;
    RunScenario();
    EXPECT_EQ(g_PendingOpcode, 0u);
    EXPECT_EQ(g_ScreenMode, 0);
    EXPECT_EQ(g_ResumeOffset, 0u);
    EXPECT_EQ(GetScriptVar(1), 4);
    EXPECT_EQ(g_ScriptStopped, 1);
}

TEST_F(ScreenOpcodeTest, TheRestartKeepsTheLowByteOfItsReasonAndLeaves) {
    // Run as a restart already under way, so that the script stays where it is.
    g_InterpreterDisabled = 1;
    // 258 is 0x102, so its low byte is 2. The other reasons fit in a byte and come through
    // unchanged.
    for (int reason : {0, 2, 3, 258}) {
        SCOPED_TRACE(reason);
        // 77 is none of the expected results, so a reason that was never stored fails the check.
        g_RestartReason = 77;
        EXPECT_FALSE(Run("40 " + std::to_string(reason) + "\n"));
        EXPECT_EQ(g_RestartReason, reason & 0xFF);
    }
    g_InterpreterDisabled = 0;
}

TEST_F(ScreenOpcodeTest, TheLoadScreenClosedWithoutLoadingGoesBackToTheResumeOffset) {
    // Nothing to load: the opcode passes.
    EXPECT_TRUE(Run("69\n"));
    EXPECT_EQ(g_ScreenMode, 0);
    // The screen was closed (99): the script goes on at the resume offset.
    Load("69\nset_var v1 1\nset_var v2 2\n");
    // Moves the cursor past the opcode word, to offset 2, where it stands when a pending opcode is
    // entered again.
    ReadScriptWord();
    g_PendingOpcode = 69;
    g_ScreenMode = 1;
    g_ScreenResult = 99;
    // 2 bytes for the opcode and 6 for the first set_var give 8, the start of the second one.
    // Simply going on would leave the cursor at 2.
    g_ResumeOffset = 8;
    EXPECT_TRUE(DispatchOpcode(69));
    EXPECT_EQ(ScriptOffset(), 8u);
    EXPECT_EQ(g_PendingOpcode, 0u);
    EXPECT_EQ(g_ScreenMode, 0);
    EXPECT_EQ(g_ScreenResult, 0);
    EXPECT_EQ(g_ResumeOffset, 0u);
}

// The skip mode is kept as mode plus 200 while the choice is up: 2 becomes 202, -2 becomes 198 and
// 0 becomes 200. On the answer it is turned back, and the texts, the window and the resume offset
// are cleared.
TEST_F(ScreenOpcodeTest, AChoiceSuspendsSkipAndAutoModeAndGivesTheAnswerToTheScript) {
    struct Case {
        const char* what;
        int skipMode;
        bool rightClickDuring;
        int skipAfter;
    } const cases[] = {
        {"skip mode comes back", 2, false, 2},
        {"auto mode comes back", -2, false, -2},
        {"neither", 0, false, 0},
        {"a right click during the choice keeps skip off", 2, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_SkipMode = c.skipMode;
        g_LastTextOpcodeOffset = 42;
        std::strcpy(g_ChoiceTexts[0], "yes");
        std::strcpy(g_ChoiceTexts[1], "no");
        Load("200 v3\nword 0\n");
        RunScenario();
        EXPECT_EQ(g_PendingOpcode, 200u);
        EXPECT_EQ(g_ScreenMode, 11);
        EXPECT_EQ(g_SkipMode, 0) << "no skipping while the choice is shown";
        EXPECT_EQ(g_SkipModeBeforeChoice, c.skipMode + 200);
        EXPECT_EQ(g_ResumeOffset, 42u) << "a load runs the choice texts again";
        EXPECT_NE(g_ChoiceWindow, nullptr);
        // 200 decodes to skip mode 0, so a right click only has to overwrite the kept value to
        // leave skipping off afterwards.
        if (c.rightClickDuring) g_SkipModeBeforeChoice = 200;
        // The window's click resumes the opcode.
        g_ScreenResult = 2;
        EXPECT_TRUE(DispatchOpcode(200));
        EXPECT_EQ(g_PendingOpcode, 0u);
        EXPECT_EQ(g_ScreenMode, 0);
        EXPECT_EQ(GetScriptVar(3), 2);
        EXPECT_EQ(g_SkipMode, c.skipAfter);
        EXPECT_EQ(g_SkipModeBeforeChoice, 99);
        EXPECT_EQ(g_ResumeOffset, 0u);
        EXPECT_EQ(g_ScreenResult, 0);
        EXPECT_EQ(g_ChoiceTexts[0][0], '\0');
        EXPECT_EQ(g_ChoiceTexts[1][0], '\0');
        EXPECT_EQ(g_ChoiceWindow, nullptr);
        EXPECT_EQ(RewindRecordType(39), 2) << "the choice record takes the answer";
        // Cleared for the next row, which would otherwise find the answer 2 already there.
        SetRewindRecordType(39, 0);
    }
}

TEST_F(ScreenOpcodeTest, ChoicesWithItemFlagsSetTheFirstSixAndTheCountStaysInsideTheTable) {
    // The mark 9 lets the last four entries show that the opcode writes only the six it has
    // operands for.
    for (int k = 0; k < 10; ++k) g_ChoiceItemEnabled[k] = 9;
    // 50 is beyond the ten entries of the table, and the opcode must bring it down to 10.
    g_ChoiceCount = 50;
    Load("112 1 0 257 0 2 0 v1\n");
    ReadScriptWord();
    EXPECT_FALSE(DispatchOpcode(112));
    EXPECT_EQ(g_ScreenMode, 10);
    // The flags are kept as bytes: 257 is 0x101 and becomes 1, while 2 stays 2 and is not reduced
    // to a yes or no.
    const uint8_t expected[10] = {1, 0, 1, 0, 2, 0, 9, 9, 9, 9};
    for (int k = 0; k < 10; ++k) EXPECT_EQ(g_ChoiceItemEnabled[k], expected[k]) << k;
    EXPECT_EQ(g_ChoiceCount, 10);
    g_ScreenResult = 10;
    EXPECT_TRUE(DispatchOpcode(112));
    EXPECT_EQ(GetScriptVar(1), 10);
}

// Drawing the choice in its own font changes text state that the message window also uses, so each
// value is set to something recognisable and must be the same after the first pass. g_FastForward
// survives the showing of the choice and is cleared only with the answer.
TEST_F(ScreenOpcodeTest, TheChoiceInTheChoiceTextFontPutsTheTextStateBackAndKeepsAHeldSkipKey) {
    g_FontSize = 20;
    g_FontWeight = 400;
    g_TextColour = 0x123456;
    g_TextShadowColour = 0x654321;
    g_FastForward = 1;
    g_MessageWasRead = 1;
    g_PaintSuppressed = 0;
    g_SkipKeyStateAtPass = 1;
    g_SkipKeyState = 1;
    std::strcpy(g_MessageLines[0], "line");
    Load("201 7 v2\n");
    ReadScriptWord();
    EXPECT_FALSE(DispatchOpcode(201));
    EXPECT_EQ(g_FontSize, 20);
    EXPECT_EQ(g_FontWeight, 400);
    EXPECT_EQ(g_TextColour, 0x123456u);
    EXPECT_EQ(g_TextShadowColour, 0x654321u);
    EXPECT_EQ(g_FastForward, 1);
    EXPECT_EQ(g_MessageWasRead, 1);
    EXPECT_EQ(g_PaintSuppressed, 0);
    EXPECT_EQ(g_SkipKeyState, 1);
    g_ScreenResult = 1;
    EXPECT_TRUE(DispatchOpcode(201));
    EXPECT_EQ(GetScriptVar(2), 1);
    EXPECT_EQ(g_FastForward, 0);
    EXPECT_EQ(g_MessageLines[0][0], '\0');
    EXPECT_EQ(ScriptOffset(), m_image.size());
}

// Run would answer a waiting choice with 1, so the row expecting 3 also proves that the value came
// from the record. The record byte 255 arrives as 0xFFFF, which is -1 in 16 bits.
TEST_F(ScreenOpcodeTest, AReplayedChoiceTakesTheRecordedItemWithoutAWindow) {
    struct Case {
        uint8_t type;
        uint16_t value;
    } const cases[] = {{3, 3}, {1, 1}, {255, 0xFFFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        SetRewindRecordType(5, c.type);
        g_ReplayIndex = 5;
        EXPECT_TRUE(Run("113 1 1 1 1 1 1 v4\n"));
        EXPECT_EQ(GetScriptVar(4), c.value);
        EXPECT_EQ(g_ChoiceWindow, nullptr);
        EXPECT_EQ(g_ScreenMode, 0);
        EXPECT_EQ(g_ReplayIndex, 5) << "the choice does not move the replay on";
    }
    SetRewindRecordType(5, 0);
}

// The answer is the cell number plus one. Answer 2 means cell 1, so group 1: the gallery shows
// picture 19, the first 105 shows 21 and gives 1, and the next finds nothing and gives 0. Answer 3
// is a group with nothing seen, for which the search gives 0, so picture 0 is shown.
TEST_F(ScreenOpcodeTest, ThePictureGalleryShowsTheSeenPicturesOfTheChosenGroup) {
    g_TransitionTime = 0;
    // Full rows: cell 0 is group 0 (pictures 0-18), cell 1 (row 0, column 1) is group 1 (pictures 19-32),
    // cell 2 group 2, of which nothing is seen.
    uint8_t savedRows[2][4];
    // The fixture does not reset the row counts, so they are saved here and put back at the end.
    std::memcpy(savedRows, g_GalleryRowCounts, sizeof savedRows);
    std::memset(g_GalleryRowCounts, 5, sizeof g_GalleryRowCounts);
    g_PictureSeenFlags[5] = 1;
    g_PictureSeenFlags[19] = g_PictureSeenFlags[21] = 1;
    struct Case {
        const char* what;
        uint8_t answer;
        std::vector<int> shown;  // pictures shown: by the gallery, then by each 105 that finds one
        int playback;
    } const cases[] = {
        {"a group with one seen picture", 1, {5}, 2},
        {"a group with two", 2, {19, 21}, 2},
        {"a gallery button", 24, {}, 0},
        {"a result that is no cell", 21, {}, 0},
        {"a locked cell", 3, {0}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetScriptVar(1, 1);
        Run("104 v1 v2\n", c.answer);
        EXPECT_EQ(GetScriptVar(2), c.answer);
        EXPECT_EQ(g_GalleryPlayback, c.playback);
        EXPECT_EQ(g_ViewerReturnValue, 1);
        if (c.shown.empty()) {
            EXPECT_EQ(g_ViewerPictureName[0], '\0');
            continue;
        }
        EXPECT_EQ(g_GalleryPictureIndex, c.shown[0]);
        EXPECT_STREQ(g_ViewerPictureName, PICTURE_NAMES[c.shown[0]]);
        EXPECT_STREQ(g_SceneRecord[SCENE_BACKGROUND_ENTRY].baseName, PICTURE_NAMES[c.shown[0]]);
        // Starts at 1 because the gallery itself has already shown the first picture.
        for (size_t i = 1; i < c.shown.size(); ++i) {
            Run("105 v3\n");
            EXPECT_EQ(GetScriptVar(3), 1);
            EXPECT_STREQ(g_ViewerPictureName, PICTURE_NAMES[c.shown[i]]);
        }
        Run("105 v3\n");
        EXPECT_EQ(GetScriptVar(3), 0) << "no further seen picture";
    }
    std::memcpy(g_GalleryRowCounts, savedRows, sizeof savedRows);
}

TEST_F(ScreenOpcodeTest, TheSceneGalleryAnswersOneHundredAndTheSceneIdAndKeepsThePage) {
    // Page 2: cell 0 holds scene 7 (seen), cell 5 (row 1, column 0) scene 23, never seen, so its cell is
    // locked and matches no scene.
    g_SceneIds[17] = 7;
    // The flag's index is the scene id minus one, so flag 6 belongs to scene 7.
    g_EndingFlags[6] = 1;
    struct Case {
        uint8_t answer;
        int result;
        int playback;
    } const cases[] = {{1, 107, 3}, {6, 128, 3}, {26, 26, 0}, {23, 23, 0}, {21, 21, 0}, {0, 0, 0}};
    // Answer 1 is cell 0 with scene 7, giving 100 + 7 = 107. The locked cell still starts playback
    // and gives 128. Results that are no cell come back unchanged, without playback.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        SetScriptVar(1, 2);
        Run("109 v1 v2\n", c.answer);
        EXPECT_EQ(GetScriptVar(2), c.result);
        EXPECT_EQ(GetScriptVar(1), 2) << "the page shown last";
        EXPECT_EQ(g_GalleryPlayback, c.playback);
        EXPECT_EQ(g_CgViewerVar, 1);
    }
    // The fixture does not reset these two tables, so the changed entries are put back by hand.
    g_SceneIds[17] = 18;
    g_EndingFlags[6] = 0;
}

TEST_F(ScreenOpcodeTest, TheAutomaticAdvanceWaitsItsTimeAndAClickBringsThePanelBack) {
    struct Case {
        const char* what;
        int overlap;
        int clickAt;
        uint32_t least, most;
        int result;
    } const cases[] = {
        {"OVERLAP 0 waits a second", 0, 0, 1000, 1080, 3},
        {"OVERLAP 100 waits three seconds", 100, 0, 3000, 3080, 3},
        {"a click ends it", 100, 425, 425, 480, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_TransitionTime = c.overlap;
        // Anything but 255 makes the opcode wait by itself; 3 is then what the script receives if
        // no click comes.
        g_CgViewerResult = 3;
        if (c.clickAt) After(static_cast<uint32_t>(c.clickAt), Click);
        Load("106 v4\nword 0\n");
        uint32_t start = plat::GetTimeMs();
        RunScenario();
        uint32_t took = plat::GetTimeMs() - start;
        EXPECT_GE(took, c.least);
        EXPECT_LE(took, c.most);
        EXPECT_EQ(GetScriptVar(4), c.result);
        EXPECT_EQ(g_PendingOpcode, 0u);
        EXPECT_EQ(g_ScriptStopped, 1);
        g_timerActions.clear();
    }
    // After the click the next opcode 106 shows the panel.
    EXPECT_EQ(g_CgViewerResult, 255);
    Load("106 v4\n");
    ReadScriptWord();
    EXPECT_FALSE(DispatchOpcode(106));
    EXPECT_NE(g_CgViewerPanel, nullptr);
    // The panel reports through g_CgViewerResult and not through g_ScreenResult. Taking the answer
    // puts 255 back, so the following 106 shows the panel again.
    g_CgViewerResult = 2;
    EXPECT_TRUE(DispatchOpcode(106));
    EXPECT_EQ(GetScriptVar(4), 2);
    EXPECT_EQ(g_CgViewerResult, 255);
    EXPECT_EQ(g_CgViewerPanel, nullptr);
}

TEST_F(ScreenOpcodeTest, TheMusicGalleryPlaysWhateverTheSwitchAndPutsItBack) {
    g_BgmMode = 2;
    Load("103 v6\n");
    ReadScriptWord();
    EXPECT_FALSE(DispatchOpcode(103));
    EXPECT_EQ(g_BgmMode, 1);
    // While the gallery is open this variable holds the music switch as it was on entry, 2, from
    // which it is restored afterwards.
    EXPECT_EQ(g_GalleryPictureIndex, 2);
    g_ScreenResult = 28;
    EXPECT_TRUE(DispatchOpcode(103));
    EXPECT_EQ(g_BgmMode, 2);
    EXPECT_EQ(GetScriptVar(6), 28);
    EXPECT_STREQ(g_SceneRecord[SCENE_BACKGROUND_ENTRY].baseName, "BLACK");
    for (int slot = 0; slot < 3; ++slot) EXPECT_STREQ(g_SceneRecord[slot].baseName, "NULL");
}

TEST_F(ScreenOpcodeTest, TheTitleMenuEndsTheExtrasAndGivesTheItem) {
    g_ExtrasMode = 1;
    Run("110 v5\n", 4);
    EXPECT_EQ(GetScriptVar(5), 4);
    EXPECT_EQ(g_ExtrasMode, 0);
    EXPECT_EQ(g_ScreenResult, 0);
    EXPECT_EQ(g_TitleMenuScreen, nullptr);
}

// Index 255 empties the picture table and marks unused slots with 9999; the cue table marks them
// with -1 and is emptied by index 0. Indices past either table must change nothing.
TEST_F(ScreenOpcodeTest, CreditsSlidesAndCuesStayInsideTheirTables) {
    Run("147 255 \"x\" 0 0\n");
    EXPECT_EQ(g_CreditPictureCount, 0);
    for (int i = 0; i < CREDIT_PICTURE_SLOTS; ++i) {
        EXPECT_EQ(g_CreditPictureStart[i], 9999);
        EXPECT_EQ(g_CreditPictureEnd[i], 9999);
    }
    // Backslashes are escaped for C++ and again for the scenario text, so the stored name has a
    // single one.
    Run("147 0 \"CG\\\\END01\" 2 8\n147 1 \"CG\\\\END02\" 9 15\n");
    EXPECT_EQ(g_CreditPictureCount, 2);
    EXPECT_STREQ(g_CreditPictureNames[1], "CG\\END02.IAF");
    EXPECT_EQ(g_CreditPictureStart[1], 9);
    EXPECT_EQ(g_CreditPictureEnd[1], 15);
    // Past the table: ignored. A long name keeps 27 characters.
    Run("147 10 \"CG\\\\END11\" 1 1\n");
    EXPECT_EQ(g_CreditPictureCount, 2);
    Run("147 2 \"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\" 1 1\n");
    // 26 letters and the digit 0 make the 27 characters kept, and the extension is added after the
    // cut.
    EXPECT_STREQ(g_CreditPictureNames[2], "ABCDEFGHIJKLMNOPQRSTUVWXYZ0.IAF");

    Run("148 0 15 3 70000\n148 1 20 4 8\n");
    EXPECT_EQ(g_CreditCueCount, 2);
    // Cue times are given in tenths of a second and stored in milliseconds: 15 becomes 1500. The
    // argument 70000 does not fit in 16 bits, so it shows that the value is kept whole.
    EXPECT_EQ(g_CreditCueTimes[0], 1500);
    EXPECT_EQ(g_CreditCueVoices[1], 4);
    EXPECT_EQ(g_CreditCueArgs[0], 70000);
    EXPECT_EQ(g_CreditCueTimes[2], -1);
    Run("148 16 1 1 1\n");
    EXPECT_EQ(g_CreditCueCount, 2);
    Run("148 0 1 1 1\n");
    EXPECT_EQ(g_CreditCueCount, 1);
    EXPECT_EQ(g_CreditCueTimes[1], -1) << "index 0 resets the cues first";
    // The credits tables are not reset by the fixture and would carry these entries into later
    // tests.
    ResetCreditTables();
}

TEST_F(ScreenOpcodeTest, TheCreditsRollMarksTheLastEndingAndLeavesTheSceneBlack) {
    g_EndingFlags[26] = 0;
    std::strcpy(g_MessageLines[0], "line");
    Run("146 3 1 20\n");
    EXPECT_NE(g_EndingFlags[26], 0);
    EXPECT_EQ(g_ScreenMode, 0);
    EXPECT_EQ(g_MessageLines[0][0], '\0');
    EXPECT_STREQ(g_SceneRecord[SCENE_BACKGROUND_ENTRY].baseName, "BLACK");
    g_EndingFlags[26] = 0;
}

// Operand 0 parks the cursor at 799, 599, the last pixel of an 800 by 600 screen, and 99 brings it
// back to where it was. In a window neither may move it.
TEST_F(ScreenOpcodeTest, TheCursorIsParkedOnlyAtFullScreen) {
    for (int fullScreen : {0, 1}) {
        SCOPED_TRACE(fullScreen);
        g_FullScreen = fullScreen;
        plat::SetCursorPos(120, 130);
        Run("171 0\n");
        int x = 0, y = 0;
        plat::GetCursorPos(&x, &y);
        EXPECT_EQ(x, fullScreen ? 799 : 120);
        EXPECT_EQ(y, fullScreen ? 599 : 130);
        Run("171 99\n");
        plat::GetCursorPos(&x, &y);
        EXPECT_EQ(x, 120);
        EXPECT_EQ(y, 130);
    }
}

// Group 0 ends at picture 18, so the seen picture 19 is not its successor and the answer is 0. 0
// therefore means nothing further as well as picture 0 itself. A start outside the group and group
// numbers that do not exist also give 0.
TEST(ScreenOpcodeGalleryGroups, FindNextSeenCgFollowsTheSeenPicturesOfOneGroup) {
    // A plain test without the fixture, so it has to clear the flags itself, before and after.
    std::memset(g_PictureSeenFlags, 0, sizeof g_PictureSeenFlags);
    g_PictureSeenFlags[0] = g_PictureSeenFlags[18] = g_PictureSeenFlags[19] = 1;
    struct Case {
        int group, after, next;
    } const cases[] = {
        {0, -1, 0}, {0, 0, 18}, {0, 18, 0},  {1, -1, 19}, {1, 19, 0},
        {1, 5, 0},  {2, -1, 0}, {30, -1, 0}, {-3, -1, 0}, {254, -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindNextSeenCg(c.group, c.after), c.next) << c.group << " " << c.after;
    std::memset(g_PictureSeenFlags, 0, sizeof g_PictureSeenFlags);
}
