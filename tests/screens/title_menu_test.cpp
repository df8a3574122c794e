// The title menu: its items where the title layout puts them with their idle and hover looks, the load
// item withheld without a save, the fade-in and what cuts it short, the answer of a click or a digit key
// to the waiting title opcode, the title music, a rebuild after a device reset and damaged layout values.
#include "screens/title_menu_screen.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../render/render_fixture.h"
#include "platform/clock.h"
#include "platform/message.h"
#include "platform/window.h"
#include "render/save_thumbnail.h"
#include "render/scene_record.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/layout_state.h"
#include "script/rewind.h"
#include "script/save_files.h"
#include "script/save_record.h"
#include "script/script_reader.h"
#include "script/variables.h"
#include "shell/input.h"
#include "shell/menu_strings.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "shell/tick.h"
#include "shell/utilities.h"
#include "sound/sound_manager.h"
#include "tools/mkgame/assembler.h"
#include "tools/mkgame/sounds.h"

namespace {

// The opaque form of the background's fill. Its red of 0x20 is also the lower bound for the
// half-faded pixel in the fade test.
constexpr uint32_t GROUND = 0xFF202020u;
// The parts picture: four items of 200 x 40; row i the idle look of item i, row 4 + i its hover look.
constexpr uint32_t IdleLook(int i) {
    // The item's brightness goes into the red byte: item 2 gives 0x40 + 0x60 = 0xA0, so
    // 0xFFA00000, the fill of the third row. Only 0 to 3 are valid, as 4 would give 0x100 and
    // spill out of the byte.
    return 0xFF000000u | static_cast<uint32_t>(0x40 + 0x30 * i) << 16;
}
constexpr uint32_t HoverLook(int i) {
    // The same steps in the green byte, so item 2 is 0xFF00A000 when hovered. Idle and hover looks
    // differ in channel, and items differ in brightness.
    return 0xFF000000u | static_cast<uint32_t>(0x40 + 0x30 * i) << 8;
}

const char* const PICTURES = R"(
picture ground 800 600
fill 202020
store iaf CG\TITLEBG
picture parts 200 320
fill 000000
rect 0 0 200 40 400000
rect 0 40 200 40 700000
rect 0 80 200 40 A00000
rect 0 120 200 40 D00000
rect 0 160 200 40 004000
rect 0 200 200 40 007000
rect 0 240 200 40 00A000
rect 0 280 200 40 00D000
store iaf CG\TITLEPT
)";

// Stands in front of the record in the save file. Its length is taken with strlen, so the
// terminating zero is not part of it.
const char IDENTITY[] = "YOMITE-TITLE-TEST";

// Layout values in the layout opcode's order after the music: count, x, first y, width, height, pitch.
constexpr int ITEM_X = 100, ITEM_TOP = 50, ITEM_W = 200, ITEM_H = 40, ITEM_PITCH = 60;
constexpr int TITLE_MUSIC = 3;

// Item 2 starts at 50 + 2 * 60 = 170. The pitch is 20 more than the height, which leaves a gap of
// bare ground below each item.
int ItemTop(int i) {
    return ITEM_TOP + i * ITEM_PITCH;
}

// Forwards input to the engine; the timers are left alone, so that the idle timeout does not restart the
// game while a case runs.
plat::LRESULT InputProc(plat::HWND window, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
    // Three groups pass: mouse messages, messages from key down to character, and the notice that
    // a sound has ended. Everything else is answered with 0 and goes no further.
    if ((message >= plat::WM_MOUSEFIRST && message <= plat::WM_MOUSELAST) ||
        (message >= plat::WM_KEYDOWN && message <= plat::WM_CHAR) || message == SOUND_END_MESSAGE)
        return MainWindowProc(window, message, wParam, lParam);
    return 0;
}

