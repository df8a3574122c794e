/*
 * Runs the sound option page: it shows volumes and switches, lets volumes be heard while they are
 * dragged, and stores the settings on leaving. The constructor copies the global settings into
 * m_values, and Build lays out the items and shows them. Mouse moves preview a slider on the
 * playing channels and clicks commit a value or flip a switch; both then copy m_values to
 * s_values, from which a rebuild draws the radios. Some globals change at once on a click, but
 * option lines are written only by Apply, which has to run before the page is deleted if changes
 * are to be kept.
 */
#include "screens/sound_option_screen.h"

#include <algorithm>
#include <cstdint>

#include "platform/clock.h"
#include "platform/message.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/window.h"
#include "render/scene_renderer.h"
#include "screens/message_box.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/layout_state.h"
#include "script/picture_commands.h"
#include "script/save_files.h"
#include "shell/commands.h"
#include "shell/options.h"
#include "shell/startup.h"
#include "shell/utilities.h"
#include "shell/window_state.h"
#include "sound/sound_manager.h"

SoundOptionValues SoundOptionScreen::s_values;

namespace {

constexpr int SOUND_OPTION_SCREEN_MODE = 23;
constexpr int ENDLESS = 255;
// The selected look of every item is this far right of its hover look in the parts picture.
constexpr int SELECTED_X = 160;
constexpr int PREVIEW_INTERVAL_MS = 100;
// Levels are the volume globals divided by 100: a level of -9 stands for a g_BgmVolume of -900,
// and -30 for -3000.
constexpr int LEVEL_MIN = -30, LEVEL_MAX = 0;
constexpr int PERCENT_MIN = 0, PERCENT_MAX = 100;
// The range of a slider that belongs to no speaker.
constexpr int NO_RANGE = -1;
constexpr int32_t ROW_HEIGHT = 52;
// Preview times: all three gate the master slider, [1] the music, [2] the effects and [0] the voice.
constexpr int PREVIEW_MASTER = 0, PREVIEW_MUSIC = 1, PREVIEW_EFFECTS = 2;

// The default settings of the defaults button.
constexpr int DEFAULT_MUSIC_LEVEL = -9, DEFAULT_VOICE_PERCENT = 100, DEFAULT_EFFECT_LEVEL = -6;
constexpr int DEFAULT_MASTER_PERCENT = 100, DEFAULT_DUCK_PERCENT = 70;

// Groups 0 to 39 as (size, first item).
constexpr MenuItemGroup SOUND_GROUPS[SOUND_OPTION_GROUPS] = {
    {1, 0},  {1, 1},  {1, 2},  {1, 3},  {1, 4},  {2, 5},  {2, 7},  {2, 9},  {2, 11}, {2, 13},
    {1, 15}, {1, 16}, {1, 17}, {1, 18}, {1, 19}, {1, 20}, {1, 21}, {2, 22}, {2, 24}, {2, 26},
    {2, 28}, {2, 30}, {2, 32}, {2, 34}, {1, 36}, {1, 37}, {1, 38}, {1, 39}, {1, 40}, {1, 41},
    {1, 42}, {1, 43}, {5, 44}, {1, 49}, {1, 50}, {1, 51}, {1, 52}, {2, 53}, {1, 55}, {1, 56},
};
// The groups the click acts on.
enum SoundOptionGroup {
    GROUP_MASTER = 0,
    GROUP_MUSIC = 1,
    GROUP_EFFECTS = 2,
    GROUP_VOICE = 3,
    GROUP_DUCK = 4,
    // In the pairs from here to the voices the first item is on and the second off, so OnClick's c
    // is the stored value: 0 on, 1 off.
    GROUP_MUSIC_SWITCH = 5,
    GROUP_EFFECT_SWITCH = 6,
    GROUP_VOICE_SWITCH = 7,
    // This pair is the other way round: its first item is off and its second on, so c = 1 means
    // that the cut is on.
    GROUP_VOICE_CUT = 8,
    GROUP_OUTPUT = 9,
    GROUP_ROW_LEVEL = 10,   // to 16
    GROUP_ROW_SWITCH = 17,  // to 23
    GROUP_TEST_MUSIC = 24,
    GROUP_ROW_TEST = 25,  // to 31
    GROUP_SPEAKER_PAGE = 32,
    GROUP_HELP = 33,
    GROUP_TITLE = 34,
    GROUP_QUIT = 35,
    GROUP_SAVE_LOAD = 36,
    GROUP_TABS = 37,
    GROUP_DEFAULTS = 38,
    GROUP_CLOSE = 39,
};

struct Layout {
    MenuItemRect rects[SOUND_OPTION_ITEMS];
    MenuItemSources sources[SOUND_OPTION_ITEMS];
    int32_t types[SOUND_OPTION_ITEMS];
};

// A negative sourceY (the sliders) or an empty rectangle leaves the item's sources at zero.
// Otherwise the hover look is at x 0 and the selected look at x 160 in the same row of the parts
// picture.
void Place(Layout& l, int item, int type, MenuItemRect rect, int sourceY) {
    l.types[item] = type;
    l.rects[item] = rect;
    if (sourceY >= 0 && rect.w > 0 && rect.h > 0)
        l.sources[item] = {0, sourceY, rect.w, rect.h, SELECTED_X, sourceY, rect.w, rect.h};
}

// The full layout, every row placed; the construction withholds what the page cannot offer.
Layout MakeLayout() {
    Layout l{};
    for (int i = 0; i < 5; ++i) Place(l, i, ITEM_SLIDER, {106, 124 + ROW_HEIGHT * i, 268, 16}, -1);
    const MenuItemRect pairs[5][2] = {
        {{232, 148, 52, 24}, {284, 148, 52, 24}},  // music on, off
        {{232, 200, 52, 24}, {284, 200, 52, 24}},  // effects on, off
        {{232, 252, 52, 24}, {284, 252, 52, 24}},  // voices on, off
        {{336, 380, 52, 24}, {284, 380, 52, 24}},  // voice cut off, on
        {{284, 484, 52, 24}, {336, 484, 52, 24}},  // DirectSound, waveOut
    };
    // The ten looks are stacked in item order, 24 pixels each: effects off is p = 1, k = 1, so
    // item 5 + 2 + 1 = 8 with its look at y 48 + 24 = 72.
    for (int p = 0; p < 5; ++p)
        for (int k = 0; k < 2; ++k) Place(l, 5 + 2 * p + k, ITEM_RADIO_BUTTON, pairs[p][k], 48 * p + 24 * k);
    // Each row is 52 pixels below the one before. Row 2 has its switches at y 96 + 104 = 200, with
    // looks at 240 + 96 = 336 and 264 + 96 = 360, and its test button's look at 600 + 48 = 648.
    for (int r = 0; r < SOUND_OPTION_ROWS; ++r) {
        Place(l, SNDOPT_ROW_LEVEL + r, ITEM_SLIDER, {466, 124 + ROW_HEIGHT * r, 268, 16}, -1);
        Place(l, SNDOPT_ROW_ON + 2 * r, ITEM_RADIO_BUTTON, {592, 96 + ROW_HEIGHT * r, 52, 24}, 240 + 48 * r);
        Place(l, SNDOPT_ROW_ON + 2 * r + 1, ITEM_RADIO_BUTTON, {644, 96 + ROW_HEIGHT * r, 52, 24},
              264 + 48 * r);
        Place(l, SNDOPT_ROW_TEST + r, ITEM_PUSH_BUTTON, {696, 96 + ROW_HEIGHT * r, 52, 24}, 600 + 24 * r);
    }
    Place(l, SNDOPT_TEST_MUSIC, ITEM_PUSH_BUTTON, {336, 148, 52, 24}, 576);
    for (int i = SNDOPT_SPEAKER_PAGE; i < SNDOPT_SPEAKER_PAGE + 5; ++i)
        Place(l, i, ITEM_RADIO_BUTTON, {}, 768);
    Place(l, SNDOPT_HELP, ITEM_PUSH_BUTTON, {68, 16, 72, 24}, 768);
    Place(l, SNDOPT_TITLE, ITEM_PUSH_BUTTON, {160, 16, 124, 24}, 792);
    Place(l, SNDOPT_QUIT, ITEM_PUSH_BUTTON, {304, 16, 136, 24}, 816);
    Place(l, SNDOPT_SAVE_LOAD, ITEM_PUSH_BUTTON, {392, 52, 144, 24}, 840);
    Place(l, SNDOPT_TAB_SYSTEM, ITEM_RADIO_BUTTON, {68, 52, 84, 24}, 864);
    Place(l, SNDOPT_TAB_SOUND, ITEM_RADIO_BUTTON, {212, 52, 84, 24}, 888);
    Place(l, SNDOPT_DEFAULTS, ITEM_PUSH_BUTTON, {460, 16, 100, 24}, 912);
    Place(l, SNDOPT_CLOSE, ITEM_PUSH_BUTTON, {580, 16, 160, 24}, 936);
    return l;
}

const Layout SOUND_LAYOUT = MakeLayout();

// The selected look of "music on", shown on the background while the music gallery holds the switch.
const int32_t MUSIC_ON_BLIT[6] = {232, 148, 52, 24, SELECTED_X, 0};

// One test voice is started at a time; a click that arrives while one starts is dropped.
int g_TestVoiceStarting = 0;

int Clamp(int v, int lo, int hi) {
    return std::min(std::max(v, lo), hi);
}
// A switch byte as the page shows it: 0 or 1.
int8_t AsSwitch(int v) {
    return v != 0 ? 1 : 0;
}

// Null when the channel does not exist or has no buffer, so SetChannelVolume does nothing then.
// Channel 0 carries the music and channel 1 the effects. The index must be within
// g_StreamChannels.
StreamChannel* Channel(int index) {
    StreamChannel* channel = g_StreamChannels[index];
    return channel && channel->m_buffer ? channel : nullptr;
}
void SetChannelVolume(int index, int volume) {
    if (StreamChannel* channel = Channel(index)) SetSoundBufferVolume(channel->m_buffer, volume);
}

// The last group whose first item is not after the item.
int GroupOf(int item) {
    // Relies on SOUND_GROUPS being sorted by first item. Item 25 gives group 18, whose first item
    // is 24, because group 19 begins at 26.
    int g = 0;
    for (int k = 0; k < SOUND_OPTION_GROUPS; ++k)
        if (SOUND_GROUPS[k].first <= item) g = k;
    return g;
}

// 0 when every speaker's voice is on, 1 when every one is off, -1 otherwise.
int8_t VoiceSwitchOf(const int32_t* flags) {
    // Flags are 0 for on and 1 for off; one speaker off among others that are on clears both bools
    // and gives -1. The levels in the second half of the array are not read.
    bool allOn = true, allOff = true;
    for (int i = 0; i < SOUND_OPTION_SPEAKERS; ++i) {
        if (flags[i] != 0) allOn = false;
        if (flags[i] != 1) allOff = false;
    }
    return allOn ? 0 : allOff ? 1 : -1;
}

}  // namespace

