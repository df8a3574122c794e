/*
 * Runs the timed scene effects to their end and checks what they showed on the way: the screen
 * shake, the sliding overlay, the transition through a grey rule picture and the display of a
 * recorded scene. An effect returns only when it has finished, so the states in between are seen
 * through window timers, whose messages reach EffectProc while the effect waits. A test builds a
 * red scene, sets its timers, calls the effect, then compares the collected values, the number of
 * presented frames and the final pixels. The probe and the sample are globals shared with
 * EffectProc, and tests that loop over cases discard the renderer after each one.
 */
#include "render/scene_effects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "platform/clock.h"
#include "render/scene_record.h"
#include "render/scene_renderer.h"
#include "render/transition.h"
#include "render_fixture.h"
#include "shell/utilities.h"

namespace {

// Timer 90 probes the scene every millisecond while an operation waits; 77 clicks; 78 samples two
// pixels of the frame being shown.
std::function<void()> g_probe;
// Two points to read and the colours found there. The flag tells a sample of black from a timer
// that did not fire.
struct Sample {
    int x1, y1, x2, y2;
    uint32_t first = 0, second = 0;
    bool taken = false;
};
Sample g_sample;

plat::LRESULT EffectProc(plat::HWND, uint32_t message, plat::WPARAM wParam, plat::LPARAM) {
    if (message != plat::WM_TIMER) return 0;
    // The probe is tested first because calling an empty std::function throws.
    if (wParam == 90 && g_probe) g_probe();
    if (wParam == 77) {
        // Window timers repeat until they are killed, so the click removes its own timer and
        // happens once.
        plat::KillTimer(g_MainWindow, 77);
        // A click ends a wait by writing 99, but only while g_TimedWait is 1 or 2. In other states
        // it is dropped, which lets the tests show that an effect ignores clicks.
        if (g_TimedWait == 1 || g_TimedWait == 2) g_TimedWait = 99;
    }
    if (wParam == 78) {
        plat::KillTimer(g_MainWindow, 78);
        const uint32_t* frame = g_Device->BackBuffer().data();
        int width = g_Device->BackBufferWidth();
        // Reads the device's back buffer directly as rows of BackBufferWidth pixels, in the middle
        // of an effect and without drawing anything.
        g_sample.first = frame[static_cast<size_t>(g_sample.y1) * width + g_sample.x1];
        g_sample.second = frame[static_cast<size_t>(g_sample.y2) * width + g_sample.x2];
        g_sample.taken = true;
    }
    return 0;
}

// Appends a value when it differs from the last one kept.
void Keep(std::vector<int>& values, int value) {
    // The probe runs far more often than the effect steps, so repeats are folded: -6, -6, 0, 0, 6
    // becomes -6, 0, 6. A value that returns after another one is kept again, which preserves the
    // sequence.
    if (values.empty() || values.back() != value) values.push_back(value);
}

constexpr uint32_t RED = 0xFFFF0000u;
constexpr uint32_t BLUE = 0xFF0000FFu;
constexpr uint32_t GREEN = 0xFF00FF00u;

// Backgrounds, a band, a character with a transparent border, and a grey rule whose left half turns
// first (grey 16) and right half last (grey 240); its red and green bytes say the opposite, so only its
// blue bytes give the right order.
const char* const PICTURES = R"(
picture red 800 600
fill FF0000
store iaf CG\BGRED
picture blue 800 600
fill 0000FF
store iaf CG\BGBLUE
picture band 800 300
fill FFFF00
store iaf CG\BAND
picture character 200 300
rect 50 0 100 300 00FF00
store iaf CG\ST01A mask=yes
store iaf CG\ST05A mask=yes
picture rule 800 600
rect 0 0 400 600 FFFF10
rect 400 0 400 600 0000F0
store iaf CG\RULE
picture small 100 50
fill 808080
store iaf CG\RULESMALL
picture large 1100 700
gradient 0 0 1100 700 000000 FFFFFF
store iaf CG\RULELARGE
)";

