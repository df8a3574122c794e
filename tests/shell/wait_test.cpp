/*
 * Checks waiting on a deadline, handing on the quit message and polling for mouse buttons, on a
 * virtual clock. WaitForDeadline(0, ms) sets the deadline; WaitForDeadline(1, kind) then handles
 * messages until it passes, giving 0, or until an event of that kind cuts it short, giving 1. In
 * the wait tests the events are timers whose handler changes g_TimedWait or g_EffectState, the
 * globals that the wait watches.
 */
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/message.h"
#include "render/scene_renderer.h"
#include "shell/startup.h"
#include "shell/utilities.h"

namespace {

constexpr uintptr_t CLICK_TIMER = 77;
constexpr uintptr_t EFFECT_TIMER = 78;
int g_effectStateToSet = 0;

// Stands in for the input handlers: a click cuts a kind-1 or kind-2 wait; an effect state arrives.
plat::LRESULT Handlers(plat::HWND window, uint32_t message, plat::WPARAM wParam, plat::LPARAM) {
    if (message != plat::WM_TIMER) return 0;
    // Timers repeat until killed, and the event is to arrive once.
    plat::KillTimer(window, wParam);
    // g_TimedWait holds the kind while a wait runs; 99 tells the wait to stop.
    if (wParam == CLICK_TIMER && (g_TimedWait == 1 || g_TimedWait == 2)) g_TimedWait = 99;
    if (wParam == EFFECT_TIMER) g_EffectState = g_effectStateToSet;
    return 0;
}

class WaitTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::ResetMessageQueue();
        plat::SetEventSource(nullptr);
        plat::SetWindowProc(nullptr, Handlers);
        g_EffectState = 0;
        g_TimedWait = 0;
    }
    // Arms `ms`, schedules the event, waits with `kind`; returns the result and the time taken.
    std::pair<int, int> Wait(int ms, int kind, uintptr_t event, int at) {
        uint32_t start = plat::GetTimeMs();
        WaitForDeadline(0, ms);
        // The event timer is set after the deadline and before the wait, whose message handling
        // delivers it.
        if (event) plat::SetTimer(nullptr, event, static_cast<uint32_t>(at));
        int result = WaitForDeadline(1, kind);
        return {result, plat::TimeDiff(plat::GetTimeMs(), start)};
    }
};

TEST_F(WaitTest, APassedDeadlineRunsOnePass) {
    WaitForDeadline(0, 500);
    plat::AdvanceVirtualClock(600);
    uint32_t before = plat::GetTimeMs();
    EXPECT_EQ(WaitForDeadline(1, 0), 0);
    EXPECT_LE(plat::TimeDiff(plat::GetTimeMs(), before), 1);
}

TEST_F(WaitTest, KindsEndEarlyOnlyOnTheirOwnEvent) {
    struct Case {
        // Kind 3 ends on effect state 4 and kind 4 on state 2; each sits through the other's. A
        // click does not cut kinds 0, 3 or 5.
        int kind;
        uintptr_t event;
        int effectState;
        int result;
        bool early;
    } cases[] = {
        {1, CLICK_TIMER, 0, 1, true},   {2, CLICK_TIMER, 0, 1, true},  {0, CLICK_TIMER, 0, 0, false},
        {3, CLICK_TIMER, 0, 0, false},  {3, EFFECT_TIMER, 4, 1, true}, {3, EFFECT_TIMER, 2, 0, false},
        {4, EFFECT_TIMER, 2, 1, true},  {4, EFFECT_TIMER, 4, 0, false}, {5, CLICK_TIMER, 0, 0, false},
    };
    for (const Case& c : cases) {
        // A state left by the case before could end this wait at once.
        g_EffectState = 0;
        g_effectStateToSet = c.effectState;
        auto [result, took] = Wait(1000, c.kind, c.event, 300);
        EXPECT_EQ(result, c.result) << "kind " << c.kind;
        if (c.early) {
            EXPECT_GE(took, 300) << "kind " << c.kind;
            EXPECT_LE(took, 302) << "kind " << c.kind;
        } else {
            EXPECT_GE(took, 1000) << "kind " << c.kind;
            EXPECT_LE(took, 1001) << "kind " << c.kind;
        }
        EXPECT_EQ(g_TimedWait, 0);
        plat::KillTimer(nullptr, c.event);
    }
}

TEST_F(WaitTest, DeadlinesSurviveTheClockWrap) {
    plat::AdvanceVirtualClockTo(0xFFFFFFFFull - 100);
    // The clock is 32 bits wide, so the deadline wraps round to about 199 and is smaller than the
    // current time; comparing the two directly would end the wait at once.
    auto [result, took] = Wait(300, 0, 0, 0);
    EXPECT_EQ(result, 0);
    EXPECT_GE(took, 300);
    EXPECT_LE(took, 301);
}

TEST_F(WaitTest, NestedPumpsHandTheQuitMessageOn) {
    plat::PostMessage(nullptr, plat::WM_COMMAND, 0, 0);
    plat::PostQuitMessage(4);
    // The pump stops with 0 at the quit message and posts it again, so an outer loop still gets it
    // with exit code 4. That second read removes it, and the next pump gives 1.
    EXPECT_EQ(PumpMessages(), 0);
    plat::Msg msg;
    EXPECT_EQ(plat::GetMessage(&msg, 0, 0), 0);
    EXPECT_EQ(msg.wParam, 4u);
    EXPECT_EQ(PumpMessages(), 1);
}

// Input that arrives while the interpreter polls: a button press on the second look at the queue.
class LateClick : public plat::EventSource {
public:
    void Pump() override {
        if (++m_pumps == 2) plat::PostInputMessage(m_message, 0, 0);
    }
    void Wait(int) override {}
    void Wake() override {}
    uint32_t m_message = plat::WM_LBUTTONDOWN;
    int m_pumps = 0;
};

TEST_F(WaitTest, PollMouseInputTellsOfButtonsThatArriveWhileItPolls) {
    g_MainWindow = plat::CreateMainWindow("t", 0, 0, 800, 600);
    plat::SetWindowProc(g_MainWindow, Handlers);
    LateClick source;
    plat::SetEventSource(&source);
    EXPECT_EQ(PollMouseInput(), 1);
    // Counting starts again, or the second look would already be past and nothing would be posted.
    source.m_pumps = 0;
    source.m_message = plat::WM_MOUSEMOVE;
    EXPECT_EQ(PollMouseInput(), 0);
    plat::Msg msg;
    // The move is not reported, but it has been taken off the queue.
    EXPECT_FALSE(plat::PeekMessage(&msg, plat::WM_MOUSEFIRST, plat::WM_MOUSELAST, false));
    // source is a local object and must be detached before it goes out of scope.
    plat::SetEventSource(nullptr);
    plat::DestroyMainWindow();
    g_MainWindow = nullptr;
}

}  // namespace
