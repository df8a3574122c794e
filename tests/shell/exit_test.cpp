// The exit question: when it is refused, and what No and Yes do.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "message/text_layer.h"
#include "platform/headless.h"
#include "platform/message.h"
#include "platform/system.h"
#include "render/scene_renderer.h"
#include "screens/menu_screen.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "shell/menu_strings.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "shell/tick.h"
#include "test_support.h"

namespace {

// Calls ConfirmExit on a headless window that has the engine's own window procedure. The answer to
// the question is queued before the call, and the run log shows whether the question was asked.
class ExitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("YOMITE_LOG", (m_dir.path() + "/run.log").c_str(), 1);
        // Drops messages and window procedures left by an earlier test before the new window is
        // created.
        plat::ResetMessageQueue();
        plat::SetWindowProc(nullptr, nullptr);
        g_MainWindow = plat::CreateMainWindow("t", 0, 0, 800, 600);
        plat::SetEventSource(nullptr);  // no run script: nothing but what the test posts
        plat::SetWindowProc(g_MainWindow, MainWindowProc);
        g_GameTitle = "T";
        g_Busy = 0;
        g_ScreenMode = 0;
        g_MenuBarEnabled = 1;
        g_TickPhase = -1;
        g_MessageLoopRunning = 1;
        plat::LoadRunScript("", nullptr);
    }
    void TearDown() override {
        unsetenv("YOMITE_LOG");
        // These two may point to MenuScreen locals of the test that has just ended.
        g_SlotCommentEditor = nullptr;
        g_GameMessageBox = nullptr;
        g_MenuLoopActive = 0;
        g_PopupItemCount = 0;
        g_MenuBarEnabled = 1;
        plat::DestroyMainWindow();
        g_MainWindow = nullptr;
    }
    // Counts the box entries in the whole log. The log grows during a test, so callers compare the
    // count before and after a call.
    int Asked() {
        std::string log = test::ReadFile(m_dir.path() + "/run.log");
        int count = 0;
        for (size_t at = log.find("box "); at != std::string::npos; at = log.find("box ", at + 1)) ++count;
        return count;
    }
    test::TempDir m_dir;
};

TEST_F(ExitTest, RefusedWhileOtherWorkRuns) {
    MenuScreen editor, box;
    // With the menu bar off, the question is refused in modes 0 and 5 but asked in 1, 16, 22 and
    // 23. The two ways of leaving differ only in the last row, where pop-up items block the close
    // request but not the menu item.
    struct Case {
        const char* name;
        int busy, loop, menuBar, mode, popups;
        MenuScreen* slotEditor;
        bool closeAsks, menuAsks;
    } cases[] = {
        {"idle", 0, 0, 1, 0, 0, nullptr, true, true},
        {"interpreter busy", 2, 0, 1, 0, 0, nullptr, false, false},
        {"slot comment editor", 0, 0, 1, 0, 0, &editor, false, false},
        {"menu loop", 0, 1, 1, 0, 0, nullptr, false, false},
        {"menu bar off in play", 0, 0, 0, 0, 0, nullptr, false, false},
        {"menu bar off in a gallery", 0, 0, 0, 5, 0, nullptr, false, false},
        {"menu bar off on the load screen", 0, 0, 0, 1, 0, nullptr, true, true},
        {"menu bar off on the save screen", 0, 0, 0, 16, 0, nullptr, true, true},
        {"menu bar off on an option page", 0, 0, 0, 22, 0, nullptr, true, true},
        {"menu bar off on the other option page", 0, 0, 0, 23, 0, nullptr, true, true},
        {"display switch pop-up", 0, 0, 1, 22, 2, nullptr, false, true},
    };
    for (const Case& c : cases) {
        for (bool fromMenu : {false, true}) {
            g_Busy = c.busy;
            g_MenuLoopActive = c.loop;
            g_MenuBarEnabled = c.menuBar;
            g_ScreenMode = c.mode;
            g_PopupItemCount = c.popups;
            g_SlotCommentEditor = c.slotEditor;
            plat::QueueBoxAnswer(plat::IDNO);
            int before = Asked();
            plat::LRESULT result = ConfirmExit(fromMenu);
            bool asks = fromMenu ? c.menuAsks : c.closeAsks;
            EXPECT_EQ(Asked() - before, asks ? 1 : 0) << c.name << (fromMenu ? " (menu)" : " (close)");
            // A refusal and an answer of No look the same to the caller: 0 for the menu, and -1
            // for a close request, where 0 is what Yes returns.
            EXPECT_EQ(result, fromMenu ? 0 : -1) << c.name;
            EXPECT_EQ(g_MessageLoopRunning, 1);
            int unused = 0;
            // Left in the queue, the answer would be taken by the box of a later case.
            if (!asks) plat::TakeBoxAnswer(&unused);  // the answer no box took
        }
    }
    g_SlotCommentEditor = nullptr;
    // An engine box already open: the question is not asked again.
    g_Busy = 0;
    g_MenuBarEnabled = 1;
    g_ScreenMode = 0;
    g_GameMessageBox = &box;
    int before = Asked();
    EXPECT_EQ(ConfirmExit(false), -1);
    EXPECT_EQ(Asked(), before);
    g_GameMessageBox = nullptr;
}

