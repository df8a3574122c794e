// The engine message box: its frame, buttons and results, the modal loop and what it saves and puts back,
// the quit message, nesting, the run log and the answers of a headless run.
#include "screens/message_box.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <functional>
#include <string>

#include "../render/render_fixture.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "platform/text.h"
#include "shell/shell_state.h"

namespace {

// Both frames are centred on the 800 by 600 screen, so the narrow one starts at (256, 236) and the
// wide one at (128, 236). The click positions below are worked out from these sizes and must
// change with them.
constexpr int FRAME_W = 288, FRAME_H = 128, WIDE_W = 544;

// What the test's window procedure does with the messages the box dispatches.
std::function<void(uint32_t, plat::WPARAM, plat::LPARAM)> g_onMessage;

// The test's callback runs before the click reaches the box, so it still sees the running box and
// the globals as they are during the loop. Passing the click on first could end the box before the
// callback had read anything.
plat::LRESULT TestWindowProc(plat::HWND window, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
    if (g_onMessage) g_onMessage(message, wParam, lParam);
    if (message == plat::WM_LBUTTONUP) GameMessageBoxOnClick(plat::PointX(lParam), plat::PointY(lParam));
    return plat::DefWindowProc(window, message, wParam, lParam);
}

// Only queues the click. Tests post it before they show a box, because showing blocks in the modal
// loop, which then takes the click from the queue.
void PostClick(int x, int y) {
    plat::PostInputMessage(plat::WM_LBUTTONUP, 0, plat::MakePointParam(x, y));
}

// A whole key stroke, press and release, as a real keyboard would send it.
void PostKeyUp(int key) {
    plat::PostInputMessage(plat::WM_KEYDOWN, static_cast<plat::WPARAM>(key), 0);
    plat::PostInputMessage(plat::WM_KEYUP, static_cast<plat::WPARAM>(key), 0);
}

GameMessageBox* Running() {
    return RunningGameMessageBox();
}

// Puts the globals that a box reads or changes into a known state before each test, so that no
// result depends on the test that ran before.
class MessageBoxTest : public RendererFixture {
  protected:
    void SetUp() override {
        RendererFixture::SetUp();
        Pictures(MessageBoxPictures());
        Make();
        plat::SetEventSource(nullptr);
        plat::SetWindowProc(g_MainWindow, TestWindowProc);
        plat::LoadRunScript("", nullptr);
        // Answers left in the queue by an earlier test would close a later box before it looked at
        // its input, so they are taken out until none is left.
        int unused = 0;
        while (plat::TakeBoxAnswer(&unused)) {
        }
        g_ScreenMode = 0;
        g_DialogUp = g_Busy = 0;
        g_ClickInProgress = 0;
        g_MessageBoxFlag = 0;
        g_GameTitle = "T";
        g_LetterboxOffsetX = g_LetterboxOffsetY = 0;
    }
    void TearDown() override {
        // The callbacks capture locals of the test body by reference. Those are gone by now, so a
        // message dispatched during the teardown must not reach them.
        g_onMessage = nullptr;
        unsetenv("YOMITE_LOG");
        // Some tests leave the tick running at phase 8, and the shutdown test leaves it stopped at
        // -1, so it is set anew here.
        SetTickPhase(1, 0, 0);
        RendererFixture::TearDown();
    }
    // The centre of a box's button k.
    static void ButtonCentre(const GameMessageBox& box, int k, int* x, int* y) {
        *x = box.m_rects[k].x + box.m_rects[k].w / 2;
        *y = box.m_rects[k].y + box.m_rects[k].h / 2;
    }
};

// The limit is 33 characters: 34 in one line, even if it is the second, bring the wide frame.
// Blanks at the start are dropped before counting, so three spaces, a tab and 33 letters still fit
// the narrow one.
TEST_F(MessageBoxTest, TheLongestLineChoosesTheFrame) {
    struct Case {
        std::string text;
        const char* frame;
    } cases[] = {
        {std::string(33, 'a'), "MSGDLG"},
        {std::string(34, 'a'), "MSGDLG512"},
        {"short\n" + std::string(34, 'b'), "MSGDLG512"},
        {"   \t" + std::string(33, 'c'), "MSGDLG"},  // leading blanks and tabs do not count
        {std::string(16, 'd') + "\n" + std::string(16, 'e'), "MSGDLG"},
    };
    for (const Case& c : cases) {
        std::string seen;
        int width = 0;
        // The path and the width are copied out while the box runs, since it can't be asked once
        // ShowGameMessageBox has returned.
        g_onMessage = [&](uint32_t message, plat::WPARAM, plat::LPARAM) {
            if (message != plat::WM_LBUTTONUP || !Running()) return;
            seen = Running()->m_framePath;
            width = Running()->m_width;
        };
        // OK is centred in its frame, at x 368 to 432 and y 336 to 356 for both widths, so the
        // point (400, 346) hits it whichever frame was chosen.
        PostClick(400, 600 / 2 + FRAME_H / 2 - 18);  // the OK button of either frame
        EXPECT_EQ(ShowGameMessageBox(c.text.c_str(), "C", plat::MB_OK), plat::IDOK) << c.text;
        EXPECT_EQ(seen, std::string("CG\\") + c.frame) << c.text;
        EXPECT_EQ(width, seen == "CG\\MSGDLG" ? FRAME_W : WIDE_W) << c.text;
    }
}

TEST_F(MessageBoxTest, ButtonsLieWhereTheStyleSays) {
    // With the numbers put in, x is 256, y is 236 and the button row by is 336. Yes, No and Cancel
    // of style 3 then start at 328, 400 and 472, each 8 pixels from the next, and the last ends 8
    // pixels before the frame does.
    const int x = (800 - FRAME_W) / 2, y = (600 - FRAME_H) / 2, by = y + FRAME_H - 20 - 8;
    const int W = FRAME_W, w = 64;
    struct Case {
        int style;
        // Styles the box does not know, here 2, -5 and 99, become 0, a single OK button.
        int shownAs;
        std::vector<std::pair<int, int>> buttons;  // kind, x
    } cases[] = {
        {0, 0, {{2, x + (W - w) / 2}}},
        {1, 1, {{2, x + W - (2 * w + 16)}, {3, x + W - w - 8}}},
        {3, 3, {{0, x + W - (3 * w + 24)}, {1, x + W - (2 * w + 16)}, {3, x + W - w - 8}}},
        {4, 4, {{0, x + W - (2 * w + 16)}, {1, x + W - w - 8}}},
        {2, 0, {{2, x + (W - w) / 2}}},
        {-5, 0, {{2, x + (W - w) / 2}}},
        {99, 0, {{2, x + (W - w) / 2}}},
    };
    for (const Case& c : cases) {
        GameMessageBox box("text", c.style);
        EXPECT_EQ(box.m_style, c.shownAs) << c.style;
        EXPECT_EQ(box.m_x, x);
        EXPECT_EQ(box.m_y, y);
        // The table holds three items for every style. Places without a button get kind -1 and no
        // width, so loops over the items must expect them.
        ASSERT_EQ(box.m_itemCount, 3) << c.style;
        for (int k = 0; k < 3; ++k) {
            if (k < static_cast<int>(c.buttons.size())) {
                EXPECT_EQ(box.m_kinds[k], c.buttons[k].first) << c.style << " item " << k;
                EXPECT_EQ(box.m_rects[k].x, c.buttons[k].second) << c.style << " item " << k;
                EXPECT_EQ(box.m_rects[k].y, by);
                EXPECT_EQ(box.m_rects[k].w, 64);
                // The kind picks the row in the parts picture. Cancel, kind 3, has its hover look
                // at 80 + 60 = 140 and its idle look at 60.
                EXPECT_EQ(box.m_rects[k].h, 20);
                // The hover look, and the idle look four button heights above it as a picture of its own.
                EXPECT_EQ(box.m_sources[k].y, 80 + 20 * c.buttons[k].first);
                EXPECT_NE(box.m_extraPictures[k], nullptr);
                EXPECT_EQ(box.HitTest(box.m_rects[k].x + 1, by + 1), k);
            } else {
                EXPECT_EQ(box.m_kinds[k], -1);
                EXPECT_EQ(box.m_rects[k].w, 0) << "an item without a button can never be hit";
                EXPECT_EQ(box.m_extraPictures[k], nullptr);
            }
        }
        // After a device reset the same buttons, text and idle pictures come back.
        box.ReleaseAll();
        // Rebuild takes no arguments, so the box itself must hold on to its text and style while
        // its pictures are released.
        box.Rebuild();
        EXPECT_EQ(box.m_itemCount, 3);
        EXPECT_NE(box.m_textLayer, nullptr);
        for (size_t k = 0; k < c.buttons.size(); ++k) {
            EXPECT_NE(box.m_extraPictures[k], nullptr) << c.style;
            EXPECT_EQ(box.HitTest(box.m_rects[k].x + 1, by + 1), static_cast<int>(k));
        }
    }
}

TEST_F(MessageBoxTest, EachButtonGivesItsResult) {
    struct Case {
        unsigned style;
        int results[3];
    } cases[] = {
        {plat::MB_OK, {plat::IDOK}},
        {plat::MB_OKCANCEL, {plat::IDOK, plat::IDCANCEL}},
        {plat::MB_YESNOCANCEL, {plat::IDYES, plat::IDNO, plat::IDCANCEL}},
        {plat::MB_YESNO, {plat::IDYES, plat::IDNO}},
    };
    for (const Case& c : cases) {
        // Results not listed are zero, and no button's result is zero, so the loop stops after the
        // last button of the style.
        for (int k = 0; k < 3 && c.results[k]; ++k) {
            // A fresh box for each button, built directly rather than through ShowGameMessageBox,
            // so that its rectangles can be read before the clicks are queued.
            GameMessageBox box("question", static_cast<int>(c.style));
            int x = 0, y = 0;
            ButtonCentre(box, k, &x, &y);
            PostClick(box.m_x + 2, box.m_y + 2);  // inside the frame, on no button: the box stays
            PostClick(x, y);
            EXPECT_EQ(box.RunModal(), c.results[k]) << c.style << " button " << k;
            EXPECT_EQ(box.m_result, c.results[k]);
        }
    }
}

// Esc gives the result of the last button in each style: Cancel where there is one, No for Yes and
// No, and OK when it stands alone.
TEST_F(MessageBoxTest, EnterTakesTheFirstButtonAndEscTheWayOut) {
    struct Case {
        int style;
        int enter, esc;
    } cases[] = {
        {0, plat::IDOK, plat::IDOK},
        {1, plat::IDOK, plat::IDCANCEL},
        {3, plat::IDYES, plat::IDCANCEL},
        {4, plat::IDYES, plat::IDNO},
    };
    for (const Case& c : cases) {
        for (int key : {plat::VK_RETURN, plat::VK_ESCAPE}) {
            GameMessageBox box("keys", c.style);
            PostKeyUp(key);
            EXPECT_EQ(box.RunModal(), key == plat::VK_RETURN ? c.enter : c.esc) << c.style << " key " << key;
        }
    }
}

TEST_F(MessageBoxTest, TheTickStopsWhileTheBoxRunsAndComesBackWithItsInterval) {
    SetTickPhase(0, 8, 100);
    int phaseInside = 0, modeInside = 0;
    // Sampled from within the loop, because the phase and the screen mode are already put back
    // when the call returns.
    g_onMessage = [&](uint32_t message, plat::WPARAM, plat::LPARAM) {
        if (message != plat::WM_LBUTTONUP) return;
        phaseInside = g_TickPhase;
        modeInside = g_ScreenMode;
    };
    PostClick(400, 600 / 2 + FRAME_H / 2 - 18);
    EXPECT_EQ(ShowGameMessageBox("tick", "C", plat::MB_OK), plat::IDOK);
    // Phase -1 is the stopped tick, and 26 is the screen mode while a box is up.
    EXPECT_EQ(phaseInside, -1);
    EXPECT_EQ(modeInside, 26);
    EXPECT_EQ(g_TickPhase, 8);
    EXPECT_EQ(g_TickInterval, 100);
    EXPECT_EQ(g_ScreenMode, 0);
    EXPECT_EQ(g_GameMessageBox, nullptr);
    EXPECT_EQ(g_SceneRenderer->m_topScreen, nullptr);
}

TEST_F(MessageBoxTest, TheFlagsTheBoxClearsArePutBackEvenWhenChangedMeanwhile) {
    g_DialogUp = 0;
    g_Busy = 2;
    g_ClickInProgress = 1;
    g_MessageBoxFlag = 1;
    int inside[4] = {};
    g_onMessage = [&](uint32_t message, plat::WPARAM, plat::LPARAM) {
        if (message != plat::WM_LBUTTONUP) return;
        inside[0] = g_DialogUp;
        inside[1] = g_Busy;
        inside[2] = g_ClickInProgress;
        inside[3] = g_MessageBoxFlag;
        // Overwritten after the readings were taken. The box must put back the values it saved at
        // its start, whatever it finds at its end; otherwise the sevens would survive.
        g_DialogUp = 7;
        g_Busy = 7;
        g_ClickInProgress = 7;
        g_MessageBoxFlag = 7;
    };
    PostClick(400, 600 / 2 + FRAME_H / 2 - 18);
    EXPECT_EQ(ShowGameMessageBox("flags", "C", plat::MB_OK), plat::IDOK);
    EXPECT_EQ(inside[0], 1);
    EXPECT_EQ(inside[1], 0);
    EXPECT_EQ(inside[2], 0);
    EXPECT_EQ(inside[3], 0);
    EXPECT_EQ(g_DialogUp, 0);
    EXPECT_EQ(g_Busy, 2);
    EXPECT_EQ(g_ClickInProgress, 1);
    EXPECT_EQ(g_MessageBoxFlag, 1);
}

// The box returns Cancel although this style has no such button, so callers must be ready for it.
// The quit message has to stay for the loop outside, which would otherwise never learn of it;
// GetMessage returning 0 with code 3 shows that it did.
TEST_F(MessageBoxTest, TheQuitMessageEndsTheBoxWithCancelAndStaysQueued) {
    plat::PostQuitMessage(3);
    EXPECT_EQ(ShowGameMessageBox("quit", "C", plat::MB_YESNO), plat::IDCANCEL);
    plat::Msg msg;
    EXPECT_EQ(plat::GetMessage(&msg, 0, 0), 0);
    EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(MessageBoxTest, TheEndOfARunEndsTheBoxAndIsHandledAfterIt) {
    plat::PostMessage(g_MainWindow, plat::WM_RUN_END, 0, 0);
    EXPECT_EQ(ShowGameMessageBox("end", "C", plat::MB_OK), plat::IDCANCEL);
    plat::Msg msg;
    // Peeking does not block, so a box that swallowed the message makes the test fail instead of
    // hang.
    ASSERT_TRUE(plat::PeekMessage(&msg, 0, 0, true));
    EXPECT_EQ(msg.message, plat::WM_RUN_END);
}

TEST_F(MessageBoxTest, ShutdownTellsARunningBoxToEnd) {
    SetTickPhase(0, 8, 100);
    // The message is dispatched by the box's own loop, so the request to end arrives while the box
    // is running, as in a real shutdown.
    g_onMessage = [&](uint32_t message, plat::WPARAM, plat::LPARAM) {
        if (message == plat::WM_APP) EndRunningGameMessageBoxes();
    };
    plat::PostMessage(g_MainWindow, plat::WM_APP, 0, 0);
    EXPECT_EQ(ShowGameMessageBox("shutdown", "C", plat::MB_YESNO), plat::IDCANCEL);
    EXPECT_EQ(g_GameMessageBox, nullptr);
    EXPECT_EQ(RunningGameMessageBox(), nullptr);
    EXPECT_EQ(g_TickPhase, -1) << "a box ended by shutdown does not start the tick again";
}

// WM_APP, handled in the outer box's loop, opens the inner box. WM_APP + 1 is then handled in the
// inner loop and records what is registered there. After the inner box has ended, the callback
// goes on and queues the click that ends the outer one.
TEST_F(MessageBoxTest, ASecondBoxNestsWithItsOwnStateAndLayout) {
    GameMessageBox* outer = nullptr;
    GameMessageBox* innerSeen = nullptr;
    GameMessageBox* outerOfInner = nullptr;
    MenuScreen* topInside = nullptr;
    MenuScreen* topAfter = nullptr;
    MenuScreen* registeredAfter = nullptr;
    int modeAfter = 0, innerResult = 0;
    MenuItemRect outerRects[3] = {};
    int innerX = 0, innerY = 0;
    g_onMessage = [&](uint32_t message, plat::WPARAM, plat::LPARAM) {
        if (message == plat::WM_APP + 1 && Running()) {
            innerSeen = Running();
            outerOfInner = Running()->m_outer;
            topInside = g_SceneRenderer->m_topScreen;
        }
        if (message != plat::WM_APP) return;
        outer = Running();
        std::memcpy(outerRects, outer->m_rects, sizeof outerRects);
        // The inner box is wide, OK and Cancel: Cancel lies at the right end of its frame.
        innerX = (800 - WIDE_W) / 2 + WIDE_W - 64 - 8 + 10;
        innerY = (600 - FRAME_H) / 2 + FRAME_H - 28 + 10;
        // Queued before the click, so that the inner box is inspected before Cancel closes it.
        plat::PostMessage(g_MainWindow, plat::WM_APP + 1, 0, 0);
        // The point is (610, 346). It lies in the wide box's Cancel, x 600 to 664, but right of
        // the narrow outer frame, which ends at 544, so it only hits if the inner box uses its own
        // layout.
        PostClick(innerX, innerY);
        innerResult = ShowGameMessageBox(std::string(40, 'w').c_str(), "inner", plat::MB_OKCANCEL);
        topAfter = g_SceneRenderer->m_topScreen;
        registeredAfter = g_GameMessageBox;
        modeAfter = g_ScreenMode;
        int x = 0, y = 0;
        // Read from the outer box again after the inner one has gone, so the click also depends on
        // its rectangles having survived.
        ButtonCentre(*outer, 1, &x, &y);
        // Posted only now, as the inner loop would have taken an earlier click for itself.
        PostClick(x, y);  // the outer box's No
    };
    plat::PostMessage(g_MainWindow, plat::WM_APP, 0, 0);
    EXPECT_EQ(ShowGameMessageBox("outer", "outer", plat::MB_YESNO), plat::IDNO);
    EXPECT_EQ(innerResult, plat::IDCANCEL);
    ASSERT_NE(outer, nullptr);
    // Both boxes have ended, so from here on the pointers are only compared, not followed.
    EXPECT_NE(innerSeen, outer);
    EXPECT_EQ(outerOfInner, outer);
    EXPECT_EQ(topInside, innerSeen);
    EXPECT_EQ(topAfter, outer);
    EXPECT_EQ(registeredAfter, outer);
    // The inner box puts back the mode it found, which was the outer box's 26 and not 0.
    EXPECT_EQ(modeAfter, 26);
    EXPECT_EQ(g_GameMessageBox, nullptr);
    EXPECT_EQ(g_SceneRenderer->m_topScreen, nullptr);
    EXPECT_EQ(g_ScreenMode, 0);
}

TEST_F(MessageBoxTest, ACallerThatRunsABoxItselfIsRegisteredForClicks) {
    GameMessageBox box("self", GameMessageBox::STYLE_YES_NO);
    int x = 0, y = 0;
    ButtonCentre(box, 0, &x, &y);
    PostClick(x, y);
    // Building a box does not register it; RunModal does so for as long as it runs.
    EXPECT_EQ(RunningGameMessageBox(), nullptr);
    EXPECT_EQ(box.RunModal(), plat::IDYES);
    EXPECT_EQ(RunningGameMessageBox(), nullptr);
    EXPECT_EQ(g_GameMessageBox, nullptr) << "only boxes shown by ShowGameMessageBox are the global one";
}

TEST_F(MessageBoxTest, TheTextIsSplitIntoBoundedLines) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"one line", {"one line"}}, {"a\nb", {"a", "b"}}, {"a\n", {"a", ""}},
        {"  a\n\tb", {"a", "b"}},   {"", {""}},
    };
    // Blanks are dropped at the start of every line, a newline at the end adds an empty line, and
    // an empty text still counts as one line.
    for (const Case& c : cases) {
        GameMessageBox box(c.text.c_str(), 0);
        ASSERT_EQ(box.m_lineCount, static_cast<int>(c.lines.size())) << c.text;
        for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(box.m_lines[i], c.lines[i]) << c.text;
    }
    std::string many;
    for (int i = 0; i < 20; ++i) many += "line\n";
    GameMessageBox tall(many.c_str(), 0);
    // Lines beyond the sixteenth are dropped.
    EXPECT_EQ(tall.m_lineCount, 16);
    // 1100 bytes of double-byte characters after one single-byte one: cut at a character boundary.
    std::string wide = "a";
    for (int i = 0; i < 550; ++i) wide += plat::Sjis("あ");
    GameMessageBox cut(wide.c_str(), 0);
    size_t length = std::strlen(cut.m_text);
    EXPECT_LE(length, 1023u);
    // One single byte and n double-byte characters make 1 + 2n bytes, so a whole text has an odd
    // length. The longest allowed, 1023, holds 511 of them.
    EXPECT_EQ(length % 2, 1u) << "no half character at the end";
    // A null text is taken like an empty one.
    GameMessageBox none(nullptr, 0);
    EXPECT_EQ(none.m_lineCount, 1);
}

