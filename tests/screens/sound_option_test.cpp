// The sound option page: its items where the layout puts them (and what it withholds without DirectSound,
// without saves or with the music gallery open), the volumes taking effect at once and reaching the option
// file only on leaving, the drag preview paced to 100 ms, the music, effect and voice switches with the
// shared player's exclusions, the test music and test voices, the defaults, the output question, the exit
// results, a rebuild keeping every edit, and settings from damaged sources kept in bounds.
#include "screens/sound_option_screen.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "../render/render_fixture.h"
#include "platform/clock.h"
#include "platform/headless.h"
#include "platform/message.h"
#include "render/scene_renderer.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/layout_state.h"
#include "script/save_files.h"
#include "shell/commands.h"
#include "shell/options.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "shell/tick.h"
#include "shell/utilities.h"
#include "sound/sound_manager.h"
#include "tools/mkgame/sounds.h"

namespace {

// The pictures below are painted in these colours, so a single pixel read back from the page tells
// whether an item is hovered, selected or not drawn over the background.
constexpr uint32_t HOVER = 0xFF00A000u, SELECTED = 0xFF0000C0u, GROUND = 0xFF101010u;

// The sheet is 320 pixels wide: its left half, x 0 to 159, keeps the hover green and the rectangle
// from x 160 paints the right half in the selected blue. The message box's pictures are appended
// because the page can ask a question on leaving.
std::string Pictures() {
    return std::string(R"(
picture ground 800 600
fill 101010
store iaf CG\MENUS_2
picture sheet 320 960
fill 00A000
rect 160 0 160 960 0000C0
store iaf CG\MENUS_2B
picture knob 16 16
fill FFFFFF
store iaf CG\CURSOR
)") + MessageBoxPictures();
}

// A pixel position on the 800 by 600 page.
struct Spot {
    int x, y;
};
// A point inside each item with a place on the page.
Spot Centre(int item) {
    // Each single item is written as its left and top corner plus an offset into it, so a layout
    // change means changing only the first number of a pair. Items that come in regular rows are
    // worked out after the switch.
    switch (item) {
        case SNDOPT_MUSIC_ON:
            return {232 + 26, 148 + 12};
        case SNDOPT_MUSIC_OFF:
            return {284 + 26, 148 + 12};
        case SNDOPT_EFFECTS_ON:
            return {232 + 26, 200 + 12};
        case SNDOPT_EFFECTS_OFF:
            return {284 + 26, 200 + 12};
        case SNDOPT_VOICES_ON:
            return {232 + 26, 252 + 12};
        case SNDOPT_VOICES_OFF:
            return {284 + 26, 252 + 12};
        case SNDOPT_VOICE_CUT_OFF:
            return {336 + 26, 380 + 12};
        case SNDOPT_VOICE_CUT_ON:
            return {284 + 26, 380 + 12};
        case SNDOPT_DIRECTSOUND:
            return {284 + 26, 484 + 12};
        case SNDOPT_WAVEOUT:
            return {336 + 26, 484 + 12};
        case SNDOPT_TEST_MUSIC:
            return {336 + 26, 148 + 12};
        case SNDOPT_HELP:
            return {68 + 36, 16 + 12};
        case SNDOPT_TITLE:
            return {160 + 62, 16 + 12};
        case SNDOPT_QUIT:
            return {304 + 68, 16 + 12};
        case SNDOPT_SAVE_LOAD:
            return {392 + 72, 52 + 12};
        case SNDOPT_TAB_SYSTEM:
            return {68 + 42, 52 + 12};
        case SNDOPT_TAB_SOUND:
            return {212 + 42, 52 + 12};
        case SNDOPT_DEFAULTS:
            return {460 + 50, 16 + 12};
        case SNDOPT_CLOSE:
            return {580 + 80, 16 + 12};
        default:
            break;
    }
    // Rows are 52 pixels apart. Slider 2, for example, gives x 106 + 134 = 240 and y 124 + 104 + 8
    // = 236.
    if (item < 5) return {106 + 134, 124 + 52 * item + 8};
    if (item >= SNDOPT_ROW_LEVEL && item < SNDOPT_ROW_ON) return {466 + 134, 124 + 52 * (item - 15) + 8};
    if (item >= SNDOPT_ROW_ON && item < SNDOPT_TEST_MUSIC) {
        // The radios of a speaker alternate on and off, so half the distance from the first is the
        // row and the remainder picks the column. SNDOPT_ROW_ON + 3 is row 1, off: x 592 + 52 + 26
        // = 670, y 96 + 52 + 12 = 160.
        const int row = (item - SNDOPT_ROW_ON) / 2, off = (item - SNDOPT_ROW_ON) % 2;
        return {592 + 52 * off + 26, 96 + 52 * row + 12};
    }
    if (item >= SNDOPT_ROW_TEST && item < SNDOPT_SPEAKER_PAGE) return {696 + 26, 96 + 52 * (item - 37) + 12};
    // An item with no place gets a point outside the page, so a click meant for it can hit
    // nothing.
    return {-100, -100};
}
// The right and the left end of a slider's track: a click there steps the value up or down.
Spot SliderEnd(int item, bool up) {
    // The left column of sliders starts at x 106 and the speaker levels at x 466. The right end of
    // the second speaker's level is x 466 + 266 = 732, y 124 + 52 + 8 = 184.
    const int x = item < 5 ? 106 : 466;
    const int row = item < 5 ? item : item - SNDOPT_ROW_LEVEL;
    return {up ? x + 266 : x + 1, 124 + 52 * row + 8};
}

// Only the end of a sound is passed on to the game's own window procedure. Every other message is
// answered with 0, so nothing else the window receives can run game code during a test.
plat::LRESULT SoundProc(plat::HWND window, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
    if (message == SOUND_END_MESSAGE) return MainWindowProc(window, message, wParam, lParam);
    return 0;
}

// Gives each test a renderer, a working sound device, music and voice files on disk and a fixed
// set of sound settings. The settings are globals, so a test that needs other values changes them
// before it calls Open.
class SoundOptionTest : public RendererFixture {
  protected:
    void SetUp() override {
        RendererFixture::SetUp();
        Pictures(::Pictures());
        Make();
        plat::SetWindowProc(g_MainWindow, SoundProc);
        std::string error;
        ASSERT_TRUE(WriteFormatTemplates(".", &error)) << error;
        ASSERT_EQ(mkdir("MUS", 0755), 0);
        std::vector<uint8_t> ogg;
        ASSERT_TRUE(MakeOggVorbis(MakeTone(22050, 1, 440, 3.0), 0.1f, ogg, &error)) << error;
        // Music 2 is what the tests play as the game's music, and music 4 is what the page's test
        // music button starts. Both hold the same tone and are told apart by g_BgmNumber.
        for (int number : {2, 4}) {
            char name[32];
            std::snprintf(name, sizeof name, "MUS/M%03d.ogg", number);
            test::WriteFile(name, std::string(ogg.begin(), ogg.end()));
        }
        // A voice archive that "VOICE.LST" names as archive 1: one short tone.
        std::vector<uint8_t> voice;
        ASSERT_TRUE(MakeOggVorbis(MakeTone(44100, 1, 300, 0.4), 0.3f, voice, &error)) << error;
        // The offsets of the voices inside the archive come back in m_voiceOffsets; the test voice
        // table below needs the first one to find the tone.
        std::vector<uint8_t> archive = MakeVoiceArchive({voice}, &m_voiceOffsets);
        test::WriteFile("VOICES/v.sud", std::string(archive.begin(), archive.end()));
        test::WriteFile("VOICE.LST", "\r\nVOICES\\v.sud\r\n");
        g_SoundPrefix = "";
        // Objects left from earlier are dropped before the stream call, and the asserts then
        // require a live device. Without one the page would withhold its sliders and speaker rows,
        // and most tests would fail for the wrong reason.
        ReleaseSoundObjects();
        PlayStreamFile(nullptr, 0, 0);
        ASSERT_EQ(g_DirectSoundStatus, 1);
        ASSERT_NE(g_SoundDevice, nullptr);
        if (!g_VoiceChannel) g_VoiceChannel = new VoiceChannel(g_SoundDevice, g_MainWindow, 2);
        // Every speaker's first test voice is the same tone in archive 1, so the tests tell
        // speakers apart by volume and not by sound.
        for (int s = 0; s < TEST_VOICE_SPEAKERS; ++s) g_TestVoiceTable[s][0] = {1, m_voiceOffsets[0]};
        g_WaveOutMode = 0;
        g_BgmMode = 1;
        g_SeOff = g_VoiceOff = 0;
        g_VoiceCut = 0;
        // Volumes are held in hundredths of what the sliders show: -1500 appears as -15. The voice
        // and master volumes are percentages and appear as they are.
        g_BgmVolume = -1500;
        g_SeVolume = -1200;
        g_VoiceVolume = 80;
        g_MasterVolume = 90;
        g_BgmDuckPercent = 50;
        g_BgmDuckEnabled = 0;
        // Each speaker gets its own level, 0, -300, -600, -900 and -1200, so a value that lands in
        // the wrong row is noticed. The last two belong to speakers without a row on the page.
        for (int i = 0; i < 5; ++i) {
            g_CharacterVoiceOff[i] = 0;
            g_CharacterVoiceLevel[i] = -300 * i;
        }
        std::memcpy(g_InstallFlags, "\1\1\1\1\1", 5);
        g_SavePermitted = 1;
        g_LoadPermitted = 0;
        g_CommandRunning = 0;
        g_InterpreterDisabled = 0;
        g_ScreenMode = 0;
        g_PreviousScreenMode = 0;
        // The option file as it stands before any page is opened; tests compare against it to
        // prove that nothing was written.
        m_file = test::ReadFile("DT");
    }
    // The page goes first, while the renderer and the sound objects still exist, and playback is
    // stopped before those objects are released. The base class comes last because it takes down
    // what the page was drawn with.
    void TearDown() override {
        Close();
        StopVoice();
        PlayBgm(0, 0, 0);
        SetTickPhase(1, 0, 0);
        ReleaseSoundObjects();
        g_VoicePlaying = 0;
        g_ScreenMode = 0;
        g_InterpreterDisabled = 0;
        g_WaveOutMode = 0;
        int unused = 0;
        // Answers no box has used would otherwise be taken by the first box of a later test, so
        // the queue is emptied here.
        while (plat::TakeBoxAnswer(&unused)) {
        }
        RendererFixture::TearDown();
    }
    // Replaces any page still open, so a test can call it repeatedly. The redraw is needed before
    // pixels are read. The result is null when the created screen has another type, which is why
    // some tests assert on it first.
    SoundOptionScreen* Open() {
        Close();
        g_SoundOptionScreen = CreateSoundOptionScreen();
        SetCurrentScreen(g_SoundOptionScreen);
        RedrawScreen();
        return dynamic_cast<SoundOptionScreen*>(g_SoundOptionScreen);
    }
    // The page is taken off as current screen before it is deleted, so no redraw can reach a dead
    // object. Calling it with no page open is harmless, as deleting a null pointer does nothing.
    void Close() {
        SetCurrentScreen(nullptr);
        delete g_SoundOptionScreen;
        g_SoundOptionScreen = nullptr;
    }
    // Hands back the page's answer: 0 while the page stays open, another value when the click
    // leaves it.
    int Click(Spot s) { return SoundOptionScreenOnClick(s.x, s.y); }
    int Click(int item) { return Click(Centre(item)); }
    // The values of an option line as the file on disk holds them.
    std::string FileLine(const std::string& key) {
        const std::string text = test::ReadFile("DT");
        // The line break before the key and the equals sign after it keep VOICE from matching
        // VOICECUT. Both are skipped by adding the key's length plus 2: in "VOICE=-1" the value
        // starts 7 characters after the break. A key that is not found, or that stands on the very
        // first line of the file, gives "?".
        size_t at = text.find("\n" + key + "=");
        if (at == std::string::npos) return "?";
        at += key.size() + 2;
        // If no line break follows, the count becomes huge and substr simply stops at the end of
        // the file.
        return text.substr(at, text.find_first_of("\r\n", at) - at);
    }
    // Channel 0 carries the music, and it counts as playing as long as it has a thread.
    static bool MusicPlays() { return g_StreamChannels[0] && g_StreamChannels[0]->m_thread; }
    // A buffer's volume is 0 at most, so 1 stands for "no buffer" and cannot be mistaken for a
    // real volume.
    static int MusicVolume() {
        StreamChannel* music = g_StreamChannels[0];
        return music && music->m_buffer ? music->m_buffer->GetVolume() : 1;
    }
    std::vector<uint32_t> m_voiceOffsets;
    std::string m_file;
};

}  // namespace

