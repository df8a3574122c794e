/*
 * Checks the message queue: retrieval order, filters, time stamps, timers and sends from another
 * thread. Time is virtual and moves when a test advances it or GetMessage waits, so timer results
 * are exact. Sent and dispatched messages reach Record, which logs them in a file-level list,
 * while Drain removes messages without dispatching them and returns its own list. SetUp resets the
 * queue, the event source, the procedure and the log, which all outlive a test.
 */
#include "platform/message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace {

std::vector<uint32_t> g_seen;

// Returns wParam + 1 so that a sender can tell the procedure's answer from a default result: 41
// gives 42.
plat::LRESULT Record(plat::HWND, uint32_t message, plat::WPARAM wParam, plat::LPARAM) {
    g_seen.push_back(message);
    return static_cast<plat::LRESULT>(wParam) + 1;
}

class MessageQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::ResetMessageQueue();
        plat::SetEventSource(nullptr);
        plat::SetWindowProc(nullptr, Record);
        g_seen.clear();
    }
    // Ends only when nothing is left, so a retrieved WM_PAINT must clear its own request; if it
    // stayed pending, this loop would never finish.
    std::vector<uint32_t> Drain() {
        std::vector<uint32_t> order;
        plat::Msg msg;
        while (plat::PeekMessage(&msg, 0, 0, true)) order.push_back(msg.message);
        return order;
    }
};

TEST_F(MessageQueueTest, RetrievesInTheWindowsOrder) {
    plat::SetTimer(nullptr, 10, 50);
    // 60 is past the interval of 50, so the tick is due before anything else is queued and still
    // has to come out last.
    plat::AdvanceVirtualClock(60);
    plat::InvalidateWindow();
    plat::PostInputMessage(plat::WM_LBUTTONDOWN, 0, 0);
    plat::PostMessage(nullptr, plat::WM_COMMAND, 1, 0);
    plat::PostQuitMessage(3);
    // Posted after the quit request, yet retrieved before it.
    plat::PostMessage(nullptr, plat::WM_COMMAND, 2, 0);
    // Posted before input, quit once both are empty, then paint and timer only when nothing else waits.
    EXPECT_EQ(Drain(), (std::vector<uint32_t>{plat::WM_COMMAND, plat::WM_COMMAND, plat::WM_LBUTTONDOWN,
                                              plat::WM_QUIT, plat::WM_PAINT, plat::WM_TIMER}));
    EXPECT_EQ(Drain(), std::vector<uint32_t>{});  // the timer is due again only after its interval
    plat::AdvanceVirtualClock(50);
    EXPECT_EQ(Drain(), std::vector<uint32_t>{plat::WM_TIMER});
}

TEST_F(MessageQueueTest, ATimerHasOnePendingTickAndKillDropsIt) {
    plat::SetTimer(nullptr, 10, 100);
    // Ten intervals pass, but the ticks merge into one.
    plat::AdvanceVirtualClock(1000);
    EXPECT_EQ(Drain(), std::vector<uint32_t>{plat::WM_TIMER});
    plat::SetTimer(nullptr, 10, 100);
    // The tick is already due at 150, so the kill has to drop a waiting tick as well as stop later
    // ones.
    plat::AdvanceVirtualClock(150);
    EXPECT_TRUE(plat::KillTimer(nullptr, 10));
    EXPECT_EQ(Drain(), std::vector<uint32_t>{});
    // Setting an id again replaces it: the interval counts from the new start.
    plat::SetTimer(nullptr, 10, 100);
    // 60 + 60 is 120 since the first start but only 60 since the second, so nothing is due until
    // the last 40 complete the 100.
    plat::AdvanceVirtualClock(60);
    plat::SetTimer(nullptr, 10, 100);
    plat::AdvanceVirtualClock(60);
    EXPECT_EQ(Drain(), std::vector<uint32_t>{});
    plat::AdvanceVirtualClock(40);
    EXPECT_EQ(Drain(), std::vector<uint32_t>{plat::WM_TIMER});
}