// Keeps the state shared by the effect tests in order. Probes usually capture a test's local
// variables by reference, so probe and timer must be gone before those variables are.
class SceneEffectTest : public RendererFixture {
  protected:
    void TearDown() override {
        g_probe = nullptr;
        plat::KillTimer(g_MainWindow, 90);
        // The overlay test narrows or widens the client area; the usual 800 is put back here even
        // if a test stopped early.
        g_ClientWidth = 800;
        RendererFixture::TearDown();
    }
    SceneRenderer* Scene() {
        Pictures(PICTURES);
        SceneRenderer* r = Make();
        EXPECT_TRUE(r->IsUsable());
        plat::SetWindowProc(g_MainWindow, EffectProc);
        // The red background is set with a time of 0, so the scene is complete before the effect
        // under test starts.
        TransitionRecord now = Whole(0);
        r->SetBackground("CG\\BGRED", &now);
        return r;
    }
    // Ends one case of a loop. The renderer is deleted and its pointer cleared so that Scene() can
    // make a new one, and the probe is dropped because it refers to the old renderer and to the
    // case's own variables.
    void Remake() {
        delete g_SceneRenderer;
        g_SceneRenderer = nullptr;
        plat::KillTimer(g_MainWindow, 90);
        g_probe = nullptr;
    }
    // A record covering the whole 800 x 600 frame, with all other members zero. A cutKind of 1
    // lets a click end the effect early; 0 does not.
    static TransitionRecord Whole(int time, int cutKind = 0) {
        TransitionRecord record{};
        record.width = 800;
        record.height = 600;
        record.time = time;
        record.cutKind = static_cast<int8_t>(cutKind);
        return record;
    }
    // Puts a character at the given x and at y 100, fully opaque. Its green part begins 50 pixels
    // in and is 100 wide, so at x 100 it covers x 150 to 249 and y 100 to 399, which is why the
    // tests look for green at 200,200.
    void PlaceCharacter(Picture* picture, const char* path, int x) {
        g_SceneRenderer->LoadSceneImage(path, 0, &g_SceneRecord[0]);
        picture->LoadNamed(g_Device, path, g_SceneRenderer->m_decodeBuffer.get(), IMAGE_BUFFER_SIZE, x, 100,
                           0, 0);
        picture->m_zOrder = 1;
        picture->SetColour(0xFFFFFFFFu);
    }
    void Probe(std::function<void()> probe) {
        g_probe = std::move(probe);
        plat::SetTimer(g_MainWindow, 90, 1);
    }
};