TEST_F(SoundOptionTest, ItemsAreHitWhereTheLayoutPutsThemAndTheRestNever) {
    SoundOptionScreen* page = Open();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->m_itemCount, SOUND_OPTION_ITEMS);
    EXPECT_EQ(g_ScreenMode, 23);
    std::vector<int> placed;
    for (int item = 0; item < SOUND_OPTION_ITEMS; ++item) {
        // Only three speakers have a row. Their radios take six items, two each, and their test
        // buttons three, so whatever follows in those two ranges has no place on the page.
        const bool emptyRow = (item >= SNDOPT_ROW_ON + 6 && item < SNDOPT_TEST_MUSIC) ||
                              (item >= SNDOPT_ROW_TEST + 3 && item < SNDOPT_SPEAKER_PAGE);
        if (emptyRow || (item >= SNDOPT_SPEAKER_PAGE && item < SNDOPT_HELP)) continue;
        placed.push_back(item);
        EXPECT_EQ(page->HitTest(Centre(item).x, Centre(item).y), item) << item;
    }
    // Over the whole page only the placed items answer: the rows without a speaker and the speaker pages
    // are never hit.
    for (int y = 0; y < 600; y += 3) {
        for (int x = 0; x < 800; x += 3) {
            const int hit = page->HitTest(x, y);
            if (hit == -1) continue;
            ASSERT_NE(std::find(placed.begin(), placed.end(), hit), placed.end())
                << hit << " at " << x << "," << y;
        }
    }
    // The settings' radios are lit, the page's own tab too.
    for (int item : std::initializer_list<int>{SNDOPT_MUSIC_ON, SNDOPT_EFFECTS_ON, SNDOPT_VOICES_ON,
                                               SNDOPT_VOICE_CUT_OFF, SNDOPT_DIRECTSOUND, SNDOPT_TAB_SOUND,
                                               SNDOPT_ROW_ON, SNDOPT_ROW_ON + 2, SNDOPT_ROW_ON + 4})
        EXPECT_EQ(page->GetItemValue(item), 1) << item;
    EXPECT_EQ(Pixel(Centre(SNDOPT_MUSIC_ON).x, Centre(SNDOPT_MUSIC_ON).y), SELECTED);
    // An unlit radio is not drawn from the sheet, so the plain background shows through.
    EXPECT_EQ(Pixel(Centre(SNDOPT_MUSIC_OFF).x, Centre(SNDOPT_MUSIC_OFF).y), GROUND);
    // The sliders show the settings: music -15 at master 90 and so on; speaker row r the level -3 r.
    const int sliders[][2] = {{SNDOPT_MASTER, 90},       {SNDOPT_MUSIC, -15}, {SNDOPT_EFFECTS, -12},
                              {SNDOPT_VOICE, 80},        {SNDOPT_DUCK, 50},   {SNDOPT_ROW_LEVEL + 1, -3},
                              {SNDOPT_ROW_LEVEL + 2, -6}};
    for (const auto& s : sliders) EXPECT_EQ(page->GetItemValue(s[0]), s[1]) << s[0];
    page->OnMouseMove(0, Centre(SNDOPT_HELP).x, Centre(SNDOPT_HELP).y);
    EXPECT_EQ(Pixel(Centre(SNDOPT_HELP).x, Centre(SNDOPT_HELP).y), HOVER);
}

