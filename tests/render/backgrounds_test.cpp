/*
 * Drives a scene renderer through background changes and checks the result by reading frame
 * pixels, slot names and present counts. A renderer test starts with Scene(), shows a background
 * at once with a time of 0, or prepares it in the back set with -1 and lets a later cross-fade
 * bring it forward. To look inside a fade, which returns only when it is over, a test sets a timer
 * beforehand; SampleProc runs during the fade's wait and leaves what it saw in g_sample. The
 * shared-pixels and path tests call their functions directly on small buffers.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "render/image_cutting.h"
#include "render/image_header.h"
#include "render/scene_record.h"
#include "render/scene_renderer.h"
#include "render/transition.h"
#include "render_fixture.h"
#include "script/picture_commands.h"
#include "shell/utilities.h"

namespace {

// Samples two pixels of the frame shown when the timer fires, during a scene operation's wait.
struct Sample {
    // FadeAndSample fills these four by position with an aggregate initialiser, so their order
    // matters; the members below then keep their defaults.
    int x1, y1, x2, y2;
    uint32_t first = 0, second = 0;
    bool taken = false;
};
Sample g_sample;

// Timer 78 copies two pixels of the current frame into g_sample; timer 77 plays a click by
// changing the wait state. Both arrive while a scene operation is waiting, so the frame read is
// one from the middle of that operation.
plat::LRESULT SampleProc(plat::HWND, uint32_t message, plat::WPARAM wParam, plat::LPARAM) {
    if (message == plat::WM_TIMER && wParam == 78) {
        // A window timer repeats until it is killed; a second tick would overwrite the sample with
        // a later frame.
        plat::KillTimer(g_MainWindow, 78);
        const uint32_t* frame = g_Device->BackBuffer().data();
        int width = g_Device->BackBufferWidth();
        // Pixels are addressed row by row: with a width of 800, point (600, 50) is index 50 * 800
        // + 600 = 40600.
        g_sample.first = frame[static_cast<size_t>(g_sample.y1) * width + g_sample.x1];
        g_sample.second = frame[static_cast<size_t>(g_sample.y2) * width + g_sample.x2];
        g_sample.taken = true;
    }
    if (message == plat::WM_TIMER && wParam == 77) {
        plat::KillTimer(g_MainWindow, 77);
        // The state changes only from 1 or 2, so a tick that arrives in any other state leaves it
        // alone.
        if (g_TimedWait == 1 || g_TimedWait == 2) g_TimedWait = 99;
    }
    return 0;
}

// Compares channel by channel, alpha included, and allows a rounding difference of 1 in each.
// 0xFF800080 matches 0xFF7F007F, although the two differ widely as plain integers.
bool Near(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 1) return false;
    return true;
}

// Red, green, blue backgrounds, the special names, and a character with a transparent border.
const char* const PICTURES = R"(
picture red 800 600
fill FF0000
store iaf CG\BGRED
picture blue 800 600
fill 0000FF
store iaf CG\BGBLUE
picture black 800 600
fill 000000
store iaf CG\BLACK
store iaf CG\BASE
picture white 800 600
fill FFFFFF
store iaf CG\WHITE
picture character 200 300
rect 50 0 100 300 00FF00
store iaf CG\ST01A mask=yes
store iaf CG\ST05A mask=yes
)";

class BackgroundTest : public RendererFixture {
protected:
    // The renderer tests call this first. It also points the main window at SampleProc, without
    // which timers 77 and 78 would have no effect on g_sample or the wait.
    SceneRenderer* Scene() {
        Pictures(PICTURES);
        SceneRenderer* r = Make();
        EXPECT_TRUE(r->IsUsable());
        plat::SetWindowProc(g_MainWindow, SampleProc);
        return r;
    }
    // Builds a full-screen record with every other field zero. Times count tenths of a second, so
    // 2 means 200 ms; 0 acts at once and -1 only prepares.
    TransitionRecord Time(int time, int cutKind = 0) {
        TransitionRecord record{};
        record.width = 800;
        record.height = 600;
        record.time = time;
        record.cutKind = static_cast<int8_t>(cutKind);
        return record;
    }
    // A character in a set's slot at x, as the character operations place them.
    void PlaceCharacter(Picture* picture, const char* path, int x, bool shown) {
        // The image must be decoded first, because LoadNamed takes its pixels from the renderer's
        // decode buffer.
        g_SceneRenderer->LoadSceneImage(path, 0, &g_SceneRecord[0]);
        picture->LoadNamed(g_Device, path, g_SceneRenderer->m_decodeBuffer.get(), IMAGE_BUFFER_SIZE, x, 100, 0, 0);
        picture->m_zOrder = 1;
        // Full white at full alpha draws the picture unchanged. Pictures put in the back set skip
        // this, since the fade is what brings them up.
        if (shown) picture->SetColour(0xFFFFFFFFu);
    }
    // Cross-fades to the prepared back set and samples the frame of step 2 of 4.
    void FadeAndSample(int x1, int y1, int x2, int y2) {
        // A fresh Sample resets taken to false, so a sample from an earlier fade can't satisfy the
        // check below.
        g_sample = Sample{x1, y1, x2, y2};
        // The fade lasts 200 ms, so a timer at 175 ms falls inside it. It has to be set before the
        // call, which does not return until the fade is over.
        plat::SetTimer(g_MainWindow, 78, 175);
        TransitionRecord fade = Time(2);
        EXPECT_EQ(g_SceneRenderer->CrossFadeScene(&fade), 0);
        EXPECT_TRUE(g_sample.taken);
    }
};

}  // namespace

TEST_F(BackgroundTest, ResetSceneClearsTheSetsAndTheBackgroundPlace) {
    SceneRenderer* r = Scene();
    // Starts from a place that is plainly wrong, so the checks on width and x prove that something
    // restored it.
    g_BackgroundRect = {5, 5, 1, 1};
    TransitionRecord now = Time(0);
    r->SetBackground("CG\\BGRED", &now);
    r->ResetScene(0);
    EXPECT_EQ(r->FrontBackground()->m_header.name[0], '\0');
    EXPECT_EQ(g_BackgroundRect.width, 800);
    EXPECT_EQ(g_BackgroundRect.x, 0);
    EXPECT_EQ(r->m_messageWindow.m_shown, 0);
}

TEST_F(BackgroundTest, TheSameBackgroundReloadsNothingButClearsTheCharacters) {
    SceneRenderer* r = Scene();
    // The request "NONE" is recorded as the applied effect "NULL" once the background has loaded.
    std::strcpy(g_SceneRecord[SCENE_BACKGROUND_ENTRY].requestedEffect, "NONE");
    TransitionRecord now = Time(0);
    EXPECT_EQ(r->SetBackground("CG\\BGRED", &now), 0);
    EXPECT_EQ(Pixel(400, 300), 0xFFFF0000u);
    EXPECT_STREQ(g_SceneRecord[SCENE_BACKGROUND_ENTRY].appliedEffect, "NULL");
    PlaceCharacter(r->FrontCharacter(0), "CG\\ST01A", 0, true);
    // Any load would replace this name, so finding it intact after the second call shows that the
    // picture was reused.
    std::strcpy(r->m_currentImage.name, "marker");
    int before = g_Device->PresentCount();
    r->SetBackground("CG\\BGRED", &now);
    EXPECT_STREQ(r->m_currentImage.name, "marker");  // nothing was loaded
    EXPECT_EQ(r->FrontCharacter(0)->m_header.name[0], '\0');
    EXPECT_EQ(g_Device->PresentCount() - before, 1);
    // The halving flag changes: the picture loads again, at half its colours, and the cutting helpers no
    // longer take the decode buffer for the picture they cut last.
    CutImageRectWithEnds(r, "CG\\BGRED", 0, 0, 8, 8);
    EXPECT_STREQ(g_LastComposedName, "CG\\BGRED");
    now.byte37 = 1;
    r->SetBackground("CG\\BGRED", &now);
    // Halving rounds down: 0xFF becomes 0x7F, while alpha stays at 0xFF.
    EXPECT_EQ(Pixel(400, 300), 0xFF7F0000u);
    EXPECT_EQ(g_LastComposedName[0], '\0');
}

TEST_F(BackgroundTest, APreparedSceneWaitsUntilTheNextCrossFade) {
    SceneRenderer* r = Scene();
    TransitionRecord now = Time(0);
    r->SetBackground("CG\\BGRED", &now);
    int before = g_Device->PresentCount();
    TransitionRecord prepare = Time(-1);
    EXPECT_EQ(r->SetBackground("CG\\BGBLUE", &prepare), 0);
    // Preparing must neither present a frame nor touch the visible one; only the back set's name
    // gives it away.
    EXPECT_EQ(g_Device->PresentCount(), before);
    EXPECT_EQ(Pixel(400, 300), 0xFFFF0000u);
    EXPECT_STREQ(r->BackBackground()->m_header.name, "CG\\BGBLUE");
    TransitionRecord fade = Time(10);
    EXPECT_EQ(r->RunCrossFade(&fade), 0);
    EXPECT_EQ(Pixel(400, 300), 0xFF0000FFu);
    EXPECT_STREQ(r->FrontBackground()->m_header.name, "CG\\BGBLUE");
    EXPECT_EQ(r->BackBackground()->m_header.name[0], '\0');
    // Draws again from the stored scene, which shows that the new background really sits in the
    // front set and was not just left over in the last fade frame.
    RedrawScreen();
    EXPECT_EQ(Pixel(400, 300), 0xFF0000FFu);
}

TEST_F(BackgroundTest, CrossFadeBlendsAndTreatsBlackBaseAndWhiteTargetsApart) {
    struct Case {
        const char* target;
        uint32_t background;  // at step 2 of 4 (a = 127), where no character stands
        uint32_t character;   // on the old character's body
    } cases[] = {
        {"CG\\BGBLUE", 0xFF800080u, 0xFF408040u},  // the old character fades to alpha 128 over the blend
        {"CG\\BLACK", 0xFF800000u, 0xFF008000u},   // the old character turns grey (128)
        {"CG\\BASE", 0xFF800000u, 0xFF008000u},
        {"CG\\WHITE", 0xFFFF7F7Fu, 0xFF7FFF7Fu},   // white covers everything at alpha 127
    };
    // With a = 127 the old scene keeps 128. Red to blue gives about (128, 0, 127). The green body
    // at alpha 128 over that gives green 128 and leaves 128 * 127 / 255, about 64, of red and
    // blue: 0x408040. For white, red keeps its 255 and the other channels rise to 127.
    for (const Case& c : cases) {
        SceneRenderer* r = Scene();
        TransitionRecord now = Time(0);
        r->SetBackground("CG\\BGRED", &now);
        PlaceCharacter(r->FrontCharacter(0), "CG\\ST01A", 100, true);
        TransitionRecord prepare = Time(-1);
        r->SetBackground(c.target, &prepare);
        // The character stands at (100, 100) with its body 50 pixels in, covering x 150 to 249 and
        // y 100 to 399. So (600, 50) is bare background and (200, 200) is on the body.
        FadeAndSample(600, 50, 200, 200);
        EXPECT_TRUE(Near(g_sample.first, c.background)) << c.target << " " << std::hex << g_sample.first;
        EXPECT_TRUE(Near(g_sample.second, c.character)) << c.target << " " << std::hex << g_sample.second;
        // The new scene is complete: the old character went with the old set.
        EXPECT_EQ(r->FrontCharacter(0)->m_header.name[0], '\0');
        delete g_SceneRenderer;
        // Each case builds its own renderer, and the global must not keep pointing at the deleted
        // one.
        g_SceneRenderer = nullptr;
    }
}

TEST_F(BackgroundTest, ACharacterStayingInPlaceShowsNoBackgroundThroughItsBody) {
    SceneRenderer* r = Scene();
    TransitionRecord now = Time(0);
    r->SetBackground("CG\\BGRED", &now);
    PlaceCharacter(r->FrontCharacter(0), "CG\\ST01A", 100, true);
    TransitionRecord prepare = Time(-1);
    r->SetBackground("CG\\BGBLUE", &prepare);
    PlaceCharacter(r->BackCharacter(0), "CG\\ST01A", 100, false);
    // Fading the two copies separately, one out at 128 and one in at 127, would let about a
    // quarter of the background through the body. The exact comparison below, without Near, rules
    // that out.
    FadeAndSample(200, 200, 600, 50);
    EXPECT_EQ(g_sample.first, 0xFF00FF00u);  // the merge picture keeps the body opaque
    EXPECT_TRUE(Near(g_sample.second, 0xFF800080u));
    EXPECT_EQ(r->m_mergePictures[0].m_header.name[0], '\0');  // merges last only through the fade
    EXPECT_STREQ(r->FrontCharacter(0)->m_header.name, "CG\\ST01A");
    RedrawScreen();
    EXPECT_EQ(Pixel(200, 200), 0xFF00FF00u);
    EXPECT_EQ(Pixel(600, 50), 0xFF0000FFu);
}

TEST_F(BackgroundTest, SharedPixelsCoverTheOverlapOfBothPictures) {
    // Front 4 x 4 at (0, 0), opaque; back 4 x 4 at (2, 1), its left column transparent.
    std::vector<uint8_t> front(DDS_HEADER_SIZE + 64), back(DDS_HEADER_SIZE + 64), out(DDS_HEADER_SIZE + 64);
    WriteDdsHeader(front.data(), 4, 4);
    WriteDdsHeader(back.data(), 4, 4);
    auto put = [](std::vector<uint8_t>& image, int x, int y, uint32_t v) {
        std::memcpy(image.data() + DDS_HEADER_SIZE + (y * 4 + x) * 4, &v, 4);
    };
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            put(front, x, y, 0xFF000000u | static_cast<uint32_t>(y * 4 + x));
            put(back, x, y, x == 0 ? 0x00000000u : 0xFFFFFFFFu);
        }
    int outX = 0, outY = 0;
    // The overlap runs from x 2 to 3 and y 1 to 3, hence 2 x 3 pixels placed at (2, 1). A pixel is
    // kept only where both pictures are opaque, and its colour comes from the front one.
    ASSERT_TRUE(BuildSharedPixelsImage(front.data(), 0, 0, back.data(), 2, 1, out.data(), out.size(), &outX, &outY));
    EXPECT_EQ(outX, 2);
    EXPECT_EQ(outY, 1);
    uint32_t width, height, first, second;
    // A DDS header stores the height at byte 12, ahead of the width at byte 16.
    std::memcpy(&height, out.data() + 12, 4);
    std::memcpy(&width, out.data() + 16, 4);
    EXPECT_EQ(width, 2u);
    EXPECT_EQ(height, 3u);
    std::memcpy(&first, out.data() + DDS_HEADER_SIZE, 4);
    std::memcpy(&second, out.data() + DDS_HEADER_SIZE + 4, 4);
    EXPECT_EQ(first, 0u);                          // over the back's transparent column
    EXPECT_EQ(second, 0xFF000000u | (1 * 4 + 3));  // front pixel (3, 1)
    // No overlap: an empty image.
    EXPECT_FALSE(BuildSharedPixelsImage(front.data(), 0, 0, back.data(), 10, 0, out.data(), out.size(), &outX, &outY));
}

TEST_F(BackgroundTest, AClickWithAClickKindCutsTheFadeShortAndTheSceneIsStillComplete) {
    for (int kind : {0, 1}) {
        SceneRenderer* r = Scene();
        TransitionRecord now = Time(0);
        r->SetBackground("CG\\BGRED", &now);
        TransitionRecord prepare = Time(-1);
        r->SetBackground("CG\\BGBLUE", &prepare);
        PlaceCharacter(r->BackCharacter(2), "CG\\ST05A", 500, false);
        // The same click comes 120 ms into a 1000 ms fade in both runs; only the record's click
        // kind differs.
        plat::SetTimer(g_MainWindow, 77, 120);
        int before = g_Device->PresentCount();
        TransitionRecord fade = Time(10, kind);
        EXPECT_EQ(r->CrossFadeScene(&fade), kind);
        // An uncut fade presents 20 steps and a final frame. The cut one stops after two steps but
        // still presents the final frame, so the scene ends up the same.
        EXPECT_EQ(g_Device->PresentCount() - before, kind ? 3 : 21);
        EXPECT_EQ(Pixel(400, 300), 0xFF0000FFu);
        EXPECT_EQ(Pixel(600, 200), 0xFF00FF00u);
        EXPECT_EQ(g_EffectState, 0);
        delete g_SceneRenderer;
        g_SceneRenderer = nullptr;
    }
}

TEST_F(BackgroundTest, ACharacterOnlyFadeMovesTheBackgroundToItsPlace) {
    SceneRenderer* r = Scene();
    TransitionRecord now = Time(0);
    r->SetBackground("CG\\BGRED", &now);
    PlaceCharacter(r->FrontCharacter(1), "CG\\ST01A", 300, true);
    // Moved after the background was shown, so the picture still stands at 0 when the fade begins.
    // No background is prepared, so the fade keeps the red one and only shifts it.
    g_BackgroundRect.x = -100;
    TransitionRecord fade = Time(10);
    r->CrossFadeScene(&fade);
    EXPECT_EQ(r->FrontBackground()->m_header.x, -100);
    EXPECT_STREQ(r->FrontBackground()->m_header.name, "CG\\BGRED");
    EXPECT_EQ(r->FrontCharacter(1)->m_header.name[0], '\0');
    RedrawScreen();
    EXPECT_EQ(r->FrontBackground()->m_screenX, -100.0f);
    // The rectangle is global and would carry its offset into later tests.
    g_BackgroundRect.x = 0;
}

TEST_F(BackgroundTest, SinglePicturesDimmingAndTheOtherBackgroundEntries) {
    SceneRenderer* r = Scene();
    TransitionRecord now = Time(0);
    r->SetBackgroundAndPicture("CG\\BGBLUE", "CG\\ST05A", &now);
    RedrawScreen();
    EXPECT_EQ(r->FrontCharacter(1)->m_zOrder, 1);
    EXPECT_EQ(Pixel(100, 200), 0xFF00FF00u);
    r->DimScene(1, 0);
    RedrawScreen();
    EXPECT_EQ(Pixel(100, 200), 0xFF007F00u);
    EXPECT_EQ(Pixel(400, 300), 0xFF00007Fu);
    // Dimming stays on until it is switched off, and the colours checked below are full ones.
    r->DimScene(0, 0);
    r->SetBlackBackground();
    EXPECT_EQ(Pixel(400, 300), 0xFF000000u);
    EXPECT_EQ(r->FrontCharacter(1)->m_header.name[0], '\0');
    TransitionRecord fade = Time(2);
    r->SetWhiteBackground(&fade);
    EXPECT_EQ(Pixel(400, 300), 0xFFFFFFFFu);
    r->SetBackgroundLayer("CG\\BGRED", 0);
    EXPECT_EQ(Pixel(400, 300), 0xFFFF0000u);
    // Prepared and shown after a wait of its own.
    uint32_t start = plat::GetTimeMs();
    TransitionRecord wait = Time(3);
    // Waits at least 300 ms for a time of 3 but leaves the red background on screen; the blue one
    // appears only with the cross-fade below.
    r->LoadBackgroundAndWait(0, "CG\\BGBLUE", nullptr, &wait);
    EXPECT_GE(plat::TimeDiff(plat::GetTimeMs(), start), 300);
    EXPECT_EQ(Pixel(400, 300), 0xFFFF0000u);
    TransitionRecord show = Time(1);
    r->RunCrossFade(&show);
    EXPECT_EQ(Pixel(400, 300), 0xFF0000FFu);
    r->ReleaseScene();
    EXPECT_EQ(r->FrontBackground()->m_header.name[0], '\0');
}

TEST(PicturePaths, UpperCasedUnderCgWithDoubleByteCharactersKept) {
    char path[260];
    MakePicturePath(path, "bg01a");
    EXPECT_STREQ(path, "CG\\BG01A");
    MakePicturePath(path, "");
    EXPECT_STREQ(path, "CG\\");
    // The trail byte 0x61 must stay as it is: upper-casing it to 0x41 would turn the pair into a
    // different character. The 'z' after it is an ordinary letter and does change.
    MakePicturePath(path, "\x83\x61z");  // a Shift-JIS character whose trail byte is 'a'
    EXPECT_STREQ(path, "CG\\\x83\x61Z");
    // There is no trail byte to skip here, so stepping two bytes would jump over the terminator.
    MakePicturePath(path, "ab\x83");  // a lead byte right before the end ends the walk
    EXPECT_STREQ(path, "CG\\AB\x83");
}
