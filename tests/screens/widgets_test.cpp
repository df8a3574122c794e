// The slider's and the scroll bar's arithmetic: the step chosen from the range, clicks on the track
// on and off the step grid, dragging and pinning.
#include "screens/widgets.h"

#include <gtest/gtest.h>

#include "shell/tick.h"

namespace {

class WidgetsTest : public ::testing::Test {
  protected:
    void SetUp() override { g_LetterboxOffsetX = g_LetterboxOffsetY = 0; }
    void TearDown() override { g_LetterboxOffsetX = g_LetterboxOffsetY = 0; }
};

TEST_F(WidgetsTest, StepFollowsTheRange) {
    struct Case {
        int min, max, step;
    } cases[] = {
        {0, 100, 10}, {0, 255, 16}, {0, 120, 15}, {0, 200, 25}, {0, 500, 50},
        {-30, 0, 3},  {10, 10, 1},  {0, 5, 1},    {0, 16, 1},   {0, 8, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseWidgetStep(c.min, c.max), c.step) << c.min << "-" << c.max;
        SliderWidget slider;
        slider.SetRange(c.min, c.max);
        EXPECT_EQ(slider.m_step, c.step) << c.min << "-" << c.max;
        ScrollBarWidget bar;
        bar.SetRange(c.min, c.max, -1);
        EXPECT_EQ(bar.m_step, c.step) << c.min << "-" << c.max;
    }
    // A step once chosen stays; a scroll bar takes a given one.
    SliderWidget slider;
    slider.SetRange(0, 100);
    slider.SetRange(0, 255);
    EXPECT_EQ(slider.m_step, 10);
    ScrollBarWidget bar;
    bar.SetRange(0, 100, 7);
    EXPECT_EQ(bar.m_step, 7);
    bar.SetRange(0, 100, 0);
    EXPECT_EQ(bar.m_step, 10);
}

// A slider at (100, 50) with a travel of 100 pixels.
void MakeSlider(SliderWidget& slider, int min, int max, int value) {
    slider.Init(100, 50, 16, 16, 112, 16);
    slider.SetRange(min, max);
    slider.SetValue(value);
}

TEST_F(WidgetsTest, SliderClicksStepOnAndOffTheGrid) {
    struct Case {
        int min, max, value;
        bool right;
        int expected;
    } cases[] = {
        {0, 100, 15, false, 10},  {0, 100, 14, false, 0}, {0, 100, 15, true, 30},   {0, 100, 14, true, 20},
        {0, 100, 50, false, 40},  {0, 100, 50, true, 60}, {0, 100, 5, false, 0},    {0, 100, 95, true, 100},
        {0, 255, 240, true, 255}, {0, 255, 16, false, 0}, {-30, 0, -30, true, -27}, {-30, 0, 0, false, -3},
    };
    for (const Case& c : cases) {
        SliderWidget slider;
        slider.Init(100, 50, 16, 16, 112, 16);
        slider.SetRange(c.min, c.max);
        slider.SetValue(c.value);
        int knob = slider.KnobX();
        int px = c.right ? knob + 12 : knob - 1;
        if (!c.right && knob == 100) px = 100;  // knob at the start: nothing left of it
        int got = slider.Click(px, 55);
        if (!c.right && knob == 100)
            EXPECT_EQ(got, c.value);
        else
            EXPECT_EQ(got, c.expected)
                << c.min << "-" << c.max << " at " << c.value << (c.right ? " right" : " left");
    }
    // Clicks on the knob, above or below the track, or past its end change nothing.
    SliderWidget slider;
    slider.Init(100, 50, 16, 16, 112, 16);
    slider.SetValue(50);
    int knob = slider.KnobX();
    for (auto [x, y] : {std::pair{knob, 55}, std::pair{knob + 11, 55}, std::pair{105, 49}, std::pair{105, 66},
                        std::pair{212, 55}, std::pair{99, 55}})
        EXPECT_EQ(slider.Click(x, y), 50) << x << "," << y;
}

TEST_F(WidgetsTest, SliderKnobFollowsTheLetterboxAndTheDrag) {
    g_LetterboxOffsetX = 20;
    g_LetterboxOffsetY = 30;
    SliderWidget slider;
    slider.Init(100, 50, 16, 16, 112, 16);
    slider.SetValue(40);
    EXPECT_EQ(slider.KnobX(), 160);
    EXPECT_EQ(slider.HitKnob(160, 55), 0);  // above the shifted track
    EXPECT_EQ(slider.HitKnob(172, 85), 0);  // right of the 12-pixel knob
    EXPECT_EQ(slider.Drag(200), 40);        // not dragging
    EXPECT_EQ(slider.HitKnob(171, 80), 1);
    struct Case {
        int px, value;
    } drags[] = {{100, 0}, {120, 0}, {170, 50}, {219, 99}, {220, 100}, {400, 100}};
    for (const Case& d : drags) EXPECT_EQ(slider.Drag(d.px), d.value) << d.px;
    EXPECT_EQ(slider.Click(0, 0), 100);  // ends the drag
    EXPECT_EQ(slider.m_dragState, -1);
}

TEST_F(WidgetsTest, SliderWithAnEmptyRangeSitsAtTheStart) {
    SliderWidget slider;
    MakeSlider(slider, 7, 7, 50);
    EXPECT_EQ(slider.m_value, 7);
    EXPECT_EQ(slider.KnobX(), 100);
    EXPECT_EQ(slider.Click(150, 55), 7);
    EXPECT_EQ(slider.HitKnob(105, 55), 1);
    EXPECT_EQ(slider.Drag(300), 7);
    EXPECT_EQ(slider.Drag(0), 7);
    // A slider without a range (max -1) ignores the pointer.
    SliderWidget off;
    MakeSlider(off, 0, -1, 0);
    EXPECT_EQ(off.HitKnob(100, 55), 0);
    EXPECT_EQ(off.Click(150, 55), off.m_value);
}

// A bar at (0, 0), 200 pixels long with a 40-pixel thumb.
void MakeBar(ScrollBarWidget& bar) {
    bar.Init(0, 0, 24, 40, 24, 200);
    bar.SetRange(0, 200, -1);
}

TEST_F(WidgetsTest, ScrollBarClampsAndSteps) {
    ScrollBarWidget bar;
    MakeBar(bar);
    struct Case {
        int set, value;
    } sets[] = {{-5, 0}, {300, 160}, {95, 95}};
    for (const Case& c : sets) {
        EXPECT_EQ(bar.SetValue(c.set), 1);
        EXPECT_EQ(bar.m_value, c.value) << c.set;
    }
    // Step 25 (range 200): a click above the thumb rounds 95 down to 75, below it up to 100.
    EXPECT_EQ(bar.Click(10, 10), 75);
    EXPECT_EQ(bar.Click(10, 199), 100);
    EXPECT_EQ(bar.Click(10, 199), 125);
    EXPECT_EQ(bar.Click(10, 199), 150);
    EXPECT_EQ(bar.Click(10, 199), 160);  // pinned at max - thumb length
    EXPECT_EQ(bar.Click(10, 180), 160);  // on the thumb
    EXPECT_EQ(bar.Click(24, 10), 160);   // right edge excluded
}

TEST_F(WidgetsTest, ScrollBarDragPinsAndRefusesSetValue) {
    ScrollBarWidget bar;
    MakeBar(bar);
    bar.SetValue(100);
    EXPECT_EQ(bar.HitThumb(24, 105), 0);
    EXPECT_EQ(bar.HitThumb(5, 99), 0);
    EXPECT_EQ(bar.HitThumb(5, 105), 1);
    EXPECT_EQ(bar.m_grabOffset, 5);
    EXPECT_EQ(bar.SetValue(20), 0);  // refused while dragging
    EXPECT_EQ(bar.m_value, 100);
    struct Case {
        int py, value;
    } drags[] = {{125, 120}, {500, 160}, {150, 145}, {-40, 0}, {0, 0}, {65, 60}};
    for (const Case& d : drags) EXPECT_EQ(bar.Drag(d.py), d.value) << d.py;
    EXPECT_EQ(bar.m_dragState, 1);
    EXPECT_EQ(bar.Click(300, 300), 60);
    EXPECT_EQ(bar.m_dragState, -1);
    EXPECT_EQ(bar.SetValue(20), 1);
    EXPECT_EQ(bar.m_value, 20);
    // Dragged so far up that the grip would leave the thumb's top: the thumb stays at 0 and the grip
    // moves to where the pointer is.
    EXPECT_EQ(bar.HitThumb(5, 50), 1);
    EXPECT_EQ(bar.m_grabOffset, 30);
    EXPECT_EQ(bar.Drag(10), 0);
    EXPECT_EQ(bar.m_grabOffset, 10);
    EXPECT_EQ(bar.Drag(40), 30);
}

TEST_F(WidgetsTest, ScrollBarFollowsTheLetterbox) {
    g_LetterboxOffsetX = 10;
    g_LetterboxOffsetY = 75;
    ScrollBarWidget bar;
    MakeBar(bar);
    bar.SetValue(50);
    EXPECT_EQ(bar.HitThumb(5, 130), 0);
    EXPECT_EQ(bar.HitThumb(15, 124), 0);
    EXPECT_EQ(bar.HitThumb(33, 130), 1);
    EXPECT_EQ(bar.Drag(75), 0);
    EXPECT_EQ(bar.Drag(75 + 200), 160);
}

TEST_F(WidgetsTest, StepRoundingTable) {
    struct Case {
        int value, step, down, up;
    } cases[] = {{15, 10, 10, 30}, {14, 10, 0, 20}, {20, 10, 10, 30}, {0, 16, -16, 16}, {7, 0, 6, 8}};
    for (const Case& c : cases) {
        EXPECT_EQ(StepValueDown(c.value, c.step), c.down) << c.value << "/" << c.step;
        EXPECT_EQ(StepValueUp(c.value, c.step), c.up) << c.value << "/" << c.step;
    }
}

}  // namespace