// The mode the page was opened from is kept in a global, not in the object, so OnClick can still
// change where the destructor returns to.
SoundOptionScreen::SoundOptionScreen() {
    g_PreviousScreenMode = g_ScreenMode;
    g_ScreenMode = SOUND_OPTION_SCREEN_MODE;
    // The settings as they are, bounded to what the page can show (the option file and a save are read
    // as they come).
    SoundOptionValues& v = m_values;
    // The m_initial values are taken after the bounding, so Apply sees a difference only when the
    // value on the page has changed, not when the stored one was out of range.
    v.masterPercent = m_initialMasterPercent = Clamp(g_MasterVolume, PERCENT_MIN, PERCENT_MAX);
    // The division cuts toward zero: a stored -950 shows as -9.
    v.musicLevel = m_initialMusicLevel = Clamp(g_BgmVolume / 100, LEVEL_MIN, LEVEL_MAX);
    v.effectLevel = m_initialEffectLevel = Clamp(g_SeVolume / 100, LEVEL_MIN, LEVEL_MAX);
    v.voicePercent = m_initialVoicePercent = Clamp(g_VoiceVolume, PERCENT_MIN, PERCENT_MAX);
    v.duckPercent = m_initialDuckPercent = Clamp(g_BgmDuckPercent, PERCENT_MIN, PERCENT_MAX);
    // The speakers array has two halves: the off flags first, then the levels, with speaker i at
    // SOUND_OPTION_SPEAKERS + i.
    for (int i = 0; i < SOUND_OPTION_SPEAKERS; ++i) {
        v.speakers[i] = AsSwitch(g_CharacterVoiceOff[i]);
        v.speakers[SOUND_OPTION_SPEAKERS + i] = Clamp(g_CharacterVoiceLevel[i] / 100, LEVEL_MIN, LEVEL_MAX);
    }
    v.voiceSwitch = VoiceSwitchOf(v.speakers);
    v.output = Clamp(g_WaveOutMode, 0, 3);
    // A g_BgmMode of 2 is off and anything else counts as on; Apply turns the switch back into a
    // mode by adding 1.
    v.musicSwitch = m_initialMusicSwitch = g_BgmMode == 2 ? 1 : 0;
    v.effectSwitch = AsSwitch(g_SeOff);
    v.voiceCut = AsSwitch(g_VoiceCut);
    m_allSound = g_AllSound;
    m_rows = SOUND_OPTION_PAGE_ROWS;
    m_firstSpeaker = 0;
    m_deviceFlag = g_SoundDevice ? 3 : 1;
    m_savedMusic = NO_TEST_MUSIC;
    // Decided once here, so a rebuild keeps the button as it was. The save files are probed only
    // when loading is permitted.
    m_saveLoadShown = (g_LoadPermitted && ProbeSaveFiles() >= 0) || (!g_CommandRunning && g_SavePermitted);
    // Must come before Build, because ShowValues takes the radios from s_values.
    Keep();
    Build();
}