TEST_F(SoundOptionTest, WhatThePageWithholds) {
    // The numbers set up the globals; the four flags at the end say what the page must still offer
    // under them.
    struct Case {
        const char* name;
        int directSound, waveOut, save, load, command, gallery;
        bool sliders, rows, saveLoad, musicSwitch;
    } const cases[] = {
        {"everything", 1, 0, 1, 0, 0, 0, true, true, true, true},
        {"no DirectSound", 0, 0, 1, 0, 0, 0, false, false, true, true},
        {"waveOut chosen", 1, 1, 1, 0, 0, 0, false, false, true, true},
        {"no save while a command runs", 1, 0, 1, 0, 1, 0, true, true, false, true},
        {"neither save nor a save file to load", 1, 0, 0, 1, 0, 0, true, true, false, true},
        {"the music gallery holds the music", 1, 0, 1, 0, 0, 1, true, true, true, false},
    };
    // The page only has to see that a gallery screen exists, so an empty menu screen will do.
    MenuScreen gallery;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_DirectSoundStatus = c.directSound;
        g_WaveOutMode = c.waveOut;
        g_SavePermitted = static_cast<uint8_t>(c.save);
        g_LoadPermitted = static_cast<uint8_t>(c.load);
        g_CommandRunning = c.command;
        g_BgmGalleryScreen = c.gallery ? &gallery : nullptr;
        SoundOptionScreen* page = Open();
        ASSERT_NE(page, nullptr);
        // Without DirectSound the sliders are empty items: a click on one changes nothing.
        for (int item : std::initializer_list<int>{SNDOPT_MUSIC, SNDOPT_MASTER, SNDOPT_ROW_LEVEL}) {
            ASSERT_NE(page->Item(item), nullptr);
            EXPECT_EQ(page->Item(item)->type, c.sliders ? ITEM_SLIDER : ITEM_EMPTY) << item;
        }
        // The click lands where the slider's right end would be. With a live slider it would raise
        // the music from -1500 to -1200.
        if (!c.sliders) {
            EXPECT_EQ(Click(SliderEnd(SNDOPT_MUSIC, true)), 0);
            EXPECT_EQ(g_BgmVolume, -1500);
        }
        EXPECT_EQ(page->HitTest(Centre(SNDOPT_ROW_ON).x, Centre(SNDOPT_ROW_ON).y),
                  c.rows ? SNDOPT_ROW_ON : -1);
        EXPECT_EQ(page->HitTest(Centre(SNDOPT_ROW_TEST).x, Centre(SNDOPT_ROW_TEST).y),
                  c.rows ? SNDOPT_ROW_TEST : -1);
        EXPECT_EQ(page->HitTest(Centre(SNDOPT_SAVE_LOAD).x, Centre(SNDOPT_SAVE_LOAD).y),
                  c.saveLoad ? SNDOPT_SAVE_LOAD : -1);
        EXPECT_EQ(page->HitTest(Centre(SNDOPT_MUSIC_OFF).x, Centre(SNDOPT_MUSIC_OFF).y),
                  c.musicSwitch ? SNDOPT_MUSIC_OFF : -1);
        // The switches, voice cut and the output stay in every case.
        for (int item : std::initializer_list<int>{SNDOPT_EFFECTS_OFF, SNDOPT_VOICES_OFF, SNDOPT_VOICE_CUT_ON,
                                                   SNDOPT_WAVEOUT})
            EXPECT_EQ(page->HitTest(Centre(item).x, Centre(item).y), item) << item;
        // With the gallery, "on" is shown on the background.
        EXPECT_EQ(Pixel(Centre(SNDOPT_MUSIC_ON).x, Centre(SNDOPT_MUSIC_ON).y), SELECTED);
        // The next page starts from the whole layout again.
        Close();
        // The pointer leads to a local object, so it has to be cleared before the test returns,
        // and the other settings go back to those of the first case.
        g_BgmGalleryScreen = nullptr;
        g_DirectSoundStatus = 1;
        g_WaveOutMode = 0;
        g_SavePermitted = 1;
        g_LoadPermitted = 0;
        g_CommandRunning = 0;
        page = Open();
        for (int item :
             std::initializer_list<int>{SNDOPT_MUSIC, SNDOPT_ROW_ON, SNDOPT_SAVE_LOAD, SNDOPT_MUSIC_OFF})
            EXPECT_EQ(page->HitTest(Centre(item).x, Centre(item).y), item) << item;
    }
}