// Keeps the save, layout and music globals it overrides and puts them back, since they belong to
// the whole program and not to one test.
class TitleMenuTest : public RendererFixture {
  protected:
    void SetUp() override {
        RendererFixture::SetUp();
        Pictures(PICTURES);
        Make();
        ASSERT_EQ(mkdir("SAVE", 0755), 0);
        // The old values are copied before any of them is overwritten below; TearDown relies on
        // these copies.
        m_identity = g_SaveIdentity;
        m_identityLength = g_SaveIdentityLength;
        m_fileSize = g_SaveFileSize;
        m_thumbnailSize = g_ThumbnailSize;
        std::memcpy(m_layout, g_TitleMenuLayout, sizeof m_layout);
        m_music = g_TitleMusicNumber;
        g_SaveIdentity = IDENTITY;
        g_SaveIdentityLength = static_cast<int>(std::strlen(IDENTITY));
        // The sizes must agree with the record that WriteSave() produces, which is the identity
        // followed by SAVE_RECORD_BYTES bytes.
        g_ThumbnailSize = THUMBNAIL_BYTES;
        g_SaveFileSize = SAVE_RECORD_BYTES;
        // These are the names under which PICTURES stores the two images, without their folder.
        std::strcpy(g_TitleBackgroundName, "TITLEBG");
        std::strcpy(g_TitlePartsName, "TITLEPT");
        Layout(4, ITEM_X, ITEM_TOP, ITEM_W, ITEM_H, ITEM_PITCH);
        g_TitleMusicNumber = TITLE_MUSIC;
        g_ScreenResult = 0;
        g_Busy = 0;
        g_PendingOpcode = 0;
        g_ScreenMode = 0;
        g_ReplayIndex = -2;
        std::memset(g_ScriptVars, 0, sizeof g_ScriptVars);
    }
    // The title is withdrawn before it is deleted, and the scenario image is detached here because
    // m_image, which holds its bytes, is destroyed with the fixture.
    void TearDown() override {
        SetCurrentScreen(nullptr);
        delete g_TitleMenuScreen;
        g_TitleMenuScreen = nullptr;
        SetTickPhase(1, 0, 0);
        ReleaseSoundObjects();
        SetScenarioImage(nullptr, 0);
        g_PendingOpcode = 0;
        g_ScreenMode = 0;
        g_SaveIdentity = m_identity;
        g_SaveIdentityLength = m_identityLength;
        g_SaveFileSize = m_fileSize;
        g_ThumbnailSize = m_thumbnailSize;
        std::memcpy(g_TitleMenuLayout, m_layout, sizeof m_layout);
        g_TitleMusicNumber = m_music;
        g_TitleBackgroundName[0] = g_TitlePartsName[0] = '\0';
        RendererFixture::TearDown();
    }
    // The six numbers are copied as one block, so the order of the parameters is the order in the
    // global: count, x, first y, width, height, pitch.
    static void Layout(int count, int x, int top, int w, int h, int pitch) {
        const int values[6] = {count, x, top, w, h, pitch};
        std::memcpy(g_TitleMenuLayout, values, sizeof values);
    }
    // "SAVE\SaveData.SAV" with slot 0 in use (its date set).
    static void WriteSave() {
        // The record starts as all zeros, so only the bytes set here make slot 0 count as used.
        // Opening with trunc replaces an earlier save instead of adding to it.
        std::string record(SAVE_RECORD_BYTES, '\0');
        record[SAVE_OFFSET_YEAR] = 11;
        record[SAVE_OFFSET_VARIABLES + 2] = 1;
        std::ofstream f("SAVE/SaveData.SAV", std::ios::binary | std::ios::trunc);
        f << IDENTITY << record;
    }
    // Whether a save exists is looked up when the menu is created, so a test must write or remove
    // the file before calling this. Nothing is redrawn here; tests that read pixels call
    // RedrawScreen() themselves.
    TitleMenuScreen* Open() {
        SetCurrentScreen(nullptr);
        delete g_TitleMenuScreen;
        g_TitleMenuScreen = CreateTitleMenuScreen();
        SetCurrentScreen(g_TitleMenuScreen);
        return dynamic_cast<TitleMenuScreen*>(g_TitleMenuScreen);
    }
    // The title opcode waiting in the interpreter, with a click wait behind it; the input gates are open.
    void RunToTheTitle() {
        std::string error;
        // The first opcode opens the title and puts its answer into variable 5; the second gives
        // the script a place to stop once it has been answered. m_image is a member because the
        // interpreter is given a pointer to its bytes, which have to outlive this call.
        ASSERT_TRUE(AssembleScenario("110 v5\n92\n", m_image, error)) << error;
        SetScenarioImage(m_image.data(), static_cast<uint32_t>(m_image.size()));
        g_ScriptStopped = 0;
        plat::SetWindowProc(g_MainWindow, InputProc);
        RunScenario();
        // A failed ASSERT leaves only this helper, so the caller carries on and reports its own
        // failures as well.
        ASSERT_EQ(g_ScreenMode, 8);
        ASSERT_NE(g_TitleMenuScreen, nullptr);
        g_ClickInProgress = g_SwallowClick = g_MouseMoveBusy = g_IgnoreNextButtonUp = 0;
        // Both times are set to now and the clock is then moved on by 100 ms, so that input posted
        // next comes clearly after the gate time.
        g_LastActivityTime = g_ClickGateTime = plat::GetTimeMs();
        plat::AdvanceVirtualClock(100);
    }
    static void Post(uint32_t message, int x, int y) {
        // The message is only queued; nothing reacts to it until PumpMessages() runs.
        plat::PostInputMessage(message, 0, plat::MakePointParam(x, y));
    }
    static void KeyUp(int key) {
        // The last argument has the form Windows gives a key release: a repeat count of 1, with
        // the two top bits saying that the key was down and is now going up.
        plat::PostInputMessage(plat::WM_KEYUP, static_cast<plat::WPARAM>(key), 1 | (3 << 30));
    }

