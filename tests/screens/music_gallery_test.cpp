// The music gallery: the track buttons and the buttons where the layout puts them, the title columns and
// the buttons' idle looks blitted onto the background, a track's music played endlessly and kept
// selected (also over a device reset), a button's answer to the waiting gallery opcode with the music
// stopped, and the items that are never hit.
#include "screens/bgm_gallery_screen.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "../render/render_fixture.h"
#include "platform/message.h"
#include "render/scene_renderer.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/rewind.h"
#include "script/sound_opcodes.h"
#include "script/variables.h"
#include "shell/menu_strings.h"
#include "shell/shell_state.h"
#include "shell/tick.h"
#include "sound/sound_manager.h"
#include "tools/mkgame/assembler.h"
#include "tools/mkgame/sounds.h"

namespace {

// The sheet's regions, by column: the titles (two columns of rows), the hover looks, the selected looks,
// and the buttons' looks in rows of 24.
constexpr uint32_t GROUND = 0xFF101010u;
constexpr uint32_t LEFT_TITLES = 0xFF300000u, RIGHT_TITLES = 0xFF500000u;
constexpr uint32_t HOVER = 0xFF00A000u, SELECTED = 0xFF0000C0u;
// Row r of the button looks has red 0x10 + 0x10 * r, so row 0 is 0xFF108080 and row 3 is
// 0xFF408080. The steps match the fill colours of the twelve 24-pixel rows in the sheet, so one
// pixel tells which row was blitted.
constexpr uint32_t ButtonLook(int row) {
    return 0xFF000000u | static_cast<uint32_t>(0x10 + 0x10 * row) << 16 | 0x8080u;
}

// The regions are flat fills, so reading a single pixel shows which region of the sheet reached
// the screen. The title heights follow from rows of 28: 336 is twelve rows and 308 is eleven. A
// region changed here needs the matching colour constant changed as well.
const char* const PICTURES = R"(
picture ground 800 600
fill 101010
store iaf CG\MENUBGM
picture sheet 1112 644
fill 000000
rect 0 0 280 336 300000
rect 0 336 280 308 500000
rect 280 0 280 644 00A000
rect 560 0 280 644 0000C0
rect 840 0 272 24 108080
rect 840 24 272 24 208080
rect 840 48 272 24 308080
rect 840 72 272 24 408080
rect 840 96 272 24 508080
rect 840 120 272 24 608080
rect 840 144 272 24 708080
rect 840 168 272 24 808080
rect 840 192 272 24 908080
rect 840 216 272 24 A08080
rect 840 240 272 24 B08080
rect 840 264 272 24 C08080
store iaf CG\MENUBGMB
)";

// Where track k's button is.
struct Spot {
    int x, y;
};
// The first twelve tracks stand in the column at x 104 and the others at x 440, 28 pixels apart.
// The added 10 moves the point inside the button: track 13 is row 1 of the right column, so its
// point is (450, 98).
Spot Track(int k) {
    return k < 12 ? Spot{104 + 10, 60 + 28 * k + 10} : Spot{440 + 10, 60 + 28 * (k - 12) + 10};
}
// Items count from 24 in rows of 24 pixels, so item 27 gives (498, 562). The formula also yields a
// point for item 26, which the tests click to show that nothing answers there.
Spot Button(int item) {
    return {488 + 10, 480 + 24 * (item - 24) + 10};
}

// Forwards the sound-end message alone to the real window procedure, which keeps the music's end
// handling working. Other messages are answered with 0, so the main window's remaining handling
// stays out of these tests.
plat::LRESULT SoundProc(plat::HWND window, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
    if (message == SOUND_END_MESSAGE) return MainWindowProc(window, message, wParam, lParam);
    return 0;
}

