/*
 * Exercises the headless platform layer's display modes, full-screen device and main window
 * through their public calls. The fixture gives each test one hidden 800 by 600 window and an
 * emptied message queue. The mode tests compare two results: the screen metrics give the size in
 * force now, and the queued display messages give the switches in order. Reading the queue empties
 * it, so a test collects its messages once, after its last switch. The window tests use the same
 * window to check the client area and the minimised state.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/device.h"
#include "platform/message.h"
#include "platform/window.h"

namespace {

// The headless display: a 1920 by 1080 desktop, the modes a full-screen switch can set, and the window's
// style and places.
class DisplayModeTest : public ::testing::Test {
  protected:
    // The queue is reset before the window is made, so messages from an earlier test are gone, and
    // drained afterwards to drop whatever creation posted. A failed ASSERT here makes GoogleTest
    // skip the test body, while TearDown still runs.
    void SetUp() override {
        plat::ResetMessageQueue();
        plat::SetWindowProc(nullptr, nullptr);
        m_window = plat::CreateMainWindow("t", 0, 0, 800, 600);
        ASSERT_NE(m_window, nullptr);
        Drain();
    }
    void TearDown() override {
        plat::DestroyMainWindow();
        plat::ResetMessageQueue();
    }
    // The display changes posted, as width and height.
    std::vector<std::pair<int, int>> Drain() {
        std::vector<std::pair<int, int>> changes;
        plat::Msg msg;
        // The last argument takes each message off the queue, which is what ends the loop.
        // Messages of other kinds are dropped as well.
        while (plat::PeekMessage(&msg, 0, 0, true)) {
            if (msg.message != plat::WM_DISPLAYCHANGE) continue;
            EXPECT_EQ(msg.wParam, 24u) << "the depth";
            // The width is in the low 16 bits and the height in the next 16: 0x02D00500 gives
            // 0x500 = 1280 and 0x2D0 = 720.
            changes.emplace_back(static_cast<int>(msg.lParam & 0xFFFF),
                                 static_cast<int>((msg.lParam >> 16) & 0xFFFF));
        }
        return changes;
    }
    static std::pair<int, int> Screen() {
        return {plat::GetSystemMetrics(plat::SM_CXSCREEN), plat::GetSystemMetrics(plat::SM_CYSCREEN)};
    }
    using Size = std::pair<int, int>;
    plat::HWND m_window = nullptr;
};

TEST_F(DisplayModeTest, AModeSetIsTheScreenUntilTheDesktopComesBackAndEverySwitchIsPosted) {
    EXPECT_EQ(Screen(), Size(1920, 1080));
    plat::DisplayMode mode{1280, 720, 24, 60};
    EXPECT_EQ(plat::ChangeDisplaySettings(&mode), plat::DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(Screen(), Size(1280, 720));
    int desktopWidth = 0, desktopHeight = 0;
    plat::GetDesktopSize(&desktopWidth, &desktopHeight);
    // The screen size and the desktop size are separate values: a mode set moves the first and
    // must leave the second alone, since that is the size to go back to.
    EXPECT_EQ(Size(desktopWidth, desktopHeight), Size(1920, 1080)) << "the desktop stays what it is";
    plat::DisplayMode first;
    ASSERT_TRUE(plat::EnumDisplayModes(3, &first));
    EXPECT_EQ(Size(first.width, first.height), Size(1920, 1080)) << "the list does not follow the mode set";

    // A second mode straight after the first, then the desktop: each switch is one message.
    mode = {800, 600, 24, 60};
    EXPECT_EQ(plat::ChangeDisplaySettings(&mode), plat::DISP_CHANGE_SUCCESSFUL);
    // A null mode asks for the desktop back; it counts as a switch of its own and posts the third
    // message.
    EXPECT_EQ(plat::ChangeDisplaySettings(nullptr), plat::DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(Screen(), Size(1920, 1080));
    EXPECT_EQ(Drain(), (std::vector<Size>{{1280, 720}, {800, 600}, {1920, 1080}}));
    // With the desktop back no mode is set, and both output pointers may be null when only that
    // answer is wanted.
    EXPECT_FALSE(plat::GetDisplayModeSet(nullptr, nullptr));
}

TEST_F(DisplayModeTest, AModeWithoutASizeOrTooLargeIsRefusedAndChangesNothing) {
    // The cases are no size at all, a width without a height, and a width one past the limit. An
    // all-zero mode is refused and does not act like the null pointer that restores the desktop.
    for (plat::DisplayMode mode : {plat::DisplayMode{0, 0, 0, 0}, plat::DisplayMode{800, 0, 24, 60},
                                   plat::DisplayMode{plat::kMaxScreenSide + 1, 600, 24, 60}}) {
        EXPECT_EQ(plat::ChangeDisplaySettings(&mode), plat::DISP_CHANGE_BADMODE);
        EXPECT_EQ(Screen(), Size(1920, 1080));
    }
    EXPECT_TRUE(Drain().empty());
}

TEST_F(DisplayModeTest, AFullScreenDeviceRunsTheDisplayInItsBackBuffersSize) {
    plat::PresentParameters parameters;
    parameters.backBufferWidth = 1024;
    parameters.backBufferHeight = 768;
    parameters.windowed = false;
    plat::Device* device =
        plat::Device::Create(plat::D3DDEVTYPE_HAL, plat::D3DCREATE_HARDWARE_VERTEXPROCESSING, parameters);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(Screen(), Size(1024, 768));
    // A reset to the same size keeps the mode without a switch; windowed gives the desktop back.
    EXPECT_EQ(device->Reset(parameters), plat::D3D_OK);
    // While windowed, the back buffer size has no effect on the screen: 800 by 600 is asked for
    // here and the screen still reads 1920 by 1080. The later full-screen reset applies that same
    // size as a mode.
    parameters.backBufferWidth = 800;
    parameters.backBufferHeight = 600;
    parameters.windowed = true;
    EXPECT_EQ(device->Reset(parameters), plat::D3D_OK);
    EXPECT_EQ(Screen(), Size(1920, 1080));
    parameters.windowed = false;
    EXPECT_EQ(device->Reset(parameters), plat::D3D_OK);
    EXPECT_EQ(Screen(), Size(800, 600));
    device->Release();
    EXPECT_EQ(Screen(), Size(1920, 1080)) << "the release gives the desktop back";
    // Five device calls leave four messages: create, reset to windowed, reset to full screen and
    // release each switch once, and the reset to an unchanged size adds nothing.
    EXPECT_EQ(Drain(), (std::vector<Size>{{1024, 768}, {1920, 1080}, {800, 600}, {1920, 1080}}));
}

TEST_F(DisplayModeTest, APopupsClientAreaIsTheWholeWindowAtItsPlace) {
    struct Case {
        uint32_t style;
        int outerWidth, outerHeight;
        int clientWidth, clientHeight;
        int clientTop;  // the screen row of client row 0, with the window at row 40
    } const cases[] = {
        {plat::WS_POPUP, 1280, 720, 1280, 720, 40},
        {plat::WS_CAPTION | plat::WS_SYSMENU | plat::WS_MINIMIZEBOX, 802, 630 + plat::MENU_BAR_HEIGHT - 20,
         800, 600, 40 + plat::MENU_BAR_HEIGHT},
    };
    for (const Case& c : cases) {
        plat::SetWindowStyle(m_window, c.style);
        // The size passed is the outer one, and the client size follows from the style. The
        // captioned window loses 2 columns and MENU_BAR_HEIGHT + 10 rows to its frame, so 802
        // columns leave 800; the popup loses nothing.
        plat::SetWindowPos(m_window, 30, 40, c.outerWidth, c.outerHeight);
        int width = 0, height = 0;
        plat::GetClientSize(&width, &height);
        EXPECT_EQ(Size(width, height), Size(c.clientWidth, c.clientHeight)) << std::hex << c.style;
        int x = 0, y = 0;
        plat::ClientToScreen(&x, &y);
        EXPECT_EQ(Size(x, y), Size(30, c.clientTop));
        // Client point 0,0 went to the screen just above, so converting it back must give 0,0
        // again whatever the frame takes.
        plat::ScreenToClient(&x, &y);
        EXPECT_EQ(Size(x, y), Size(0, 0));
    }
}

TEST_F(DisplayModeTest, AMinimizedWindowShowsNothingUntilItIsRestored) {
    EXPECT_FALSE(plat::IsClientAreaShown(m_window)) << "not shown yet";
    plat::ShowWindow(m_window);
    EXPECT_TRUE(plat::IsClientAreaShown(m_window));
    plat::DefWindowProc(m_window, plat::WM_SYSCOMMAND, plat::SC_MINIMIZE, 0);
    EXPECT_FALSE(plat::IsClientAreaShown(m_window));
    plat::WindowPlacement placement;
    ASSERT_TRUE(plat::GetWindowPlacement(m_window, &placement));
    EXPECT_EQ(placement.showCommand, plat::SW_SHOWMINIMIZED);
    // The placement is read, given a new show command and written back whole, so its other fields
    // go back as they were read.
    placement.showCommand = plat::SW_SHOWNORMAL;
    ASSERT_TRUE(plat::SetWindowPlacement(m_window, placement));
    EXPECT_TRUE(plat::IsClientAreaShown(m_window));
    // Both changes reached the window procedure as size messages.
    std::vector<plat::WPARAM> sizes;
    plat::Msg msg;
    while (plat::PeekMessage(&msg, 0, 0, true))
        if (msg.message == plat::WM_SIZE) sizes.push_back(msg.wParam);
    // The list is exact, so the first ShowWindow must not have queued a size message.
    EXPECT_EQ(sizes, (std::vector<plat::WPARAM>{plat::SIZE_MINIMIZED, plat::SIZE_RESTORED}));
}

}  // namespace