TEST_F(MessageBoxTest, EveryBoxIsLoggedAndAHeadlessRunAnswersIt) {
    std::string log = m_dir.path() + "/run.log";
    setenv("YOMITE_LOG", log.c_str(), 1);
    struct Case {
        unsigned style;
        int queued;  // 0: none; the box then waits for input
        int result;
    } cases[] = {
        {plat::MB_YESNO, plat::IDNO, plat::IDNO},
        {plat::MB_YESNOCANCEL, plat::IDCANCEL, plat::IDCANCEL},
        {plat::MB_YESNO, plat::IDCANCEL, plat::IDYES},  // not offered: the first button
        {plat::MB_OK, 0, plat::IDOK},
    };
    std::string expected;
    for (const Case& c : cases) {
        // Each queued answer is used up by its own box, so the last case finds the queue empty and
        // needs a real click.
        if (c.queued) {
            plat::QueueBoxAnswer(c.queued);
        } else {
            PostClick(400, 600 / 2 + FRAME_H / 2 - 18);
        }
        EXPECT_EQ(ShowGameMessageBox(plat::Sjis("はい\nいいえ"), plat::Sjis("質問"), c.style), c.result)
            << c.style;
        // The newline within the text is logged as a backslash and an n, which keeps each box on
        // one line. Title and text go in as Shift-JIS but are compared here in the encoding of
        // this source.
        expected += "box 質問: はい\\nいいえ\n";
    }
    // Compared once at the end, which also shows that later boxes append to the log and that the
    // box closed by a click is logged too.
    EXPECT_EQ(test::ReadFile(log), expected);
}

TEST_F(MessageBoxTest, BeforeTheRendererTheSystemBoxAnswers) {
    delete g_SceneRenderer;
    g_SceneRenderer = nullptr;
    // Queued beforehand, so that the system box has its answer and does not wait for a user.
    plat::QueueBoxAnswer(plat::IDNO);
    EXPECT_EQ(ShowGameMessageBox("early", "C", plat::MB_YESNO), plat::IDNO);
    EXPECT_EQ(g_ScreenMode, 0) << "no engine box was built";
}

}  // namespace