SoundOptionScreen::~SoundOptionScreen() {
    g_ScreenMode = g_PreviousScreenMode;
}

// Asks for the output in force, not the one chosen on the page: v.output reaches g_WaveOutMode
// only in Apply. Sliders, speaker rows and their test buttons are there only while this holds.
bool SoundOptionScreen::HasDirectSound() const {
    return g_DirectSoundStatus == 1 && g_WaveOutMode == 0;
}

void SoundOptionScreen::Keep() {
    s_values = m_values;
}

// Items are never removed: what the page cannot offer gets an empty rectangle or the type
// ITEM_EMPTY, so item numbers and groups stay as SOUND_GROUPS and GroupOf expect.
void SoundOptionScreen::Build() {
    char background[260], parts[260];
    MakePicturePath(background, "MENUS_2");
    MakePicturePath(parts, "MENUS_2B");
    LoadBackground(background, 0, 0, g_ClientWidth, g_ClientHeight, 0, 0);
    SetVisible(1);

    Layout l = SOUND_LAYOUT;
    if (!m_saveLoadShown) l.rects[SNDOPT_SAVE_LOAD] = {};
    if (g_BgmGalleryScreen) {
        // The music gallery plays music: the switch shows "on" and cannot be changed.
        l.rects[SNDOPT_MUSIC_ON] = l.rects[SNDOPT_MUSIC_OFF] = {};
        BlitOntoBackground(parts, MUSIC_ON_BLIT, 1);
    }
    const bool directSound = HasDirectSound();
    for (int r = 0; r < SOUND_OPTION_ROWS; ++r) {
        if (directSound && r < m_rows) continue;
        // A row without a speaker, or the volumes that only the DirectSound output has: nothing to hit.
        for (int item : {SNDOPT_ROW_ON + 2 * r, SNDOPT_ROW_ON + 2 * r + 1, SNDOPT_ROW_TEST + r}) {
            l.rects[item] = {};
            l.sources[item] = {};
        }
    }
    if (!directSound)
        for (int item = 0; item < SOUND_OPTION_ITEMS; ++item)
            if (l.types[item] == ITEM_SLIDER) l.types[item] = ITEM_EMPTY;
    BuildItems(parts, SOUND_OPTION_ITEMS, l.rects, l.sources, l.types, SOUND_GROUPS, SOUND_OPTION_GROUPS);
    ShowValues();
}

