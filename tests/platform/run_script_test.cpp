/*
 * Feeds text scripts of timed input to the headless event source and checks the messages, message
 * box answers and errors that come of them. The fixture gives each test an empty queue and fresh
 * headless input. Its Run method moves a script's times to the present virtual time, loads it, and
 * takes messages until the one that marks the end of the run. Tests of refused scripts, answers
 * and the time limit call LoadRunScript directly instead.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/headless.h"
#include "platform/message.h"
#include "platform/system.h"
#include "platform/window.h"

namespace {

struct Seen {
    uint32_t time;
    uint32_t message;
    plat::WPARAM wParam;
    plat::LPARAM lParam;
};

class RunScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::ResetMessageQueue();
        plat::SetWindowProc(nullptr, nullptr);
        plat::StartHeadlessInput();
    }
    // Detaches the headless source, so that it does not go on feeding the queue after the test.
    void TearDown() override { plat::SetEventSource(nullptr); }
    // Takes messages until the run's end message. The script's times count from now: the virtual clock
    // starts each test at 0 but only goes forward within it, and a test may run several scripts.
    std::vector<Seen> Run(const std::string& script) {
        m_base = plat::VirtualNow();
        std::string shifted, line;
        std::istringstream in(script);
        while (std::getline(in, line)) {
            // With a base of 300, "100 click 10 20" becomes "400 click 10 20". Each line must
            // begin with its time: a comment or an empty line would make stoull throw, so scripts
            // with those go to LoadRunScript directly.
            size_t space = line.find(' ');
            shifted += std::to_string(std::stoull(line.substr(0, space)) + m_base) + line.substr(space) + "\n";
        }
        std::string error;
        EXPECT_TRUE(plat::LoadRunScript(shifted, &error)) << error;
        std::vector<Seen> seen;
        plat::Msg msg;
        while (plat::GetMessage(&msg, 0, 0)) {
            // The end message itself is not recorded, so counts of seen messages leave it out.
            if (msg.message == plat::WM_RUN_END) break;
            seen.push_back({msg.time, msg.message, msg.wParam, msg.lParam});
        }
        return seen;
    }
    uint64_t m_base = 0;
};

TEST_F(RunScriptTest, RefusesBadLines) {
    const char* bad[] = {"click 1 2",      "100 click 1",   "100 jump",        "-5 end",        "100 key Hyper",
                         "100 key X+Ctrl", "100 answer maybe", "100 menu",     "100 shot",      "100 wheel"};
    for (const char* line : bad) {
        std::string error;
        EXPECT_FALSE(plat::LoadRunScript(std::string("# comment\n\n") + line + "\n", &error)) << line;
        // rfind from position 0 can only match at the very start, so this tests for a prefix.
        EXPECT_EQ(error.rfind("line 3: ", 0), 0u) << error;
    }
    std::string error;
    EXPECT_TRUE(plat::LoadRunScript("  # indented comment\n10 key F12\n20 key Ctrl+Shift+A\n30 text あ い\n", &error))
        << error;
}

TEST_F(RunScriptTest, EventsArriveAtTheirVirtualTimes) {
    // The wheel line comes first but is due later, so the events must arrive by time and not by
    // line. A click gives three messages (move, down, up) and the wheel one.
    std::vector<Seen> seen = Run("200 wheel -1\n100 click 10 20\n300 end\n");
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].message, plat::WM_MOUSEMOVE);
    EXPECT_EQ(seen[1].message, plat::WM_LBUTTONDOWN);
    EXPECT_EQ(seen[1].wParam, plat::MK_LBUTTON);
    EXPECT_EQ(seen[2].message, plat::WM_LBUTTONUP);
    EXPECT_EQ(plat::PointX(seen[2].lParam), 10);
    EXPECT_EQ(plat::PointY(seen[2].lParam), 20);
    EXPECT_EQ(seen[0].time, static_cast<uint32_t>(m_base + 100));
    EXPECT_EQ(seen[3].message, plat::WM_MOUSEWHEEL);
    // One notch is 120. The high word has to be cast to a signed type to give the negative turn
    // back.
    EXPECT_EQ(static_cast<int16_t>(plat::HiWord(seen[3].wParam)), -120);
    EXPECT_EQ(seen[3].time, static_cast<uint32_t>(m_base + 200));
}

TEST_F(RunScriptTest, KeysComeAsWindowsWouldSendThem) {
    std::vector<Seen> seen = Run("10 key Alt+Enter\n20 key Ctrl+X\n30 keydown Shift\n40 key F10\n50 end\n");
    std::vector<std::pair<uint32_t, plat::WPARAM>> keys;
    for (auto& s : seen) keys.emplace_back(s.message, s.wParam);
    using P = std::pair<uint32_t, plat::WPARAM>;
    // Keys of a combination go down in the order written and come up in reverse. Those pressed
    // with Alt, and F10 even without it, arrive as the SYSKEY messages. "keydown" gives no
    // matching release.
    std::vector<P> expected = {
        P{plat::WM_SYSKEYDOWN, plat::VK_MENU}, P{plat::WM_SYSKEYDOWN, plat::VK_RETURN},
        P{plat::WM_SYSKEYUP, plat::VK_RETURN}, P{plat::WM_SYSKEYUP, plat::VK_MENU},
        P{plat::WM_KEYDOWN, plat::VK_CONTROL},  P{plat::WM_KEYDOWN, 'X'},
        P{plat::WM_KEYUP, 'X'},                 P{plat::WM_KEYUP, plat::VK_CONTROL},
        P{plat::WM_KEYDOWN, plat::VK_SHIFT},    P{plat::WM_SYSKEYDOWN, plat::VK_F10},
        P{plat::WM_SYSKEYUP, plat::VK_F10},
    };
    EXPECT_EQ(keys, expected);
    EXPECT_TRUE(seen[1].lParam & (1 << 29));  // Enter with Alt held
    // The top bit of the 16-bit state means the key is down, which makes the value negative.
    EXPECT_LT(plat::GetAsyncKeyState(plat::VK_SHIFT), 0);  // still held
    // The script only pressed Shift, so the test lets it go itself.
    plat::SetKeyDown(plat::VK_SHIFT, false);
}

TEST_F(RunScriptTest, AnswersGoToTheNextSystemBoxesInOrder) {
    std::string error;
    ASSERT_TRUE(plat::LoadRunScript("5000 answer no\n9000 answer ok\n", &error));
    // Takes "no", the first answer in the script, though the test itself never waits for its time.
    EXPECT_EQ(plat::ShowSystemMessageBox("q", "c", plat::MB_YESNO), plat::IDNO);
    // An answer the box does not offer gives its first button.
    EXPECT_EQ(plat::ShowSystemMessageBox("q", "c", plat::MB_YESNO), plat::IDYES);
    EXPECT_EQ(plat::ShowSystemMessageBox("q", "c", plat::MB_OK), plat::IDOK);
}

TEST_F(RunScriptTest, TheTimeLimitEndsAnIdleRun) {
    std::string error;
    // An empty script is valid but has no end line, so the end message the loop waits for has to
    // come from the time limit.
    ASSERT_TRUE(plat::LoadRunScript("", &error));
    std::vector<Seen> seen;
    plat::Msg msg;
    while (plat::GetMessage(&msg, 0, 0) && msg.message != plat::WM_RUN_END) seen.push_back({msg.time, msg.message, 0, 0});
    EXPECT_TRUE(seen.empty());
    EXPECT_GE(plat::VirtualNow(), plat::RunTimeLimit());
}

}  // namespace