TEST_F(SceneEffectTest, AShakeStepsThroughMinusZeroPlusAndEndsUnshifted) {
    // The shift repeats minus amplitude, 0, plus amplitude, one value per 30 ms period, so 300 ms
    // give ten values and 150 ms give five. A negative amplitude starts the other way: -4 yields
    // 4, 0, -4. The click at 70 ms falls in the third period, from 60 to 90, and leaves three
    // values.
    struct Case {
        int axis, amplitude, duration, cutKind, clickAt;
        std::vector<int> offsets;  // the shifted coordinate, one value per period
        int result;
    } cases[] = {
        {0, 6, 300, 0, 0, {-6, 0, 6, -6, 0, 6, -6, 0, 6, -6}, 0},
        {1, -4, 150, 0, 0, {4, 0, -4, 4, 0}, 0},
        {0, 6, 0, 0, 0, {}, 0},             // no time: only the final frame
        {0, 6, 300, 1, 70, {-6, 0, 6}, 1},  // a click cuts it short in its third period
        {0, 6, 300, 0, 70, {-6, 0, 6, -6, 0, 6, -6, 0, 6, -6}, 0},  // a click it does not take
    };
    for (const Case& c : cases) {
        SceneRenderer* r = Scene();
        PlaceCharacter(r->FrontCharacter(0), "CG\\ST01A", 100);
        std::vector<int> background, character, other;
        // Records the shift of background and character along the tested axis, and of the
        // background along the other one. Both pictures must move together, and the other axis
        // must stay at 0 throughout.
        Probe([&] {
            const ImageHeader& h = r->FrontBackground()->m_header;
            Keep(background, c.axis ? h.extraOffsetY : h.extraOffsetX);
            Keep(other, c.axis ? h.extraOffsetX : h.extraOffsetY);
            const ImageHeader& p = r->FrontCharacter(0)->m_header;
            Keep(character, c.axis ? p.extraOffsetY : p.extraOffsetX);
        });
        if (c.clickAt) plat::SetTimer(g_MainWindow, 77, c.clickAt);
        TransitionRecord shake{};
        // For a shake, x carries the whole duration and time the length of one period; byte39
        // chooses the axis and byte40 is the signed amplitude.
        shake.x = c.duration;
        shake.time = 30;
        shake.cutKind = static_cast<int8_t>(c.cutKind);
        shake.byte39 = static_cast<int8_t>(c.axis);
        shake.byte40 = static_cast<int8_t>(c.amplitude);
        int before = g_Device->PresentCount();
        EXPECT_EQ(ShakeScreen(&shake), c.result);
        plat::KillTimer(g_MainWindow, 90);
        plat::KillTimer(g_MainWindow, 77);
        EXPECT_EQ(background, c.offsets) << c.axis << " " << c.duration;
        EXPECT_EQ(character, c.offsets);
        if (!c.offsets.empty()) {
            EXPECT_EQ(other, std::vector<int>{0});
        }
        // One frame per period plus the final unshifted one. With a duration of 0 only the final
        // frame remains.
        EXPECT_EQ(g_Device->PresentCount() - before, static_cast<int>(c.offsets.size()) + 1);
        EXPECT_EQ(r->FrontBackground()->m_header.extraOffsetX, 0);
        EXPECT_EQ(r->FrontBackground()->m_header.extraOffsetY, 0);
        EXPECT_EQ(r->FrontCharacter(0)->m_header.extraOffsetX, 0);
        EXPECT_EQ(r->FrontCharacter(0)->m_header.extraOffsetY, 0);
        EXPECT_EQ(Pixel(200, 200), GREEN);
        EXPECT_EQ(g_EffectState, 0);
        Remake();
    }
}

TEST_F(SceneEffectTest, TheOverlaySlidesInEightPixelsAStepAndEndsAtZero) {
    // A width of 800 gives the positions 800, 792 and so on to 8, which is 100 steps. With 804 the
    // last one is 4, the 101st, and the next step would pass 0, so the overlay is set to 0
    // instead. Direction 1 mirrors this from the left.
    struct Case {
        int direction, clientWidth, overlap, skipMode;
        int first, last, steps;  // drawn x positions before the final frame at 0
    } cases[] = {
        {0, 800, 100, 0, 800, 8, 100},   {1, 800, 100, 0, -800, -8, 100},
        {0, 804, 100, 0, 804, 4, 101},  // a width that is not a multiple of 8 passes 0 and stops
        {1, 804, 100, 0, -804, -4, 101}, {0, 800, 0, 0, 0, 0, 0},  // OVERLAP 0: shown at once
        {0, 800, 100, 1, 0, 0, 0},                                 // skipping: shown at once
        {-1, 800, 100, 0, 0, 0, 0},                                // the device rebuild's direction
    };
    for (const Case& c : cases) {
        SceneRenderer* r = Scene();
        g_ClientWidth = c.clientWidth;
        g_TransitionTime = c.overlap;
        g_SkipMode = c.skipMode;
        std::vector<int> positions;
        // The probe runs only while the effect waits between steps. When the overlay is shown at
        // once there is no wait, so the list stays empty and one frame is presented.
        Probe([&] { Keep(positions, r->m_overlayLayer.m_header.x); });
        int before = g_Device->PresentCount();
        ShowOverlayBand(c.direction, "CG\\BAND");
        plat::KillTimer(g_MainWindow, 90);
        EXPECT_EQ(g_Device->PresentCount() - before, c.steps + 1) << c.direction << " " << c.clientWidth;
        ASSERT_EQ(static_cast<int>(positions.size()), c.steps);
        if (c.steps) {
            EXPECT_EQ(positions.front(), c.first);
            EXPECT_EQ(positions.back(), c.last);
            // Each change must be exactly 8 pixels, which also shows that the probe has missed no
            // position.
            for (size_t i = 1; i < positions.size(); ++i)
                EXPECT_EQ(positions[i] - positions[i - 1], c.first > 0 ? -8 : 8);
        }
        EXPECT_EQ(r->m_overlayLayer.m_header.x, 0);
        // The band is 300 high and is centred in the 600 rows: (600 - 300) / 2 = 150. It covers
        // rows 150 to 449, so y 300 is yellow while 100 and 500 keep the red background.
        EXPECT_EQ(r->m_overlayLayer.m_header.y, 150);
        EXPECT_EQ(Pixel(400, 300), 0xFFFFFF00u);
        EXPECT_EQ(Pixel(400, 100), RED);
        EXPECT_EQ(Pixel(400, 500), RED);
        g_TransitionTime = 100;
        g_SkipMode = 0;
        Remake();
    }
}

