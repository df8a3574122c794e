// The frame animation, the background scroll and the credits roll under the virtual clock: which frames
// are shown and dropped, what ends them, the scroll's positions and the roll's length and cues.
#include "render/animations.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "render/scene_renderer.h"
#include "render/transition.h"
#include "render_fixture.h"
#include "shell/utilities.h"
#include "sound/sound_manager.h"
#include "sound/sound_state.h"

namespace {

constexpr uintptr_t SAMPLE_TIMER = 41;
constexpr uintptr_t EVENT_TIMER = 42;

// The test's window procedure: the sample timer and a one-shot event timer call the test back.
std::function<void()> g_onSample;
std::function<void()> g_onEvent;

plat::LRESULT TestProc(plat::HWND, uint32_t message, plat::WPARAM wParam, plat::LPARAM) {
    if (message != plat::WM_TIMER) return 0;
    if (wParam == SAMPLE_TIMER && g_onSample) g_onSample();
    if (wParam == EVENT_TIMER) {
        plat::KillTimer(g_MainWindow, EVENT_TIMER);
        if (g_onEvent) g_onEvent();
    }
    return 0;
}

// What a click does to a running loop: the wait's flag and the effect state.
void Click(int effectState) {
    if (g_TimedWait == 1 || g_TimedWait == 2) g_TimedWait = 99;
    g_EffectState = effectState;
}

// Index of the frame a layer shows, from its name "CG\ANIM%03d"; -1 for another name.
int FrameIndex(const Layer* layer) {
    int index = -1;
    if (std::sscanf(layer->m_header.name, "CG\\ANIM%d", &index) != 1) return -1;
    return index;
}

struct CueCall {
    int voice;
    int32_t argument;
    int32_t volume;
    uint32_t at;
};
std::vector<CueCall> g_cueCalls;
uint32_t g_cueStart = 0;

void RecordCue(int voice, int32_t argument) {
    g_cueCalls.push_back({voice, argument, g_VoiceVolume, plat::GetTimeMs() - g_cueStart});
}

}  // namespace

class AnimationTest : public RendererFixture {
  protected:
    void SetUp() override {
        RendererFixture::SetUp();
        plat::SetWindowProc(g_MainWindow, TestProc);
        g_TimedWait = 0;
    }
    void TearDown() override {
        plat::KillTimer(g_MainWindow, SAMPLE_TIMER);
        plat::KillTimer(g_MainWindow, EVENT_TIMER);
        g_onSample = nullptr;
        g_onEvent = nullptr;
        g_CreditCueVoicePlayer = PlayVoice;
        g_cueCalls.clear();
        RendererFixture::TearDown();
    }
    // An animation file of `records` frames of distinct colours, built as single pictures and put back to
    // back; `cut` bytes are taken off its end.
    void MakeAnimation(int records, size_t cut = 0) {
        std::string source;
        for (int i = 0; i < records; ++i) {
            char part[128];
            std::snprintf(part, sizeof part, "picture f%d 8 8\nfill %02X%02X40\nstore iaf CG\\PART%03d\n", i,
                          10 * i + 5, 250 - 10 * i, i);
            source += part;
        }
        Pictures(source);
        std::string whole;
        for (int i = 0; i < records; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "CG\\PART%03d.IAF", i);
            std::string part;
            ASSERT_TRUE(plat::ReadWholeFile(name, part)) << name;
            whole += part;
        }
        whole.resize(whole.size() - std::min(cut, whole.size()));
        test::WriteFile("CG/ANIM.IAF", whole);
    }
    // Starts the sample timer so that it fires half a period into every frame of a loop started now.
    void SampleEvery(uint32_t period, const std::function<void()>& sample) {
        g_onSample = sample;
        plat::SetTimer(g_MainWindow, SAMPLE_TIMER, period);
        plat::AdvanceVirtualClock(period / 2);
    }
    void EventAt(uint32_t ms, const std::function<void()>& event) {
        g_onEvent = event;
        plat::SetTimer(g_MainWindow, EVENT_TIMER, ms);
    }
};