TEST_F(ExitTest, NoRestartsWhatTheQuestionStopped) {
    // In play the redraw tick comes back.
    g_ScreenMode = 0;
    SetTickPhase(0, 8, 100);
    // A click pending when the question comes up is not lost: after No it is posted as a
    // button-up, and the flag is cleared.
    g_PendingSyntheticClick = 1;
    plat::QueueBoxAnswer(plat::IDNO);
    EXPECT_EQ(ConfirmExit(false), -1);
    EXPECT_EQ(g_TickPhase, 8);
    EXPECT_EQ(g_DialogUp, 0);
    EXPECT_EQ(g_PendingSyntheticClick, 0);
    plat::Msg msg;
    ASSERT_TRUE(plat::PeekMessage(&msg, plat::WM_LBUTTONUP, plat::WM_LBUTTONUP, true));
    EXPECT_EQ(g_ClickSource, 2) << "a synthetic click";
    // On the title menu the idle timeout starts again.
    SetTickPhase(1, 0, 0);
    g_ScreenMode = 8;
    StartIdleTimeout();
    plat::QueueBoxAnswer(plat::IDNO);
    EXPECT_EQ(ConfirmExit(true), 0);
    // Phase 97 belongs to the idle timeout. The title menu must get this one back and not the
    // redraw phase 8 that play uses.
    EXPECT_EQ(g_TickPhase, 97);
    EXPECT_EQ(g_ScreenMode, 8);
    // Elsewhere the tick is left as it was.
    SetTickPhase(1, 0, 0);
    g_ScreenMode = 2;
    plat::QueueBoxAnswer(plat::IDNO);
    ConfirmExit(false);
    EXPECT_EQ(g_TickPhase, -1);
}

TEST_F(ExitTest, YesReleasesEverythingAndEndsTheLoop) {
    // The test hands these objects over and never deletes them. ConfirmExit releases them on Yes
    // and sets the pointers to null, which is what lets the repeated shutdown below run without
    // releasing anything twice.
    g_SceneRenderer = new SceneRenderer(g_MainWindow, 800, 600);
    g_TextCanvas = new TextLayer(800, 600);
    g_TitleMenuScreen = new MenuScreen;
    g_MenuBarEnabled = 1;  // the title menu keeps the menu bar available
    plat::QueueBoxAnswer(plat::IDYES);
    EXPECT_EQ(ConfirmExit(false), 0);
    EXPECT_EQ(g_MessageLoopRunning, 0);
    EXPECT_EQ(g_SceneRenderer, nullptr);
    EXPECT_EQ(g_TextCanvas, nullptr);
    EXPECT_EQ(g_TitleMenuScreen, nullptr);
    // Shutting down again finds nothing left and does no harm.
    ShutdownGame();
    ReleaseEngineObjects();
    plat::Msg msg;
    // A result of 0 from GetMessage means that the quit message has arrived. If another message
    // comes first, its number is printed in hexadecimal.
    EXPECT_EQ(plat::GetMessage(&msg, 0, 0), 0) << std::hex << msg.message;
}

}  // namespace