// The sliders from the page's values and the radios from the static copy.
void SoundOptionScreen::ShowValues() {
    const SoundOptionValues& v = s_values;
    if (HasDirectSound()) {
        const struct {
            int item, min, max, value;
        } sliders[] = {
            {SNDOPT_MUSIC, LEVEL_MIN, LEVEL_MAX, m_values.musicLevel},
            {SNDOPT_VOICE, PERCENT_MIN, PERCENT_MAX, m_values.voicePercent},
            {SNDOPT_EFFECTS, LEVEL_MIN, LEVEL_MAX, m_values.effectLevel},
            {SNDOPT_MASTER, PERCENT_MIN, PERCENT_MAX, m_values.masterPercent},
            {SNDOPT_DUCK, PERCENT_MIN, PERCENT_MAX, m_values.duckPercent},
        };
        for (const auto& s : sliders) {
            SetItemRange(s.item, s.min, s.max);
            SetItemValue(s.item, s.value);
        }
        for (int r = 0; r < SOUND_OPTION_ROWS; ++r) {
            if (r < m_rows) {
                SetItemRange(SNDOPT_ROW_LEVEL + r, LEVEL_MIN, LEVEL_MAX);
                SetItemValue(SNDOPT_ROW_LEVEL + r,
                             m_values.speakers[SOUND_OPTION_SPEAKERS + m_firstSpeaker + r]);
            } else {
                SetItemRange(SNDOPT_ROW_LEVEL + r, NO_RANGE, NO_RANGE);
            }
        }
    }
    SetItemValue(SNDOPT_SPEAKER_PAGE, 1);
    for (int r = 0; r < m_rows; ++r) SetItemValue(SNDOPT_ROW_ON + 2 * r + v.speakers[m_firstSpeaker + r], 1);
    // Modes 2 and 3 (the shared player) light neither output.
    if (v.output == 0 || v.output == 1) SetItemValue(SNDOPT_DIRECTSOUND + v.output, 1);
    SetItemValue(SNDOPT_MUSIC_ON + v.musicSwitch, 1);
    // With mixed speakers the switch is -1, which would light the item before the pair, so neither
    // radio is set.
    if (v.voiceSwitch != -1) SetItemValue(SNDOPT_VOICES_ON + v.voiceSwitch, 1);
    SetItemValue(SNDOPT_EFFECTS_ON + v.effectSwitch, 1);
    SetItemValue(SNDOPT_VOICE_CUT_OFF + v.voiceCut, 1);
    SetItemValue(SNDOPT_TAB_SOUND, 1);
}

void SoundOptionScreen::Rebuild() {
    Build();
}

// --- Live preview.

int SoundOptionScreen::OnMouseMove(int keys, int x, int y) {
    // Moves that arrive while one is being handled are dropped, so m_previewBusy must be cleared
    // on the way out; the cases below leave by break, never by return.
    if (m_previewBusy) return 0;
    m_previewBusy = 1;
    // Preview times are compared by signed difference. A preview due at 0xFFFFFFF0 + 100 = 0x54 is
    // not reached at 0xFFFFFFF8, since the difference is -92, although the plain numbers suggest
    // otherwise.
    const uint32_t now = plat::GetTimeMs();
    int item = MenuScreen::OnMouseMove(keys, x, y);
    if (item < 0) item = m_currentItem;
    // Whether `time` has been reached (the clock may wrap).
    auto reached = [now](uint32_t time) { return static_cast<int32_t>(now - time) >= 0; };
    const int value = GetItemValue(item);
    SoundOptionValues& v = m_values;
    switch (item) {
        case SNDOPT_MASTER:
            // The master level changes both channels, so it waits for all three times and then
            // resets all three. A value skipped here is not lost: a later move or the click reads
            // the slider again.
            if (!reached(m_nextPreview[0]) || !reached(m_nextPreview[1]) || !reached(m_nextPreview[2])) break;
            m_nextPreview[0] = m_nextPreview[1] = m_nextPreview[2] = now + PREVIEW_INTERVAL_MS;
            if (value == v.masterPercent) break;
            v.masterPercent = value;
            // Computed from m_values, because a preview leaves g_MasterVolume and the other volume
            // globals as they are.
            SetChannelVolume(0, ScaleVolume(v.musicLevel * 100, v.masterPercent));
            SetChannelVolume(1, ScaleVolume(v.effectLevel * 100, v.masterPercent));
            break;
        case SNDOPT_MUSIC:
            if (!reached(m_nextPreview[PREVIEW_MUSIC])) break;
            m_nextPreview[PREVIEW_MUSIC] = now + PREVIEW_INTERVAL_MS;
            if (value == v.musicLevel) break;
            v.musicLevel = value;
            SetChannelVolume(0, ScaleVolume(v.musicLevel * 100, v.masterPercent));
            break;
        case SNDOPT_EFFECTS:
            if (!reached(m_nextPreview[PREVIEW_EFFECTS])) break;
            m_nextPreview[PREVIEW_EFFECTS] = now + PREVIEW_INTERVAL_MS;
            if (value == v.effectLevel) break;
            v.effectLevel = value;
            SetChannelVolume(1, ScaleVolume(v.effectLevel * 100, v.masterPercent));
            break;
        case SNDOPT_VOICE:
            if (!reached(m_nextPreview[PREVIEW_MASTER])) break;
            m_nextPreview[PREVIEW_MASTER] = now + PREVIEW_INTERVAL_MS;
            v.voicePercent = value;
            break;
        default:
            break;
    }
    Keep();
    m_previewBusy = 0;
    return item;
}