    const char* m_identity = nullptr;
    int m_identityLength = 0, m_fileSize = 0, m_thumbnailSize = 0, m_music = 0;
    int m_layout[6] = {};
    std::vector<uint8_t> m_image;
};

}  // namespace

TEST_F(TitleMenuTest, ItemsStandWhereTheLayoutSaysWithTheirIdleAndHoverLooks) {
    // Without a save item 1 would be withheld and the loop over all four items would fail.
    WriteSave();
    TitleMenuScreen* title = Open();
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(g_SceneRecord[SCENE_BACKGROUND_ENTRY].baseName, "TITLEBG");
    RedrawScreen();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Pixel(ITEM_X + 5, ItemTop(i) + 5), IdleLook(i));
        // An item covers x 100 to 299 and 40 rows. The last pixel inside and the first one outside
        // are both checked, so an error of one pixel shows, in the drawing as well as in the hit
        // test.
        EXPECT_EQ(Pixel(ITEM_X + ITEM_W - 1, ItemTop(i) + ITEM_H - 1), IdleLook(i));
        EXPECT_EQ(Pixel(ITEM_X + ITEM_W, ItemTop(i) + 5), GROUND) << "right of the item";
        EXPECT_EQ(Pixel(ITEM_X + 5, ItemTop(i) + ITEM_H), GROUND) << "in the gap below";
        EXPECT_EQ(title->HitTest(ITEM_X, ItemTop(i)), i);
        EXPECT_EQ(title->HitTest(ITEM_X + ITEM_W - 1, ItemTop(i) + ITEM_H - 1), i);
        EXPECT_EQ(title->HitTest(ITEM_X + 5, ItemTop(i) + ITEM_H), -1);
        EXPECT_EQ(TitleMenuScreenIsItemSelectable(i), 1);
    }
    EXPECT_EQ(TitleMenuScreenIsItemSelectable(4), 0) << "beyond the count";

    // Hovering lights one item with its hover look; the others keep their idle looks.
    title->OnMouseMove(0, ITEM_X + 10, ItemTop(2) + 10);
    EXPECT_EQ(Pixel(ITEM_X + 10, ItemTop(2) + 10), HoverLook(2));
    EXPECT_EQ(Pixel(ITEM_X + 10, ItemTop(1) + 10), IdleLook(1));
    // A point outside all the items ends the hover, and item 2 goes back to its idle look.
    title->OnMouseMove(0, 600, 500);
    EXPECT_EQ(Pixel(ITEM_X + 10, ItemTop(2) + 10), IdleLook(2));
}

