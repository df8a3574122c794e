// A renderer on the headless device in a private folder, with pictures built by the game builder.
#pragma once

#include <functional>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/message.h"
#include "platform/window.h"
#include "render/scene_renderer.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "shell/menu_strings.h"
#include "shell/options.h"
#include "shell/startup.h"
#include "shell/tick.h"
#include "shell/window_state.h"
#include "test_support.h"
#include "tools/mkgame/game_files.h"
#include "tools/mkgame/pictures.h"

// Runs a callback once, from the window procedure, when the timer `TimerId` fires during an operation's
// waits: install `OneShotTimer<Id>::Proc` as the window procedure, set `callback`, then start the timer.
template <int TimerId>
struct OneShotTimer {
    static inline std::function<void()> callback;
    static plat::LRESULT Proc(plat::HWND, uint32_t message, plat::WPARAM wParam, plat::LPARAM) {
        if (message == plat::WM_TIMER && wParam == TimerId) {
            plat::KillTimer(g_MainWindow, TimerId);
            if (callback) callback();
        }
        return 0;
    }
};

// The engine-drawn message box's pictures: its frame, its wide frame and its button sheet.
inline const char* MessageBoxPictures() {
    return R"(
picture frame 288 128
fill 203040
store iaf CG\MSGDLG
picture wide 544 128
fill 402030
store iaf CG\MSGDLG512
picture buttons 64 160
fill 808080
store iaf CG\MSGDLGBTN
)";
}

class RendererFixture : public ::testing::Test {
protected:
    void SetUp() override {
        plat::Device::ResetSwitchCounts();
        plat::ResetMessageQueue();
        plat::SetWindowProc(nullptr, nullptr);
        g_MainWindow = plat::CreateMainWindow("t", 0, 0, 800, 600);
        std::string text, error;
        ASSERT_TRUE(BuildOptionFile({}, text, error));
        g_OptionFileStem = "T";
        test::WriteFile("DT", text);
        ASSERT_EQ(ReadOptionFile(), 1);
        g_FullScreen = g_CentreOnScreen = 0;
        // The desktop as start-up reads it.
        g_DesktopWidth = plat::GetSystemMetrics(plat::SM_CXSCREEN);
        g_DesktopHeight = plat::GetSystemMetrics(plat::SM_CYSCREEN);
        g_HardwareVertexProcessing = 1;
        g_TickPhase = -1;
        g_PresentParity = 0;
        g_AppActive = 1;
        g_TransitionTime = 100;
        g_SkipMode = 0;
        g_SkipKeyState = 0;
        g_FastForward = 0;
        g_KeepMessageWindow = 0;
        g_EffectState = 0;
    }
    void TearDown() override {
        delete g_SceneRenderer;
        g_SceneRenderer = nullptr;
        plat::SetWindowProc(nullptr, nullptr);
        plat::DestroyMainWindow();
        g_MainWindow = nullptr;
        g_OptionFileStem = "";
        g_AppActive = 0;
    }
    // Builds the pictures of a game-builder source into the folder.
    void Pictures(const std::string& source) {
        std::string error;
        ASSERT_TRUE(BuildPictures(source, ".", ".", error)) << error;
    }
    SceneRenderer* Make() {
        g_SceneRenderer = new SceneRenderer(g_MainWindow, 800, 600);
        if (g_SceneRenderer->IsUsable()) g_SceneRenderer->ResetScene(0);
        return g_SceneRenderer;
    }
    uint32_t Pixel(int x, int y) {
        return g_Device->BackBuffer()[static_cast<size_t>(y) * g_Device->BackBufferWidth() + x];
    }
    test::TempDir m_dir;
};
