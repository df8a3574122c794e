/*
 * Checks how mouse, wheel and key messages act on a game parked at a message click wait. The
 * fixture runs a one-word script into a counting handler and puts the input globals into a known
 * state; a test then changes a few globals, posts messages and pumps them through InputProc into
 * the engine's window procedure. Results are read from globals: the handler's count tells whether
 * the page turned, g_commands which commands were sent, the tick phase whether the wait still
 * runs. As this state is shared, ResetToClickWait has to come before a case's own settings.
 */
#include "shell/input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "message/message_window.h"
#include "platform/clock.h"
#include "platform/headless.h"
#include "platform/message.h"
#include "render/scene_record.h"
#include "render/scene_renderer.h"
#include "render/transition.h"
#include "screens/menu_screen.h"
#include "screens/backlog.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/message_opcodes.h"
#include "script/rewind.h"
#include "script/script_reader.h"
#include "shell/menu_strings.h"
#include "shell/options.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "shell/tick.h"
#include "shell/utilities.h"
#include "shell/window_state.h"
#include "test_support.h"
#include "tools/mkgame/assembler.h"

namespace {

// Entries into the message click wait, which the test's handler counts: every resumption of the
// interpreter by input re-enters it.
int g_clickWaitEntries = 0;
// Takes the place of the engine's handler for opcode 80. Keeping the code in g_PendingOpcode is
// what lets a later resumption come back to this wait instead of reading on in the script, and
// returning false gives control back to the caller of RunScenario.
bool CountingClickWait(uint32_t code) {
    ++g_clickWaitEntries;
    g_PendingOpcode = code;
    g_ScreenMode = 0;
    return false;
}

// What the window received besides input: the commands, and where the last button-up was.
std::vector<unsigned> g_commands;
// Written before the engine sees the message, so the position is known even for a button-up that
// is then dropped.
int g_lastButtonUpX = 0, g_lastButtonUpY = 0;

// The engine's window procedure for input; commands are recorded, and the timer is left alone so that
// each case sees exactly the messages it posts.
plat::LRESULT InputProc(plat::HWND window, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
    switch (message) {
        case plat::WM_COMMAND:
            g_commands.push_back(plat::LoWord(wParam));
            return 0;
        case plat::WM_TIMER:
        case plat::WM_PAINT:
        case plat::WM_RUN_END:
            return 0;
        case plat::WM_LBUTTONUP:
            g_lastButtonUpX = plat::PointX(lParam);
            g_lastButtonUpY = plat::PointY(lParam);
            return MainWindowProc(window, message, wParam, lParam);
        default:
            // The second range takes in key-up as well, whose number lies between those of
            // key-down and character. A message outside both ranges is answered with 0 and does
            // not reach the engine.
            if ((message >= plat::WM_MOUSEFIRST && message <= plat::WM_MOUSELAST) ||
                (message >= plat::WM_KEYDOWN && message <= plat::WM_CHAR))
                return MainWindowProc(window, message, wParam, lParam);
            return 0;
    }
}

// A point clear of the window's buttons and well above the strip at the bottom that raises the
// button bar, so a click here meets nothing but the page.
constexpr int NEAR_NOTHING_X = 400, NEAR_NOTHING_Y = 200;

// A game that waits at a message click wait, in play, with the redraw tick running: the state that a
// click meets most often.
class InputTest : public ::testing::Test {
  public:
    void SetUp() override {
        plat::ResetMessageQueue();
        // The window is created with no procedure set, so messages raised by its creation do not
        // run through InputProc.
        plat::SetWindowProc(nullptr, nullptr);
        g_MainWindowX = g_MainWindowY = 0;
        g_FullScreen = 0;
        g_MainWindow = plat::CreateMainWindow("t", g_MainWindowX, g_MainWindowY, 800, 600);
        plat::SetWindowProc(g_MainWindow, InputProc);
        SetStartOfGameState();
        // The same key code that the skip key test posts.
        g_SkipKey = 17;
        // The handler table outlives the test, so the engine's own handler is kept here and put
        // back in TearDown.
        m_replaced = SetOpcodeHandler(80, CountingClickWait);
        ASSERT_NE(m_replaced, nullptr);
        Load("word 80\n");
        g_Busy = 0;
        // ResetToClickWait sets the globals around the wait but not g_PendingOpcode. Without this
        // one real run into the handler a click would have no wait to resume.
        RunScenario();
        ASSERT_EQ(g_TickPhase, 8);
        ResetToClickWait();
    }
    void TearDown() override {
        SetOpcodeHandler(80, m_replaced);
        // Unset while m_image still exists, so that no pointer into the buffer outlives the
        // fixture.
        SetScenarioImage(nullptr, 0);
        SetTickPhase(1, 0, 0);
        plat::DestroyMainWindow();
        g_MainWindow = nullptr;
        // The flags from here on are set by single tests and are not covered by ResetToClickWait,
        // so they are cleared here to keep them out of the next test.
        std::memset(g_ChoiceItemEnabled, 0, sizeof g_ChoiceItemEnabled);
        g_MessageWasRead = 0;
        g_BacklogRecording = 0;
        g_AppActive = 0;
    }
    // The bytes are held in the fixture because the interpreter is given a pointer to them and
    // runs after this helper has returned. A failed ASSERT_TRUE leaves only this helper, so the
    // calling test goes on with the previous image.
    void Load(const std::string& source) {
        std::string error;
        ASSERT_TRUE(AssembleScenario(source, m_image, error)) << error;
        SetScenarioImage(m_image.data(), static_cast<uint32_t>(m_image.size()));
        g_ScriptStopped = 0;
    }
    // The interpreter left at the click wait a while ago; nothing else is going on.
    void ResetToClickWait() {
        // The tick is stopped first and then started in phase 8, which gives the same start
        // whatever phase the last case left behind.
        SetTickPhase(1, 0, 0);
        g_ScreenMode = 0;
        SetTickPhase(0, 8, 100);
        g_Busy = 0;
        // In g_SkipMode, 1 is skipping and -1 auto mode; 2 and -2 are the same modes chosen from
        // the menu and still waiting for the click that starts them. g_SkipKeyState is 1 while the
        // skip key is held.
        g_SkipMode = g_SkipKeyState = 0;
        g_ClickSource = 0;
        g_ClickInProgress = 0;
        g_SwallowClick = 0;
        g_MouseMoveBusy = 0;
        g_PaintSuppressed = g_MessageBoxFlag = g_MovieSkipState = 0;
        g_EffectState = g_TimedWait = 0;
        g_ButtonBarShown = 0;
        g_IgnoreNextButtonUp = 0;
        g_SkipKeyDownBusy = 0;
        g_WindowShown = 0;
        g_SkipAllowed = g_SavePermitted = g_LoadPermitted = 1;
        // Not replaying. The Down key test sets 3 to get the other behaviour.
        g_ReplayIndex = -2;
        plat::SetPointer(NEAR_NOTHING_X, NEAR_NOTHING_Y);
        // Both times are set to now and the clock then moves on by 100 ms, so a message posted
        // next is later than the last activity and far past the 10 ms gate. Without the advance it
        // would be dropped like the case sent the moment the interpreter left.
        g_LastActivityTime = plat::GetTimeMs();
        g_ClickGateTime = g_LastActivityTime;
        plat::AdvanceVirtualClock(100);
        g_clickWaitEntries = 0;
        g_commands.clear();
    }
    void Post(uint32_t message, int x = NEAR_NOTHING_X, int y = NEAR_NOTHING_Y) {
        plat::PostInputMessage(message, 0, plat::MakePointParam(x, y));
    }
    // Builds lParam as Windows does: repeat count 1 in the low bits, bit 29 for Alt, and bits 30
    // and 31 on a key-up for "was down" and "is being released". The 3 is cast before the shift
    // because 3 << 30 is 3221225472, too large for a 32-bit int.
    void Key(uint32_t message, int key, bool alt = false) {
        plat::LPARAM lParam = 1;
        if (alt) lParam |= 1 << 29;
        if (message == plat::WM_KEYUP) lParam |= static_cast<plat::LPARAM>(3) << 30;
        plat::PostInputMessage(message, static_cast<plat::WPARAM>(key), lParam);
    }
    // The turn travels as a signed number in the high word of wParam. One notch back is -120,
    // which the cast to 16 bits keeps as 0xFF88; a positive number means turned away from the
    // user.
    void Wheel(int notches) {
        plat::PostInputMessage(plat::WM_MOUSEWHEEL,
                               plat::MakeWParam(0, static_cast<uint16_t>(notches * plat::WHEEL_DELTA)),
                               plat::MakePointParam(NEAR_NOTHING_X, NEAR_NOTHING_Y));
    }
    OpcodeHandler m_replaced = nullptr;
    std::vector<uint8_t> m_image;
};

TEST_F(InputTest, AButtonUpIsTakenOnlyWhenEveryGateIsOpen) {
    // CLOSED means the handler moved g_ClickGateTime to 10 ms from now, UNTOUCHED that it gave up
    // before that step. This pins the order of its checks: a busy interpreter, a message box and
    // an ignored button-up are found before the gate moves, while the swallow flag, the unpainted
    // screen and the tick phase are found after it, so those drops also hold off the next click
    // for 10 ms.
    enum Gate { UNTOUCHED, CLOSED };
    struct Case {
        const char* what;
        void (*arrange)();
        bool resumes;
        Gate gate;
    } cases[] = {
        {"a click after the interpreter left", [] {}, true, CLOSED},
        {"sent the moment the interpreter left", [] { g_LastActivityTime = plat::GetTimeMs(); }, false,
         CLOSED},
        {"queued while the interpreter ran", [] { g_LastActivityTime = plat::GetTimeMs() + 5; }, false,
         CLOSED},
        {"within 10 ms of the last button-up", [] { g_ClickGateTime = plat::GetTimeMs() + 4; }, false,
         UNTOUCHED},
        {"10 ms after the last button-up", [] { g_ClickGateTime = plat::GetTimeMs(); }, true, CLOSED},
        {"within 10 ms, skipping from the menu",
         [] {
             // The gate is 4 ms ahead, as in the dropped case above. The waiting modes 2 and -2
             // pass it all the same, but mode 1, already skipping, does not.
             g_ClickGateTime = plat::GetTimeMs() + 4;
             g_SkipMode = 2;
         },
         true, CLOSED},
        {"within 10 ms, in auto mode",
         [] {
             g_ClickGateTime = plat::GetTimeMs() + 4;
             g_SkipMode = -2;
         },
         true, CLOSED},
        {"within 10 ms, skipping",
         [] {
             g_ClickGateTime = plat::GetTimeMs() + 4;
             g_SkipMode = 1;
         },
         false, UNTOUCHED},
        {"the tick in phase 1", [] { g_TickPhase = 1; }, false, CLOSED},
        {"the tick stopped", [] { SetTickPhase(1, 0, 0); }, true, CLOSED},
        {"the tick in phase 9", [] { SetTickPhase(0, 9, 100); }, true, CLOSED},
        {"the tick in phase 97", [] { SetTickPhase(0, 97, 100); }, true, CLOSED},
        {"the pointer handler runs", [] { g_MouseMoveBusy = 1; }, false, CLOSED},
        {"screen mode 20 (a timed phase)", [] { g_ScreenMode = 20; }, false, CLOSED},
        {"the interpreter is busy", [] { g_Busy = 2; }, false, UNTOUCHED},
        {"a click is being handled", [] { g_ClickInProgress = 1; }, false, CLOSED},
        {"the screen is not painted", [] { g_PaintSuppressed = 1; }, false, CLOSED},
        {"a message box is up", [] { g_MessageBoxFlag = 1; }, false, UNTOUCHED},
        {"a slot was just loaded", [] { g_IgnoreNextButtonUp = 1; }, false, UNTOUCHED},
        {"the window was just activated", [] { g_SwallowClick = 1; }, false, CLOSED},
    };
    for (const Case& c : cases) {
        ResetToClickWait();
        c.arrange();
        // Read after arrange, because several cases move the gate themselves.
        uint32_t gateBefore = g_ClickGateTime;
        // As a synthetic click: one that is taken resumes the interpreter.
        g_ClickSource = 2;
        Post(plat::WM_LBUTTONUP);
        PumpMessages();
        EXPECT_EQ(g_clickWaitEntries, c.resumes ? 1 : 0) << c.what;
        if (c.gate == CLOSED) {
            // The tolerance of 1 allows for a clock step between the handler's reading of the time
            // and this one.
            EXPECT_NEAR(plat::TimeDiff(g_ClickGateTime, plat::GetTimeMs()), 10, 1) << c.what;
        } else {
            EXPECT_EQ(g_ClickGateTime, gateBefore) << c.what;
        }
        if (c.resumes) {
            // A click that is taken uses up its mark, so a later button-up does not pass for a
            // synthetic one.
            EXPECT_EQ(g_ClickSource, 0) << c.what;
        }
    }
    // What the drops leave behind.
    ResetToClickWait();
    g_ClickInProgress = 1;
    Post(plat::WM_LBUTTONUP);
    PumpMessages();
    EXPECT_EQ(g_ClickInProgress, 1) << "the click being handled keeps its flag";
    ResetToClickWait();
    g_IgnoreNextButtonUp = 1;
    g_SwallowClick = 1;
    Post(plat::WM_LBUTTONUP);
    PumpMessages();
    EXPECT_EQ(g_IgnoreNextButtonUp, 0);
    EXPECT_EQ(g_SwallowClick, 1) << "only the first flag is taken";
    // The clock is not advanced between the two button-ups. The second gets as far as the swallow
    // flag because the first, ignored one left the gate untouched; had it closed the gate, this
    // one would be dropped with the flag still set.
    Post(plat::WM_LBUTTONUP);
    PumpMessages();
    EXPECT_EQ(g_SwallowClick, 0);
    EXPECT_EQ(g_TickPhase, 8);
    EXPECT_EQ(g_ClickInProgress, 0);
    // A click taken while menu skip or auto mode waits for it starts that mode.
    ResetToClickWait();
    g_SkipMode = 2;
    g_ClickSource = 2;
    Post(plat::WM_LBUTTONUP);
    PumpMessages();
    EXPECT_EQ(g_SkipMode, 1);
}

TEST_F(InputTest, APressTurnsThePageOnceAndTheButtonUpAfterItDoesNotAgain) {
    // Press and release together: the release arrives while the interpreter runs.
    Post(plat::WM_LBUTTONDOWN);
    Post(plat::WM_LBUTTONUP);
    PumpMessages();
    EXPECT_EQ(g_clickWaitEntries, 1);
    EXPECT_EQ(g_ClickSource, 0);
    // Released later, after the interpreter left.
    ResetToClickWait();
    Post(plat::WM_LBUTTONDOWN);
    PumpMessages();
    EXPECT_EQ(g_clickWaitEntries, 1);
    // 80 ms is past both the 10 ms gate and the last activity, so timing alone would let this
    // release through. That the count stays at 1 shows that the release of a press that has turned
    // the page does not turn another.
    plat::AdvanceVirtualClock(80);
    Post(plat::WM_LBUTTONUP);
    PumpMessages();
    EXPECT_EQ(g_clickWaitEntries, 1);
    EXPECT_EQ(g_TickPhase, 8) << "the click-wait icon goes on turning";
    EXPECT_EQ(g_ClickInProgress, 0);
}

TEST_F(InputTest, APressIsNotForwardedWhileSomethingElseHoldsTheClick) {
    // Each row changes one condition of the state in which the previous test's press turns the
    // page, so a count of 0 can be put down to that condition.
    struct Case {
        const char* what;
        void (*arrange)();
    } cases[] = {
        {"sent the moment the interpreter left", [] { g_LastActivityTime = plat::GetTimeMs(); }},
        {"skipping from the menu", [] { g_SkipMode = 2; }},
        {"auto mode from the menu", [] { g_SkipMode = -2; }},
        {"the skip key held", [] { g_SkipKeyState = 1; }},
        {"a movie plays", [] { g_MovieSkipState = 1; }},
        {"a transition runs", [] { g_EffectState = 11; }},
        {"a wait that clicks do not cut", [] { g_TimedWait = 3; }},
        {"a synthetic click is under way", [] { g_ClickSource = 2; }},
        {"the button bar is shown", [] { g_ButtonBarShown = 1; }},
        {"the press is on the hide button",
         [] {
             g_WindowShown = 1;
             plat::SetPointer(700, 560);
         }},
    };
    for (const Case& c : cases) {
        ResetToClickWait();
        plat::SetPointer(NEAR_NOTHING_X, NEAR_NOTHING_Y);
        c.arrange();
        int x = 0, y = 0;
        // The press is sent wherever arrange left the pointer, so the message and the pointer
        // agree. The last row needs this, as it moves the pointer onto the button.
        plat::GetPointer(&x, &y);
        Post(plat::WM_LBUTTONDOWN, x, y);
        PumpMessages();
        EXPECT_EQ(g_clickWaitEntries, 0) << c.what;
    }
    // The hide button's own button-up hides the window.
    ResetToClickWait();
    g_WindowShown = 1;
    // The press only records the button in g_PressedButton; the command comes from the button-up
    // over the same place. It is the command that button 6 sends in the script button test.
    Post(plat::WM_LBUTTONDOWN, 700, 560);
    Post(plat::WM_LBUTTONUP, 700, 560);
    PumpMessages();
    EXPECT_EQ(g_PressedButton, CONTROL_HIDE);
    EXPECT_EQ(g_commands, std::vector<unsigned>{32926});
    EXPECT_EQ(g_clickWaitEntries, 0);
}

TEST_F(InputTest, SkipAndAutoModeEndOnAPressInPlay) {
    // Only the running modes are tried here. With 2 or -2 a press is not forwarded either, as the
    // test above shows, but a synthetic click then starts the mode instead of ending it.
    for (int mode : {1, -1}) {
        ResetToClickWait();
        g_SkipMode = mode;
        Post(plat::WM_LBUTTONDOWN);
        PumpMessages();
        EXPECT_EQ(g_SkipMode, 0) << mode;
        EXPECT_EQ(g_clickWaitEntries, 0) << "the press ends there";
    }
}

TEST_F(InputTest, TheScriptButtonsActOnTheirButtonUp) {
    // The lock and backlog type buttons write their options, and the temporary directory takes
    // those files.
    test::TempDir dir;
    // Position, then width and height. These three are given places that do not overlap, at x 10
    // to 49, 60 to 99 and 110 to 149; the other buttons are pressed where the table already has
    // them.
    g_WindowButtonRects[1] = {10, 560, 40, 30};
    g_WindowButtonRects[7] = {60, 560, 40, 30};
    g_WindowButtonRects[9] = {110, 560, 40, 30};
    struct Case {
        int button;
        std::vector<unsigned> commands;
        int resumes;
    } cases[] = {
        {3, {32927}, 0}, {5, {32842}, 0}, {6, {32926}, 0},
        {7, {32925}, 0}, {9, {32827}, 0}, {4, {}, 1},  // skip starts and the page turns
    };
    for (const Case& c : cases) {
        ResetToClickWait();
        const ButtonRect& r = g_WindowButtonRects[c.button];
        // One pixel inside the corner, so the hit does not hang on how the edges are treated.
        Post(plat::WM_LBUTTONUP, r.x + 1, r.y + 1);
        PumpMessages();
        EXPECT_EQ(g_commands, c.commands) << "button " << c.button;
        EXPECT_EQ(g_clickWaitEntries, c.resumes) << "button " << c.button;
    }
    // This reads what the last row left, which is why button 4 stands at the end: the reset at the
    // start of another row would clear the mode.
    EXPECT_EQ(g_SkipMode, 1);
    // Without permission the skip button does nothing, and the save buttons let the click through.
    ResetToClickWait();
    g_SkipAllowed = 0;
    Post(plat::WM_LBUTTONUP, 740, 461);
    PumpMessages();
    EXPECT_EQ(g_clickWaitEntries, 0);
    EXPECT_EQ(g_SkipMode, 0);
    ResetToClickWait();
    g_SavePermitted = 0;
    // Marked as synthetic so that a click which the button lets through turns the page and can be
    // counted. The point 61, 561 lies inside button 7, placed at 60, 560 above.
    g_ClickSource = 2;
    Post(plat::WM_LBUTTONUP, 61, 561);
    PumpMessages();
    EXPECT_TRUE(g_commands.empty());
    EXPECT_EQ(g_clickWaitEntries, 1);
    // The lock and the backlog type flip and are written.
    g_ButtonLock = g_BacklogType = 0;
    for (int button : {1, 2}) {
        ResetToClickWait();
        int lock = g_ButtonLock, type = g_BacklogType;
        const ButtonRect& r = g_WindowButtonRects[button];
        Post(plat::WM_LBUTTONUP, r.x + 1, r.y + 1);
        PumpMessages();
        EXPECT_EQ(g_ButtonLock, button == 1 ? !lock : lock);
        EXPECT_EQ(g_BacklogType, button == 2 ? !type : type);
        EXPECT_EQ(OptionValue(button == 1 ? OPT_WAKUBTNLOCK : OPT_BACKLOGTYPE), 1);
        // The backlog type leaves the tick stopped; the lock starts it again.
        EXPECT_EQ(g_TickPhase, button == 1 ? 8 : -1);
    }
    g_ButtonLock = g_BacklogType = 0;
}

TEST_F(InputTest, ScriptButtonsAreHitWhereTheyAreShown) {
    // The left and top edges belong to the button, the right and bottom do not: x runs from 653 to
    // 776 and y from 550 to 589, since 653 + 124 = 777 and 550 + 40 = 590 already miss. The
    // letterbox offset 112, 84 moves the corner to 765, 634, and a bar offset of 30 moves the top
    // to 580.
    g_WindowButtonRects[6] = {653, 550, 124, 40};
    g_WindowY = 420;
    // 420 + 180 = 600 is the full height of the picture. Locked, button 6 therefore reaches from
    // 530 to 569, and 570 misses.
    g_WindowHeight = 180;  // no room below the window: locking the bar raises it by 20
    struct Case {
        int offsetX, offsetY, barOffsetY, lock;
        int x, y;
        bool hit;
    } cases[] = {
        {0, 0, 0, 0, 653, 550, true},     {0, 0, 0, 0, 652, 550, false}, {0, 0, 0, 0, 776, 589, true},
        {0, 0, 0, 0, 777, 589, false},    {0, 0, 0, 0, 776, 590, false}, {112, 84, 0, 0, 765, 634, true},
        {112, 84, 0, 0, 653, 550, false}, {0, 0, 30, 0, 653, 580, true}, {0, 0, 30, 0, 653, 579, false},
        {0, 0, 0, 1, 653, 530, true},     {0, 0, 0, 1, 653, 570, false},
    };
    for (const Case& c : cases) {
        g_LetterboxOffsetX = c.offsetX;
        g_LetterboxOffsetY = c.offsetY;
        g_ButtonBarOffsetY = c.barOffsetY;
        g_ButtonLock = c.lock;
        EXPECT_EQ(IsOverScriptButton(6, c.x, c.y), c.hit)
            << c.offsetX << " " << c.offsetY << " " << c.barOffsetY << " " << c.lock << " at " << c.x << ","
            << c.y;
    }
    // Only the hide button rises with the locked window.
    g_WindowButtonRects[5] = {653, 505, 124, 40};
    // g_ButtonLock is still 1 and the offsets 0 from the last row. Button 5 is nevertheless hit at
    // its table position and not 20 higher.
    EXPECT_TRUE(IsOverScriptButton(5, 653, 505));
    EXPECT_FALSE(IsOverScriptButton(5, 653, 485));
    // ResetToClickWait does not touch the lock, the offsets or the window's place, so they are put
    // back by hand.
    g_ButtonLock = 0;
    g_LetterboxOffsetX = g_LetterboxOffsetY = g_ButtonBarOffsetY = 0;
    g_WindowY = g_WindowHeight = 0;
}

TEST_F(InputTest, TheWheelAndTheKeysTurnThePageBySyntheticClicks) {
    struct Case {
        const char* what;
        // Takes the fixture as an argument because Wheel and Key are its members and a lambda that
        // captures would not convert to a plain function pointer.
        void (*send)(InputTest*);
        bool recording;
        int resumes;
        std::vector<unsigned> commands;
    } cases[] = {
        {"the wheel turned back", [](InputTest* t) { t->Wheel(-1); }, true, 1, {}},
        {"the wheel turned back, no backlog", [](InputTest* t) { t->Wheel(-1); }, false, 0, {}},
        {"the wheel turned away", [](InputTest* t) { t->Wheel(1); }, true, 0, {32928}},
        {"Enter", [](InputTest* t) { t->Key(plat::WM_KEYUP, plat::VK_RETURN); }, false, 1, {}},
        {"Space", [](InputTest* t) { t->Key(plat::WM_KEYUP, plat::VK_SPACE); }, false, 1, {}},
        {"Alt and Enter", [](InputTest* t) { t->Key(plat::WM_KEYUP, plat::VK_RETURN, true); }, false, 0, {}},
        {"Esc", [](InputTest* t) { t->Key(plat::WM_KEYUP, plat::VK_ESCAPE); }, false, 0, {32823}},
        {"Up", [](InputTest* t) { t->Key(plat::WM_KEYUP, plat::VK_UP); }, true, 0, {32928}},
        {"Up, no backlog", [](InputTest* t) { t->Key(plat::WM_KEYUP, plat::VK_UP); }, false, 0, {}},
        {"Down, not replaying", [](InputTest* t) { t->Key(plat::WM_KEYUP, plat::VK_DOWN); }, false, 0, {}},
    };
    for (const Case& c : cases) {
        ResetToClickWait();
        g_BacklogRecording = c.recording ? 1 : 0;
        g_lastButtonUpX = g_lastButtonUpY = 0;
        c.send(this);
        PumpMessages();
        EXPECT_EQ(g_clickWaitEntries, c.resumes) << c.what;
        EXPECT_EQ(g_commands, c.commands) << c.what;
        // Either no synthetic click was sent or it was taken and its mark cleared; a mark left
        // over would change how the next button-up is treated.
        EXPECT_EQ(g_ClickSource, 0) << c.what;
    }
    // The wheel's click lands nowhere, off the picture; the keys' at the cursor.
    ResetToClickWait();
    g_BacklogRecording = 1;
    Wheel(-1);
    PumpMessages();
    EXPECT_EQ(g_lastButtonUpX, -1);
    EXPECT_EQ(g_lastButtonUpY, -1);
    ResetToClickWait();
    plat::SetPointer(123, 45);
    Key(plat::WM_KEYUP, plat::VK_SPACE);
    PumpMessages();
    EXPECT_EQ(g_lastButtonUpX, 123);
    EXPECT_EQ(g_lastButtonUpY, 45);
    // Down while replaying sends its click at once.
    ResetToClickWait();
    // The recorded position was 123, 45 from the case before, so the zeros below also show that a
    // button-up arrived, and that it carried neither the pointer's place nor the wheel's -1.
    g_ReplayIndex = 3;
    Key(plat::WM_KEYUP, plat::VK_DOWN);
    PumpMessages();
    EXPECT_EQ(g_clickWaitEntries, 1);
    EXPECT_EQ(g_lastButtonUpX, 0);
    EXPECT_EQ(g_lastButtonUpY, 0);
    // A synthetic click while the interpreter runs is not taken.
    ResetToClickWait();
    g_Busy = 2;
    // Posting succeeds and sets the mark even while the interpreter is busy. The refusal comes
    // later, when the button-up is handled, as in the gate test's busy case.
    EXPECT_EQ(PostSyntheticClick(), 1);
    EXPECT_EQ(g_ClickSource, 2);
    PumpMessages();
    EXPECT_EQ(g_clickWaitEntries, 0);
}

TEST_F(InputTest, TheSkipKeyIsPressedHeldAndLetGo) {
    // Unread text with MIDOKU off cannot be skipped.
    g_SkipUnread = 0;
    g_MessageWasRead = 0;
    Key(plat::WM_KEYDOWN, 17);
    PumpMessages();
    EXPECT_EQ(g_SkipKeyState, 0);
    EXPECT_EQ(g_clickWaitEntries, 0);
    // Read text: the key-down turns the page by a synthetic click, which makes the key held.
    ResetToClickWait();
    // This flag alone makes the difference from the first part: g_SkipUnread is still 0.
    g_MessageWasRead = 1;
    Key(plat::WM_KEYDOWN, 17);
    PumpMessages();
    EXPECT_EQ(g_clickWaitEntries, 1);
    EXPECT_EQ(g_SkipKeyState, 1);
    EXPECT_EQ(g_SkipKeyDownBusy, 0);
    // Repeats of the held key do nothing more.
    Key(plat::WM_KEYDOWN, 17);
    PumpMessages();
    EXPECT_EQ(g_clickWaitEntries, 1);
    // Another key does not let it go; the key-up of the skip key does.
    Key(plat::WM_KEYUP, plat::VK_SHIFT);
    PumpMessages();
    EXPECT_EQ(g_SkipKeyState, 1);
    Key(plat::WM_KEYUP, 17);
    PumpMessages();
    EXPECT_EQ(g_SkipKeyState, 0);
    // A key-up that comes while the key-down is still being handled is left to the key-down.
    g_SkipKeyState = 1;
    g_SkipKeyDownBusy = 1;
    OnKeyUp(17, 1, 0);
    EXPECT_EQ(g_SkipKeyDownBusy, 2);
    EXPECT_EQ(g_SkipKeyState, 1);
    g_SkipKeyDownBusy = 0;
    g_SkipKeyState = 0;
    // Not while skipping is refused by the script.
    ResetToClickWait();
    // g_MessageWasRead is still 1, so the refusal can only come from g_SkipAllowed.
    g_SkipAllowed = 0;
    Key(plat::WM_KEYDOWN, 17);
    PumpMessages();
    EXPECT_EQ(g_SkipKeyState, 0);
}

TEST_F(InputTest, APressDuringAnEffectOnlySetsItsInterruptState) {
    // The columns hold the three states before the press and after it. A wait of kind 1 or 2
    // becomes 99, a typed page goes from 1 to 2 and a skippable movie from 2 to 3; wait kind 3 and
    // effect 11 stay as they are.
    struct Case {
        const char* what;
        int timedWait, effectState, movie;
        int wantTimedWait, wantEffectState, wantMovie;
    } cases[] = {
        {"a wait a click may cut", 1, 0, 0, 99, 0, 0},
        {"a wait of the second click kind", 2, 0, 0, 99, 0, 0},
        {"a wait of an effect state", 3, 0, 0, 3, 0, 0},
        {"a typed page", 0, 1, 0, 0, 2, 0},
        {"a transition, ended by its cut kind only", 0, 11, 0, 0, 11, 0},
        {"a movie that may be skipped", 0, 0, 2, 0, 0, 3},
    };
    for (const Case& c : cases) {
        ResetToClickWait();
        // The press is handed to the handler while the interpreter counts as running, which is
        // when effects, waits and movies are under way.
        g_Busy = 2;
        g_TimedWait = c.timedWait;
        g_EffectState = c.effectState;
        g_MovieSkipState = c.movie;
        OnLeftButtonDown(0, NEAR_NOTHING_X, NEAR_NOTHING_Y);
        EXPECT_EQ(g_TimedWait, c.wantTimedWait) << c.what;
        EXPECT_EQ(g_EffectState, c.wantEffectState) << c.what;
        EXPECT_EQ(g_MovieSkipState, c.wantMovie) << c.what;
        EXPECT_EQ(g_clickWaitEntries, 0) << c.what;
    }
    // Under a message box nothing is touched.
    ResetToClickWait();
    g_MessageBoxFlag = 1;
    // The first row turns this same 1 into 99, so its staying 1 is owed to the message box.
    g_TimedWait = 1;
    OnLeftButtonDown(0, NEAR_NOTHING_X, NEAR_NOTHING_Y);
    EXPECT_EQ(g_TimedWait, 1);
}

TEST_F(InputTest, AClickInTheWindowCutsAPauseOfAClickKindShort) {
    g_AppActive = 1;
    g_TransitionTime = 100;
    for (int cutKind : {0, 1}) {
        ResetToClickWait();
        uint32_t start = plat::GetTimeMs();
        std::string error;
        // The time in the run script is absolute, so the click is set for 300 ms after start.
        // Nothing here pumps messages: the click reaches the window while TimedEffectWait is
        // waiting.
        ASSERT_TRUE(plat::LoadRunScript(std::to_string(start + 300) + " click 400 200\n", &error)) << error;
        TransitionRecord record{};
        record.time = 10;
        record.cutKind = static_cast<int8_t>(cutKind);
        g_Busy = 2;
        // The result tells whether the pause was cut, which for this click is the same as the
        // record's cut kind.
        EXPECT_EQ(TimedEffectWait(0, &record), cutKind);
        int32_t took = plat::TimeDiff(plat::GetTimeMs(), start);
        if (cutKind) {
            // A cut pause ends within 40 ms after the click at 300 ms. With cut kind 0 the same
            // click changes nothing and the pause lasts its full time, at least 1000 ms.
            EXPECT_GE(took, 300);
            EXPECT_LT(took, 340);
        } else {
            EXPECT_GE(took, 1000);
        }
        EXPECT_EQ(g_EffectState, 0);
        // An empty script replaces the old one, so no scheduled input is left for the next round
        // or test.
        plat::LoadRunScript("", nullptr);
    }
}

TEST_F(InputTest, AnUnchangedBackgroundLeavesTheNextPressFree) {
    // The scene already shows BG01A and no character; a cross-fade to it that a click may cut changes
    // nothing, and the click wait after it turns on the next press.
    std::strcpy(g_SceneRecord[SCENE_BACKGROUND_ENTRY].baseName, "BG01A");
    for (int i = 0; i < 3; ++i) std::strcpy(g_SceneRecord[i].baseName, "NULL");
    Load("crossfade_background \"BG01A\" 10 1 v5\nword 80\n");
    // SetUp left the wait pending. Unless it is cleared, RunScenario would go back into that wait
    // instead of starting on the newly loaded script.
    g_PendingOpcode = 0;
    RunScenario();
    ASSERT_EQ(g_clickWaitEntries, 1);
    // Has to be checked before ResetToClickWait, which sets the state to 0 itself. A state left
    // over from the cross-fade would take the next press, as a running transition does in the
    // forwarding test.
    EXPECT_EQ(g_EffectState, 0);
    ResetToClickWait();
    Post(plat::WM_LBUTTONDOWN);
    PumpMessages();
    EXPECT_EQ(g_clickWaitEntries, 1);
}

TEST_F(InputTest, ThePointerInTheBottomStripShowsTheBar) {
    g_WindowShown = 1;
    Post(plat::WM_MOUSEMOVE, 400, 590);
    PumpMessages();
    EXPECT_EQ(g_ButtonBarShown, 1);
    // Raising the bar stops the tick, and putting it away starts phase 8 again, by pointer or by
    // wheel.
    EXPECT_EQ(g_TickPhase, -1);
    // While the bar is up a click does not turn the page.
    g_ClickSource = 2;
    // Marked as synthetic, a kind that turns the page when nothing stands in its way, so the 0
    // below is the bar's doing.
    Post(plat::WM_LBUTTONUP, 400, 590);
    PumpMessages();
    EXPECT_EQ(g_clickWaitEntries, 0);
    plat::AdvanceVirtualClock(20);
    Post(plat::WM_MOUSEMOVE, 400, 300);
    PumpMessages();
    EXPECT_EQ(g_ButtonBarShown, 0);
    EXPECT_EQ(g_TickPhase, 8);
    // The wheel puts the bar away too.
    Post(plat::WM_MOUSEMOVE, 400, 585);
    PumpMessages();
    ASSERT_EQ(g_ButtonBarShown, 1);
    Wheel(1);
    PumpMessages();
    EXPECT_EQ(g_ButtonBarShown, 0);
    EXPECT_EQ(g_TickPhase, 8);
}

TEST_F(InputTest, TheNumberKeysPickTheOfferedChoices) {
    g_ScreenMode = 11;
    // Items 1, 3 and 4 are offered. A digit counts the offered items and not the places in the
    // table, so '2' gives item 3 and 0x63, the 3 of the number pad, gives item 4. '4' finds no
    // fourth item and '0' picks nothing.
    const uint8_t offered[CHOICE_TEXT_COUNT] = {1, 0, 1, 1, 0, 0, 0, 0, 0, 0};
    std::memcpy(g_ChoiceItemEnabled, offered, sizeof offered);
    struct Case {
        int key;
        int result;  // 0: nothing picked
    } cases[] = {{'1', 1}, {'2', 3}, {0x63, 4}, {'4', 0}, {'0', 0}};
    for (const Case& c : cases) {
        // Set again for each key because a pick resumes the interpreter, whose handler sets the
        // mode to 0. ResetToClickWait would not do here, as it clears the mode too.
        g_ScreenMode = 11;
        g_ScreenResult = 0;
        g_clickWaitEntries = 0;
        Key(plat::WM_KEYUP, c.key);
        PumpMessages();
        EXPECT_EQ(g_ScreenResult, c.result) << c.key;
        EXPECT_EQ(g_clickWaitEntries, c.result ? 1 : 0) << c.key;
    }
}

TEST_F(InputTest, TheMessageWindowHidesAndTheNextClickBringsItBack) {
    struct Case {
        const char* what;
        uint32_t hide;  // WM_RBUTTONUP, or WM_KEYUP for the Left key
        uint32_t show;  // WM_LBUTTONUP, or WM_KEYUP for the Left key
    } cases[] = {
        {"the right button, then a click", plat::WM_RBUTTONUP, plat::WM_LBUTTONUP},
        {"the Left key twice", plat::WM_KEYUP, plat::WM_KEYUP},
    };
    for (const Case& c : cases) {
        ResetToClickWait();
        g_WindowShown = 1;
        if (c.hide == plat::WM_KEYUP) {
            Key(plat::WM_KEYUP, plat::VK_LEFT);
        } else {
            Post(c.hide);
        }
        PumpMessages();
        EXPECT_EQ(g_ScreenMode, 18) << c.what;
        EXPECT_EQ(g_TickPhase, -1) << c.what;
        EXPECT_EQ(g_MenuBarEnabled, 0) << c.what;
        // Keeps the second input clearly later than the first, beyond the 10 ms gate.
        plat::AdvanceVirtualClock(50);
        if (c.show == plat::WM_KEYUP) {
            Key(plat::WM_KEYUP, plat::VK_LEFT);
        } else {
            // A whole click is sent, since a press alone turns the page in play. With the window
            // hidden, press and release together are spent on bringing it back.
            Post(plat::WM_LBUTTONDOWN);
            Post(c.show);
        }
        PumpMessages();
        EXPECT_EQ(g_ScreenMode, 0) << c.what;
        EXPECT_EQ(g_TickPhase, 8) << c.what;
        EXPECT_EQ(g_MenuBarEnabled, 1) << c.what;
        EXPECT_EQ(g_clickWaitEntries, 0) << c.what << ": the page stays";
    }
}

TEST_F(InputTest, TheRightKeyStartsAutoModeWhichTurnsThePage) {
    Key(plat::WM_KEYUP, plat::VK_RIGHT);
    PumpMessages();
    EXPECT_EQ(g_clickWaitEntries, 1);
    // Auto mode turns its first page by a synthetic click off the picture, as the wheel does, so
    // the click cannot land on a button.
    EXPECT_EQ(g_lastButtonUpX, -1);
    // Not while the interpreter runs.
    ResetToClickWait();
    g_Busy = 2;
    Key(plat::WM_KEYUP, plat::VK_RIGHT);
    PumpMessages();
    EXPECT_EQ(g_SkipMode, 0);
}

}  // namespace
