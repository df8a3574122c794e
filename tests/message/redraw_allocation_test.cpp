// A whole-frame redraw allocates nothing: the frame the player idles on (background, characters, the
// message window with its text, name plate and click-wait icon) is drawn from what is already built.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "message/message_text.h"
#include "message/message_window.h"
#include "platform/text.h"
#include "render/picture.h"
#include "render/picture_files.h"
#include "render/render_fixture.h"
#include "window_geometry.h"
#include "shell/menu_strings.h"

// The replacement operators below allocate with malloc and free with free, as a pair.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {
// Only allocations made while this is true are counted, so fixture setup and gtest's own
// allocations stay out of the result. Both globals are atomic because the replaced operators serve
// the whole program, on whatever thread.
std::atomic<bool> g_counting{false};
std::atomic<int> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    if (g_counting) ++g_allocations;
    // malloc(0) may return null, which would look like a failure here. Asking for at least one
    // byte leaves null to mean out of memory.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (g_counting) ++g_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (g_counting) ++g_allocations;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (g_counting) ++g_allocations;
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

class RedrawAllocationTest : public RendererFixture {};

TEST_F(RedrawAllocationTest, AnIdleFrameAllocatesNothing) {
    Pictures(R"(
picture base 800 600
fill 304050
store iaf CG\BASE
picture frame 800 150
fill 2040A0FE
store iaf CG\WAKU00
picture icon 8 8
fill FFFFFF80
store iaf CG\CLICK_00
store iaf CG\CLICK_01
)");
    Make();
    test::ShowIdleReadingScene();
    // Two characters in z order.
    LoadCurrentImage(g_SceneRenderer, "CG\\CLICK_00");
    for (int i = 0; i < 2; ++i) {
        Picture* character = g_SceneRenderer->FrontCharacter(i);
        character->LoadNamedImage(g_Device, "CG\\CLICK_00", g_SceneRenderer->m_decodeBuffer.get(),
                                  IMAGE_BUFFER_SIZE, 100 * i, 0, 0, 0, 1);
        character->m_zOrder = i + 1;
    }
    g_TickPhase = 8;
    // One redraw runs before counting starts, so whatever the first frame builds and then keeps is
    // not charged to the idle frames.
    RedrawScreen();
    g_allocations = 0;
    g_counting = true;
    for (int i = 0; i < 24; ++i) RedrawScreen();
    // Counting stops before the expectation, since a failing EXPECT_EQ allocates while it builds
    // its message.
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0);
    // These globals outlive the test. They are put back so that later tests in the same program
    // don't start with a message frame, a speaker name or an icon offset from this scene.
    g_TickPhase = -1;
    HideMessageFrame();
    g_SpeakerNames[1] = nullptr;
    g_ClickIconOffsetX = g_ClickIconOffsetY = 0;
}

}  // namespace