TEST_F(SceneEffectTest, AClickCutsTheSlideShortAndTheOverlayStillEndsInPlace) {
    SceneRenderer* r = Scene();
    plat::SetTimer(g_MainWindow, 77, 52);
    TransitionRecord band{};
    band.y = 200;
    band.width = 800;
    band.height = 300;
    band.time = 5;
    band.cutKind = 1;
    int before = g_Device->PresentCount();
    EXPECT_EQ(SlideOverlayLayer(0, "CG\\BAND", &band), 1);
    // The call changes the record it is given: time goes in as 5 and comes back as 500. A caller
    // that wants to reuse the record has to set the time again.
    EXPECT_EQ(band.time, 500);
    // A full slide presents 101 frames, so fewer shows that the click took effect. The overlay
    // must still end at x 0.
    EXPECT_LT(g_Device->PresentCount() - before, 101);
    EXPECT_EQ(r->m_overlayLayer.m_header.x, 0);
    EXPECT_EQ(Pixel(400, 250), 0xFFFFFF00u);
}

TEST_F(SceneEffectTest, RuleMaskStepRampsAcrossOneBandAboveTheThreshold) {
    // Rule values up to a x s give 0 and values from a x (s + 1) give 255; between them the result
    // is (rule - a x s) x 255 / a, rounded down. For a 16, s 2 and rule 40 that is 8 x 255 / 16 =
    // 127. With a 4, b 64, s 10 and rule 43 it is 3 x 255 / 4 = 191, so b does not set the slope.
    struct Case {
        int a, b, s;
        uint8_t rule, out;
    } cases[] = {
        {16, 16, 2, 0, 0},     {16, 16, 2, 1, 0},      {16, 16, 2, 31, 0},   {16, 16, 2, 32, 0},
        {16, 16, 2, 33, 15},   {16, 16, 2, 40, 127},   {16, 16, 2, 47, 239}, {16, 16, 2, 48, 255},
        {16, 16, 2, 255, 255}, {16, 16, 0, 0, 0},      {16, 16, 0, 1, 15},   {16, 16, 0, 16, 255},
        {16, 16, 15, 240, 0},  {16, 16, 15, 255, 239}, {4, 64, 10, 43, 191}, {4, 64, 10, 44, 255},
    };
    for (const Case& c : cases) {
        uint8_t rule[3] = {c.rule, c.rule, c.rule};
        // The output starts as 1, a value no case expects, so even a result of 0 has to be
        // written. The fourth byte is a guard behind the 3 x 1 mask.
        uint8_t out[4] = {1, 1, 1, 77};
        RuleMaskStep(out, rule, 3, 1, c.a, c.b, c.s);
        EXPECT_EQ(out[0], c.out) << c.a << " " << c.b << " " << c.s << " " << int(c.rule);
        EXPECT_EQ(out[2], c.out);
        EXPECT_EQ(out[3], 77);  // width x height bytes only
    }
}