// --- Switches.

void SoundOptionScreen::SwitchMusicOn() {
    // PlayBgm runs between clearing the two globals and setting them again, so the track is
    // carried in locals. Mode 1 is set before the start.
    const int number = g_BgmNumber, loops = g_BgmLoops;
    // On the shared player music pushes the effects out: the switch and its radio change here,
    // g_SeOff only in Apply.
    if (m_deviceFlag == 1 && m_values.effectSwitch == 0) SetEffectSwitch(1);
    g_BgmNumber = g_BgmLoops = 0;
    g_BgmMode = 1;
    // The music recorded while music was off starts now.
    PlayBgm(number, loops, 0);
    g_BgmNumber = g_BgmRequest = number;
    g_BgmLoops = g_BgmRequestLoops = loops;
}

void SoundOptionScreen::SwitchMusicOff() {
    const int number = g_BgmNumber, loops = g_BgmLoops;
    // PlayBgm with number 0 stops the music. The number and loops are put back afterwards, as
    // SwitchMusicOn reads them from the globals.
    PlayBgm(0, 0, 0);
    g_BgmMode = 2;
    // Kept, so that switching music on again restarts it.
    g_BgmNumber = g_BgmRequest = number;
    g_BgmLoops = g_BgmRequestLoops = loops;
}

void SoundOptionScreen::SetMusicSwitch(int value) {
    // Changes only the page's value and radio. Playing or stopping is left to SwitchMusicOn and
    // SwitchMusicOff, and g_BgmMode to them or to Apply.
    m_values.musicSwitch = AsSwitch(value);
    SetItemValue(SNDOPT_MUSIC_ON + m_values.musicSwitch, 1);
}

void SoundOptionScreen::SetEffectSwitch(int value) {
    m_values.effectSwitch = AsSwitch(value);
    SetItemValue(SNDOPT_EFFECTS_ON + m_values.effectSwitch, 1);
}

void SoundOptionScreen::SetSpeakerFlag(int speaker, int flag) {
    if (speaker < 0 || speaker >= SOUND_OPTION_SPEAKERS) return;
    m_values.speakers[speaker] = AsSwitch(flag);
    const int row = speaker - m_firstSpeaker;
    if (row >= 0 && row < m_rows) SetItemValue(SNDOPT_ROW_ON + 2 * row + m_values.speakers[speaker], 1);
}

// The voice switch as the speaker flags give it, its radios following when it changed.
void SoundOptionScreen::SetVoiceSwitch(int value) {
    if (value == m_values.voiceSwitch) return;
    m_values.voiceSwitch = static_cast<int8_t>(value);
    if (value == -1) {
        // Neither lit, and either may be chosen.
        SetItemValue(SNDOPT_VOICES_ON, -1);
        SetItemValue(SNDOPT_VOICES_OFF, -1);
    } else {
        SetItemValue(SNDOPT_VOICES_ON + value, 1);
    }
}

// --- Test sounds.

void SoundOptionScreen::PlayTestMusic() {
    // Works as a toggle: m_savedMusic is NO_TEST_MUSIC while no test plays, otherwise it is the
    // track to go back to. Apply does the same restore if the page is left in between.
    SetChannelVolume(0, ScaleVolume(g_BgmVolume, g_MasterVolume));
    if (m_savedMusic == NO_TEST_MUSIC) {
        if (g_BgmNumber == SOUND_TEST_MUSIC) return;
        // Held below NO_TEST_MUSIC, so a saved number can never look like "no test". A saved 0
        // makes the second click call PlayBgm with number 0, which stops the test.
        m_savedMusic = static_cast<uint8_t>(Clamp(g_BgmNumber, 0, NO_TEST_MUSIC - 1));
        m_savedMusicLoops = static_cast<uint8_t>(Clamp(g_BgmLoops, 0, ENDLESS));
        PlayBgm(SOUND_TEST_MUSIC, ENDLESS, 0);
    } else {
        PlayBgm(m_savedMusic, m_savedMusicLoops, 0);
        m_savedMusic = NO_TEST_MUSIC;
    }
}

