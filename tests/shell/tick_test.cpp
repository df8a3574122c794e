/*
 * Checks the phase timer behind SetTickPhase and the two calculations for full-screen display. A
 * first argument of 0 starts a phase with its interval, 1 stops it. Starting stores g_ScreenMode
 * in g_TickSavedScreenMode, and stopping may put it back, depending on the phase. A phase starts
 * only while g_MainWindow is set, so the fixture creates that window first. ChooseFullScreenMode
 * and ComputeDisplayArea are tested through their arguments and results alone.
 */
#include "shell/tick.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/message.h"
#include "script/interpreter.h"
#include "shell/startup.h"

namespace {

class TickTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::ResetMessageQueue();
        plat::SetWindowProc(nullptr, nullptr);
        g_MainWindow = plat::CreateMainWindow("t", 0, 0, 800, 600);
        g_TickPhase = -1;
        g_ScreenMode = 0;
    }
    void TearDown() override {
        plat::DestroyMainWindow();
        g_MainWindow = nullptr;
    }
};

TEST_F(TickTest, StartingAndStoppingPhasesSavesAndRestoresTheScreenMode) {
    struct Case {
        int phase;
        int modeBefore;
        int modeWhileRunning;  // after the start
        int modeSetMeanwhile;
        int modeAfterStop;
    } cases[] = {
        {0, 0, 20, 20, 0},    // start-up: input ignored until it ends
        {1, 3, 20, 20, 3},    // the interpreter
        {8, 0, 0, 5, 5},      // redraw: the mode is left alone both ways
        {9, 2, 2, 6, 6},      // keep-alive: likewise
        {97, 8, 8, 4, 8},     // idle timeout: kept while running, restored at the stop
    };
    for (const Case& c : cases) {
        g_ScreenMode = c.modeBefore;
        EXPECT_EQ(SetTickPhase(0, c.phase, 100), c.phase);
        EXPECT_EQ(g_TickPhase, c.phase);
        EXPECT_EQ(g_ScreenMode, c.modeWhileRunning) << c.phase;
        EXPECT_EQ(g_TickSavedScreenMode, c.modeBefore);
        // Changed while the phase runs, to show whether the stop restores the saved mode or keeps
        // the new one. Phase 1 saves 3, runs in 20 and returns to 3; phase 8 saves 0 but stays at
        // 5.
        g_ScreenMode = c.modeSetMeanwhile;
        SetTickPhase(1, 0, 0);
        EXPECT_EQ(g_ScreenMode, c.modeAfterStop) << c.phase;
        EXPECT_EQ(g_TickPhase, -1);
        EXPECT_EQ(g_TickSavedScreenMode, 0);
    }
    g_ScreenMode = 7;
    EXPECT_EQ(SetTickPhase(1, 0, 0), -1);  // nothing runs
    // The saved mode is 0 at this point; a stop that restored it regardless would wipe out the 7.
    EXPECT_EQ(g_ScreenMode, 7);
}

TEST_F(TickTest, ABusyStartSavesModeTwentyAndNothingWorksWithoutTheWindow) {
    g_ScreenMode = 0;
    SetTickPhase(0, 1, 100);
    SetTickPhase(0, 1, 100);  // replaces the running phase: the saved mode is now 20
    SetTickPhase(1, 0, 0);
    EXPECT_EQ(g_ScreenMode, 20);
    plat::HWND window = g_MainWindow;
    g_MainWindow = nullptr;
    // Without a window the start is refused with 0 and no phase is recorded.
    EXPECT_EQ(SetTickPhase(0, 8, 100), 0);
    EXPECT_EQ(g_TickPhase, -1);
    g_MainWindow = window;
}

TEST_F(TickTest, ThePhaseTimerTicksAtItsInterval) {
    SetTickPhase(0, 8, 100);
    uint32_t start = plat::GetTimeMs();
    plat::Msg msg;
    ASSERT_EQ(plat::GetMessage(&msg, 0, 0), 1);
    // The window's own start messages may come first.
    while (msg.message != plat::WM_TIMER) ASSERT_EQ(plat::GetMessage(&msg, 0, 0), 1);
    EXPECT_EQ(msg.wParam, static_cast<plat::WPARAM>(TICK_TIMER_ID));
    // An exact 100 can be expected because the clock is virtual and moves on to the timer's due
    // time.
    EXPECT_EQ(plat::TimeDiff(plat::GetTimeMs(), start), 100);
    SetTickPhase(1, 0, 0);
    // Stopping must remove the timer too; start only serves as an output here.
    EXPECT_FALSE(plat::NextTimerDue(&start));
}

