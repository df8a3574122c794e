/*
 * Opens choice windows over a plain grey scene and checks hit testing, captions, the opening
 * animation and the rebuild. The window takes its input from globals, so each test sets the count,
 * texts, layout and text style before Open constructs it. The blue frame makes one pixel at a
 * choice's left edge enough to tell whether that choice is drawn. Animations are measured by the
 * number of presented frames and by the platform clock, and a one-shot timer looks at the screen
 * or plays a click while PlayOpeningAnimation is still running.
 */
#include "screens/choice_window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "render/scene_renderer.h"
#include "render/transition.h"
#include "screens/widgets.h"
#include "script/game_state.h"
#include "script/message_opcodes.h"
#include "shell/utilities.h"
#include "render/render_fixture.h"

namespace {

using Timer = OneShotTimer<81>;
// This is a reference to the timer's own static callback, so assigning to g_onTimer changes what
// Proc will run. The 81 must match the id given to plat::SetTimer in the tests.
auto& g_onTimer = Timer::callback;
constexpr auto TimerProc = &Timer::Proc;

// A grey scene, a half-dark translucent cover and a blue choice frame as large as one choice.
const char* const PICTURES = R"(
picture ground 800 600
fill 202020
store iaf CG\BG
picture cover 808 602
fill 00000080
store iaf CG\SELBASE mask=yes
picture frame 200 40
fill 0000FF
store iaf CG\WAKU_S mask=no
)";

// The fill of the frame picture with opaque alpha; neither the grey ground nor the cover over it
// can give this colour.
constexpr uint32_t BLUE = 0xFF0000FFu;

// Choices at x 100, from y 100 down every 60 pixels, 200 by 40.
const int LAYOUT[8] = {100, 100, 200, 40, 60, 3, 24, 700};

class ChoiceWindowTest : public RendererFixture {
  protected:
    void SetUp() override {
        RendererFixture::SetUp();
        // The layout must be in place before Open, since the items get their positions from it.
        std::memcpy(g_ChoiceLayout, LAYOUT, sizeof LAYOUT);
        std::memset(g_ChoiceTexts, 0, sizeof g_ChoiceTexts);
        plat::SetWindowProc(g_MainWindow, TimerProc);
    }
    void TearDown() override {
        // The callback may hold references to a finished test's local variables, so it is dropped
        // before anything else can run it.
        g_onTimer = nullptr;
        g_ChoiceCount = 0;
        std::memset(g_ChoiceTexts, 0, sizeof g_ChoiceTexts);
        RendererFixture::TearDown();
    }
    // The pictures are stored before the renderer is made and asked for CG\BG.
    SceneRenderer* Scene() {
        Pictures(PICTURES);
        SceneRenderer* r = Make();
        EXPECT_TRUE(r->IsUsable());
        TransitionRecord record{};
        r->SetBackground("CG\\BG", &record);
        return r;
    }
    std::unique_ptr<ChoiceWindow> Open(int count) {
        // The count has to be set before the constructor runs; changing it afterwards does not
        // alter an open window, as the rebuild test shows.
        g_ChoiceCount = count;
        return std::make_unique<ChoiceWindow>();
    }
    // The middle of choice i's left edge (no caption there).
    static int EdgeX() { return LAYOUT[0] + 4; }
    // With this layout choice 0 is probed at y 120, choice 1 at 180 and choice 2 at 240; x is 104
    // for all of them.
    static int EdgeY(int i) { return LAYOUT[1] + i * LAYOUT[4] + LAYOUT[3] / 2; }
};

TEST_F(ChoiceWindowTest, AClickOnAChoiceGivesItsNumberAndNothingElseIsHit) {
    Scene();
    // Counts are held to 0 to 10: 14 shows ten choices and -3 shows none.
    struct Case {
        int count;  // as the choice opcode set it
        int shown;  // choices that can be hit
    } cases[] = {{1, 1}, {2, 2}, {10, 10}, {14, 10}, {0, 0}, {-3, 0}};
    for (const Case& c : cases) {
        auto window = Open(c.count);
        EXPECT_EQ(window->m_choiceCount, c.shown) << c.count;
        // Eleven positions are tried although ten choices are the most, so the place just past the
        // last one is covered as well.
        for (int i = 0; i < 11; ++i) {
            int item = window->OnMouseUp(EdgeX() + 50, EdgeY(i));
            EXPECT_EQ(item + 1, i < c.shown ? i + 1 : 0) << c.count << " choice " << i;
        }
        // Between two choices and beside them is nothing.
        EXPECT_EQ(window->OnMouseUp(EdgeX(), EdgeY(0) + 30), -1);
        // A choice covers x 100 to 299. These two clicks are at 99 and 300, the nearest columns
        // outside it.
        EXPECT_EQ(window->OnMouseUp(LAYOUT[0] - 1, EdgeY(0)), -1);
        EXPECT_EQ(window->OnMouseUp(LAYOUT[0] + LAYOUT[2], EdgeY(0)), -1);
    }
}