class MusicGalleryTest : public RendererFixture {
  protected:
    void SetUp() override {
        RendererFixture::SetUp();
        Pictures(PICTURES);
        Make();
        plat::SetWindowProc(g_MainWindow, SoundProc);
        std::string error;
        ASSERT_TRUE(WriteFormatTemplates(".", &error)) << error;
        ASSERT_EQ(mkdir("MUS", 0755), 0);
        std::vector<uint8_t> ogg;
        ASSERT_TRUE(MakeOggVorbis(MakeTone(22050, 1, 440, 3.0), 0.1f, ogg, &error)) << error;
        // Track k plays number k + 1, so the files must cover the tracks that the tests click:
        // track 19, for example, needs M020.ogg. Clicking a further track in a test means adding
        // its number here.
        for (int number : {1, 2, 12, 13, 14, 20}) {
            char name[32];
            std::snprintf(name, sizeof name, "MUS/M%03d.ogg", number);
            test::WriteFile(name, std::string(ogg.begin(), ogg.end()));
        }
        g_SoundPrefix = "";
        ReleaseSoundObjects();
        PlayStreamFile(nullptr, 0, 0);
        ASSERT_EQ(g_DirectSoundStatus, 1);
        // These globals outlive a single test, so they are put back to a known state before the
        // body runs. Script variables are cleared as well, because a later check reads the
        // gallery's answer from one of them.
        g_BgmMode = 1;
        g_Busy = 0;
        g_PendingOpcode = 0;
        g_ScreenMode = 0;
        g_ScreenResult = 0;
        g_ReplayIndex = -2;
        g_TransitionTime = 0;
        std::memset(g_ScriptVars, 0, sizeof g_ScriptVars);
    }
    void TearDown() override {
        // The current screen is cleared before the gallery is deleted, so nothing is left pointing
        // at a freed object. The scenario image is dropped further down because its bytes belong
        // to m_image, which goes away with the fixture.
        SetCurrentScreen(nullptr);
        delete g_BgmGalleryScreen;
        g_BgmGalleryScreen = nullptr;
        SetTickPhase(1, 0, 0);
        ReleaseSoundObjects();
        SetScenarioImage(nullptr, 0);
        g_PendingOpcode = 0;
        g_ScreenMode = 0;
        g_ExtrasMode = 0;
        RendererFixture::TearDown();
    }
    // Replaces any gallery that is still open and draws the new one once, so pixels can be read
    // straight away. The cast gives null when no gallery was created, which is why the callers
    // check the result before using it.
    BgmGalleryScreen* Open() {
        SetCurrentScreen(nullptr);
        delete g_BgmGalleryScreen;
        g_BgmGalleryScreen = CreateBgmGalleryScreen();
        SetCurrentScreen(g_BgmGalleryScreen);
        RedrawScreen();
        return dynamic_cast<BgmGalleryScreen*>(g_BgmGalleryScreen);
    }
    // The gallery opcode waiting in the interpreter, with a click wait behind it.
    void RunToTheGallery() {
        // The program has two instructions: opcode 103, which leaves its answer in variable 6, and
        // opcode 92 behind it. Seeing 92 pending later proves that the script moved past the
        // gallery.
        std::string error;
        ASSERT_TRUE(AssembleScenario("103 v6\n92\n", m_image, error)) << error;
        SetScenarioImage(m_image.data(), static_cast<uint32_t>(m_image.size()));
        g_ScriptStopped = 0;
        RunScenario();
        ASSERT_EQ(g_ScreenMode, 4);
        ASSERT_NE(g_BgmGalleryScreen, nullptr);
    }
    // Holds the assembled bytes for as long as the test runs, since the interpreter is given a
    // pointer into this vector and not a copy made here.
    std::vector<uint8_t> m_image;
};

}  // namespace