TEST_F(TickTest, TheIdleTimeoutRunsFiveMinutesOnTheTitleMenu) {
    g_ScreenMode = 3;
    StartIdleTimeout();
    EXPECT_EQ(g_TickPhase, 97);
    EXPECT_EQ(g_ScreenMode, 8);
    EXPECT_EQ(plat::TimeDiff(g_TickDeadline, plat::GetTimeMs()), 300000);
}

TEST(FullScreenMode, TheNarrowestModeOfTheWantedAspectWins) {
    using M = plat::DisplayMode;
    std::vector<M> modes = {{1280, 1024, 24, 60}, {1024, 768, 24, 60}, {800, 600, 24, 75}, {800, 600, 16, 60},
                            {800, 600, 24, 60},   {640, 480, 24, 60},  {1600, 1200, 24, 60}};
    // A 5:4 desktop asks for 4:3: 800 by 600 at the desktop's depth and rate, not 1024 by 768.
    M chosen = ChooseFullScreenMode(modes, 1280, 1024, 24, 60, 800, 600);
    // The 75 Hz and 16-bit entries of the same size come earlier in the list but do not match the
    // desktop.
    EXPECT_EQ(chosen.width, 800);
    EXPECT_EQ(chosen.height, 600);
    EXPECT_EQ(chosen.refreshRate, 60);
    // A 16:9 desktop: the smallest 16:9 mode that holds the picture.
    std::vector<M> wide = {{1920, 1080, 24, 60}, {854, 480, 24, 60}, {1280, 720, 24, 60}, {1366, 768, 24, 60}};
    // 854 by 480 has too few lines for a height of 600, and 1366 is wider than needed.
    EXPECT_EQ(ChooseFullScreenMode(wide, 1920, 1080, 24, 60, 800, 600).width, 1280);
    EXPECT_EQ(ChooseFullScreenMode(wide, 1920, 1080, 24, 60, 1400, 600).width, 1920);
    // A width of 0 means that no mode fits, here because none has a depth of 32.
    EXPECT_EQ(ChooseFullScreenMode(wide, 1920, 1080, 32, 60, 800, 600).width, 0);
    EXPECT_EQ(ChooseFullScreenMode({}, 1920, 1080, 24, 60, 800, 600).width, 0);
}

TEST(DisplayArea, CentresThePictureAndPlacesTheMessageWindow) {
    DisplayArea fits = ComputeDisplayArea(true, 1024, 768, 800, 600, 420, 150);
    EXPECT_EQ(fits.offsetX, 112);
    // Picture and message window take 600 + 150 of the 768 lines; half of the 18 left over goes
    // above.
    EXPECT_EQ(fits.offsetY, 9);
    EXPECT_EQ(fits.buttonBarOffsetY, 180);  // the message window moves to y = 600
    EXPECT_EQ(fits.width, 1024);
    EXPECT_EQ(fits.height, 768);
    DisplayArea tall = ComputeDisplayArea(true, 1024, 768, 800, 600, 400, 200);
    // 600 + 200 lines do not fit into 768, so the picture starts at the top and the message window
    // ends at the bottom edge: 400 + 168 + 200 = 768.
    EXPECT_EQ(tall.offsetY, 0);
    EXPECT_EQ(tall.buttonBarOffsetY, 168);
    DisplayArea window = ComputeDisplayArea(false, 1024, 768, 640, 480, 400, 200);
    EXPECT_EQ(window.offsetX, 0);
    EXPECT_EQ(window.offsetY, 0);
    EXPECT_EQ(window.buttonBarOffsetY, 0);
    // Outside full screen the mode's size is ignored and the picture's is used.
    EXPECT_EQ(window.width, 640);
    EXPECT_EQ(window.height, 480);
    // No mode matched: the picture stays where it is.
    DisplayArea none = ComputeDisplayArea(true, 0, 0, 800, 600, 420, 150);
    EXPECT_EQ(none.offsetX, 0);
    EXPECT_EQ(none.width, 800);
}

}  // namespace