TEST_F(TitleMenuTest, WithoutAnySaveTheLoadItemIsWithheldAndTheOthersKeepTheirPlaces) {
    // The load item is item 1. Without a save only its entry turns to 0, while items 2 and 3 are
    // still found at their usual heights, so the gap is not closed up.
    struct Case {
        bool save;
        int count;
        int selectable[6];  // items 0 to 5
    } const cases[] = {
        {true, 4, {1, 1, 1, 1, 0, 0}},  {false, 4, {1, 0, 1, 1, 0, 0}}, {true, 3, {1, 1, 1, 0, 0, 0}},
        {false, 1, {1, 0, 0, 0, 0, 0}}, {true, 0, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "save " << c.save << " count " << c.count);
        std::remove("SAVE/SaveData.SAV");
        if (c.save) WriteSave();
        Layout(c.count, ITEM_X, ITEM_TOP, ITEM_W, ITEM_H, ITEM_PITCH);
        TitleMenuScreen* title = Open();
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(TitleMenuScreen::s_noSave, c.save ? 0 : 1);
        RedrawScreen();
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(TitleMenuScreenIsItemSelectable(i), c.selectable[i]) << i;
            // Items 4 and 5 have no row in the parts picture and no valid IdleLook(), so only
            // their being unselectable is checked.
            if (i >= 4) continue;
            EXPECT_EQ(title->HitTest(ITEM_X + 10, ItemTop(i) + 10), c.selectable[i] ? i : -1) << i;
            // A withheld item is neither hit nor drawn: the bare ground shows in its place.
            EXPECT_EQ(Pixel(ITEM_X + 10, ItemTop(i) + 10), c.selectable[i] ? IdleLook(i) : GROUND) << i;
        }
        EXPECT_EQ(TitleMenuScreenIsItemSelectable(-1), 0);
    }
}

TEST_F(TitleMenuTest, ARebuildAfterADeviceResetKeepsTheWithheldItem) {
    TitleMenuScreen* title = Open();
    ASSERT_NE(title, nullptr);
    // No save has been written yet, so the menu is created with item 1 withheld.
    ASSERT_EQ(title->HitTest(ITEM_X + 10, ItemTop(1) + 10), -1);
    // A save appears while the title is shown; the rebuild does not look again.
    WriteSave();
    // Releasing and then rebuilding the same object goes through a device reset without creating a
    // new menu, so the answer found at creation stays in force.
    title->ReleaseAll();
    title->Rebuild();
    RedrawScreen();
    EXPECT_EQ(title->HitTest(ITEM_X + 10, ItemTop(1) + 10), -1);
    EXPECT_EQ(Pixel(ITEM_X + 10, ItemTop(1) + 10), GROUND);
    EXPECT_EQ(title->HitTest(ITEM_X + 10, ItemTop(3) + 10), 3);
    EXPECT_EQ(Pixel(ITEM_X + 10, ItemTop(3) + 10), IdleLook(3));
    // The next title menu sees it.
    title = Open();
    RedrawScreen();
    EXPECT_EQ(title->HitTest(ITEM_X + 10, ItemTop(1) + 10), 1);
    EXPECT_EQ(Pixel(ITEM_X + 10, ItemTop(1) + 10), IdleLook(1));
}