TEST_F(AnimationTest, FramesKeepTheirPeriodAndLateOnesAreDroppedOneRecordEach) {
    struct Case {
        const char* what;
        uint32_t stallAt, stallMs;  // a slow moment that moves the clock on (0: none)
        std::vector<int> shown;
        int lastMs;  // when the animation ended, after its start
    } const cases[] = {
        {"on time", 0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 1000},
        // 250 ms lost while frame 2 is shown: frames 3, 5 and 7 are dropped while the due time catches up.
        {"late", 260, 250, {0, 1, 2, 4, 6, 8, 9}, 910},
    };
    SceneRenderer* r = Make();
    ASSERT_TRUE(r->IsUsable());
    MakeAnimation(10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> shown;
        int before = g_Device->PresentCount();
        SampleEvery(100, [&] {
            int index = FrameIndex(r->FrontBackground());
            if (shown.empty() || shown.back() != index) shown.push_back(index);
        });
        uint32_t start = plat::GetTimeMs();
        if (c.stallAt) EventAt(c.stallAt, [&] { plat::AdvanceVirtualClock(c.stallMs); });
        PlayIafAnimation("CG\\ANIM", 10, 100, 1);
        int took = plat::TimeDiff(plat::GetTimeMs(), start);
        plat::KillTimer(g_MainWindow, SAMPLE_TIMER);
        plat::KillTimer(g_MainWindow, EVENT_TIMER);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(g_Device->PresentCount() - before, static_cast<int>(c.shown.size()));
        EXPECT_GE(took, c.lastMs);
        EXPECT_LE(took, c.lastMs + 20);
        EXPECT_EQ(FrameIndex(r->FrontBackground()), 9);
        EXPECT_EQ(g_EffectState, 0);
    }
}

TEST_F(AnimationTest, AClickOrAShortFileEndsTheAnimationAndTheLastFrameStays) {
    struct Case {
        const char* what;
        int records;
        size_t cut;
        int cutKind;
        uint32_t clickAt;  // 0: no click
        int lastFrame;
        int tookMs;
    } const cases[] = {
        // The click comes while frame 2 is shown: it ends with that frame.
        {"click, kind 1", 10, 0, 1, 250, 2, 250},
        {"click, kind 0: the frame's time runs out", 10, 0, 0, 250, 2, 300},
        {"a file of four records", 4, 0, 1, 0, 3, 400},
        {"the last record cut short", 4, 3, 1, 0, 2, 300},
    };
    SceneRenderer* r = Make();
    ASSERT_TRUE(r->IsUsable());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeAnimation(c.records, c.cut);
        int before = g_Device->PresentCount();
        uint32_t start = plat::GetTimeMs();
        if (c.clickAt) EventAt(c.clickAt, [] { Click(2); });
        PlayIafAnimation("CG\\ANIM", 10, 100, c.cutKind);
        int took = plat::TimeDiff(plat::GetTimeMs(), start);
        plat::KillTimer(g_MainWindow, EVENT_TIMER);
        EXPECT_EQ(FrameIndex(r->FrontBackground()), c.lastFrame);
        EXPECT_EQ(g_Device->PresentCount() - before, c.lastFrame + 1);
        EXPECT_GE(took, c.tookMs);
        EXPECT_LE(took, c.tookMs + 5);
        EXPECT_EQ(g_EffectState, 0);
    }
}

TEST_F(AnimationTest, AMissingFileShowsNothingAndCountsAreBounded) {
    SceneRenderer* r = Make();
    ASSERT_TRUE(r->IsUsable());
    int before = g_Device->PresentCount();
    PlayIafAnimation("CG\\NONE", 10, 100, 1);
    EXPECT_EQ(g_Device->PresentCount(), before);
    EXPECT_EQ(g_EffectState, 0);
    // A count far beyond the file ends with the file; a negative one shows nothing.
    MakeAnimation(3);
    PlayIafAnimation("CG\\ANIM", 1 << 30, 10, 1);
    EXPECT_EQ(FrameIndex(r->FrontBackground()), 2);
    EXPECT_EQ(g_Device->PresentCount() - before, 3);
    PlayIafAnimation("CG\\ANIM", -5, 10, 1);
    EXPECT_EQ(g_Device->PresentCount() - before, 3);
    EXPECT_EQ(g_EffectState, 0);
}