void SoundOptionScreen::PlayTestVoice(int row) {
    // Cleared even when voices are off on the page; Apply finds the difference and puts the page's
    // switch back.
    g_VoiceOff = 0;
    if (row < 0 || row >= m_rows || g_TestVoiceStarting) return;
    g_TestVoiceStarting = 1;
    StopVoice();
    // Drawn and not used: the page always plays a speaker's first test voice.
    GetRandomNumber(3);
    const int speaker = m_firstSpeaker + row;
    const SoundOptionValues& v = m_values;
    if (speaker >= 0 && speaker < TEST_VOICE_SPEAKERS) {
        const TestVoice voice = g_TestVoiceTable[speaker][0];
        // There are three ways to play: the voice wave player when the output setting is not 0,
        // the voice channel under DirectSound, and otherwise the effect wave player.
        // g_VoicePlaying is set only when the open or play call succeeded.
        if (g_WaveOutMode != 0) {
            g_VoiceWavePlayer.OpenVoice(voice.archive, voice.offset);
            if (!g_VoiceWavePlayer.m_error) {
                g_VoiceWavePlayer.Start(g_MainWindow, 1, 0);
                g_VoicePlaying = 1;
            }
        } else if (g_DirectSoundStatus == 1) {
            if (g_BgmDuckEnabled && v.duckPercent < 100 && Channel(0)) {
                // Lowered under the test voice; the voice's end raises it again while the page is open.
                g_BgmVolume = v.musicLevel * 100;
                // Scaled twice: by the master percentage first, then by the duck percentage on the
                // result.
                SetChannelVolume(
                    0, ScaleVolume(ScaleVolume(v.musicLevel * 100, v.masterPercent), v.duckPercent));
            }
            if (g_VoiceChannel) {
                if (g_VoicePlaying) {
                    g_VoiceChannel->Stop();
                    WaitVoiceEnd();
                }
                const int level = v.speakers[SOUND_OPTION_SPEAKERS + speaker] * 100;
                const int volume = ScaleVolume(ScaleVolume(level, v.voicePercent), v.masterPercent);
                if (g_VoiceChannel->Play(voice.archive, voice.offset, 1, volume) == 1) g_VoicePlaying = 1;
            }
        } else {
            g_EffectWavePlayer.OpenVoice(voice.archive, voice.offset);
            if (!g_EffectWavePlayer.m_error) {
                g_SeLoops = 0;
                g_EffectWavePlayer.Start(g_MainWindow, 1, 0);
                g_VoicePlaying = 1;
            }
        }
    }
    // The hover follows the pointer again.
    int x = 0, y = 0;
    // GetCursorPos gives screen coordinates. In a window the frame, caption and menu come off: x
    // 304 with the window at 100 and a frame of 4 gives 304 - 100 - 4 + 1 = 201.
    plat::GetCursorPos(&x, &y);
    if (!g_FullScreen) {
        x = x - g_MainWindowX - g_CxFrame + 1;
        y = y - g_MainWindowY - g_CyFrame - g_CyCaption - g_CyMenu + 1;
    }
    OnMouseMove(0, x, y);
    g_TestVoiceStarting = 0;
}

// --- The defaults.

void SoundOptionScreen::SetDefaults() {
    // Sets the page's values and the volume globals together but writes no option lines; Apply
    // later compares the volumes with the m_initial values and writes what differs.
    SoundOptionValues& v = m_values;
    v.musicLevel = DEFAULT_MUSIC_LEVEL;
    g_BgmVolume = DEFAULT_MUSIC_LEVEL * 100;
    v.voicePercent = DEFAULT_VOICE_PERCENT;
    g_VoiceVolume = DEFAULT_VOICE_PERCENT;
    v.effectLevel = DEFAULT_EFFECT_LEVEL;
    g_SeVolume = DEFAULT_EFFECT_LEVEL * 100;
    v.masterPercent = DEFAULT_MASTER_PERCENT;
    g_MasterVolume = DEFAULT_MASTER_PERCENT;
    v.duckPercent = DEFAULT_DUCK_PERCENT;
    g_BgmDuckPercent = DEFAULT_DUCK_PERCENT;
    SetChannelVolume(0, ScaleVolume(DEFAULT_MUSIC_LEVEL * 100, DEFAULT_MASTER_PERCENT));
    // Only this output gives the page sliders and speaker rows. A speaker level of 0 is LEVEL_MAX,
    // the top of the range.
    if (HasDirectSound()) {
        SetItemValue(SNDOPT_MUSIC, v.musicLevel);
        SetItemValue(SNDOPT_VOICE, v.voicePercent);
        SetItemValue(SNDOPT_EFFECTS, v.effectLevel);
        SetItemValue(SNDOPT_MASTER, v.masterPercent);
        SetItemValue(SNDOPT_DUCK, v.duckPercent);
        for (int i = 0; i < SOUND_OPTION_SPEAKERS; ++i) {
            SetSpeakerFlag(i, 0);
            v.speakers[SOUND_OPTION_SPEAKERS + i] = 0;
        }
        for (int r = 0; r < m_rows; ++r) SetItemValue(SNDOPT_ROW_LEVEL + r, 0);
    }
    // Tested before SetMusicSwitch(0), which would hide that the music was off and needs starting.
    if (v.musicSwitch == 1) SwitchMusicOn();
    SetMusicSwitch(0);
    v.voiceSwitch = 0;
    SetItemValue(SNDOPT_VOICES_ON, 1);
    SetEffectSwitch(0);
    v.voiceCut = 1;
    SetItemValue(SNDOPT_VOICE_CUT_ON, 1);
}

// --- The click.

