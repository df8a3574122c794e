#include "script/sound_opcodes.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "message/message_text.h"
#include "platform/clock.h"
#include "platform/message.h"
#include "platform/system.h"
#include "platform/text.h"
#include "render/scene_renderer.h"
#include "render/transition.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/picture_commands.h"
#include "script/script_reader.h"
#include "script/variables.h"
#include "shell/menu_strings.h"
#include "shell/options.h"
#include "shell/startup.h"
#include "shell/utilities.h"
#include "shell/window_state.h"
#include "sound/movie_player.h"
#include "sound/sound_manager.h"
#include "sound/sound_state.h"

uint32_t g_Opcode165Deadline = 0;
uint8_t g_ScriptWaitActive = 0;
uint8_t g_EventVoiceVariant = 0;
uint8_t g_SavedSeOff = 0;
int32_t g_CgViewerVar = 0;
int32_t g_GalleryPictureIndex = 0;

namespace {

constexpr int MUSIC_OFF = 2;
constexpr int RESTORE_SWITCH = 255;
// The saved music and voice switches hold this while nothing is saved; the saved effect switch holds 0.
constexpr int NOTHING_SAVED = 99;
constexpr int NO_SE_SAVED = 0;
// The effect number that stands for an event or system voice on the effects channel.
constexpr int VOICE_ON_EFFECTS_CHANNEL = 99;
constexpr int QUICK_RAMP_STEPS = 4;
constexpr int FADE_STEP_MS = 50;
// The voice channel's stop tag for a voice wait that was cut short.
constexpr int STOP_FOR_VOICE_WAIT = 4;
constexpr int EFFECT_STATE_VOICE_WAIT = 5;
constexpr int EFFECT_STATE_VOICE_CUT = 6;
// Opcode 165 waits only for an effect state below this.
constexpr int TIMED_WAIT_STATE_LIMIT = 128;
// The last middle number of a random event voice, for the kinds that reuse the last variant.
int g_EventVoiceMiddle = 0;

int Word() {
    return static_cast<int>(ReadScriptWord());
}

bool DirectSoundUsable() {
    return g_WaveOutMode == 0 && g_DirectSoundStatus == 1;
}
bool HasMusicChannel() {
    return g_StreamChannels[0] != nullptr;
}
int FullBgmLevel() {
    return ScaleVolume(g_BgmVolume, g_MasterVolume);
}

// Arms a wait of `ms` and waits for it with `kind`; 1 when input cut it short.
int Wait(int ms, int kind) {
    WaitForDeadline(0, ms);
    return WaitForDeadline(1, kind);
}

// The quick ramps: the music channel's level in quarters, one after the other without a wait.
void RampBgmUp() {
    int full = FullBgmLevel();
    for (int quarter = 0; quarter < QUICK_RAMP_STEPS; ++quarter)
        SetBgmChannelVolume(ScaleVolume(full, quarter * 25));
    SetBgmChannelVolume(full);
}
void RampBgmDown() {
    int full = FullBgmLevel();
    for (int quarter = QUICK_RAMP_STEPS; quarter >= 0; --quarter)
        SetBgmChannelVolume(ScaleVolume(full, quarter * 25));
}

// Steps of the fade engine for a fade time in tenths of a second.
int FadeSteps(int tenths) {
    return tenths * 100 / FADE_STEP_MS;
}

void ClearQueuedBgm() {
    g_QueuedBgm = g_QueuedBgmLoops = g_QueuedBgmFadeTime = 0;
}

// Other music stops before the new music starts.
void PlayBgmReplacing(int n, int loops, int wait) {
    if (g_BgmNumber != 0 && n != g_BgmNumber) PlayBgm(0, 0, 0);
    PlayBgm(n, loops, wait);
}

// 9: the wait for CD audio, which nothing plays.
// Opcode 5: plays a movie over a black background and returns when it ends or is skipped. With NOMOVIE on
// and the window active it is passed over. The display mode is never switched around it: that belongs to
// one older Windows version only, and the engine reports a later one.
bool Op5(uint32_t) {
    if (g_NoMovie && g_AppActive) return SkipScriptOperands("swww");
    ShowBackgroundPicture("BLACK", 0, 0, g_ClientWidth, g_ClientHeight, 0, 0);
    char name[260];
    ReadScriptString(name);
    int a = Word();
    int b = Word();
    int skipDelay = Word();
    g_MoviePlayer = new MoviePlayer;
    g_MoviePlayer->Play(name, g_MainWindow, a, b, skipDelay);
    delete g_MoviePlayer;
    g_MoviePlayer = nullptr;
    return true;
}

bool Op9(uint32_t) {
    ReadScriptWord();
    ReadScriptWord();
    return true;
}

// 21 and 86: music.
bool Op21(uint32_t) {
    int n = Word(), loops = Word(), wait = Word();
    if (g_ScriptFault) return true;
    PlayBgmReplacing(n, loops, wait);
    return true;
}

// 22: waits for the music to end; a wait that input cuts short stops it.
bool Op22(uint32_t) {
    int kind = Word();
    if (g_ScriptFault || g_BgmMode == MUSIC_OFF || g_SkipMode > 0) return true;
    while (g_BgmNumber != 0) {
        if (Wait(200, kind) == 1) PlayBgm(0, 0, 0);
    }
    return true;
}

// 23: music that starts silent and comes up quickly, or with the next scene transition.
bool Op23(uint32_t) {
    int n = Word(), loops = Word(), wait = Word();
    if (g_ScriptFault) return true;
    int volume = g_BgmVolume;
    g_BgmVolume = -3000;
    PlayBgmReplacing(n, loops, wait);
    g_BgmVolume = volume;
    if (IsFastForwarding()) {
        SetBgmChannelVolume(FullBgmLevel());
    } else if (g_TransitionTime != 0 || !HasMusicChannel()) {
        g_BgmFadeState = 2;
    } else {
        RampBgmUp();
    }
    return true;
}

// 24: the music goes quickly, or with the next scene transition.
bool Op24(uint32_t) {
    if (g_BgmRequestLoops == 0) return true;
    if (IsFastForwarding()) {
        PlayBgm(0, 0, 0);
    } else if (g_TransitionTime != 0 || !HasMusicChannel()) {
        g_BgmFadeState = 1;
    } else {
        RampBgmDown();
        PlayBgm(0, 0, 0);
    }
    return true;
}

// 25: music that fades in; the music already requested only takes the new play count.
bool Op25(uint32_t) {
    int n = Word(), loops = Word(), wait = Word(), fade = Word();
    if (g_ScriptFault) return true;
    if (n == g_BgmRequest) {
        g_BgmRequestLoops = g_BgmLoops = loops;
    } else if (IsFastForwarding()) {
        PlayBgm(n, loops, wait);
    } else {
        PlayBgmWithFadeIn(n, loops, wait, fade);
    }
    return true;
}

// 26: the music fades out and stops.
bool Op26(uint32_t) {
    int fade = Word();
    if (g_ScriptFault || g_BgmRequestLoops == 0) return true;
    if (IsFastForwarding()) {
        PlayBgm(0, 0, 0);
        return true;
    }
    int steps = FadeSteps(fade);
    g_BgmFadeSteps = steps;
    if (steps >= QUICK_RAMP_STEPS || !HasMusicChannel()) {
        StartBgmFade(-1, steps);
    } else {
        RampBgmDown();
        PlayBgm(0, 0, 0);
    }
    return true;
}

// 27: the music fades out and other music fades in.
bool Op27(uint32_t) {
    int n = Word(), loops = Word(), wait = Word(), fadeOut = Word(), fadeIn = Word();
    if (g_ScriptFault) return true;
    g_QueuedBgm = n;
    g_QueuedBgmLoops = loops;
    g_QueuedBgmFadeTime = fadeIn;
    if (n == g_BgmRequest) {
        g_BgmRequestLoops = g_BgmLoops = loops;
    } else if (IsFastForwarding()) {
        PlayBgm(n, loops, 0);
        ClearQueuedBgm();
    } else if (g_BgmRequestLoops != 0) {
        int steps = FadeSteps(fadeOut);
        g_BgmFadeSteps = steps;
        if (steps < QUICK_RAMP_STEPS && HasMusicChannel()) {
            RampBgmDown();
            PlayBgm(0, 0, 0);
            PlayBgm(g_QueuedBgm, g_QueuedBgmLoops, 0);
            ClearQueuedBgm();
        } else {
            StartBgmFade(-5, steps);
        }
    } else {
        PlayBgmWithFadeIn(n, loops, wait, fadeIn);
        ClearQueuedBgm();
    }
    return true;
}

// 88, 145 and 170: a sound switch set, with its former value put aside, or put back (255).
template <typename Switch, typename Saved>
void SetSwitch(int value, Switch& current, Saved& saved, int nothingSaved) {
    if (value == RESTORE_SWITCH) {
        current = static_cast<Switch>(saved);
        saved = static_cast<Saved>(nothingSaved);
    } else {
        saved = static_cast<Saved>(current);
        current = static_cast<Switch>(value);
    }
}

bool Op88(uint32_t) {
    int mode = Word();
    if (!g_ScriptFault) SetSwitch(mode, g_BgmMode, g_SavedBgmMode, NOTHING_SAVED);
    return true;
}

bool Op145(uint32_t) {
    int off = Word();
    if (!g_ScriptFault) SetSwitch(off, g_SeOff, g_SavedSeOff, NO_SE_SAVED);
    return true;
}

bool Op170(uint32_t) {
    int off = Word();
    if (!g_ScriptFault) SetSwitch(off, g_VoiceOff, g_SavedVoiceOff, NOTHING_SAVED);
    return true;
}

// 175: an effect, with the effect queue emptied.
bool Op175(uint32_t) {
    int n = Word(), loops = Word(), wait = Word();
    if (g_ScriptFault) return true;
    g_SeQueuePlayIndex = 0;
    g_SeQueueCount = 0;
    std::memset(g_SeQueue, 0, sizeof g_SeQueue);
    std::memset(g_SeQueueLoops, 0, sizeof g_SeQueueLoops);
    PlaySoundEffect(n, loops, wait);
    return true;
}

// 176: an effect added to the queue.
bool Op176(uint32_t) {
    int n = Word(), loops = Word();
    if (!g_ScriptFault) QueueSoundEffectFile(n, loops);
    return true;
}

// 177: the queue's first effect, straight on the effects channel. Before any effect has played the
// channel is made first, as the first effect would make it.
bool Op177(uint32_t) {
    g_SeQueuePlayIndex = 0;
    if (g_SeQueueCount == 0) return true;
    if (!g_StreamChannels[1]) {
        if (!g_SoundDevice) PlayStreamFile(nullptr, 0, 0);
        if (!g_SoundDevice || !DirectSoundUsable()) return true;
        g_StreamChannels[1] = new StreamChannel(g_SoundDevice, g_MainWindow, 1);
    }
    StreamChannel* channel = g_StreamChannels[1];
    // A queued effect still playing gives way: the channel plays one sound at a time.
    if (channel->m_thread) {
        channel->Stop();
        g_SeNumber = g_SeLoops = 0;
    }
    channel->Play(g_SeQueue[0], g_SeQueueLoops[0], ScaleVolume(g_SeVolume, g_MasterVolume));
    return true;
}

// Stops the voice that a voice wait cut short.
void StopVoiceForWait() {
    if (g_WaveOutMode != 0) {
        g_VoiceWavePlayer.Stop();
        g_VoiceWavePlayer.Close();
    } else if (g_DirectSoundStatus == 1) {
        if (g_VoiceChannel) {
            g_VoiceChannel->Stop(STOP_FOR_VOICE_WAIT);
            WaitVoiceEnd();
        }
    } else {
        g_EffectWavePlayer.Stop();
        g_EffectWavePlayer.Close();
    }
}

// 169: waits for the voice (or, with voices off, two seconds); result 1 when it was cut short.
bool Op169(uint32_t) {
    int kind = Word();
    uint32_t resultVar = ReadScriptWord();
    if (g_ScriptFault) return true;
    int result = 0;
    if (kind != 0) g_EffectState = EFFECT_STATE_VOICE_WAIT;
    if (g_VoiceOff) {
        if (Wait(2000, kind) == 1) result = 1;
    } else {
        while (g_VoicePlaying) {
            bool cut = Wait(100, kind) == 1;
            if (cut || g_EffectState == EFFECT_STATE_VOICE_CUT) {
                StopVoiceForWait();
                g_VoicePlaying = 0;
                g_SeLoops = 0;
                result = 1;
            }
        }
    }
    if (kind != 0) g_EffectState = 0;
    SetScriptVar(resultVar, static_cast<uint32_t>(result));
    return true;
}

}  // namespace