TEST_F(MusicGalleryTest, TheTitlesAndTheButtonsIdleLooksAreBlittedOntoTheBackground) {
    BgmGalleryScreen* gallery = Open();
    ASSERT_NE(gallery, nullptr);
    // The points sit on the edges of the blitted areas: (104 + 279, 60 + 335) is the last pixel of
    // the 280 x 336 title column, and one row lower the ground shows again. The third button row,
    // at y 528, takes its look from sheet row 6, not row 2.
    struct Case {
        int x, y;
        uint32_t pixel;
    } const cases[] = {
        {104, 60, LEFT_TITLES},
        {104 + 279, 60 + 335, LEFT_TITLES},
        {104, 60 + 336, GROUND},
        {440, 60, RIGHT_TITLES},
        {440 + 279, 60 + 307, RIGHT_TITLES},
        {440, 60 + 308, GROUND},
        {488 + 5, 480 + 5, ButtonLook(0)},
        {488 + 271, 504 + 23, ButtonLook(1)},
        {488 + 5, 528 + 5, ButtonLook(6)},
        {488 + 5, 552 + 5, ButtonLook(3)},
        {488 + 272, 552 + 5, GROUND},
        {50, 50, GROUND},
    };
    for (const Case& c : cases) EXPECT_EQ(Pixel(c.x, c.y), c.pixel) << c.x << "," << c.y;
}

TEST_F(MusicGalleryTest, ItemsAreHitWhereTheLayoutPutsThemAndNoOtherItemEver) {
    BgmGalleryScreen* gallery = Open();
    ASSERT_NE(gallery, nullptr);
    ASSERT_EQ(gallery->m_itemCount, BGM_GALLERY_ITEMS);
    for (int k = 0; k < BGM_GALLERY_TRACKS; ++k) {
        EXPECT_EQ(gallery->HitTest(Track(k).x, Track(k).y), k) << k;
        // Track() already lies 10 pixels inside, so adding 269 and 17 reaches offset (279, 27),
        // the last pixel of a 280 x 28 button.
        EXPECT_EQ(gallery->HitTest(Track(k).x + 269, Track(k).y + 17), k) << k;
    }
    for (int item : {24, 25, 27}) EXPECT_EQ(gallery->HitTest(Button(item).x, Button(item).y), item);
    // Over the whole picture only the tracks and the three buttons answer.
    for (int y = 0; y < 600; y += 2) {
        for (int x = 0; x < 800; x += 2) {
            int hit = gallery->HitTest(x, y);
            if (hit == -1) continue;
            ASSERT_TRUE(hit < BGM_GALLERY_TRACKS || hit == 24 || hit == 25 || hit == 27)
                << hit << " at " << x << "," << y;
        }
    }
}

TEST_F(MusicGalleryTest, ATrackPlaysItsMusicAndStaysSelectedUntilAnotherIsChosen) {
    BgmGalleryScreen* gallery = Open();
    ASSERT_NE(gallery, nullptr);
    // The steps share one gallery, so each starts from the selection left by the one before. The
    // repeated first step checks that clicking the selected track neither restarts other music nor
    // clears the selection.
    struct Step {
        int track;
        int music;     // playing afterwards
        int selected;  // the selected track afterwards
    } const steps[] = {
        {0, 1, 0},    {0, 1, 0},  // the selected track again: nothing happens
        {12, 13, 12}, {19, 20, 19}, {1, 2, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.track);
        EXPECT_EQ(gallery->OnClick(Track(s.track).x, Track(s.track).y), 0);
        EXPECT_EQ(g_BgmNumber, s.music);
        EXPECT_EQ(g_BgmLoops, 255) << "endless";
        EXPECT_EQ(gallery->m_lastTrack, s.selected);
        for (int k = 0; k < BGM_GALLERY_TRACKS; ++k)
            EXPECT_EQ(gallery->GetItemValue(k), k == s.selected ? 1 : 0) << k;
        // The selected look stays on when the pointer leaves.
        gallery->OnMouseMove(0, 20, 20);
        EXPECT_EQ(Pixel(Track(s.selected).x, Track(s.selected).y), SELECTED);
        // Picks a track that is not selected, to show that its title has the idle look; 5 serves
        // unless it is the selected one.
        const int other = s.selected == 5 ? 6 : 5;
        EXPECT_EQ(Pixel(Track(other).x, Track(other).y), other < 12 ? LEFT_TITLES : RIGHT_TITLES);
    }
    // Hovering over a track shows its hover look.
    gallery->OnMouseMove(0, Track(7).x, Track(7).y);
    EXPECT_EQ(Pixel(Track(7).x, Track(7).y), HOVER);
    // A click on nothing leaves the music alone.
    EXPECT_EQ(gallery->OnClick(20, 20), 0);
    EXPECT_EQ(g_BgmNumber, 2);
}