int SoundOptionScreen::OnClick(int x, int y) {
    // Handles the release: OnMouseUp gives the item, GroupOf its group, and c is the place within
    // that group. Results are 0 stay, 1 close, -1 another tab, -2 save/load and -3 title.
    const int index = OnMouseUp(x, y);
    SoundOptionValues& v = m_values;
    if (index >= 0 && index < SOUND_OPTION_ITEMS) {
        const int g = GroupOf(index);
        const int c = index - SOUND_GROUPS[g].first;
        const int value = GetItemValue(index);
        int result = 0;
        bool answer = false;
        switch (g) {
            case GROUP_MASTER:
                v.masterPercent = value;
                g_MasterVolume = value;
                SetChannelVolume(0, ScaleVolume(g_BgmVolume, v.masterPercent));
                SetChannelVolume(1, ScaleVolume(g_SeVolume, v.masterPercent));
                break;
            case GROUP_MUSIC:
                v.musicLevel = value;
                g_BgmVolume = value * 100;
                SetChannelVolume(0, ScaleVolume(value * 100, v.masterPercent));
                break;
            case GROUP_EFFECTS:
                v.effectLevel = value;
                g_SeVolume = value * 100;
                SetChannelVolume(1, ScaleVolume(value * 100, g_MasterVolume));
                break;
            case GROUP_VOICE:
                // g_VoiceVolume is left to Apply; until then test voices read the page's value.
                v.voicePercent = value;
                break;
            case GROUP_DUCK:
                v.duckPercent = value;
                g_BgmDuckPercent = value;
                break;
            case GROUP_MUSIC_SWITCH:
                v.musicSwitch = AsSwitch(c);
                if (c == 0)
                    SwitchMusicOn();
                else
                    SwitchMusicOff();
                break;
            case GROUP_EFFECT_SWITCH:
                v.effectSwitch = AsSwitch(c);
                if (c == 0) {
                    // The install without sound files but with the voices of the first disc: voices go off.
                    if (g_InstallFlags[0] == 1 && g_InstallFlags[2] == 0 && g_InstallFlags[3] == 1 &&
                        g_InstallFlags[4] == 0)
                        v.voiceSwitch = 1;
                    // The shared player plays music or effects, not both.
                    if (m_deviceFlag == 1 && v.musicSwitch == 0) SetMusicSwitch(1);
                }
                break;
            case GROUP_VOICE_SWITCH:
                v.voiceSwitch = AsSwitch(c);
                for (int i = 0; i < SOUND_OPTION_SPEAKERS; ++i) SetSpeakerFlag(i, c);
                break;
            case GROUP_VOICE_CUT:
                v.voiceCut = AsSwitch(c);
                break;
            case GROUP_OUTPUT:
                v.output = c;
                break;
            case GROUP_TEST_MUSIC:
                PlayTestMusic();
                break;
            case GROUP_SPEAKER_PAGE:
                break;
            case GROUP_HELP:
                plat::PostMessage(g_MainWindow, plat::WM_COMMAND, IDM_HELP, 0);
                break;
            case GROUP_TITLE:
                Apply();
                result = -3, answer = true;
                break;
            case GROUP_QUIT:
                Apply();
                // Apply sets 255 when the player has accepted an output change; then the page
                // closes with result 1 instead of posting the exit command.
                if (g_InterpreterDisabled == 255) {
                    result = 1, answer = true;
                } else {
                    plat::PostMessage(g_MainWindow, plat::WM_COMMAND, IDM_EXIT, 0);
                }
                break;
            case GROUP_SAVE_LOAD:
                Apply();
                result = -2, answer = true;
                break;
            case GROUP_TABS:
                // This page's own tab is selected and never reported.
                Apply();
                result = -1, answer = true;
                break;
            case GROUP_DEFAULTS:
                SetDefaults();
                break;
            case GROUP_CLOSE:
                // The destructor restores g_PreviousScreenMode, so this makes a page opened from
                // mode 30 close into mode 29.
                if (g_PreviousScreenMode == 30) g_PreviousScreenMode = 29;
                Apply();
                result = 1, answer = true;
                break;
            default:
                // Rows are found by offset: group 12 is the level of row 2, group 19 its switch
                // and group 27 its test button.
                if (g >= GROUP_ROW_LEVEL && g < GROUP_ROW_LEVEL + SOUND_OPTION_ROWS) {
                    // The sliders of the rows without a speaker hold nothing.
                    const int row = g - GROUP_ROW_LEVEL, speaker = m_firstSpeaker + row;
                    if (row < m_rows && speaker < SOUND_OPTION_SPEAKERS)
                        v.speakers[SOUND_OPTION_SPEAKERS + speaker] = value;
                } else if (g >= GROUP_ROW_SWITCH && g < GROUP_ROW_SWITCH + SOUND_OPTION_ROWS) {
                    const int row = g - GROUP_ROW_SWITCH, speaker = m_firstSpeaker + row;
                    if (row >= m_rows || speaker >= SOUND_OPTION_SPEAKERS) break;
                    v.speakers[speaker] = AsSwitch(c);
                    if (c == 0 && m_deviceFlag == 1) {
                        // The shared player cannot play a voice beside music or effects.
                        if (v.musicSwitch == 0) SetMusicSwitch(1);
                        if (v.effectSwitch == 0) SetEffectSwitch(1);
                    }
                    // Recomputed from the flags: turning one speaker off while the others are on
                    // moves the switch from 0 to -1 and unlights both radios.
                    SetVoiceSwitch(VoiceSwitchOf(v.speakers));
                } else if (g >= GROUP_ROW_TEST && g < GROUP_ROW_TEST + SOUND_OPTION_ROWS) {
                    PlayTestVoice(g - GROUP_ROW_TEST);
                }
                break;
        }
        Keep();
        if (answer) return result;
    }
    RedrawScreenHighlight(this, -1, 0);
    return 0;
}

// --- Leaving the page.