EventVoiceName MakeEventVoiceName(int kind, char* path, size_t size) {
    EventVoiceName name{};
    if (kind == 1 || kind == 2) {
        name.first = 1 + GetRandomNumber(4);
        name.second = 0;
        name.third = kind;
    } else if (kind == 3) {
        name.first = 1 + GetRandomNumber(3);
        if (GetRandomNumber(7) == 0) {
            name.first = 0;
            name.third = 0;
        } else {
            name.third = 2 + GetRandomNumber(2);
        }
        name.second = 1;
    } else {
        // The answer of kind n to the voice heard last: its variant and its middle number.
        name.first = g_EventVoiceVariant;
        name.second = g_EventVoiceMiddle;
        name.third = kind;
    }
    g_EventVoiceVariant = static_cast<uint8_t>(name.first);
    g_EventVoiceMiddle = name.second;
    std::snprintf(path, size, "VoiceS\\%s%01d%02d%02d.wav", g_VoicePrefix ? g_VoicePrefix : "", name.first,
                  name.second, name.third);
    return name;
}

int SystemVoiceEvent(int index) {
    static const int EVENTS[] = {0, 1, 16, 2, 3, 4, 5, 6, 7, 8, 11, 12, 14, 15, 17};
    constexpr int COUNT = static_cast<int>(sizeof EVENTS / sizeof EVENTS[0]);
    return index >= 0 && index < COUNT ? EVENTS[index] : -1;
}

