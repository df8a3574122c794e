// The sound option page: the master, music, effect and voice volumes and how far the music is lowered
// under a voice, the music, effect and voice switches, a voice switch and level per speaker with a test
// voice each, whether a click cuts the voice, the output (DirectSound or the waveOut players) and a test
// music. The sliders act at once on the volumes and the playing sound, and the music switch at once on the
// music; the option file is written only when the player leaves the page through one of its exit buttons
// (or the right button), and a change of the output asks to end the game.
#pragma once

#include <cstdint>

#include "screens/menu_screen.h"
#include "screens/option_screens.h"

constexpr int SOUND_OPTION_ITEMS = 57;
constexpr int SOUND_OPTION_GROUPS = 40;
// The speakers whose settings the page carries, and the speaker rows of the layout.
constexpr int SOUND_OPTION_SPEAKERS = 5;
constexpr int SOUND_OPTION_ROWS = 7;
// The rows of the one speaker page that hold a speaker.
constexpr int SOUND_OPTION_PAGE_ROWS = 3;
// The test music, played endlessly.
constexpr int SOUND_TEST_MUSIC = 4;
// The saved music number while no test music plays.
constexpr uint8_t NO_TEST_MUSIC = 255;

// Items the page or its tests refer to.
enum SoundOptionItem {
    SNDOPT_MASTER = 0,
    SNDOPT_MUSIC = 1,
    SNDOPT_EFFECTS = 2,
    SNDOPT_VOICE = 3,
    SNDOPT_DUCK = 4,
    SNDOPT_MUSIC_ON = 5,
    SNDOPT_MUSIC_OFF = 6,
    SNDOPT_EFFECTS_ON = 7,
    SNDOPT_EFFECTS_OFF = 8,
    SNDOPT_VOICES_ON = 9,
    SNDOPT_VOICES_OFF = 10,
    SNDOPT_VOICE_CUT_OFF = 11,
    SNDOPT_VOICE_CUT_ON = 12,
    SNDOPT_DIRECTSOUND = 13,
    SNDOPT_WAVEOUT = 14,
    SNDOPT_ROW_LEVEL = 15,  // + row
    SNDOPT_ROW_ON = 22,     // + 2 x row; the row's "off" follows
    SNDOPT_TEST_MUSIC = 36,
    SNDOPT_ROW_TEST = 37,  // + row
    SNDOPT_SPEAKER_PAGE = 44,
    SNDOPT_HELP = 49,
    SNDOPT_TITLE = 50,
    SNDOPT_QUIT = 51,
    SNDOPT_SAVE_LOAD = 52,
    SNDOPT_TAB_SYSTEM = 53,
    SNDOPT_TAB_SOUND = 54,
    SNDOPT_DEFAULTS = 55,
    SNDOPT_CLOSE = 56,
};

// What the page edits, in the page and in its static copy, which a rebuild takes the selections from.
struct SoundOptionValues {
    int32_t musicLevel = 0;     // VOLUMEMUS / 100, -30 to 0
    int32_t voicePercent = 0;   // VOLUMEVIC
    int32_t effectLevel = 0;    // VOLUMESND / 100
    int32_t masterPercent = 0;  // VOLUMEALL
    int32_t duckPercent = 0;    // VOLUMEDWN
    int8_t musicSwitch = 0;     // 0 on, 1 off
    int8_t voiceSwitch = 0;     // 0 every speaker on, 1 every speaker off, -1 mixed
    int8_t effectSwitch = 0;    // 0 on, 1 off
    int8_t voiceCut = 0;        // 1: a click that advances the text stops the voice
    int32_t output = 0;         // DSNOUSE: 0 DirectSound, 1 to 3 the waveOut players
    // [0-4] voice off per speaker, [5-9] the speaker's voice level / 100.
    int32_t speakers[SOUND_OPTION_SPEAKERS * 2] = {};
};

class SoundOptionScreen : public MenuScreen {
  public:
    // Makes screen mode 23 and builds the page (visible) from the settings as they are.
    SoundOptionScreen();
    // Puts the screen mode back that was current when the page opened.
    ~SoundOptionScreen() override;

    // The click: 1 close, -1 the system page, -2 the save/load screens, -3 back to the title, 0 stay.
    int OnClick(int x, int y);
    // The hover and drag, then the live preview of a dragged volume slider, at most every 100 ms a slider.
    // It hides the base's: the input handler reaches it through SoundOptionScreenOnMouseMove.
    int OnMouseMove(int keys, int x, int y);
    // Writes every changed setting to its global and the option file; a changed output asks first.
    void Apply();
    // After a device reset: the pictures and items again, every edit kept.
    void Rebuild() override;

    int32_t m_initialMusicLevel = 0;
    int32_t m_initialVoicePercent = 0;
    int32_t m_initialEffectLevel = 0;
    int32_t m_initialMasterPercent = 0;
    int32_t m_initialDuckPercent = 0;
    int8_t m_initialMusicSwitch = 0;
    uint8_t m_allSound = 0;
    SoundOptionValues m_values;
    int32_t m_rows = SOUND_OPTION_PAGE_ROWS;
    int32_t m_firstSpeaker = 0;
    // The music that played before the test music, NO_TEST_MUSIC while none plays.
    uint8_t m_savedMusic = NO_TEST_MUSIC;
    uint8_t m_savedMusicLoops = 0;
    // Times before which the master, music and effect sliders may not change a buffer again.
    uint32_t m_nextPreview[3] = {};
    // 3 when a sound device exists, 1 with the shared player.
    int32_t m_deviceFlag = 1;
    // Whether the save/load button is offered, decided when the page opens.
    bool m_saveLoadShown = false;

    static SoundOptionValues s_values;

  private:
    void Build();
    void ShowValues();
    // The page's values into the static copy, after every change.
    void Keep();
    void SetMusicSwitch(int value);
    void SetEffectSwitch(int value);
    void SetSpeakerFlag(int speaker, int flag);
    void SetVoiceSwitch(int value);
    void SwitchMusicOn();
    void SwitchMusicOff();
    void PlayTestMusic();
    void PlayTestVoice(int row);
    void SetDefaults();
    bool HasDirectSound() const;
    int m_previewBusy = 0;
};