TEST_F(SceneEffectTest, AMaskTransitionTurnsTheLowRuleValuesFirstAndEndsOpaque) {
    SceneRenderer* r = Scene();
    PlaceCharacter(r->FrontCharacter(0), "CG\\ST01A", 100);
    // The first point lies in the left half, above the character, whose top is at y 100, so it
    // shows the background alone. The second lies in the right half.
    g_sample = Sample{200, 50, 600, 300};
    plat::SetTimer(g_MainWindow, 78, 175);  // during step 3: the frame of step 2 (threshold 48)
    TransitionRecord record = Whole(5);
    int before = g_Device->PresentCount();
    EXPECT_EQ(MaskTransition("CG\\BGBLUE", "CG\\RULE", &record, 16, 16, 0), 0);
    EXPECT_EQ(record.time, 5);
    ASSERT_TRUE(g_sample.taken);
    EXPECT_EQ(g_sample.first, BLUE);  // grey 16: already the new background
    EXPECT_EQ(g_sample.second, RED);  // grey 240: still the old one
    // Ten steps and the final frame.
    EXPECT_EQ(g_Device->PresentCount() - before, 11);
    // The last step still left the right half transparent; the final frame shows it all.
    EXPECT_EQ(Pixel(200, 300), BLUE);
    EXPECT_EQ(Pixel(600, 300), BLUE);
    EXPECT_EQ(Pixel(200, 200), BLUE);  // the characters went with the old set
    // The new background has moved to the front set, and the back set and the character slots are
    // empty. The extra redraw below draws from the sets again, so it fails if the final picture
    // existed only in the presented frame.
    EXPECT_STREQ(r->FrontBackground()->m_header.name, "CG\\BGBLUE");
    EXPECT_EQ(r->BackBackground()->m_header.name[0], '\0');
    EXPECT_EQ(r->FrontCharacter(0)->m_header.name[0], '\0');
    EXPECT_EQ(g_EffectState, 0);
    RedrawScreen();
    EXPECT_EQ(Pixel(600, 300), BLUE);
}

TEST_F(SceneEffectTest, AMaskTransitionWithoutABandOrTimeGoesStraightToItsEnd) {
    // A band of 0 or 256, or an overlap time of 0, leaves no steps to run. The new background must
    // still be shown, with one single frame, and g_EffectState must return to 0.
    struct Case {
        int band, overlap;
    } cases[] = {{0, 100}, {256, 100}, {16, 0}};
    for (const Case& c : cases) {
        SceneRenderer* r = Scene();
        g_TransitionTime = c.overlap;
        TransitionRecord record = Whole(5);
        int before = g_Device->PresentCount();
        EXPECT_EQ(MaskTransition("CG\\BGBLUE", "CG\\RULE", &record, 16, c.band, 0), 0);
        EXPECT_EQ(g_Device->PresentCount() - before, 1) << c.band;
        EXPECT_EQ(Pixel(200, 300), BLUE);
        EXPECT_EQ(Pixel(600, 300), BLUE);
        EXPECT_STREQ(r->FrontBackground()->m_header.name, "CG\\BGBLUE");
        EXPECT_EQ(g_EffectState, 0);
        g_TransitionTime = 100;
        Remake();
    }
}

