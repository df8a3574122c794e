// Frame animations written by the game builder ("store anim") and played back by the engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "render/animations.h"
#include "render/render_fixture.h"
#include "render/scene_renderer.h"

namespace {

constexpr uintptr_t SAMPLE_TIMER = 43;
std::vector<uint32_t> g_samples;

plat::LRESULT SampleProc(plat::HWND, uint32_t message, plat::WPARAM wParam, plat::LPARAM) {
    if (message == plat::WM_TIMER && wParam == SAMPLE_TIMER) {
        uint32_t pixel = g_Device->BackBuffer()[static_cast<size_t>(2) * g_Device->BackBufferWidth() + 2];
        if (g_samples.empty() || g_samples.back() != pixel) g_samples.push_back(pixel);
    }
    return 0;
}

}  // namespace

class AnimationFramesTest : public RendererFixture {};

TEST_F(AnimationFramesTest, StoredFramesPlayInTheirOrder) {
    // Three frames of one animation, a picture of another between them.
    Pictures(
        "picture a 8 8\nfill 102030\nstore anim CG\\ANIM\n"
        "picture other 8 8\nfill FFFFFF\nstore iaf CG\\OTHER\nstore anim CG\\LONE\n"
        "picture b 8 8\nfill 405060\nstore anim CG\\ANIM pack=rle\n"
        "picture c 8 8\nfill 708090\nstore anim CG\\ANIM\n");
    // The loose picture and the animation's first frame are the same record.
    std::string anim, other, lone;
    ASSERT_TRUE(plat::ReadWholeFile("CG\\ANIM.IAF", anim));
    ASSERT_TRUE(plat::ReadWholeFile("CG\\OTHER.IAF", other));
    ASSERT_TRUE(plat::ReadWholeFile("CG\\LONE.IAF", lone));
    EXPECT_EQ(lone, other);

    SceneRenderer* r = Make();
    ASSERT_TRUE(r->IsUsable());
    plat::SetWindowProc(g_MainWindow, SampleProc);
    g_samples.clear();
    plat::SetTimer(g_MainWindow, SAMPLE_TIMER, 100);
    plat::AdvanceVirtualClock(50);
    // Asked for more frames than the file holds: it ends after the third.
    PlayIafAnimation("CG\\ANIM", 5, 100, 1);
    plat::KillTimer(g_MainWindow, SAMPLE_TIMER);
    plat::SetWindowProc(g_MainWindow, nullptr);
    std::vector<uint32_t> expected = {0xFF102030u, 0xFF405060u, 0xFF708090u};
    ASSERT_GE(g_samples.size(), 3u);
    std::vector<uint32_t> last(g_samples.end() - 3, g_samples.end());
    for (uint32_t& v : last) v |= 0xFF000000u;
    EXPECT_EQ(last, expected);
    EXPECT_STREQ(r->FrontBackground()->m_header.name, "CG\\ANIM002");
    EXPECT_EQ(g_EffectState, 0);
}
