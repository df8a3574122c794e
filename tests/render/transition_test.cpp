/*
 * Measures how long waits and fades take, how many frames they present and what they do to the
 * music volume. Each timing test sets the transition globals, notes the clock and the present
 * count, runs one wait or fade and compares the differences. The setting g_TransitionTime is a
 * percentage that shortens every duration tested here, down to none at 0. Clicks come from a
 * window timer, so they arrive while the code under test is waiting.
 */
#include "render/transition.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/clock.h"
#include "render/scene_renderer.h"
#include "render_fixture.h"
#include "shell/utilities.h"
#include "sound/sound_manager.h"
#include "sound/sound_state.h"
#include "tools/mkgame/sounds.h"

namespace {

// Sets the wait's click flag the way a button press does, once, at a virtual time.
plat::LRESULT ClickProc(plat::HWND, uint32_t message, plat::WPARAM wParam, plat::LPARAM) {
    if (message == plat::WM_TIMER && wParam == 77) {
        // The timer would go on firing, so it is stopped at its first message.
        plat::KillTimer(g_MainWindow, 77);
        // The click counts only while the wait is in state 1 or 2; any other value is left alone.
        if (g_TimedWait == 1 || g_TimedWait == 2) g_TimedWait = 99;
    }
    return 0;
}

}  // namespace

TEST(TransitionSkip, TruthTable) {
    // One reason is enough to skip: time 0, skip mode 1, key state 1, or skip mode -1 together
    // with fast forward. Fast forward alone, skip mode -1 alone and key state 2 do not skip.
    struct Case {
        int time, skip, fast, key;
        bool skipped;
    } cases[] = {{100, 0, 0, 0, false}, {0, 0, 0, 0, true},    {100, 1, 0, 0, true}, {100, -1, 0, 0, false},
                 {100, -1, 1, 0, true}, {100, 0, 1, 0, false}, {100, 0, 0, 1, true}, {100, 0, 0, 2, false}};
    for (const Case& c : cases) {
        g_TransitionTime = c.time;
        g_SkipMode = c.skip;
        g_FastForward = c.fast;
        g_SkipKeyState = c.key;
        EXPECT_EQ(IsTransitionSkipped(), c.skipped)
            << c.time << " " << c.skip << " " << c.fast << " " << c.key;
    }
    // This test has no fixture to put the globals back.
    g_TransitionTime = 100;
    g_SkipMode = g_FastForward = g_SkipKeyState = 0;
}

TEST(TransitionAlpha, FadeTableRunsFromClearToOpaque) {
    EXPECT_EQ(FadeAlpha(0), 0x00FFFFFFu);
    // The alpha values fit level * 17 over 16 levels: 8 * 17 = 136 = 0x88 and 15 * 17 = 255. The
    // colour part stays white.
    EXPECT_EQ(FadeAlpha(8), 0x88FFFFFFu);
    EXPECT_EQ(FadeAlpha(15), 0xFFFFFFFFu);
}

class TimingTest : public RendererFixture {};

TEST_F(TimingTest, TimedWaitScalesByOverlapAndKnowsItsVariants) {
    struct Case {
        int overlap, time, variant, byte39;
        int expectMs;  // -1: returns at once without waiting
        int scaled;
    } cases[] = {{100, 10, 0, 0, 1000, 1000},
                 {50, 10, 2, 1, 500, 500},
                 {0, 10, 1, 0, 0, 0},
                 {100, 10, 3, 1, -1, 1000},
                 {100, 4, -1, 0, -1, 400}};
    for (const Case& c : cases) {
        g_TransitionTime = c.overlap;
        TransitionRecord record{};
        record.time = c.time;
        record.byte39 = static_cast<int8_t>(c.byte39);
        uint32_t start = plat::GetTimeMs();
        EXPECT_EQ(TimedEffectWait(c.variant, &record), 0);
        int32_t took = plat::TimeDiff(plat::GetTimeMs(), start);
        // The wait writes its length back into the record in milliseconds: time 10 at 50 percent
        // becomes 10 * 100 * 50 / 100 = 500. This happens even for variants 3 and -1, which do not
        // wait.
        EXPECT_EQ(record.time, c.scaled);
        EXPECT_EQ(g_EffectState, 0);
        if (c.expectMs < 0) {
            EXPECT_LE(took, 1) << c.overlap << " " << c.variant;
        } else {
            EXPECT_GE(took, c.expectMs);
            // A wait may run up to 40 ms over its length, but not under it.
            EXPECT_LE(took, c.expectMs + 40) << c.overlap;
        }
    }
}