TEST_F(SceneEffectTest, AClickCutsAMaskTransitionShortOnlyWhenItsCutKindTakesClicks) {
    struct Case {
        // The click comes at 120 ms, when two steps have been drawn, so a transition that accepts
        // it presents those two and the final frame. One that ignores it presents all eleven. Both
        // end in the same picture.
        int cutKind, result, presents;
    } cases[] = {{0, 0, 11}, {1, 1, 3}};
    for (const Case& c : cases) {
        SceneRenderer* r = Scene();
        plat::SetTimer(g_MainWindow, 77, 120);
        TransitionRecord record = Whole(5, c.cutKind);
        int before = g_Device->PresentCount();
        EXPECT_EQ(MaskTransition("CG\\BGBLUE", "CG\\RULE", &record, 16, 16, 0), c.result);
        plat::KillTimer(g_MainWindow, 77);
        EXPECT_EQ(g_Device->PresentCount() - before, c.presents) << c.cutKind;
        EXPECT_EQ(Pixel(200, 300), BLUE);
        EXPECT_EQ(Pixel(600, 300), BLUE);
        EXPECT_STREQ(r->FrontBackground()->m_header.name, "CG\\BGBLUE");
        EXPECT_EQ(g_EffectState, 0);
        Remake();
    }
}

TEST_F(SceneEffectTest, ARuleOfAnotherSizeOrNoneStillChangesTheBackground) {
    // The rule is absent, smaller than the frame or larger than it. The points checked are one
    // inside the 100 x 50 area of the small rule, one outside it and the frame's last pixel, so
    // the whole frame must have changed.
    for (const char* rule : {"CG\\NORULE", "CG\\RULESMALL", "CG\\RULELARGE"}) {
        SceneRenderer* r = Scene();
        TransitionRecord record = Whole(2);
        EXPECT_EQ(MaskTransition("CG\\BGBLUE", rule, &record, 16, 16, 0), 0) << rule;
        EXPECT_STREQ(r->FrontBackground()->m_header.name, "CG\\BGBLUE");
        EXPECT_EQ(Pixel(50, 20), BLUE);
        EXPECT_EQ(Pixel(400, 300), BLUE);
        EXPECT_EQ(Pixel(799, 599), BLUE);
        Remake();
    }
}

TEST_F(SceneEffectTest, APreparedMaskTransitionLoadsTheBackSetAndDrawsNothing) {
    SceneRenderer* r = Scene();
    int before = g_Device->PresentCount();
    TransitionRecord record = Whole(5, 1);
    // Preparing only fills the back set: the front set, the screen and the record's time stay as
    // they were, and no sets are swapped.
    EXPECT_EQ(PrepareMaskTransition("CG\\BGBLUE", nullptr, "CG\\RULE", &record, 0), 0);
    EXPECT_EQ(g_Device->PresentCount(), before);
    EXPECT_EQ(record.time, 5);
    EXPECT_STREQ(r->BackBackground()->m_header.name, "CG\\BGBLUE");
    EXPECT_STREQ(r->FrontBackground()->m_header.name, "CG\\BGRED");
    EXPECT_EQ(Pixel(400, 300), RED);
}