TEST_F(AnimationTest, TheScrollMovesInTwiceNStepsOfHalfTheTransitionTime) {
    struct Case {
        const char* what;
        int n;
        int startX, startY;
        int overlap, skip, active;
        uint32_t clickAt;
        std::vector<int> xs;  // the x of every frame, the final frame included
        int tookMs;
    } const cases[] = {
        {"five", 5, -100, 40, 100, 0, 1, 0, {-100, -90, -80, -70, -60, -50, -40, -30, -20, -10, 0}, 500},
        {"uneven distance", 2, -7, 0, 100, 0, 1, 0, {-7, -6, -4, -2, 0}, 200},
        {"overlap 50", 1, 30, 0, 50, 0, 1, 0, {30, 15, 0}, 50},
        {"already there", 5, 0, 0, 100, 0, 1, 0, {}, 0},
        {"overlap 0", 5, -100, 0, 0, 0, 1, 0, {0}, 0},
        {"skipping", 5, -100, 0, 100, 1, 1, 0, {0}, 0},
        {"inactive window", 5, -100, 0, 100, 0, 0, 0, {0}, 0},
        {"a click in the third step", 5, -100, 0, 100, 0, 1, 115, {-100, -90, -80, 0}, 115},
    };
    SceneRenderer* r = Make();
    ASSERT_TRUE(r->IsUsable());
    Pictures("picture a 8 8\nfill 0000FF\nstore iaf CG\\BG02\n");
    TransitionRecord record{};
    record.width = 800;
    record.height = 600;
    r->SetBackground("CG\\BG02", &record);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_TransitionTime = c.overlap;
        g_SkipMode = c.skip;
        g_AppActive = c.active;
        r->FrontBackground()->SetPosition(c.startX, c.startY);
        std::vector<int> xs;
        int lastPresent = g_Device->PresentCount();
        // Every presented frame's background position, read at the next pass of a wait or at the end.
        auto note = [&] {
            if (g_Device->PresentCount() != lastPresent) {
                lastPresent = g_Device->PresentCount();
                xs.push_back(r->FrontBackground()->m_header.x);
            }
        };
        SampleEvery(10, note);
        uint32_t start = plat::GetTimeMs();
        if (c.clickAt) EventAt(c.clickAt, [] { Click(12); });
        ScrollBackground(c.n);
        int took = plat::TimeDiff(plat::GetTimeMs(), start);
        note();
        plat::KillTimer(g_MainWindow, SAMPLE_TIMER);
        plat::KillTimer(g_MainWindow, EVENT_TIMER);
        EXPECT_EQ(xs, c.xs);
        EXPECT_EQ(r->FrontBackground()->m_header.x, 0);
        EXPECT_EQ(r->FrontBackground()->m_header.y, 0);
        EXPECT_GE(took, c.tookMs - 5);
        EXPECT_LE(took, c.tookMs + 5);
        EXPECT_EQ(g_EffectState, 0);
    }
    g_SkipMode = 0;
    g_AppActive = 1;
    g_TransitionTime = 100;
}

class CreditsTest : public AnimationTest {
  protected:
    void SetUp() override {
        AnimationTest::SetUp();
        g_CreditCueVoicePlayer = RecordCue;
        g_cueCalls.clear();
        g_VoiceVolume = 70;
        for (int i = 0; i < 170; ++i) {
            m_text.push_back("LINE " + std::to_string(i));
        }
        for (const std::string& line : m_text) m_lines.push_back(line.c_str());
    }
    std::vector<std::string> m_text;
    std::vector<const char*> m_lines;
};