TEST_F(ChoiceWindowTest, ChoicesTakeTheirTextsAndTheMessageStyleWithTheShadowColourLit) {
    SceneRenderer* r = Scene();
    // Style before window: the captions copy face, size, weight and colours from it. The shadow
    // colour 102030 returns below as the lit caption's text colour, while both captions have no
    // shadow colour of their own.
    r->SetTextStyle(1, 24, 700, 0x00FFFFFF, 0x00102030);
    std::strcpy(g_ChoiceTexts[0], "yes");
    std::strcpy(g_ChoiceTexts[1], "no");
    auto window = Open(2);
    for (const TextRun* run : {&window->m_normalCaption, &window->m_litCaption}) {
        EXPECT_EQ(run->face, 1);
        EXPECT_EQ(run->size, 24);
        EXPECT_EQ(run->weight, 700);
        EXPECT_EQ(run->spare[1], 1);  // centred
        EXPECT_EQ(run->spare[2], 1);
        EXPECT_EQ(run->shadowColour, 0u);
    }
    EXPECT_EQ(window->m_normalCaption.colour, 0x00FFFFFFu);
    EXPECT_EQ(window->m_litCaption.colour, 0x00102030u);
    for (int i = 0; i < 2; ++i) {
        MenuItem* item = window->Item(i);
        ASSERT_NE(item, nullptr);
        ASSERT_NE(item->TextButton(), nullptr);
        EXPECT_STREQ(item->TextButton()->m_caption, g_ChoiceTexts[i]);
        EXPECT_EQ(item->x, LAYOUT[0]);
        EXPECT_EQ(item->y, LAYOUT[1] + i * LAYOUT[4]);
        EXPECT_EQ(item->width, LAYOUT[2]);
        EXPECT_EQ(item->height, LAYOUT[3]);
    }
    // An item past the count still exists but has no width, so nothing can hit it.
    EXPECT_EQ(window->Item(2)->width, 0);
    EXPECT_EQ(window->m_backgroundX, -1);
    EXPECT_EQ(window->m_backgroundY, -1);
}

TEST_F(ChoiceWindowTest, WithoutOverlapOrFocusTheChoicesAreShownAtOnce) {
    SceneRenderer* r = Scene();
    // Each row gives one reason to skip the animation, with the other settings fit for it: no
    // overlap, an inactive window, or a style other than 1 and 2.
    struct Case {
        int overlap, active, style;
    } cases[] = {{0, 1, 1}, {0, 1, 2}, {100, 0, 1}, {100, 0, 2}, {100, 1, 0}, {100, 1, 3}};
    for (const Case& c : cases) {
        g_TransitionTime = c.overlap;
        g_AppActive = c.active;
        auto window = Open(3);
        SetCurrentScreen(window.get());
        int before = g_Device->PresentCount();
        uint32_t start = plat::GetTimeMs();
        window->PlayOpeningAnimation(c.style);
        EXPECT_EQ(g_Device->PresentCount() - before, 1) << c.overlap << " " << c.active << " " << c.style;
        EXPECT_EQ(plat::TimeDiff(plat::GetTimeMs(), start), 0);
        EXPECT_EQ(g_EffectState, 0);
        EXPECT_EQ(window->m_animationStyle, 0);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Pixel(EdgeX(), EdgeY(i)), BLUE) << i;
        // A fourth choice would be here, at y 320, but only three are open.
        EXPECT_NE(Pixel(EdgeX(), EdgeY(3)), BLUE);
        // The window is destroyed at the end of this round, so it must stop being the current
        // screen first.
        SetCurrentScreen(nullptr);
        r->RequestRedraw(0, 0, 0);
    }
}