void SoundOptionScreen::Apply() {
    // Silences a test voice and puts the earlier music back before any setting is stored.
    StopVoice();
    if (m_savedMusic != NO_TEST_MUSIC) {
        PlayBgm(m_savedMusic, m_savedMusicLoops, 0);
        m_savedMusic = NO_TEST_MUSIC;
    }
    const SoundOptionValues& v = m_values;
    // The sliders exist only with this output. This block has to come before the output change
    // below, after which HasDirectSound would be false.
    if (HasDirectSound()) {
        // Compared with the m_initial value, not the global, because a click or SetDefaults may
        // already have written the global.
        if (v.masterPercent != m_initialMasterPercent) {
            g_MasterVolume = v.masterPercent;
            WriteOptionLine(OPT_VOLUMEALL, g_MasterVolume, 0);
        }
        if (v.voicePercent != m_initialVoicePercent) {
            g_VoiceVolume = v.voicePercent;
            WriteOptionLine(OPT_VOLUMEVIC, g_VoiceVolume, 0);
        }
        if (v.musicLevel != m_initialMusicLevel) {
            g_BgmVolume = v.musicLevel * 100;
            WriteOptionLine(OPT_VOLUMEMUS, g_BgmVolume, 0);
        }
        if (v.effectLevel != m_initialEffectLevel) {
            g_SeVolume = v.effectLevel * 100;
            WriteOptionLine(OPT_VOLUMESND, g_SeVolume, 0);
        }
        if (v.duckPercent != m_initialDuckPercent) {
            g_BgmDuckPercent = v.duckPercent;
            WriteOptionLine(OPT_VOLUMEDWN, g_BgmDuckPercent, 0);
        }
        for (int i = 0; i < SOUND_OPTION_SPEAKERS; ++i) {
            const int flag = v.speakers[i], level = v.speakers[SOUND_OPTION_SPEAKERS + i] * 100;
            if (level == g_CharacterVoiceLevel[i] && flag == g_CharacterVoiceOff[i]) continue;
            g_CharacterVoiceOff[i] = flag == 0 || flag == 1 ? static_cast<uint8_t>(flag) : 0;
            g_CharacterVoiceLevel[i] = level >= -3000 && level <= 0 ? level : 0;
            // One option line carries both flag and level. The lines are addressed by
            // OPT_VOLUMEC01 + i, so those option numbers must be consecutive and in speaker order.
            WriteOptionLine(OPT_VOLUMEC01 + i, g_CharacterVoiceOff[i], g_CharacterVoiceLevel[i]);
        }
    }
    if (static_cast<uint8_t>(v.voiceCut) != g_VoiceCut) {
        g_VoiceCut = static_cast<uint8_t>(v.voiceCut);
        WriteOptionLine(OPT_VOICECUT, g_VoiceCut, 0);
    }
    // The voice switch is a byte: mixed speakers keep it at -1.
    if (static_cast<uint8_t>(v.voiceSwitch) != g_VoiceOff) {
        // Mixed speakers give 255 here and -1 in the option line; comparing the unsigned forms
        // keeps an unchanged mixed state from being written again.
        g_VoiceOff = static_cast<uint8_t>(v.voiceSwitch);
        WriteOptionLine(OPT_VOICE, v.voiceSwitch, 0);
        if (v.voiceSwitch != 0) StopVoice();
    }
    // SwitchMusicOn and SwitchMusicOff have already changed g_BgmMode, so the comparison is with
    // the value at opening. Adding 1 gives mode 1 for on and 2 for off.
    if (v.musicSwitch != m_initialMusicSwitch) {
        g_BgmMode = static_cast<uint8_t>(v.musicSwitch + 1);
        WriteOptionLine(OPT_BGM, g_BgmMode, 0);
    }
    if (static_cast<uint8_t>(v.effectSwitch) != g_SeOff) {
        g_SeOff = static_cast<uint8_t>(v.effectSwitch);
        WriteOptionLine(OPT_SE, g_SeOff, 0);
    }
    if (m_allSound != g_AllSound) {
        g_AllSound = m_allSound;
        WriteOptionLine(OPT_ALLSOUND, g_AllSound, 0);
    }
    // A mode of 2 or 3 stays in v.output although no radio shows it, so it compares equal until an
    // output is clicked.
    if (v.output != g_WaveOutMode) {
        const char* caption = plat::Sjis("オプションの変更");
        g_DialogUp = 1;
        const int answer = ShowGameMessageBox(
            plat::Sjis("DirectSound使用に関するオプションが変更されました。\n変更を有効にするために\n\n\t"
                       "ゲームを一度終了します。\n\nよろしいですか？"),
            caption, plat::MB_OKCANCEL);
        g_DialogUp = 0;
        if (answer == plat::IDOK) {
            g_WaveOutMode = v.output;
            g_WaveOutModeLock = 1;
            WriteOptionLine(OPT_DSNOUSE, g_WaveOutMode, 1);
            // The button-up handler ends the game once the page is closed.
            g_InterpreterDisabled = 255;
        } else {
            ShowGameMessageBox(plat::Sjis("DirectSound使用に関するオプションの変更がキャンセルされました。\n"
                                          "DirectSound使用に関するオプションは変更されませんでした。"),
                               caption, plat::MB_OK);
        }
    }
}

// --- The entry points.

MenuScreen* CreateSoundOptionScreen() {
    // The caller owns the page and has to store it in g_SoundOptionScreen; until then the
    // functions below find no page and do nothing.
    return new SoundOptionScreen();
}

int SoundOptionScreenOnClick(int x, int y) {
    // Null when no page is open or the pointer holds another class; the click then returns 0,
    // stay.
    auto* page = dynamic_cast<SoundOptionScreen*>(g_SoundOptionScreen);
    return page ? page->OnClick(x, y) : 0;
}

void SoundOptionScreenOnMouseMove(int keys, int x, int y) {
    if (auto* page = dynamic_cast<SoundOptionScreen*>(g_SoundOptionScreen)) page->OnMouseMove(keys, x, y);
}

void ApplySoundOptions() {
    if (auto* page = dynamic_cast<SoundOptionScreen*>(g_SoundOptionScreen)) page->Apply();
}