TEST_F(MessageQueueTest, PeekWithoutRemovalAndFilters) {
    plat::PostMessage(nullptr, plat::WM_COMMAND, 7, 0);
    // The negative x checks that the 16-bit halves of lParam are read back with their sign.
    plat::PostInputMessage(plat::WM_MOUSEMOVE, 0, plat::MakePointParam(-5, 300));
    plat::PostInputMessage(plat::WM_RBUTTONUP, 0, 0);
    plat::Msg msg;
    ASSERT_TRUE(plat::PeekMessage(&msg, 0, 0, false));
    EXPECT_EQ(msg.message, plat::WM_COMMAND);
    // The filter reaches past the WM_COMMAND at the front, which stays queued for the final Drain.
    ASSERT_TRUE(plat::PeekMessage(&msg, plat::WM_MOUSEFIRST, plat::WM_MOUSELAST, true));
    EXPECT_EQ(msg.message, plat::WM_MOUSEMOVE);
    EXPECT_EQ(plat::PointX(msg.lParam), -5);
    EXPECT_EQ(plat::PointY(msg.lParam), 300);
    ASSERT_TRUE(plat::PeekMessage(&msg, plat::WM_RBUTTONUP, plat::WM_RBUTTONUP, true));
    EXPECT_FALSE(plat::PeekMessage(&msg, plat::WM_MOUSEFIRST, plat::WM_MOUSELAST, true));
    EXPECT_EQ(Drain(), std::vector<uint32_t>{plat::WM_COMMAND});
}

TEST_F(MessageQueueTest, MessagesCarryTheClockTime) {
    plat::AdvanceVirtualClock(1234);
    uint32_t posted = plat::GetTimeMs();
    plat::PostMessage(nullptr, plat::WM_COMMAND, 0, 0);
    plat::AdvanceVirtualClock(100);
    plat::Msg msg;
    ASSERT_EQ(plat::GetMessage(&msg, 0, 0), 1);
    // The stamp is taken when the message is posted; by the time it is retrieved the clock is 100
    // further on.
    EXPECT_EQ(msg.time, posted);
    EXPECT_EQ(plat::GetMessageTime(), posted);
}

TEST_F(MessageQueueTest, GetMessageWaitsForTheNextTimerOnTheVirtualClock) {
    uint32_t start = plat::GetTimeMs();
    plat::SetTimer(nullptr, 10, 250);
    plat::Msg msg;
    // With nothing queued, the wait moves the virtual clock forward to the timer, exactly 250.
    ASSERT_EQ(plat::GetMessage(&msg, 0, 0), 1);
    EXPECT_EQ(msg.message, plat::WM_TIMER);
    EXPECT_EQ(plat::TimeDiff(plat::GetTimeMs(), start), 250);
    plat::PostQuitMessage(5);
    // 0 marks WM_QUIT and is what ends a main loop; the exit code comes in wParam.
    EXPECT_EQ(plat::GetMessage(&msg, 0, 0), 0);
    EXPECT_EQ(msg.wParam, 5u);
}

TEST_F(MessageQueueTest, SentMessagesRunOnTheQueueThread) {
    EXPECT_EQ(plat::SendMessage(nullptr, plat::WM_COMMAND, 41, 0), 42);  // same thread: at once
    EXPECT_EQ(g_seen.size(), 1u);
    g_seen.clear();
    plat::LRESULT fromWorker = 0;
    std::thread worker([&] {
        plat::PostMessage(nullptr, 0xFFFB, 0xFFFA, 1);
        // Blocks the worker until the queue thread has run the procedure and handed back its
        // result.
        fromWorker = plat::SendMessage(nullptr, plat::WM_COMMAND, 9, 0);
    });
    // The queue thread has to keep pumping before it joins: the worker is waiting for its send to
    // be answered, so joining first would deadlock. The log is only touched on this thread and
    // needs no lock.
    while (g_seen.size() < 2) {
        plat::Msg msg;
        if (plat::PeekMessage(&msg, 0, 0, true)) plat::DispatchMessage(msg);
    }
    // fromWorker is written by the worker and may be read only after the join.
    worker.join();
    EXPECT_EQ(fromWorker, 10);
    // Whichever the queue thread met first: both ran there.
    std::sort(g_seen.begin(), g_seen.end());
    EXPECT_EQ(g_seen, (std::vector<uint32_t>{plat::WM_COMMAND, 0xFFFB}));
}

TEST_F(MessageQueueTest, TranslateMessageTurnsControlKeysIntoCharacters) {
    plat::Msg key{nullptr, plat::WM_KEYDOWN, 0x0D, 1, 0};
    plat::TranslateMessage(key);
    key.wParam = 'A';
    // The letter key must yield no character, so the queue ends up with a single WM_CHAR, the one
    // for Enter.
    plat::TranslateMessage(key);
    plat::Msg msg;
    ASSERT_TRUE(plat::PeekMessage(&msg, 0, 0, true));
    EXPECT_EQ(msg.message, plat::WM_CHAR);
    EXPECT_EQ(msg.wParam, 0x0Du);
    EXPECT_FALSE(plat::PeekMessage(&msg, 0, 0, true));
}

}  // namespace