TEST_F(TimingTest, AClickEndsATimedWaitOnlyWithAClickKind) {
    plat::SetWindowProc(g_MainWindow, ClickProc);
    for (int kind : {0, 1}) {
        // The same click comes at 100 ms in both runs. With kind 0 it is ignored and the full 1000
        // ms pass; with kind 1 it ends the wait, which then returns 1.
        plat::SetTimer(g_MainWindow, 77, 100);
        TransitionRecord record{};
        record.time = 10;
        record.cutKind = static_cast<int8_t>(kind);
        uint32_t start = plat::GetTimeMs();
        EXPECT_EQ(TimedEffectWait(0, &record), kind);
        int32_t took = plat::TimeDiff(plat::GetTimeMs(), start);
        if (kind == 0) {
            EXPECT_GE(took, 1000);
        } else {
            EXPECT_LT(took, 200);
        }
    }
}

TEST_F(TimingTest, CrossFadeStepsAndPeriodsFollowOverlap) {
    SceneRenderer* r = Make();
    ASSERT_TRUE(r->IsUsable());
    Pictures("picture a 8 8\nfill 0000FF\nstore iaf CG\\BG02\n");
    struct Case {
        int overlap, time, frames, ms;
    } cases[] = {{100, 10, 21, 1000}, {50, 10, 11, 500}, {0, 10, 1, 0}, {100, 0, 1, 0}};
    // A step takes 50 ms and one final frame follows: 1000 ms gives 20 + 1 frames, 500 ms gives 10
    // + 1, and no duration leaves the final frame alone.
    for (const Case& c : cases) {
        g_TransitionTime = c.overlap;
        TransitionRecord prepare{};
        // Leaves the fade to the CrossFadeScene call below, whose frames and time are the ones
        // counted.
        prepare.time = -1;
        r->SetBackground("CG\\BG02", &prepare);
        TransitionRecord record{};
        record.time = c.time;
        int before = g_Device->PresentCount();
        uint32_t start = plat::GetTimeMs();
        EXPECT_EQ(r->CrossFadeScene(&record), 0);
        int32_t took = plat::TimeDiff(plat::GetTimeMs(), start);
        EXPECT_EQ(g_Device->PresentCount() - before, c.frames) << c.overlap << " " << c.time;
        EXPECT_GE(took, c.ms);
        // Allows five percent plus 2 ms, so the cases of no length still have a small margin.
        EXPECT_LE(took, c.ms + c.ms / 20 + 2);
        // Unlike the timed wait, the fade writes the scaled time back in the record's own units:
        // 10 at 50 percent becomes 5.
        EXPECT_EQ(record.time, c.time * c.overlap / 100);
        EXPECT_EQ(g_EffectState, 0);
        // Empties the front background so that the next case does not fade from this one's
        // picture.
        r->FrontBackground()->Reset();
    }
}

TEST_F(TimingTest, AnInactiveWindowGetsTheEndStateAtOnce) {
    SceneRenderer* r = Make();
    g_AppActive = 0;
    TransitionRecord record{};
    record.time = 10;
    int before = g_Device->PresentCount();
    // The result is 1, as for a transition cut short, and one frame is presented in place of the
    // 21 that time 10 would give.
    EXPECT_EQ(r->CrossFadeScene(&record), 1);
    EXPECT_EQ(g_Device->PresentCount() - before, 1);
    EXPECT_EQ(g_EffectState, 0);
}