TEST_F(SoundOptionTest, OpeningAndClosingWithoutChangesWritesNothing) {
    Open();
    // Set once the page is open, so 8 is the mode the close button finds and returns to.
    g_PreviousScreenMode = 8;
    EXPECT_EQ(Click(SNDOPT_CLOSE), 1);
    Close();
    EXPECT_EQ(test::ReadFile("DT"), m_file);
    EXPECT_EQ(g_ScreenMode, 8) << "the mode from before the page";
    // Mixed speakers give a voice switch of -1, which differs from the global unless it holds -1 too.
    g_CharacterVoiceOff[1] = 1;
    Open();
    EXPECT_EQ(Click(SNDOPT_CLOSE), 1);
    EXPECT_EQ(FileLine("VOICE"), "-1");
    EXPECT_EQ(g_VoiceOff, 255);
    const std::string after = test::ReadFile("DT");
    Open();
    EXPECT_EQ(Click(SNDOPT_CLOSE), 1);
    EXPECT_EQ(test::ReadFile("DT"), after);
}

TEST_F(SoundOptionTest, ASliderActsAtOnceAndReachesTheFileOnlyOnLeaving) {
    // The 255 asks for endless music, so the tone cannot run out while the cases are worked
    // through.
    PlayBgm(2, 255, 0);
    ASSERT_TRUE(MusicPlays());
    // One step is 10 on a percentage slider and 3 on a level slider: master goes from 90 to 100,
    // music from -15 to -12. The voice volume and the speaker levels stay in the page until it is
    // left, which the -1 marks.
    struct Case {
        int item;
        int value;  // after one step up
        int32_t* global;
        int globalValue;  // at once; -1 only on leaving
        const char* key;
        const char* written;
    } const cases[] = {
        {SNDOPT_MASTER, 100, &g_MasterVolume, 100, "VOLUMEALL", "100"},
        {SNDOPT_MUSIC, -12, &g_BgmVolume, -1200, "VOLUMEMUS", "-1200"},
        {SNDOPT_EFFECTS, -9, &g_SeVolume, -900, "VOLUMESND", "-900"},
        {SNDOPT_VOICE, 90, &g_VoiceVolume, -1, "VOLUMEVIC", "90"},
        {SNDOPT_DUCK, 60, &g_BgmDuckPercent, 60, "VOLUMEDWN", "60"},
        {SNDOPT_ROW_LEVEL + 1, 0, &g_CharacterVoiceLevel[1], -1, "VOLUMEC02", "0,0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const int before = *c.global;
        const std::string line = FileLine(c.key);
        SoundOptionScreen* page = Open();
        EXPECT_EQ(Click(SliderEnd(c.item, true)), 0);
        EXPECT_EQ(page->GetItemValue(c.item), c.value);
        EXPECT_EQ(*c.global, c.globalValue == -1 ? before : c.globalValue);
        // This holds in every case, including those that touch neither volume. Changes carry over
        // from case to case, so from the first one on the master volume is 100.
        EXPECT_EQ(MusicVolume(), ScaleVolume(g_BgmVolume, g_MasterVolume)) << "the music follows";
        EXPECT_EQ(FileLine(c.key), line) << "not yet";
        EXPECT_EQ(Click(SNDOPT_CLOSE), 1);
        Close();
        EXPECT_EQ(FileLine(c.key), c.written);
        // After leaving, the two settings that were held back must have arrived as well: the voice
        // volume as 90 and the speaker's level as 0.
        EXPECT_EQ(*c.global, c.item == SNDOPT_ROW_LEVEL + 1 ? 0
                             : c.globalValue == -1          ? c.value
                                                            : c.globalValue);
    }
}

TEST_F(SoundOptionTest, DraggingChangesTheMusicAtMostEvery100Milliseconds) {
    PlayBgm(2, 255, 0);
    SoundOptionScreen* page = Open();
    const int y = Centre(SNDOPT_MUSIC).y;
    // The knob of -15 on a track of 256 pixels of travel from x 106.
    page->OnMouseDown(106 + 128 + 2, y);
    ASSERT_EQ(page->m_capturedItem, SNDOPT_MUSIC);
    // The first move is heard at once: the far right of the track is volume 0, scaled by the
    // master of 90.
    SoundOptionScreenOnMouseMove(1, 106 + 256, y);
    EXPECT_EQ(MusicVolume(), ScaleVolume(0, 90));
    SoundOptionScreenOnMouseMove(1, 106, y);
    EXPECT_EQ(MusicVolume(), ScaleVolume(0, 90)) << "within 100 ms";
    // The clock is virtual and stands still unless moved, so the same move that was ignored a
    // moment ago now takes effect without any real waiting.
    plat::AdvanceVirtualClock(100);
    SoundOptionScreenOnMouseMove(1, 106, y);
    EXPECT_EQ(MusicVolume(), ScaleVolume(-3000, 90));
    EXPECT_EQ(g_BgmVolume, -1500) << "only the buffer while dragging";
    // Releasing the knob is what ends the drag and stores the value: the left end is -30, kept as
    // -3000.
    EXPECT_EQ(Click({106, y}), 0);
    EXPECT_EQ(g_BgmVolume, -3000);
    // The master slider is paced by all three times.
    page->OnMouseDown(106 + 230 + 2, Centre(SNDOPT_MASTER).y);
    ASSERT_EQ(page->m_capturedItem, SNDOPT_MASTER);
    plat::AdvanceVirtualClock(100);
    SoundOptionScreenOnMouseMove(1, 106 + 128, Centre(SNDOPT_MASTER).y);
    EXPECT_EQ(MusicVolume(), ScaleVolume(-3000, 50));
    EXPECT_EQ(g_MasterVolume, 90);
}

TEST_F(SoundOptionTest, TheMusicSwitchStopsTheMusicAndRestartsTheSameMusic) {
    PlayBgm(2, 3, 0);
    ASSERT_TRUE(MusicPlays());
    Open();
    EXPECT_EQ(Click(SNDOPT_MUSIC_OFF), 0);
    EXPECT_FALSE(MusicPlays());
    // Mode 2 means off and 1 means on. The number and the loop count survive the switch, and they
    // are what lets "on" start the same music again.
    EXPECT_EQ(g_BgmMode, 2);
    EXPECT_EQ(g_BgmNumber, 2);
    EXPECT_EQ(g_BgmLoops, 3);
    EXPECT_EQ(Click(SNDOPT_MUSIC_ON), 0);
    EXPECT_TRUE(MusicPlays());
    EXPECT_EQ(g_BgmMode, 1);
    EXPECT_EQ(g_BgmNumber, 2);
    EXPECT_EQ(g_BgmLoops, 3);
    // Off and left: BGM is written as off.
    EXPECT_EQ(Click(SNDOPT_MUSIC_OFF), 0);
    EXPECT_EQ(Click(SNDOPT_CLOSE), 1);
    EXPECT_EQ(FileLine("BGM"), "2");
}

TEST_F(SoundOptionTest, TheSharedPlayerTakesOneKindOfSoundAtATime) {
    // The device is put aside, not released, and given back at the end of the test so that
    // TearDown can still release it. Without a device, music, effects and voices have to share one
    // player.
    SoundDevice* device = g_SoundDevice;
    g_SoundDevice = nullptr;
    g_DirectSoundStatus = 0;
    struct Case {
        const char* name;
        int musicOff, effectsOff;  // before
        int click;
        int musicAfter, effectsAfter;
    } const cases[] = {
        {"music on", 1, 0, SNDOPT_MUSIC_ON, 0, 1},
        {"effects on", 0, 1, SNDOPT_EFFECTS_ON, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The mode counts from 1, so 0 for on becomes 1 and 1 for off becomes 2, while g_SeOff
        // takes the flag as it is.
        g_BgmMode = static_cast<uint8_t>(c.musicOff + 1);
        g_SeOff = static_cast<uint8_t>(c.effectsOff);
        g_CharacterVoiceOff[0] = 1;
        SoundOptionScreen* page = Open();
        EXPECT_EQ(page->m_deviceFlag, 1);
        EXPECT_EQ(Click(c.click), 0);
        EXPECT_EQ(page->m_values.musicSwitch, c.musicAfter);
        EXPECT_EQ(page->m_values.effectSwitch, c.effectsAfter);
        // The off radio follows its on radio directly, so adding the switch value, 0 or 1, gives
        // the one that must be lit.
        EXPECT_EQ(page->GetItemValue(SNDOPT_MUSIC_ON + c.musicAfter), 1);
        EXPECT_EQ(page->GetItemValue(SNDOPT_EFFECTS_ON + c.effectsAfter), 1);
        Close();
    }
    // With DirectSound but no device object the rows are there: a speaker on takes both off.
    g_DirectSoundStatus = 1;
    g_BgmMode = 1;
    g_SeOff = 0;
    // The speaker starts off so that the click below is a real change.
    g_CharacterVoiceOff[0] = 1;
    SoundOptionScreen* page = Open();
    EXPECT_EQ(Click(SNDOPT_ROW_ON), 0);
    EXPECT_EQ(page->m_values.musicSwitch, 1);
    EXPECT_EQ(page->m_values.effectSwitch, 1);
    EXPECT_EQ(page->GetItemValue(SNDOPT_MUSIC_OFF), 1);
    EXPECT_EQ(page->GetItemValue(SNDOPT_EFFECTS_OFF), 1);
    Close();
    g_SoundDevice = device;
}

TEST_F(SoundOptionTest, TheVoiceSwitchAndTheSpeakersFollowEachOther) {
    const std::string before = FileLine("VOLUMEC02");
    SoundOptionScreen* page = Open();
    EXPECT_EQ(Click(SNDOPT_VOICES_OFF), 0);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(page->GetItemValue(SNDOPT_ROW_ON + 2 * r + 1), 1) << r;
    // The two speakers without a row have to follow the switch as well, though nothing on the page
    // shows them.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(page->m_values.speakers[i], 1) << i;
    // One speaker on: mixed, neither voice radio lit, and either can be chosen again.
    EXPECT_EQ(Click(SNDOPT_ROW_ON + 2), 0);
    EXPECT_EQ(page->m_values.voiceSwitch, -1);
    EXPECT_EQ(page->GetItemValue(SNDOPT_VOICES_ON), 0);
    EXPECT_EQ(page->GetItemValue(SNDOPT_VOICES_OFF), 0);
    EXPECT_EQ(Click(SNDOPT_CLOSE), 1);
    EXPECT_EQ(FileLine("VOICE"), "-1");
    // Each speaker's line holds its off flag and then its level. Speaker 5 stands at -300 * 4 =
    // -1200, and only its flag has changed.
    EXPECT_EQ(FileLine("VOLUMEC01"), "1,0");
    EXPECT_EQ(FileLine("VOLUMEC02"), before) << "off and on again is no change";
    EXPECT_EQ(FileLine("VOLUMEC05"), "1,-1200") << "a speaker without a row is carried through";
    page = Open();
    EXPECT_EQ(page->GetItemValue(SNDOPT_VOICES_OFF), 0);
    // The page came back mixed, so choosing off is a change for speaker 2 alone; choosing on
    // afterwards clears the flag of all five, and the file ends with 0.
    EXPECT_EQ(Click(SNDOPT_VOICES_OFF), 0);
    EXPECT_EQ(page->m_values.voiceSwitch, 1);
    EXPECT_EQ(Click(SNDOPT_VOICES_ON), 0);
    EXPECT_EQ(Click(SNDOPT_VOICE_CUT_ON), 0);
    EXPECT_EQ(Click(SNDOPT_EFFECTS_OFF), 0);
    EXPECT_EQ(Click(SNDOPT_CLOSE), 1);
    EXPECT_EQ(FileLine("VOICE"), "0");
    EXPECT_EQ(FileLine("VOICECUT"), "1");
    EXPECT_EQ(FileLine("SE"), "1");
    EXPECT_EQ(g_VoiceCut, 1);
    EXPECT_EQ(g_SeOff, 1);
}

TEST_F(SoundOptionTest, TheTestMusicPlaysEndlesslyAndGivesTheMusicBack) {
    PlayBgm(2, 3, 0);
    Open();
    // The button is a toggle: the first click puts music 4 on endlessly, the second returns to
    // music 2 with its 3 loops.
    EXPECT_EQ(Click(SNDOPT_TEST_MUSIC), 0);
    EXPECT_EQ(g_BgmNumber, 4);
    EXPECT_EQ(g_BgmLoops, 255);
    EXPECT_EQ(Click(SNDOPT_TEST_MUSIC), 0);
    EXPECT_EQ(g_BgmNumber, 2);
    EXPECT_EQ(g_BgmLoops, 3);
    // Leaving gives it back too.
    EXPECT_EQ(Click(SNDOPT_TEST_MUSIC), 0);
    EXPECT_EQ(g_BgmNumber, 4);
    EXPECT_EQ(Click(SNDOPT_CLOSE), 1);
    EXPECT_EQ(g_BgmNumber, 2);
    EXPECT_TRUE(MusicPlays());
}

TEST_F(SoundOptionTest, ATestVoicePlaysTheSpeakersFirstVoiceAtItsLevel) {
    PlayBgm(2, 255, 0);
    g_BgmDuckEnabled = 1;
    g_VoiceOff = 1;
    SoundOptionScreen* page = Open();
    EXPECT_EQ(Click(SNDOPT_ROW_TEST + 2), 0);
    EXPECT_EQ(g_VoiceOff, 0);
    EXPECT_EQ(g_VoicePlaying, 1);
    ASSERT_NE(g_VoiceChannel->m_buffer, nullptr);
    // The third speaker's level of -600 is scaled by the voice volume of 80 and the result by the
    // master of 90. The music is scaled by the master and then by the 50 percent it is lowered to
    // under a voice.
    EXPECT_EQ(g_VoiceChannel->m_buffer->GetVolume(), ScaleVolume(ScaleVolume(-600, 80), 90));
    EXPECT_EQ(MusicVolume(), ScaleVolume(ScaleVolume(-1500, 90), 50)) << "the music is lowered under it";
    StopVoice();
    // A damaged test voice plays nothing.
    g_TestVoiceTable[0][0] = {999, 12};
    EXPECT_EQ(Click(SNDOPT_ROW_TEST), 0);
    EXPECT_EQ(g_VoicePlaying, 0);
    (void)page;
}

TEST_F(SoundOptionTest, TheDefaults) {
    PlayBgm(2, 3, 0);
    g_BgmMode = 1;
    SoundOptionScreen* page = Open();
    // Music and voices are switched off first, so the defaults have to turn them on again and
    // restart music 2, not merely leave them as they were.
    ASSERT_EQ(Click(SNDOPT_MUSIC_OFF), 0);
    ASSERT_EQ(Click(SNDOPT_VOICES_OFF), 0);
    ASSERT_FALSE(MusicPlays());
    EXPECT_EQ(Click(SNDOPT_DEFAULTS), 0);
    EXPECT_EQ(g_BgmVolume, -900);
    EXPECT_EQ(g_VoiceVolume, 100);
    EXPECT_EQ(g_SeVolume, -600);
    EXPECT_EQ(g_MasterVolume, 100);
    EXPECT_EQ(g_BgmDuckPercent, 70);
    EXPECT_TRUE(MusicPlays()) << "music on again";
    EXPECT_EQ(g_BgmNumber, 2);
    EXPECT_EQ(MusicVolume(), ScaleVolume(-900, 100));
    const int values[][2] = {{SNDOPT_MUSIC, -9},   {SNDOPT_VOICE, 100}, {SNDOPT_EFFECTS, -6},
                             {SNDOPT_MASTER, 100}, {SNDOPT_DUCK, 70},   {SNDOPT_ROW_LEVEL + 2, 0}};
    for (const auto& v : values) EXPECT_EQ(page->GetItemValue(v[0]), v[1]) << v[0];
    for (int item :
         std::initializer_list<int>{SNDOPT_MUSIC_ON, SNDOPT_VOICES_ON, SNDOPT_EFFECTS_ON, SNDOPT_VOICE_CUT_ON,
                                    SNDOPT_ROW_ON, SNDOPT_ROW_ON + 4, SNDOPT_DIRECTSOUND})
        EXPECT_EQ(page->GetItemValue(item), 1) << item;
    EXPECT_EQ(Click(SNDOPT_CLOSE), 1);
    // Speaker 5 began at -1200 and has no row, so this shows that the defaults also reach the
    // speakers the page does not display.
    EXPECT_EQ(FileLine("VOLUMEC05"), "0,0");
    EXPECT_EQ(FileLine("VOLUMEMUS"), "-900");
    EXPECT_EQ(FileLine("VOICECUT"), "1");
}

TEST_F(SoundOptionTest, ChangingTheOutputAsksAndEndsTheGame) {
    // A null in written means the option line must stay as it was. Agreeing disables the
    // interpreter with 255, which is how the game is brought to its end.
    struct Case {
        int answer;
        int mode, disabled;
        const char* written;
    } const cases[] = {{plat::IDCANCEL, 0, 0, nullptr}, {plat::IDOK, 1, 255, "1,1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        g_WaveOutMode = 0;
        g_InterpreterDisabled = 0;
        const std::string line = FileLine("DSNOUSE");
        Open();
        EXPECT_EQ(Click(SNDOPT_WAVEOUT), 0);
        // Answers have to be queued before the click, because the headless box takes its answer
        // from the queue. After a cancel an extra OK stands ready for a further box.
        plat::QueueBoxAnswer(c.answer);
        if (c.answer == plat::IDCANCEL) plat::QueueBoxAnswer(plat::IDOK);
        EXPECT_EQ(Click(SNDOPT_CLOSE), 1);
        EXPECT_EQ(g_WaveOutMode, c.mode);
        EXPECT_EQ(g_InterpreterDisabled, c.disabled);
        EXPECT_EQ(FileLine("DSNOUSE"), c.written ? c.written : line);
        Close();
    }
    // The quit button answers 1 at once when the game is to end, and otherwise asks to quit.
    g_WaveOutMode = 0;
    g_InterpreterDisabled = 0;
    // Emptied first, so that the exit command found below can only come from this click. The peek
    // also removes the command from the queue.
    plat::ResetMessageQueue();
    Open();
    EXPECT_EQ(Click(SNDOPT_QUIT), 0);
    plat::Msg msg{};
    ASSERT_TRUE(plat::PeekMessage(&msg, plat::WM_COMMAND, plat::WM_COMMAND, true));
    EXPECT_EQ(msg.wParam, static_cast<plat::WPARAM>(IDM_EXIT));
    EXPECT_EQ(Click(SNDOPT_WAVEOUT), 0);
    plat::QueueBoxAnswer(plat::IDOK);
    EXPECT_EQ(Click(SNDOPT_QUIT), 1);
}

TEST_F(SoundOptionTest, TheExitButtonsApplyAndAnswer) {
    // The result tells the caller where to go next, and 0 means the page stays open. A previous
    // mode of 30 becomes 29 through the close button, while the other exits leave the previous
    // mode alone.
    struct Case {
        int item, result;
        int previous, previousAfter;
    } const cases[] = {
        {SNDOPT_TITLE, -3, 8, 8},  {SNDOPT_SAVE_LOAD, -2, 0, 0}, {SNDOPT_TAB_SYSTEM, -1, 0, 0},
        {SNDOPT_CLOSE, 1, 30, 29}, {SNDOPT_TAB_SOUND, 0, 0, 0},  {SNDOPT_HELP, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        g_SeOff = 0;
        Open();
        g_PreviousScreenMode = c.previous;
        // One edit that stays in the page until it is applied, so g_SeOff shows whether the click
        // on the item applied anything. It is reset for each case, as the exits leave it at 1.
        ASSERT_EQ(Click(SNDOPT_EFFECTS_OFF), 0);
        EXPECT_EQ(Click(c.item), c.result);
        EXPECT_EQ(g_PreviousScreenMode, c.previousAfter);
        EXPECT_EQ(g_SeOff, c.result != 0 ? 1 : 0) << "applied on every exit";
        Close();
    }
}

TEST_F(SoundOptionTest, ARebuildKeepsEveryEdit) {
    SoundOptionScreen* page = Open();
    ASSERT_EQ(Click(SliderEnd(SNDOPT_MUSIC, false)), 0);
    // The second speaker is lowered here and switched off on the next line, which leaves the voice
    // switch mixed.
    ASSERT_EQ(Click(SliderEnd(SNDOPT_ROW_LEVEL + 1, false)), 0);
    ASSERT_EQ(Click(SNDOPT_ROW_ON + 3), 0);
    ASSERT_EQ(Click(SNDOPT_VOICE_CUT_ON), 0);
    ASSERT_EQ(Click(SNDOPT_WAVEOUT), 0);
    ASSERT_EQ(Click(SNDOPT_EFFECTS_OFF), 0);
    std::vector<int> before;
    for (int item = 0; item < SOUND_OPTION_ITEMS; ++item) before.push_back(page->GetItemValue(item));
    // All items are thrown away and built anew. Edits such as the voice cut and the output have
    // not reached the globals yet, so the page has to restore them from its own values.
    page->ReleaseAll();
    page->Rebuild();
    RedrawScreen();
    for (int item = 0; item < SOUND_OPTION_ITEMS; ++item)
        EXPECT_EQ(page->GetItemValue(item), before[item]) << item;
    EXPECT_EQ(page->GetItemValue(SNDOPT_MUSIC), -18);
    EXPECT_EQ(page->GetItemValue(SNDOPT_VOICES_ON), 0) << "mixed";
    EXPECT_EQ(Pixel(Centre(SNDOPT_VOICE_CUT_ON).x, Centre(SNDOPT_VOICE_CUT_ON).y), SELECTED);
}

TEST_F(SoundOptionTest, DamagedSettingsAreKeptInBounds) {
    // Every value lies outside what its control can show. Level sliders stop at -30 and 0 and
    // percentages at 0 and 100, so -999999 shows as -30 and 1 << 30 as 100. A music mode of 7
    // counts as on, and any nonzero flag counts as set.
    g_BgmVolume = 123456;
    g_SeVolume = -999999;
    g_MasterVolume = -5;
    g_VoiceVolume = 1000;
    g_BgmDuckPercent = 1 << 30;
    g_BgmMode = 7;
    g_SeOff = 9;
    g_VoiceCut = 200;
    g_CharacterVoiceOff[2] = 5;
    g_CharacterVoiceLevel[0] = 77777;
    SoundOptionScreen* page = Open();
    const int values[][2] = {{SNDOPT_MUSIC, 0},   {SNDOPT_EFFECTS, -30}, {SNDOPT_MASTER, 0},
                             {SNDOPT_VOICE, 100}, {SNDOPT_DUCK, 100},    {SNDOPT_ROW_LEVEL, 0}};
    for (const auto& v : values) EXPECT_EQ(page->GetItemValue(v[0]), v[1]) << v[0];
    for (int item : std::initializer_list<int>{SNDOPT_MUSIC_ON, SNDOPT_EFFECTS_OFF, SNDOPT_VOICE_CUT_ON,
                                               SNDOPT_ROW_ON + 5})
        EXPECT_EQ(page->GetItemValue(item), 1) << item;
    // No slider or other item was lit by a value out of range.
    EXPECT_EQ(page->GetItemValue(SNDOPT_DUCK), 100);
    EXPECT_EQ(Click(SNDOPT_CLOSE), 1);
    // The speaker's flag of 5 is written back as a plain 1, with its level of -600 untouched.
    EXPECT_EQ(FileLine("VOLUMEC03"), "1,-600");
}

TEST_F(SoundOptionTest, WithoutARendererOrAPageNothingHappens) {
    // No page has been opened yet, so each of these entry points has to cope with a null screen.
    EXPECT_EQ(SoundOptionScreenOnClick(10, 10), 0);
    ApplySoundOptions();
    SoundOptionScreenOnMouseMove(0, 10, 10);
    EXPECT_EQ(test::ReadFile("DT"), m_file);
    delete g_SceneRenderer;
    // Cleared along with the delete, so that neither the page nor TearDown can reach the dead
    // renderer.
    g_SceneRenderer = nullptr;
    g_SoundOptionScreen = CreateSoundOptionScreen();
    // Even the close button's place answers 0 here, and the rebuild after it must get by without a
    // renderer too.
    EXPECT_EQ(SoundOptionScreenOnClick(Centre(SNDOPT_CLOSE).x, Centre(SNDOPT_CLOSE).y), 0);
    g_SoundOptionScreen->Rebuild();
    Close();
}