TEST_F(CreditsTest, TheRollEndsAfterItsLastLineAndPlaysItsCues) {
    SceneRenderer* r = Make();
    ASSERT_TRUE(r->IsUsable());
    // Cue 2 is unset (-1 time), cue 3 has no voice: both pass without sound, one per pass.
    const int32_t times[] = {100, 200, -1, 300, 400};
    const int32_t voices[] = {1, 2, 3, -1, 4};
    const int32_t args[] = {5, 6, 7, 8, 9};
    struct Case {
        int lineCount, period;
        int tookMs;
        size_t voices;  // cues heard
    } const cases[] = {
        // (lines - 30) lines of 20 one-pixel steps each.
        {33, 10, 600, 3},
        {31, 5, 100, 1},
        {30, 5, 100, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lineCount);
        g_cueCalls.clear();
        g_cueStart = plat::GetTimeMs();
        int before = g_Device->PresentCount();
        RunCreditsRoll(m_lines.data(), c.lineCount, c.period, nullptr, 0, nullptr, nullptr, 5, times, voices,
                       args, 150, 0, 0);
        int took = plat::TimeDiff(plat::GetTimeMs(), g_cueStart);
        EXPECT_GE(took, c.tookMs);
        EXPECT_LE(took, c.tookMs + 5);
        // Every scroll step but the one that ends the roll is drawn.
        EXPECT_EQ(g_Device->PresentCount() - before, c.tookMs / c.period - 1);
        EXPECT_EQ(g_EffectState, 0);
        EXPECT_EQ(g_VoiceVolume, 70);
        EXPECT_EQ(g_TextShadowOn, 1);
        EXPECT_EQ(g_cueCalls.size(), c.voices);
    }
    // The long roll heard every playable cue on time: the even ones at the quietest level.
    g_cueCalls.clear();
    g_cueStart = plat::GetTimeMs();
    RunCreditsRoll(m_lines.data(), 33, 10, nullptr, 0, nullptr, nullptr, 5, times, voices, args, 150, 0, 0);
    ASSERT_EQ(g_cueCalls.size(), 3u);
    struct Expected {
        int voice, argument, volume;
        uint32_t at;
    } const expected[] = {{1, 5, 0, 100}, {2, 6, 70, 200}, {4, 9, 0, 400}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(g_cueCalls[i].voice, expected[i].voice) << i;
        EXPECT_EQ(g_cueCalls[i].argument, expected[i].argument) << i;
        EXPECT_EQ(g_cueCalls[i].volume, expected[i].volume) << i;
        EXPECT_GE(g_cueCalls[i].at, expected[i].at) << i;
        EXPECT_LE(g_cueCalls[i].at, expected[i].at + 3) << i;
    }
}

TEST_F(CreditsTest, PicturesFadeInHoldAndFadeOutBehindTheText) {
    SceneRenderer* r = Make();
    ASSERT_TRUE(r->IsUsable());
    Pictures(
        "picture a 8 8\nfill FF0000\nstore iaf CG\\SR01\npicture b 8 8\nfill 00FF00\nstore iaf CG\\SR02\n");
    const char* names[] = {"CG\\SR01.IAF", "CG\\SR02.IAF"};
    const int32_t starts[] = {0, 6};
    const int32_t ends[] = {3, 9};
    // Samples of the back background every 100 ms: (name, colour).
    std::vector<std::pair<std::string, uint32_t>> samples;
    SampleEvery(100, [&] {
        samples.emplace_back(r->BackBackground()->m_header.name, r->BackBackground()->m_colour);
    });
    uint32_t start = plat::GetTimeMs();
    // 20 lines of 20 steps of 25 ms: 10 s.
    RunCreditsRoll(m_lines.data(), 50, 25, names, 2, starts, ends, 0, nullptr, nullptr, nullptr, 150, 0, 0);
    int took = plat::TimeDiff(plat::GetTimeMs(), start);
    EXPECT_GE(took, 10000);
    EXPECT_LE(took, 10005);
    ASSERT_GE(samples.size(), 99u);
    auto at = [&](int ms) { return samples[static_cast<size_t>((ms - 50) / 100)]; };
    // Picture 1 fades in over 16 steps of 150 ms from the start, holds to its end time (3 s) and fades out
    // to 5.25 s; picture 2 is read, unpacked and made a texture in three more steps and fades in from 6 s.
    EXPECT_EQ(at(50).first, "CG\\SR01.IAF");
    EXPECT_EQ(at(50).second, FadeAlpha(1));
    EXPECT_EQ(at(1250).second, FadeAlpha(9));
    EXPECT_EQ(at(2650).second, 0xFFFFFFFFu);
    EXPECT_EQ(at(3050).second, FadeAlpha(14));
    EXPECT_EQ(at(5350).first, "CG\\SR01.IAF");
    EXPECT_EQ(at(5350).second, 0u);
    EXPECT_EQ(at(5850).first, "CG\\SR02.IAF");
    EXPECT_EQ(at(5850).second, 0u);
    EXPECT_EQ(at(6650).first, "CG\\SR02.IAF");
    EXPECT_EQ(at(6650).second, FadeAlpha(5));
    // The roll leaves both backgrounds empty.
    EXPECT_EQ(r->BackBackground()->m_header.name[0], 0);
    EXPECT_EQ(r->FrontBackground()->m_header.name[0], 0);
    EXPECT_EQ(g_EffectState, 0);
}