TEST_F(ChoiceWindowTest, EachChoiceUnfoldsInSixteenFramesOneAfterAnother) {
    Scene();
    // A frame lasts a fifth of the overlap. With 100 and two choices that is 32 frames of 20 ms,
    // 640 ms in all, and 33 presents, because one final frame shows everything.
    struct Case {
        int overlap, style, count;
    } cases[] = {{100, 1, 2}, {100, 2, 2}, {100, 1, 1}, {50, 2, 3}};
    for (const Case& c : cases) {
        g_TransitionTime = c.overlap;
        auto window = Open(c.count);
        SetCurrentScreen(window.get());
        // Half-way through the first choice it covers only its middle, and nothing of the second one is
        // there yet.
        bool secondHidden = false, firstPartial = false;
        int stepSeen = -1;
        // The callback reads this round's locals by reference, so it must fire inside
        // PlayOpeningAnimation, while they are alive.
        g_onTimer = [&] {
            secondHidden = Pixel(EdgeX(), EdgeY(1)) != BLUE;
            firstPartial =
                Pixel(EdgeX(), EdgeY(0)) != BLUE && Pixel(LAYOUT[0] + LAYOUT[2] / 2, EdgeY(0)) == BLUE;
            stepSeen = window->m_animationStep;
        };
        // For an overlap of 100 this is 8 * 20 + 10 = 170 ms, between the period starts at 160 and
        // 180; for 50 it is 85 ms, between 80 and 90.
        plat::SetTimer(g_MainWindow, 81, c.overlap / 5 * 8 + c.overlap / 10);  // half-way into period 9
        int before = g_Device->PresentCount();
        uint32_t start = plat::GetTimeMs();
        window->PlayOpeningAnimation(c.style);
        int32_t took = plat::TimeDiff(plat::GetTimeMs(), start);
        EXPECT_EQ(g_Device->PresentCount() - before, 16 * c.count + 1) << c.overlap << " " << c.style;
        // For 640 ms the upper limit is 640 + 32 + 2 = 674, which leaves room for small delays in
        // the frames.
        int expected = 16 * c.count * (c.overlap / 5);
        EXPECT_GE(took, expected);
        EXPECT_LE(took, expected + expected / 20 + 2);
        EXPECT_TRUE(secondHidden);
        EXPECT_TRUE(firstPartial);
        EXPECT_EQ(stepSeen, 9);  // step k is drawn at the start of period k
        EXPECT_EQ(g_EffectState, 0);
        for (int i = 0; i < c.count; ++i) EXPECT_EQ(Pixel(EdgeX(), EdgeY(i)), BLUE) << i;
        SetCurrentScreen(nullptr);
    }
}

TEST_F(ChoiceWindowTest, AClickEndsTheAnimationAndShowsEveryChoice) {
    Scene();
    g_TransitionTime = 100;
    auto window = Open(3);
    SetCurrentScreen(window.get());
    // The click a button press gives a waiting effect loop.
    g_onTimer = [] {
        // Only a wait that is actually running (1 or 2) is turned into 99; at other times the
        // callback changes nothing.
        if (g_TimedWait == 1 || g_TimedWait == 2) g_TimedWait = 99;
    };
    plat::SetTimer(g_MainWindow, 81, 110);
    int before = g_Device->PresentCount();
    uint32_t start = plat::GetTimeMs();
    window->PlayOpeningAnimation(1);
    int32_t took = plat::TimeDiff(plat::GetTimeMs(), start);
    EXPECT_GE(took, 110);
    EXPECT_LE(took, 112);
    // Frames start at 0, 20, 40, 60, 80 and 100 ms, which makes six before the click at 110. The
    // seventh present shows all three choices complete.
    EXPECT_EQ(g_Device->PresentCount() - before, 110 / 20 + 1 + 1);
    EXPECT_EQ(g_EffectState, 0);
    EXPECT_EQ(window->m_animationStyle, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Pixel(EdgeX(), EdgeY(i)), BLUE) << i;
}

TEST_F(ChoiceWindowTest, FastForwardingCutsTheAnimationShort) {
    Scene();
    g_TransitionTime = 100;
    g_SkipMode = 1;
    auto window = Open(2);
    int before = g_Device->PresentCount();
    window->PlayOpeningAnimation(2);
    // Two presents instead of the 16 * 2 + 1 = 33 of a full animation.
    EXPECT_EQ(g_Device->PresentCount() - before, 2);
    EXPECT_EQ(g_EffectState, 0);
    g_SkipMode = 0;
}

TEST_F(ChoiceWindowTest, ARebuildAfterAResetGivesTheSameChoices) {
    Scene();
    std::strcpy(g_ChoiceTexts[1], "again");
    auto window = Open(2);
    window->ReleaseAll();
    EXPECT_EQ(window->OnMouseUp(EdgeX(), EdgeY(1)), -1);
    // The window must rebuild from the count it holds. If it read this 7, the click at the third
    // place below would hit something.
    g_ChoiceCount = 7;  // what the window took at its opening stays
    window->Rebuild();
    EXPECT_EQ(window->m_choiceCount, 2);
    EXPECT_EQ(window->OnMouseUp(EdgeX(), EdgeY(1)), 1);
    EXPECT_EQ(window->OnMouseUp(EdgeX(), EdgeY(2)), -1);
    EXPECT_STREQ(window->Item(1)->TextButton()->m_caption, "again");
}

}  // namespace