namespace {

// 166: a random event voice on the effects channel; with voices off, a short pause for the voices that
// stand for silence.
bool Op166(uint32_t) {
    int kind = Word();
    if (g_ScriptFault) return true;
    char path[260];
    EventVoiceName name = MakeEventVoiceName(kind, path, sizeof path);
    if (!g_VoiceOff && DirectSoundUsable()) {
        uint8_t seOff = g_SeOff;
        g_SeOff = 0;
        int played = PlayStreamFile(path, 1, 1);
        g_SeOff = seOff;
        if (!played) {
            g_SeNumber = g_SeLoops = 0;
            return true;
        }
        g_SeNumber = VOICE_ON_EFFECTS_CHANNEL;
        g_SeLoops = 1;
        while (g_SeNumber != 0) {
            if (Wait(100, name.second) == 1) {
                // The voice plays whatever the effect switch says, and so it stops.
                g_SeOff = 0;
                PlayStreamByNumber(0, 0, 1);
                g_SeOff = seOff;
            }
        }
    } else if (!g_VoiceOff) {
        g_EffectWavePlayer.Open(path);
        if (!g_EffectWavePlayer.m_error) g_EffectWavePlayer.Start(g_MainWindow, 1, 1);
        g_EffectWavePlayer.Close();
    } else if (name.third == 0) {
        Wait(1000, 1);
    }
    return true;
}

// 163: a system voice from the disc, heard (kind 0) or installed as the sound of a scheme event.
bool Op163(uint32_t) {
    int kind = Word();
    ReadScriptWord();
    uint32_t entryVar = ReadScriptWord();
    if (g_ScriptFault) return true;
    int c = GetScriptVar(entryVar);
    int g = GetScriptVar(static_cast<uint32_t>(g_CgViewerVar));
    int d = g_GalleryPictureIndex;
    const char* prefix = g_VoicePrefix ? g_VoicePrefix : "";
    char source[260];
    std::snprintf(source, sizeof source, "%s\\%s\\SYSVOICE\\%s%01d02%02d.wav", g_DiscDrive,
                  g_GameStem ? g_GameStem : "", prefix, d, c + g * 6);
    if (kind == 0) {
        if (DirectSoundUsable()) {
            uint8_t seOff = g_SeOff;
            int32_t seVolume = g_SeVolume;
            g_SeOff = g_VoiceOff;
            g_SeVolume = g_VoiceVolume;
            // Only a voice that started is waited for: nothing else would clear the number.
            if (PlayStreamFile(source, 1, 1) == 1 && !g_SeOff) {
                g_SeNumber = VOICE_ON_EFFECTS_CHANNEL;
                while (g_SeNumber != 0) Wait(200, 0);
            }
            g_SeOff = seOff;
            g_SeVolume = seVolume;
        } else {
            g_EffectWavePlayer.Open(source);
            g_SeLoops = 1;
            if (!g_EffectWavePlayer.m_error) g_EffectWavePlayer.Start(g_MainWindow, 1, 0);
        }
        return true;
    }
    std::string target;
    plat::GetWindowsDirectory(target);
    char name[260];
    std::snprintf(name, sizeof name, "\\Media\\%s%01d02%02d.wav", prefix, d, c + g * 6);
    target += name;
    plat::CopyFileToWindowsDirectory(source, target.c_str(), false);
    ClearMessagePage(1);
    int event = SystemVoiceEvent(g * 6 + c - 1);
    if (event < 0) {
        PrintMessageLine(plat::Sjis("ファイルをコピーしました。"), 0);
    } else {
        InstallEventSound(event, target.c_str());
        // The restore sound goes with both directions of the restore.
        if (event == 12) InstallEventSound(13, target.c_str());
        PrintMessageLine(plat::Sjis("登録しました。"), 0);
    }
    // The line waits for a click.
    return false;
}

// 165: mode non-zero sets the deadline a x 100 ms ahead; mode 0 waits for it in effect state a, keeping
// the music fade going, and then carries out what the fade left to do.
bool Op165(uint32_t) {
    int mode = Word(), a = Word();
    ReadScriptWord();
    if (g_ScriptFault) return true;
    if (mode != 0) {
        g_Opcode165Deadline = plat::GetTimeMs() + static_cast<uint32_t>(a) * 100u;
        return true;
    }
    g_ScriptWaitActive = 1;
    int effectState = g_EffectState;
    g_EffectState = a;
    if (a < TIMED_WAIT_STATE_LIMIT) {
        while (plat::TimeDiff(plat::GetTimeMs(), g_Opcode165Deadline) < 0 && g_EffectState == a) {
            StepBgmFade();
            PumpMessages();
            plat::WaitForInput(1);
        }
    }
    if (g_BgmFadeState == -3) {
        PlayBgm(0, 0, 0);
    } else if (g_BgmFadeState == -7) {
        PlayBgmWithFadeIn(g_QueuedBgm, g_QueuedBgmLoops, 0, g_QueuedBgmFadeTime);
        ClearQueuedBgm();
    }
    g_EffectState = effectState;
    g_ScriptWaitActive = 0;
    return true;
}

}  // namespace

void InstallSoundOpcodes() {
    static const struct {
        uint32_t code;
        OpcodeHandler handler;
    } handlers[] = {
        {5, Op5},     {9, Op9},     {21, Op21},   {22, Op22},   {23, Op23},   {24, Op24},   {25, Op25},
        {26, Op26},   {27, Op27},   {86, Op21},   {88, Op88},   {145, Op145}, {163, Op163}, {165, Op165},
        {166, Op166}, {169, Op169}, {170, Op170}, {175, Op175}, {176, Op176}, {177, Op177},
    };
    for (const auto& h : handlers) SetOpcodeHandler(h.code, h.handler);
}