TEST_F(CreditsTest, AClickOrAMissingPictureEndsTheRoll) {
    SceneRenderer* r = Make();
    ASSERT_TRUE(r->IsUsable());
    Pictures("picture a 8 8\nfill FF0000\nstore iaf CG\\SR01\n");
    const int32_t starts[] = {0, 0};
    const int32_t ends[] = {0, 0};
    struct Case {
        const char* what;
        const char* names[2];
        int count;
        uint32_t clickAt;
        int tookMs;
    } const cases[] = {
        {"a click", {"CG\\SR01.IAF", "CG\\SR01.IAF"}, 1, 300, 300},
        {"the first picture missing", {"CG\\SR09.IAF", "CG\\SR01.IAF"}, 1, 0, 0},
        // Fade in (16 steps of 150 ms), a hold already over, fade out (16 steps a millisecond later), then
        // the next picture is looked for.
        {"the second picture missing", {"CG\\SR01.IAF", "CG\\SR09.IAF"}, 2, 0, 4651},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.clickAt) EventAt(c.clickAt, [] { Click(2); });
        uint32_t start = plat::GetTimeMs();
        RunCreditsRoll(m_lines.data(), 170, 10, c.names, c.count, starts, ends, 0, nullptr, nullptr, nullptr,
                       150, 0, 0);
        int took = plat::TimeDiff(plat::GetTimeMs(), start);
        plat::KillTimer(g_MainWindow, EVENT_TIMER);
        EXPECT_GE(took, c.tookMs);
        EXPECT_LE(took, c.tookMs + 5);
        EXPECT_EQ(g_EffectState, 0);
    }
    // Not shown while the window is inactive.
    g_AppActive = 0;
    int before = g_Device->PresentCount();
    uint32_t start = plat::GetTimeMs();
    RunCreditsRoll(m_lines.data(), 170, 10, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 150,
                   0, 0);
    EXPECT_EQ(plat::GetTimeMs(), start);
    EXPECT_EQ(g_Device->PresentCount(), before);
    g_AppActive = 1;
}

TEST_F(CreditsTest, TheLinesMoveUpOnePixelPerStep) {
    SceneRenderer* r = Make();
    ASSERT_TRUE(r->IsUsable());
    m_lines[5] = "";
    // Bright pixels in the lower part of the 20-row band of a line at the left of the screen (glyphs reach
    // down into the next band, so its upper part is not the line's own).
    auto bright = [&](int top) {
        int count = 0;
        for (int y = std::max(top + 12, 0); y < top + 20 && y < 600; ++y)
            for (int x = 20; x < 300; ++x)
                if ((Pixel(x, y) & 0xC0C0C0u) == 0xC0C0C0u) ++count;
        return count;
    };
    // 31 lines: the roll ends at its 20th step, the last frame drawn after 19 steps.
    RunCreditsRoll(m_lines.data(), 31, 5, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 150, 0,
                   0);
    for (int line : {1, 4, 6, 14, 15, 29}) EXPECT_GT(bright(20 * line - 19), 0) << line;
    EXPECT_EQ(bright(20 * 5 - 19), 0);
    // Line 30 sits in the third panel, just coming in at the bottom.
    EXPECT_GT(bright(600 - 19), 0);
}
