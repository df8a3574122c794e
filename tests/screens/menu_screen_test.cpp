// The base of the engine-drawn screens: items from layout tables, hit tests, hover, drag capture, radio
// groups and drawing, on the headless device.
#include "screens/menu_screen.h"

#include <gtest/gtest.h>

#include <vector>

#include "../render/render_fixture.h"
#include "screens/widgets.h"

namespace {

constexpr uint32_t BLUE = 0xFF0000FFu, RED = 0xFFFF0000u, GREEN = 0xFF00FF00u;

class MenuScreenTest : public RendererFixture {
  protected:
    void SetUp() override {
        RendererFixture::SetUp();
        Pictures(R"(
picture back 800 600
fill 0000FF
store png CG\BACK
picture parts 64 32
rect 0 0 32 32 FF0000
rect 32 0 32 32 00FF00
store png CG\PARTS
)");
        Make();
        g_LetterboxOffsetX = g_LetterboxOffsetY = 0;
    }
    void TearDown() override {
        g_LetterboxOffsetX = g_LetterboxOffsetY = 0;
        RendererFixture::TearDown();
    }
    // Builds items of the given types and rectangles; every button has the red hover and the green
    // selected look.
    int Build(MenuScreen& screen, const std::vector<MenuItemRect>& rects, const std::vector<int32_t>& types,
              const std::vector<MenuItemGroup>& groups = {}) {
        std::vector<MenuItemSources> sources(rects.size(), MenuItemSources{0, 0, 32, 32, 32, 0, 32, 32});
        return screen.BuildItems("PARTS", static_cast<int>(rects.size()), rects.data(), sources.data(),
                                 types.data(), groups.data(), static_cast<int>(groups.size()));
    }
};

TEST_F(MenuScreenTest, HitTestTakesTheFirstItemUnderThePointInPicturePixels) {
    MenuScreen screen;
    // 0 and 1 overlap; 2 is a disabled button over the hot area 3; 4 has no width, 5 no height.
    ASSERT_EQ(Build(screen,
                    {{10, 10, 40, 40},
                     {30, 30, 40, 40},
                     {200, 10, 40, 40},
                     {200, 10, 40, 40},
                     {300, 10, 0, 40},
                     {400, 10, 40, 0}},
                    {ITEM_PUSH_BUTTON, ITEM_PUSH_BUTTON, ITEM_PUSH_BUTTON, ITEM_HOT_AREA, ITEM_PUSH_BUTTON,
                     ITEM_HOT_AREA}),
              6);
    screen.SetItemEnabled(2, 0);
    struct Case {
        int letterboxX, letterboxY, x, y, expected;
    } cases[] = {
        {0, 0, 10, 10, 0},    // top left corner included
        {0, 0, 35, 35, 0},    // the earlier item wins the overlap
        {0, 0, 60, 60, 1},    // only the later one
        {0, 0, 50, 20, -1},   // right edge of item 0 excluded
        {0, 0, 20, 50, -1},   // bottom edge excluded
        {0, 0, 49, 49, 0},    // last pixel inside
        {0, 0, 210, 20, 3},   // the disabled button lets the hot area behind it be hit
        {0, 0, 300, 20, -1},  // zero width
        {0, 0, 410, 10, -1},  // zero height
        {0, 75, 10, 10, -1},  // the letterbox band shifts every item down
        {0, 75, 10, 85, 0},  {0, 75, 20, 124, 0}, {0, 75, 20, 125, -1},
        {16, 0, 10, 10, -1}, {16, 0, 65, 20, 0},  {16, 0, 66, 20, -1},
    };
    for (const Case& c : cases) {
        g_LetterboxOffsetX = c.letterboxX;
        g_LetterboxOffsetY = c.letterboxY;
        EXPECT_EQ(screen.HitTest(c.x, c.y), c.expected)
            << c.letterboxX << "," << c.letterboxY << " " << c.x << "," << c.y;
    }
    screen.SetItemEnabled(2, 1);
    g_LetterboxOffsetX = g_LetterboxOffsetY = 0;
    EXPECT_EQ(screen.HitTest(210, 20), 2);
}

TEST_F(MenuScreenTest, OutsideInputIsRefusedWithoutHarm) {
    MenuScreen empty;
    EXPECT_EQ(empty.HitTest(0, 0), -1);
    EXPECT_EQ(empty.OnMouseMove(0, 0, 0), 0);
    EXPECT_EQ(empty.OnMouseUp(0, 0), -1);
    EXPECT_EQ(empty.GetItemValue(0), -1);
    empty.SetItemValue(3, 1);
    empty.Draw(-1, 0);
    MenuScreen screen;
    EXPECT_EQ(Build(screen, {{0, 0, 10, 10}}, {ITEM_PUSH_BUTTON}), 1);
    EXPECT_EQ(screen.GetItemValue(1), -1);
    EXPECT_EQ(screen.GetItemValue(-1), -1);
    screen.SetItemValue(7, 1);
    screen.MoveItem(-2, 0, 0, 0, 0);
    // Unknown types are kept without a widget and hit like hot areas, never acted on.
    MenuScreen odd;
    EXPECT_EQ(Build(odd, {{0, 0, 10, 10}}, {99}), 1);
    EXPECT_EQ(odd.HitTest(5, 5), 0);
    EXPECT_EQ(odd.OnMouseUp(5, 5), -1);
    // A negative count builds an empty table.
    MenuScreen negative;
    EXPECT_EQ(negative.BuildItems("PARTS", -4, nullptr, nullptr, nullptr, nullptr, 0), 0);
}

TEST_F(MenuScreenTest, GroupsAreReadOnlyAsFarAsTheirCount) {
    MenuScreen screen;
    // The second pair lies beyond the count given and must not be used.
    std::vector<MenuItemGroup> groups = {{2, 1}, {2, 3}};
    std::vector<MenuItemRect> rects(5, MenuItemRect{0, 0, 10, 10});
    std::vector<MenuItemSources> sources(5, MenuItemSources{0, 0, 32, 32, 32, 0, 32, 32});
    std::vector<int32_t> types(5, ITEM_RADIO_BUTTON);
    ASSERT_EQ(screen.BuildItems("PARTS", 5, rects.data(), sources.data(), types.data(), groups.data(), 1), 5);
    int sizes[5], leaders[5];
    for (int i = 0; i < 5; ++i) {
        sizes[i] = screen.Item(i)->groupSize;
        leaders[i] = screen.Item(i)->groupLeader;
    }
    EXPECT_EQ(std::vector<int>(sizes, sizes + 5), (std::vector<int>{0, 2, 0, 0, 0}));
    EXPECT_EQ(std::vector<int>(leaders, leaders + 5), (std::vector<int>{0, 0, 1, 1, 1}));
}

TEST_F(MenuScreenTest, RadioGroupsKeepOneSelectedAndHideTogether) {
    MenuScreen screen;
    ASSERT_EQ(
        Build(screen, {{0, 0, 10, 10}, {20, 0, 10, 10}, {40, 0, 10, 10}, {60, 0, 10, 10}, {80, 0, 10, 10}},
              {ITEM_RADIO_BUTTON, ITEM_RADIO_BUTTON, ITEM_RADIO_BUTTON, ITEM_RADIO_BUTTON, ITEM_RADIO_BUTTON},
              {{3, 0}, {2, 3}}),
        5);
    auto button = [&](int i) { return screen.Item(i)->Button(); };
    screen.SetItemValue(3, 1);
    screen.SetItemValue(0, 1);
    EXPECT_EQ(screen.OnMouseUp(25, 5), 1);
    EXPECT_EQ(screen.GetItemValue(0), 0);
    EXPECT_EQ(screen.GetItemValue(1), 1);
    EXPECT_EQ(button(0)->m_state, -1);
    EXPECT_EQ(button(1)->m_state, 1);
    EXPECT_EQ(screen.GetItemValue(3), 1);  // the other group is untouched
    // Clicking the selected one changes nothing.
    EXPECT_EQ(screen.OnMouseUp(25, 5), -1);
    EXPECT_EQ(screen.GetItemValue(1), 1);
    // Hiding the group through any member, then selecting a member, shows it again.
    screen.SetItemValue(2, -1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(button(i)->m_shown, 0) << i;
    EXPECT_EQ(button(3)->m_shown, 1);
    screen.SetItemValue(2, 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(button(i)->m_shown, 1) << i;
    EXPECT_EQ(screen.GetItemValue(2), 1);
    EXPECT_EQ(screen.GetItemValue(1), 0);
    EXPECT_EQ(button(1)->m_state, -1);
}

TEST_F(MenuScreenTest, PushButtonValuesShowAndHide) {
    MenuScreen screen;
    ASSERT_EQ(Build(screen, {{0, 0, 10, 10}}, {ITEM_PUSH_BUTTON}), 1);
    ButtonWidget* button = screen.Item(0)->Button();
    struct Case {
        int value, stored, state;
    } cases[] = {{5, 1, 1}, {0, 1, 0}, {-1, 0, -1}, {1, 1, 1}};
    for (const Case& c : cases) {
        screen.SetItemValue(0, c.value);
        EXPECT_EQ(screen.GetItemValue(0), c.stored) << c.value;
        EXPECT_EQ(button->m_state, c.state) << c.value;
    }
}

TEST_F(MenuScreenTest, DragIsCapturedAndReleasedOutside) {
    MenuScreen screen;
    ASSERT_EQ(Build(screen, {{100, 100, 112, 16}, {400, 0, 50, 50}}, {ITEM_SLIDER, ITEM_PUSH_BUTTON}), 2);
    screen.SetItemRange(0, 0, 100);
    screen.SetItemValue(0, 50);
    SliderWidget* slider = screen.Item(0)->Slider();
    ASSERT_NE(slider, nullptr);
    int knob = slider->KnobX();
    EXPECT_EQ(knob, 150);
    screen.OnMouseDown(knob + 2, 105);
    EXPECT_EQ(screen.m_capturedItem, 0);
    // The pointer leaves the slider and even crosses the button: the slider keeps it.
    EXPECT_EQ(screen.OnMouseMove(0, 175, 300), 0);
    EXPECT_EQ(screen.GetItemValue(0), 75);
    EXPECT_EQ(screen.OnMouseMove(0, 420, 10), 0);
    EXPECT_EQ(screen.GetItemValue(0), 100);
    EXPECT_EQ(screen.OnMouseUp(420, 10), 0);
    EXPECT_EQ(screen.m_capturedItem, -1);
    EXPECT_EQ(slider->m_dragState, -1);
    EXPECT_EQ(screen.GetItemValue(0), 100);
    // Without a capture the same release is a click of the button.
    EXPECT_EQ(screen.OnMouseUp(420, 10), 1);
    // A press on the track, off the knob, captures nothing; its release steps the value.
    screen.OnMouseDown(105, 105);
    EXPECT_EQ(screen.m_capturedItem, -1);
    EXPECT_EQ(screen.OnMouseUp(105, 105), 0);
    EXPECT_EQ(screen.GetItemValue(0), 90);
}

TEST_F(MenuScreenTest, NestedMouseMoveReturnsAtOnce) {
    MenuScreen screen;
    ASSERT_EQ(Build(screen, {{0, 0, 10, 10}, {20, 0, 10, 10}}, {ITEM_PUSH_BUTTON, ITEM_PUSH_BUTTON}), 2);
    screen.m_busy = 1;
    EXPECT_EQ(screen.OnMouseMove(0, 25, 5), 0);
    EXPECT_EQ(screen.m_currentItem, -1);
    screen.m_busy = 0;
    int before = g_Device->PresentCount();
    EXPECT_EQ(screen.OnMouseMove(0, 25, 5), -1);
    EXPECT_EQ(screen.m_currentItem, 1);
    EXPECT_EQ(screen.m_busy, 0);
    int afterHover = g_Device->PresentCount();
    EXPECT_GT(afterHover, before);
    // Moving within the same item draws nothing.
    EXPECT_EQ(screen.OnMouseMove(0, 27, 7), -1);
    EXPECT_EQ(g_Device->PresentCount(), afterHover);
}

TEST_F(MenuScreenTest, MouseUpButtonsOnlyReportsButtons) {
    MenuScreen screen;
    ASSERT_EQ(Build(screen, {{0, 0, 10, 10}, {20, 0, 10, 10}, {40, 0, 10, 10}},
                    {ITEM_PUSH_BUTTON, ITEM_HOT_AREA, ITEM_RADIO_BUTTON}),
              3);
    struct Case {
        int x, expected;
    } cases[] = {{5, 0}, {25, -1}, {45, -1}, {70, -1}};
    for (const Case& c : cases) EXPECT_EQ(screen.OnMouseUpButtonsOnly(c.x, 5), c.expected) << c.x;
}

TEST_F(MenuScreenTest, DrawShowsHoverAndSelectedLooksFromThePartsPicture) {
    MenuScreen screen;
    ASSERT_EQ(screen.LoadBackground("BACK", 0, 0, 800, 600, 0, 0), 1);
    ASSERT_EQ(Build(screen, {{100, 100, 32, 32}, {200, 100, 32, 32}, {300, 100, 32, 32}},
                    {ITEM_PUSH_BUTTON, ITEM_RADIO_BUTTON, ITEM_PUSH_BUTTON}, {{1, 1}}),
              3);
    screen.SetItemValue(0, 0);
    screen.SetItemValue(1, 1);
    screen.SetItemValue(2, -1);
    SetCurrentScreen(&screen);
    RedrawScreen();
    EXPECT_EQ(Pixel(110, 110), RED);    // state 0: the first look
    EXPECT_EQ(Pixel(210, 110), GREEN);  // selected radio
    EXPECT_EQ(Pixel(310, 110), BLUE);   // no state: the background
    EXPECT_EQ(Pixel(50, 50), BLUE);
    // Hovering the third button shows its hover look for that frame only.
    EXPECT_EQ(screen.OnMouseMove(0, 310, 110), -1);
    EXPECT_EQ(Pixel(310, 110), RED);
    RedrawScreen();
    EXPECT_EQ(Pixel(310, 110), BLUE);
    // A selected button lit with its second look keeps it.
    RedrawScreenHighlight(&screen, 1, 1);
    EXPECT_EQ(Pixel(210, 110), GREEN);
    RedrawScreen();
    EXPECT_EQ(Pixel(210, 110), GREEN);
    // A lit index beyond the table draws nothing of the screen.
    SetCurrentScreen(nullptr);
}

TEST_F(MenuScreenTest, ReleaseAllAndRebuildAfterAReset) {
    class Page : public MenuScreen {
      public:
        void Rebuild() override {
            LoadBackground("BACK", 0, 0, 800, 600, 0, 0);
            MenuItemRect rect{100, 100, 32, 32};
            MenuItemSources sources{0, 0, 32, 32, 32, 0, 32, 32};
            int32_t type = ITEM_PUSH_BUTTON;
            BuildItems("PARTS", 1, &rect, &sources, &type, nullptr, 0);
            SetItemValue(0, m_kept);
        }
        int m_kept = 1;
    };
    Page page;
    page.Rebuild();
    g_SystemOptionScreen = &page;
    SetCurrentScreen(&page);
    RedrawScreen();
    EXPECT_EQ(Pixel(110, 110), GREEN);
    page.ReleaseAll();
    EXPECT_EQ(page.m_items, nullptr);
    EXPECT_EQ(page.m_itemCount, 1);
    EXPECT_EQ(page.HitTest(110, 110), -1);
    EXPECT_EQ(g_SceneRenderer->RebuildDeviceResources(0), 0);
    EXPECT_NE(page.m_items, nullptr);
    RedrawScreen();
    EXPECT_EQ(Pixel(110, 110), GREEN);
    SetCurrentScreen(nullptr);
    g_SystemOptionScreen = nullptr;
}

TEST_F(MenuScreenTest, ScreensGreyTheMenuBarWhileTheyExist) {
    g_MenuBarEnabled = 1;
    {
        MenuScreen screen;
        EXPECT_EQ(g_MenuBarEnabled, 0);
    }
    EXPECT_EQ(g_MenuBarEnabled, 1);
}

}  // namespace