TEST_F(MusicGalleryTest, ARebuildKeepsTheSelectionOnTheLastTrack) {
    BgmGalleryScreen* gallery = Open();
    ASSERT_NE(gallery, nullptr);
    ASSERT_EQ(gallery->OnClick(Track(13).x, Track(13).y), 0);
    // Releasing comes first and rebuilding second, as over a device reset. The object itself
    // survives, so m_lastTrack is what the selection can be restored from.
    gallery->ReleaseAll();
    gallery->Rebuild();
    RedrawScreen();
    EXPECT_EQ(gallery->m_lastTrack, 13);
    for (int k = 0; k < BGM_GALLERY_TRACKS; ++k) EXPECT_EQ(gallery->GetItemValue(k), k == 13 ? 1 : 0) << k;
    EXPECT_EQ(Pixel(Track(13).x, Track(13).y), SELECTED);
    EXPECT_EQ(Pixel(488 + 5, 480 + 5), ButtonLook(0)) << "the blits again";
    // The selected track is still not reported again.
    EXPECT_EQ(gallery->OnClick(Track(13).x, Track(13).y), 0);
    EXPECT_EQ(g_BgmNumber, 14);
}

TEST_F(MusicGalleryTest, AButtonStopsTheMusicAndAnswersTheScript) {
    struct Case {
        // A working button answers with its item number plus one: 24 gives 25 and 27 gives 28.
        // Item 26 stands for the row that is drawn but not hit, so its expected result is 0.
        int item;
        int result;  // 0: the gallery stays open
    } const cases[] = {{24, 25}, {25, 26}, {27, 28}, {26, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        std::memset(g_ScriptVars, 0, sizeof g_ScriptVars);
        RunToTheGallery();
        // A track is started first so that music number 2 is playing; without it, finding 0 after
        // the button click would not show that anything was stopped.
        OnBgmGalleryClick(Track(1).x, Track(1).y);
        EXPECT_EQ(g_BgmNumber, 2);
        EXPECT_EQ(g_ScreenMode, 4) << "a track does not answer";
        OnBgmGalleryClick(Button(c.item).x, Button(c.item).y);
        if (c.result) {
            EXPECT_EQ(GetScriptVar(6), c.result);
            EXPECT_EQ(g_BgmNumber, 0) << "the music stops";
            EXPECT_EQ(g_BgmGalleryScreen, nullptr);
            EXPECT_EQ(g_PendingOpcode, 92u) << "the script went on";
        } else {
            EXPECT_EQ(GetScriptVar(6), 0);
            EXPECT_EQ(g_BgmNumber, 2);
            EXPECT_NE(g_BgmGalleryScreen, nullptr);
            EXPECT_EQ(g_ScreenMode, 4);
        }
        // For item 26 the gallery is still open and has to be removed before the next case. After
        // the other items the pointer is already null, and deleting null does nothing.
        SetCurrentScreen(nullptr);
        delete g_BgmGalleryScreen;
        g_BgmGalleryScreen = nullptr;
        PlayBgm(0, 0, 0);
        g_PendingOpcode = 0;
        g_ScreenMode = 0;
    }
}

TEST_F(MusicGalleryTest, WithoutARendererOrAGalleryNothingHappens) {
    OnBgmGalleryClick(Track(0).x, Track(0).y);
    EXPECT_EQ(g_BgmNumber, 0);
    delete g_SceneRenderer;
    g_SceneRenderer = nullptr;
    g_BgmGalleryScreen = CreateBgmGalleryScreen();
    OnBgmGalleryClick(Track(0).x, Track(0).y);
    EXPECT_EQ(g_BgmNumber, 0);
    EXPECT_EQ(g_ScreenResult, 0);
    // There is no expectation after this call: the test passes if rebuilding without a renderer
    // returns normally.
    g_BgmGalleryScreen->Rebuild();
}