TEST_F(TitleMenuTest, TheFadeInTakesSixteenStepsUnlessSomethingShowsTheItemsAtOnce) {
    WriteSave();
    // The full fade is 16 steps of the transition time: 16 * 100 = 1600 ms. The click at 550 ms
    // need not end it at that instant, so the range runs up to 700.
    struct Case {
        const char* what;
        int overlap;
        int active;
        int clickAfter;            // ms into the fade, 0 for no click
        uint32_t lowest, highest;  // the fade's length in virtual ms
    } const cases[] = {
        {"the whole fade", 100, 1, 0, 1600, 1700},
        {"OVERLAP 0", 0, 1, 0, 0, 20},
        {"an inactive window", 100, 0, 0, 0, 20},
        {"a click", 100, 1, 550, 550, 700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TitleMenuScreen* title = Open();
        ASSERT_NE(title, nullptr);
        // Set after the menu is open and before FadeIn(), which is where the transition time and
        // the window's active state take effect.
        g_TransitionTime = c.overlap;
        g_AppActive = c.active;
        // Halfway through the fade the idle look is partly drawn over the ground.
        uint32_t midway = 0;
        plat::SetWindowProc(g_MainWindow, OneShotTimer<1>::Proc);
        // FadeIn() does not return until the fade is over, so the look in the middle has to be
        // taken from a timer that fires while it runs. In the click row the same callback sets
        // g_TimedWait, which cuts the fade short.
        OneShotTimer<1>::callback = [&] {
            midway = Pixel(ITEM_X + 10, ItemTop(0) + 10);
            if (c.clickAfter) g_TimedWait = 99;
        };
        // Without a click the timer fires at 850 ms, just past the middle of the 1600. Where the
        // items appear at once the fade is over long before, and the timer is killed unused.
        plat::SetTimer(g_MainWindow, 1, c.clickAfter ? c.clickAfter : 850);
        const uint32_t start = plat::GetTimeMs();
        title->FadeIn();
        const uint32_t took = plat::GetTimeMs() - start;
        plat::KillTimer(g_MainWindow, 1);
        EXPECT_GE(took, c.lowest);
        EXPECT_LE(took, c.highest);
        EXPECT_EQ(g_EffectState, 0);
        EXPECT_EQ(Pixel(ITEM_X + 10, ItemTop(0) + 10), IdleLook(0)) << "the items are shown at the end";
        EXPECT_EQ(Pixel(5, 5), GROUND);
        if (c.overlap && c.active && !c.clickAfter) {
            // The ground has a red of 0x20 and the idle look of item 0 has 0x40, so a value
            // strictly between them, about 0x30 at the middle, shows that the two are being mixed.
            const uint32_t red = midway >> 16 & 0xFF;
            EXPECT_GT(red, 0x20u) << std::hex << midway;
            EXPECT_LT(red, 0x40u) << std::hex << midway;
        }
    }
    // The callback refers to local variables of the loop by reference, so it must not stay behind
    // in the static member once they are gone.
    OneShotTimer<1>::callback = nullptr;
}

TEST_F(TitleMenuTest, AClickOrADigitKeyGivesTheItemToTheScriptWithTheTitleMusicPlaying) {
    WriteSave();
    std::string error;
    ASSERT_TRUE(WriteFormatTemplates(".", &error)) << error;
    ASSERT_EQ(mkdir("MUS", 0755), 0);
    std::vector<uint8_t> ogg;
    ASSERT_TRUE(MakeOggVorbis(MakeTone(22050, 1, 440, 3.0), 0.1f, ogg, &error)) << error;
    // The file name carries the music number in three digits, so TITLE_MUSIC 3 needs M003.
    test::WriteFile("MUS/M003.ogg", std::string(ogg.begin(), ogg.end()));
    g_SoundPrefix = "";
    g_TransitionTime = 0;
    // The sound device as at start-up.
    ReleaseSoundObjects();
    // Called without a file name just to bring up the sound device, as the status check after it
    // confirms.
    PlayStreamFile(nullptr, 0, 0);
    ASSERT_EQ(g_DirectSoundStatus, 1);
    // The answer counts from 1 while items count from 0: a click on item 3 gives 4, and the key 2
    // chooses item 1. An item of -1 sends the click into a gap.
    struct Case {
        const char* what;
        bool save;
        int key;  // 0 for a click on item `item`
        int item;
        int result;  // 0: the title stays
    } const cases[] = {
        {"a click on the first item", true, 0, 0, 1},
        {"a click on the fourth item", true, 0, 3, 4},
        {"a click in a gap", true, 0, -1, 0},
        {"the key 3", true, '3', 0, 3},
        {"the key 2", true, '2', 0, 2},
        {"the key 5 beyond the count", true, '5', 0, 0},
        {"the key 0 for the tenth item", true, '0', 0, 0},
        {"the key 2 without a save", false, '2', 0, 0},
        {"the key 1 without a save", false, '1', 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove("SAVE/SaveData.SAV");
        if (c.save) WriteSave();
        // With the variables cleared, a 0 in variable 5 afterwards means that the title has given
        // no answer.
        std::memset(g_ScriptVars, 0, sizeof g_ScriptVars);
        RunToTheTitle();
        EXPECT_EQ(g_BgmNumber, TITLE_MUSIC);
        EXPECT_EQ(g_TickPhase, 97) << "the idle timeout runs";
        if (c.key) {
            KeyUp(c.key);
        } else {
            // For the gap this is 50 + 40 + 5 = 95, between the end of item 0 at 90 and the start
            // of item 1 at 110.
            const int y = c.item >= 0 ? ItemTop(c.item) + 10 : ItemTop(0) + ITEM_H + 5;
            Post(plat::WM_LBUTTONDOWN, ITEM_X + 10, y);
            Post(plat::WM_LBUTTONUP, ITEM_X + 10, y);
        }
        PumpMessages();
        if (c.result) {
            // An accepted choice does three things: it stores the number, removes the menu, and
            // lets the script run on to its next opcode.
            EXPECT_EQ(GetScriptVar(5), c.result);
            EXPECT_EQ(g_TitleMenuScreen, nullptr);
            EXPECT_EQ(g_PendingOpcode, 92u) << "the script went on";
        } else {
            EXPECT_EQ(GetScriptVar(5), 0);
            EXPECT_NE(g_TitleMenuScreen, nullptr);
            EXPECT_EQ(g_ScreenMode, 8);
        }
        EXPECT_EQ(g_BgmNumber, TITLE_MUSIC) << "the title music goes on";
        // Clears away a title that was not answered, along with the tick phase and the pending
        // opcode, so that the next row starts its script from a clean state.
        SetCurrentScreen(nullptr);
        delete g_TitleMenuScreen;
        g_TitleMenuScreen = nullptr;
        SetTickPhase(1, 0, 0);
        g_PendingOpcode = 0;
        g_ScreenMode = 0;
    }
}

TEST_F(TitleMenuTest, DamagedLayoutValuesStayBounded) {
    WriteSave();
    // Each row replaces all six layout numbers at once. Only item 0 is tested for being
    // selectable, as it exists for every positive count.
    struct Case {
        const char* what;
        int values[6];
        int selectable;  // of item 0
    } const cases[] = {
        {"a negative count", {-7, ITEM_X, ITEM_TOP, ITEM_W, ITEM_H, ITEM_PITCH}, 0},
        {"a count above the most", {1000, ITEM_X, ITEM_TOP, ITEM_W, ITEM_H, ITEM_PITCH}, 1},
        {"the largest position and pitch", {5, INT_MAX, INT_MAX, ITEM_W, ITEM_H, INT_MAX}, 1},
        {"the smallest position and pitch", {5, INT_MIN, INT_MIN, ITEM_W, ITEM_H, INT_MIN}, 1},
        {"the largest sizes", {5, 0, 0, INT_MAX, INT_MAX, 10}, 1},
        {"negative sizes", {5, ITEM_X, ITEM_TOP, -ITEM_W, -ITEM_H, ITEM_PITCH}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memcpy(g_TitleMenuLayout, c.values, sizeof c.values);
        TitleMenuScreen* title = Open();
        ASSERT_NE(title, nullptr);
        // The menu keeps its full number of items whatever the count says; those beyond the count
        // are there but cannot be chosen.
        EXPECT_EQ(title->m_itemCount, TITLE_MENU_ITEMS);
        EXPECT_EQ(TitleMenuScreenIsItemSelectable(0), c.selectable);
        for (int i = 0; i < TITLE_MENU_ITEMS; ++i) {
            const MenuItem* item = title->Item(i);
            ASSERT_NE(item, nullptr);
            EXPECT_GE(item->width, 0);
            EXPECT_GE(item->height, 0);
            EXPECT_LE(item->width, 4096);
            EXPECT_LE(item->height, 4096);
            // The limit is 20480, which is what a first y of 4096 plus four pitches of 4096 comes
            // to. Adding up the raw INT_MAX values would overflow instead.
            EXPECT_LE(std::abs(item->y), 5 * 4096);
        }
        // No result is expected here; drawing, hovering and clicking only have to get through with
        // the odd positions and sizes.
        RedrawScreen();
        title->OnMouseMove(0, 400, 300);
        title->OnMouseUp(400, 300);
    }
}

TEST_F(TitleMenuTest, WithoutARendererTheTitleMenuDoesNoHarm) {
    // The pointer is cleared with the deletion, because the menu code has to see that there is no
    // renderer rather than follow a dead one.
    delete g_SceneRenderer;
    g_SceneRenderer = nullptr;
    g_TitleMenuScreen = CreateTitleMenuScreen();
    TitleMenuScreenFadeIn(g_TitleMenuScreen);
    EXPECT_EQ(g_EffectState, 0);
    // The point would hit item 0 in a working menu, so -1 shows that nothing can be chosen without
    // a renderer.
    EXPECT_EQ(g_TitleMenuScreen->OnMouseUp(ITEM_X + 10, ITEM_TOP + 10), -1);
    g_TitleMenuScreen->Rebuild();
    // Only a title menu fades.
    MenuScreen other;
    // The function accepts any MenuScreen, so it has to find out from the object itself that this
    // one is not a title menu and leave it alone.
    TitleMenuScreenFadeIn(&other);
}