TEST_F(TimingTest, MusicFadesCarryOnThroughATransitionAndNeverTurnBack) {
    // A music channel with its buffer, made in a folder with the format templates.
    std::string error;
    ASSERT_TRUE(WriteFormatTemplates(".", &error)) << error;
    SoundDevice device(g_MainWindow);
    StreamChannel music(&device, g_MainWindow, 0);
    ASSERT_NE(music.m_buffer, nullptr);
    // The global only points at a local channel, so it has to be cleared before the test ends.
    g_StreamChannels[0] = &music;
    auto volume = [&] { return music.m_buffer->GetVolume(); };
    // Runs the ramp's steps and keeps the volume after each.
    auto ramp = [&](BgmRamp& r, int n) {
        std::vector<int> levels;
        for (int i = 0; i < n; ++i) {
            r.Step(i, n);
            levels.push_back(volume());
        }
        return levels;
    };
    g_BgmVolume = 0;
    g_MasterVolume = 100;
    // A fade-out halfway through: suspended at -1500, then only lower levels are set.
    music.m_buffer->SetVolume(-1500);
    // State -1 is a running fade-out and -2 a running fade-in. Start suspends either one: it keeps
    // the current level, sets the state to 1 and empties the step count, which is why StepBgmFade
    // then changes nothing.
    g_BgmFadeState = -1;
    g_BgmFadeTarget = 0;
    g_BgmFadeSteps = 10;
    g_BgmFadeIndex = 5;
    BgmRamp r;
    r.Start();
    EXPECT_EQ(r.suspendedLevel, -1500);
    EXPECT_EQ(g_BgmFadeState.load(), 1);
    EXPECT_EQ(g_BgmFadeTarget, -10000);
    EXPECT_EQ(g_BgmFadeSteps, 0);
    StepBgmFade();
    EXPECT_EQ(volume(), -1500) << "the suspended fade is not stepped";
    std::vector<int> levels = ramp(r, 20);
    // The ramp starts from full volume, above the suspended -1500. Steps that would raise the
    // level are passed over, so the music holds until the ramp has come down to it.
    for (size_t i = 1; i < levels.size(); ++i) EXPECT_LE(levels[i], levels[i - 1]) << i;
    EXPECT_LE(levels.front(), -1500);
    // The last of 20 steps has index 19, which leaves one twentieth, or 5 percent.
    EXPECT_EQ(levels.back(), ScaleVolume(0, 5));
    FinishBgmFade();
    // Finishing puts the volume at the level where the fade-out was to end and clears the state.
    EXPECT_EQ(volume(), -3000);
    EXPECT_EQ(g_BgmFadeState.load(), 0);
    // A fade-in: only higher levels.
    music.m_buffer->SetVolume(-1500);
    g_BgmFadeState = -2;
    g_BgmFadeTarget = 0;
    g_BgmFadeSteps = 10;
    g_BgmFadeIndex = 5;
    r.Start();
    EXPECT_EQ(r.suspendedLevel, -1500);
    levels = ramp(r, 20);
    for (size_t i = 1; i < levels.size(); ++i) EXPECT_GE(levels[i], levels[i - 1]) << i;
    EXPECT_GE(levels.front(), -1500);
    EXPECT_GT(levels.back(), -1500);
    FinishBgmFade();
    EXPECT_EQ(volume(), 0);
    // No running fade: nothing suspended, nothing set.
    music.m_buffer->SetVolume(-777);
    g_BgmFadeState = 0;
    // The answer 1 means nothing was suspended. It cannot be confused with a level, since levels
    // go no higher than 0.
    EXPECT_EQ(SuspendBgmFade(), 1);
    r.Start();
    r.Step(3, 10);
    FinishBgmFade();
    EXPECT_EQ(volume(), -777);
    // A fade opcode that left its fade to the transition: the whole ramp runs.
    g_BgmFadeState = 1;
    // The state is already 1, so there is no level to hold the ramp back: step 0 of 4 sets full
    // volume, although -777 was lower.
    r.Start();
    EXPECT_EQ(r.suspendedLevel, 1);
    r.Step(0, 4);
    EXPECT_EQ(volume(), 0);
    g_StreamChannels[0] = nullptr;
    FinishBgmFade();
    EXPECT_EQ(g_BgmFadeState.load(), 0);  // without a channel the state is only cleared
}

TEST_F(TimingTest, DrainingClicksPumpsFirstAndLeavesNoMouseMessage) {
    // What is queued when the drain starts is dispatched by its pump; only mouse messages that arrive
    // after the pump are taken without being dispatched.
    static int released = 0;
    // The window procedure captures nothing, so the count is static and has to be zeroed for
    // repeated runs.
    released = 0;
    plat::SetWindowProc(g_MainWindow,
                        [](plat::HWND, uint32_t message, plat::WPARAM, plat::LPARAM) -> plat::LRESULT {
                            if (message == plat::WM_LBUTTONUP) ++released;
                            return 0;
                        });
    plat::PostMessage(g_MainWindow, plat::WM_MOUSEMOVE, 0, 0);
    plat::PostMessage(g_MainWindow, plat::WM_LBUTTONUP, 0, 0);
    plat::PostMessage(g_MainWindow, plat::WM_KEYDOWN, 0, 0);
    // The queued button release went to the window procedure through the pump, so the drain itself
    // took no click and returns 0.
    EXPECT_EQ(DrainClickMessages(), 0);
    EXPECT_EQ(released, 1);
    plat::Msg msg;
    // An empty queue shows that the key message was pumped out too.
    EXPECT_FALSE(plat::PeekMessage(&msg, 0, 0, false));
}