// Adds a recorded scene to the effect fixture: Fill builds the four entries and ExpectShown checks
// the front set and the pixels, so both ways of showing the scene are held to the same result.
class RecordedSceneTest : public SceneEffectTest {
  protected:
    // Characters in entries 0 and 2 at 100 and 500, entry 1 empty, over the red background.
    void Fill(SceneRecordEntry scene[4]) {
        std::memset(scene, 0, 4 * sizeof(SceneRecordEntry));
        auto entry = [&](int i, const char* base, const char* path) {
            std::strcpy(scene[i].baseName, base);
            std::strcpy(scene[i].path, path);
            std::strcpy(scene[i].requestedEffect, "NULL");
            scene[i].order[0] = 1;
        };
        entry(0, "ST01A", "CG\\ST01A");
        entry(1, "NULL", "");
        entry(2, "ST05A", "CG\\ST05A");
        entry(SCENE_BACKGROUND_ENTRY, "BGRED", "CG\\BGRED");
        // The x positions are stored in the background's entry with 400 added: wordA belongs to
        // slot 0, wordE to slot 1 and wordC to slot 2, so the words do not follow the slot order
        // by letter. Slot 1 has a position although it is empty, which must not make a character
        // appear.
        scene[SCENE_BACKGROUND_ENTRY].wordA = 100 + 400;
        scene[SCENE_BACKGROUND_ENTRY].wordE = 300 + 400;
        scene[SCENE_BACKGROUND_ENTRY].wordC = 500 + 400;
    }
    void ExpectShown(SceneRenderer* r) {
        EXPECT_STREQ(r->FrontBackground()->m_header.name, "CG\\BGRED");
        EXPECT_STREQ(r->FrontCharacter(0)->m_header.name, "CG\\ST01A");
        EXPECT_EQ(r->FrontCharacter(0)->m_header.x, 100);
        EXPECT_EQ(r->FrontCharacter(1)->m_header.name[0], '\0');
        EXPECT_STREQ(r->FrontCharacter(2)->m_header.name, "CG\\ST05A");
        EXPECT_EQ(r->FrontCharacter(2)->m_header.x, 500);
        // The green parts cover x 150 to 249 and 550 to 649. The point at x 400 lies in the gap
        // between them and shows the background.
        EXPECT_EQ(Pixel(200, 200), GREEN);
        EXPECT_EQ(Pixel(600, 200), GREEN);
        EXPECT_EQ(Pixel(400, 200), RED);
    }
};

TEST_F(RecordedSceneTest, InPlaceLoadsWhatChangedAndRedrawsOnce) {
    SceneRenderer* r = Scene();
    TransitionRecord now = Whole(0);
    // Starts from the blue background, so red on the screen proves that the recorded background
    // was loaded.
    r->SetBackground("CG\\BGBLUE", &now);
    SceneRecordEntry scene[4];
    Fill(scene);
    int before = g_Device->PresentCount();
    EXPECT_EQ(ShowRecordedScene(scene, 0, 0, 0), 0);
    EXPECT_EQ(g_Device->PresentCount() - before, 1);
    // The call writes the characters' positions back into their own entries, still with the 400
    // added: 100 + 400 and 500 + 400.
    EXPECT_EQ(scene[0].wordE, 500);
    EXPECT_EQ(scene[2].wordE, 900);
    ExpectShown(r);
    // The same scene again: nothing is loaded, the frame is only drawn.
    std::strcpy(r->m_currentImage.name, "marker");
    before = g_Device->PresentCount();
    EXPECT_EQ(ShowRecordedScene(scene, 0, 0, 0), 0);
    // Loading an image would overwrite this name, so finding the marker still there shows that the
    // second call recognised the unchanged scene and loaded nothing.
    EXPECT_STREQ(r->m_currentImage.name, "marker");
    EXPECT_EQ(g_Device->PresentCount() - before, 1);
    ExpectShown(r);
}

TEST_F(RecordedSceneTest, ThroughTheBackSetAtOnceSwapsTheSceneInAndDrawsIt) {
    SceneRenderer* r = Scene();
    TransitionRecord now = Whole(0);
    r->SetBackground("CG\\BGBLUE", &now);
    SceneRecordEntry scene[4];
    Fill(scene);
    int before = g_Device->PresentCount();
    // The second argument 1 loads the scene into the back set and then swaps it to the front. It
    // must look the same as the in-place way, also with one frame.
    EXPECT_EQ(ShowRecordedScene(scene, 1, 0, 0), 0);
    EXPECT_EQ(g_Device->PresentCount() - before, 1);
    ExpectShown(r);
    // The character must be fully opaque after the swap, and the back set must be left empty for
    // the next change.
    EXPECT_EQ(r->FrontCharacter(0)->m_colour, 0xFFFFFFFFu);
    EXPECT_EQ(r->BackBackground()->m_header.name[0], '\0');
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r->BackCharacter(i)->m_header.name[0], '\0');
}

}  // namespace
