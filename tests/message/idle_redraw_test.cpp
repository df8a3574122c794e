// An idle minute at a click wait: tick phase 8 redraws the screen every 100 ms and steps the click-wait
// icon, and after the first frame the compositor composes and presents only the icon's rectangle.
#include <gtest/gtest.h>

#include <cstdint>

#include "message/message_text.h"
#include "message/message_window.h"
#include "platform/device.h"
#include "platform/text.h"
#include "render/picture.h"
#include "render/picture_files.h"
#include "render/render_fixture.h"
#include "window_geometry.h"
#include "shell/menu_strings.h"

namespace {

bool Inside(const plat::FrameRect& r, const plat::FrameRect& bounds) {
    return r.width > 0 && r.height > 0 && r.x >= bounds.x && r.y >= bounds.y &&
           r.x + r.width <= bounds.x + bounds.width && r.y + r.height <= bounds.y + bounds.height;
}

class IdleRedrawTest : public RendererFixture {};

TEST_F(IdleRedrawTest, AnIdleMinuteAtAClickWaitComposesOnlyTheClickWaitIcon) {
    // A background, the message window with a name plate and a line, and twelve click-wait frames.
    std::string pictures = R"(
picture base 800 600
fill 304050
store iaf CG\BASE
picture frame 800 150
fill 2040A0FE
store iaf CG\WAKU00
)";
    for (int i = 0; i < MessageWindow::CLICK_ICON_FRAMES; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "picture c%d 8 8\nfill %02X%02X%02X80\nstore iaf CG\\CLICK_%02d\n",
                      i, 20 * i, 255 - 20 * i, 10 * i, i);
        pictures += line;
    }
    Pictures(pictures);
    Make();
    test::ShowIdleReadingScene();
    MessageWindow& window = g_SceneRenderer->m_messageWindow;
    ASSERT_NE(window.m_clickIcon[0], nullptr);
    ASSERT_NE(window.m_clickIcon[0]->m_texture, nullptr);
    int x = 0, y = 0;
    window.ClickWaitIconPosition(&x, &y);
    const plat::FrameRect icon{x, y, window.m_clickIcon[0]->m_texture->Width(),
                               window.m_clickIcon[0]->m_texture->Height()};
    const uint64_t iconArea = uint64_t(icon.width) * icon.height;

    g_TickPhase = 8;
    RedrawScreen();
    const int presents = g_Device->PresentCount();
    for (int frame = 1; frame < 600; ++frame) {
        uint64_t before = g_Device->ComposedPixels();
        RedrawScreen();
        ASSERT_EQ(g_Device->LastComposedArea(), plat::Device::Area::Rects) << frame;
        ASSERT_EQ(g_Device->LastPresentedArea(), plat::Device::Area::Rects) << frame;
        for (const plat::FrameRect& r : g_Device->LastComposedRects()) ASSERT_TRUE(Inside(r, icon)) << frame;
        for (const plat::FrameRect& r : g_Device->LastPresentedRects()) ASSERT_TRUE(Inside(r, icon)) << frame;
        // Every draw of the frame clipped to the icon: a handful of layers over 64 pixels, against the
        // 480 000 pixels of the whole frame.
        uint64_t composed = g_Device->ComposedPixels() - before;
        ASSERT_GT(composed, 0u) << frame;
        ASSERT_LE(composed, 8 * iconArea) << frame;
    }
    EXPECT_EQ(g_Device->PresentCount() - presents, 599);
    // The window shows the frame the device composed.
    std::vector<uint32_t> shown;
    int width = 0, height = 0;
    plat::GetPresentedFrame(shown, &width, &height);
    EXPECT_EQ(shown, g_Device->BackBuffer());

    g_TickPhase = -1;
    HideMessageFrame();
    g_SpeakerNames[1] = nullptr;
    g_ClickIconOffsetX = g_ClickIconOffsetY = 0;
}

}  // namespace
