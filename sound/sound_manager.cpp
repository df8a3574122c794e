/*
 * Plays music, effects and voices over one of three routes. A g_WaveOutMode other than 0 selects
 * the waveOut players; otherwise a g_DirectSoundStatus of 1 selects the DirectSound channels, and
 * any other status makes all three kinds share g_EffectWavePlayer. SetUpSound, run by
 * PlayStreamFile when there is no device, fills in both values, so the route is settled only after
 * that call. The numbers of the current music and effect and g_VoicePlaying double as the playing
 * flags: the waits poll them until they are 0. Music fades are started under g_BgmFadeMutex and
 * advanced by repeated calls of StepBgmFade.
 */
#include "sound/sound_manager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/clock.h"
#include "render/transition.h"
#include "script/interpreter.h"
#include "shell/menu_strings.h"
#include "shell/options.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "shell/utilities.h"

// The index is the kind of sound: 0 music, 1 effects, 2 voice. PlayStreamFile makes a channel at
// its first use and keeps it for later files.
StreamChannel* g_StreamChannels[3] = {nullptr, nullptr, nullptr};
VoiceChannel* g_VoiceChannel = nullptr;
SoundDevice* g_SoundDevice = nullptr;
// 0 means no device, 1 a usable one, 2 a device without any of the secondary format bits, and 3
// one whose secondary sample rates are both 0.
int g_DirectSoundStatus = 0;
int g_WaveOutMode = 0;
int g_WaveOutModeLock = 0;
int g_BgmNumber = 0;
int g_BgmLoops = 0;
int g_SeNumber = 0;
int g_SeLoops = 0;
// Equal to g_BgmNumber while the music plays and no stop has been asked for. StopMusicChannelOnce
// clears it first, which marks the stop as under way while the number is still set.
int g_BgmRequest = 0;
int g_BgmRequestLoops = 0;
uint8_t g_VoicePlaying = 0;
int g_BgmDucked = 0;
int g_CdTrack = 0;
int g_CdLoops = 0;
uint8_t g_BgmMode = 1;
uint8_t g_SeOff = 0;
// Not a lasting setting: PlayVoice overwrites it with the switch of the character who speaks.
uint8_t g_VoiceOff = 0;
char g_StringBuffer[STRING_BUFFER_SIZE];

std::mutex g_BgmFadeMutex;
// 0 is idle, -2 a fade in, and -1 and -5 are fades out. A finished -1 becomes -3 with the music
// silent; a finished -5 becomes -7 with the music left at its last level.
std::atomic<int> g_BgmFadeState{0};
int g_BgmFadeSteps = 0;
uint32_t g_BgmFadeIndex = 0;
uint32_t g_BgmFadeNextTime = 0xFFFFFFFFu;
// The full music level, in a fade out as well: each step takes a percentage of it, rising or
// falling.
int g_BgmFadeTarget = -10000;
int g_QueuedBgmLoops = 0;
int g_QueuedBgmFadeTime = 0;

char g_SeQueue[4][260];
int g_SeQueueLoops[4];
int g_SeQueueCount = 0;
int g_SeQueuePlayIndex = 0;

const uint8_t BGM_LOOP_PART_TABLE[61] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0 to 9
    0, 1, 1, 1, 1, 1, 1, 1, 0, 0,  // 10 to 19: 11 to 17
    1, 1, 0, 1, 0, 1, 1, 0, 1, 0,  // 20 to 29: 20, 21, 23, 25, 26, 28
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 30 to 39
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 40 to 49
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 50 to 59
    0,                             // 60
};

const char* const SPEAKER_CODE_TABLE[4][8] = {
    {"01", "", "", "", "", "", "", ""},
    {"02", "", "", "", "", "", "", ""},
    {"03", "", "", "", "", "", "", ""},
    {"04", "", "", "", "", "", "", ""},
};

namespace {

constexpr int ENDLESS = 255;
constexpr int LOWEST_LEVEL = -3000;
constexpr int SILENCE = -10000;
// The four capability bits of the secondary formats: mono, stereo, 8-bit, 16-bit.
constexpr uint32_t SECONDARY_FORMAT_CAPS = 0xF00;
// The waits poll in slices of this many milliseconds; the play waits in longer ones.
constexpr int POLL_SLICE_MS = 10;
constexpr int PLAY_WAIT_SLICE_MS = 200;
constexpr int VOICE_WAIT_LIMIT_MS = 800;
constexpr int EFFECT_WAIT_LIMIT_MS = 400;
constexpr int RESTORE_STEP_MS = 50;

bool MusicOff() {
    return g_BgmMode == 2;
}

// Keeps a level within the range of a DirectSound buffer, -10000 to 0: a level of 200 becomes 0,
// and -12000 becomes -10000.
int ClampLevel(int level) {
    return level < SILENCE ? SILENCE : (level > 0 ? 0 : level);
}

int FullBgmLevel() {
    return ScaleVolume(g_BgmVolume, g_MasterVolume);
}

// One slice of a wait: arm the deadline, sleep a millisecond, wait for it with kind 0 (no input cuts it).
void WaitSlice(int ms) {
    WaitForDeadline(0, ms);
    plat::SleepMs(1);
    WaitForDeadline(1, 0);
}

// The buffer volume of channel 0; the caller holds the fade lock or is on the window thread.
void SetMusicVolume(int level) {
    StreamChannel* music = g_StreamChannels[0];
    if (music && music->m_buffer) music->m_buffer->SetVolume(ClampLevel(level));
}

// Back to idle; the caller holds the fade lock.
void ResetFadeFields() {
    g_BgmFadeTarget = SILENCE;
    g_BgmFadeNextTime = 0xFFFFFFFFu;
    g_BgmFadeSteps = 0;
    g_BgmFadeIndex = 0;
}

// Changes the state alone. Setting 0 halts a running fade, because StepBgmFade tests the state
// again once it holds the lock.
void SetFadeState(int state) {
    std::lock_guard<std::mutex> lock(g_BgmFadeMutex);
    g_BgmFadeState = state;
}

WaveOutPlayer* PlayerByIndex(int player) {
    switch (player) {
        case 0:
            return &g_VoiceWavePlayer;
        case 1:
            return &g_MusicWavePlayer;
        case 2:
            return &g_EffectWavePlayer;
        default:
            return nullptr;
    }
}

void ClearBgmNumbers() {
    g_BgmNumber = g_BgmLoops = g_BgmRequest = g_BgmRequestLoops = 0;
}

// Asks channel 0 to stop the music, once: a second caller finds the request cleared and only waits.
void StopMusicChannelOnce() {
    StreamChannel* music = g_StreamChannels[0];
    if (!music || MusicOff() || !g_BgmNumber) return;
    if (g_BgmRequest == g_BgmNumber) {
        g_BgmRequest = 0;
        music->Stop();
    }
    WaitBgmStopped();
}

// The waveOut version of Windows 98 Second Edition ("4.10" with the service-pack text " A "). The layer
// reports no service-pack text, so the switch that depends on it never applies here.
bool IsSecondEditionOf98() {
    const char* servicePack = "";
    return g_OsVersionInfo.major == 4 && g_OsVersionInfo.minor == 10 && std::strcmp(servicePack, " A ") == 0;
}

// Keeps the values in memory and the stored option equal, since the next set-up takes both from
// the option again.
void WriteWaveOutMode(int mode, int lock) {
    g_WaveOutMode = mode;
    g_WaveOutModeLock = lock;
    WriteOptionLine(OPT_DSNOUSE, mode, lock);
}

// The one-time set-up: the device, its status, the back end from DSNOUSE and the voice channel.
void SetUpSound() {
    g_SoundDevice = new SoundDevice(g_MainWindow);
    g_DirectSoundStatus = 1;
    // The device object exists even when DirectSound could not be opened, so its inner pointer
    // decides. A failed one is deleted, and the later tests of g_SoundDevice rely on the null.
    if (!g_SoundDevice->m_directSound) {
        delete g_SoundDevice;
        g_SoundDevice = nullptr;
        g_DirectSoundStatus = 0;
    } else if (g_SoundDevice->m_caps.minSecondarySampleRate == 0 &&
               g_SoundDevice->m_caps.maxSecondarySampleRate == 0) {
        g_DirectSoundStatus = 3;
    } else if ((g_SoundDevice->m_caps.flags & SECONDARY_FORMAT_CAPS) == 0) {
        g_DirectSoundStatus = 2;
    }

    // The fields are split in a copy, which replaces whatever text g_StringBuffer held. A field
    // that is not there counts as 0.
    CopyStringBounded(g_StringBuffer, sizeof g_StringBuffer, OptionValueText(OPT_DSNOUSE));
    char* fields[2] = {nullptr, nullptr};
    SplitFields(fields, g_StringBuffer);
    g_WaveOutMode = fields[0] ? std::atoi(fields[0]) : 0;
    g_WaveOutModeLock = fields[1] ? std::atoi(fields[1]) : 0;

    // A stored 3 becomes 1 before the tests below, which act only on mode 0. A 3 written by the
    // last of them therefore stays until the next set-up, and is turned into 1 there.
    if (g_WaveOutMode == 3) WriteWaveOutMode(1, g_WaveOutModeLock);
    if (g_WaveOutMode == 0 && IsSecondEditionOf98() && g_WaveOutModeLock == 0 && g_SoundDevice &&
        g_DirectSoundStatus == 1 && g_SoundDevice->m_caps.maxHwMixingAllBuffers < 3 &&
        (g_SoundDevice->m_caps.flags & plat::DSCAPS_PRIMARY16BIT) && g_SoundDevice->m_driverKind == 1)
        WriteWaveOutMode(2, 0);
    if (g_WaveOutMode == 0 && g_SoundDevice && g_DirectSoundStatus != 1 && g_SoundDevice->m_driverKind == 1)
        WriteWaveOutMode(3, g_WaveOutModeLock);

    // A set-up made again (the device was given up) keeps the voice channel it made the first time.
    if (g_InstallFlags[4] == 1 && !g_VoiceChannel)
        g_VoiceChannel = new (std::nothrow) VoiceChannel(g_SoundDevice, g_MainWindow, 2);
}

// The kind of a channel is switched off.
bool ChannelOff(int channel) {
    switch (channel) {
        case 0:
            return MusicOff();
        case 1:
            return g_SeOff != 0;
        default:
            return g_VoiceOff != 0;
    }
}

// The wait flag of the waveOut routes: until the sound has ended (its end message posted, which closes
// the player unless it is the shared one) or nothing plays, then the player is closed and the number
// cleared, as the DirectSound route leaves it. A player without a device never ends, and is not waited for.
void WaitForPlayer(WaveOutPlayer& player, int& number, int off) {
    if (!off && !IsSoundSkipped())
        while (number && player.m_opened && player.m_playing && player.m_waveOut && !player.m_endPosted)
            WaitSlice(PLAY_WAIT_SLICE_MS);
    // The player is closed even when the wait was passed over, so a sound asked for with the wait
    // flag during a skip is cut off at once.
    if (player.m_opened) player.Close();
    number = 0;
}

// The shape every waveOut route shares, on `player`; `music` says whether the request is music (the
// numbers and the requests) or an effect.
void PlayOnWaveOut(WaveOutPlayer& player, int number, int count, int wait, bool music, bool shared) {
    int& playing = music ? g_BgmNumber : g_SeNumber;
    int& loops = music ? g_BgmLoops : g_SeLoops;
    bool off = music ? MusicOff() : g_SeOff != 0;
    // A kind that is switched off plays nothing, but an endless request without the wait flag is
    // still recorded as if it played. With the music off, number 12 with count 255 leaves 12 in
    // both the number and the request; with count 3 both end at 0 on the music's own player.
    if (off) {
        if (!wait && number != 0 && count == ENDLESS) {
            playing = number;
            loops = ENDLESS;
            if (music) {
                g_BgmRequest = number;
                g_BgmRequestLoops = ENDLESS;
            }
        } else {
            playing = loops = 0;
            if (music && !shared) g_BgmRequest = g_BgmRequestLoops = 0;
        }
        return;
    }
    // The same number again does not reopen the file. A sound that was started to play once is
    // started anew, while a repeating one runs on, and only the recorded count changes.
    if (player.m_opened && number == playing) {
        if (loops == 0) player.Start(g_MainWindow, 0, 0);
        loops = count;
    } else {
        if (player.m_opened) {
            if (loops != 0) player.Stop();
            player.Close();
            playing = loops = 0;
            if (music) g_BgmRequest = g_BgmRequestLoops = 0;
        }
        // Number 0 is a plain stop: the block above has already closed what was open.
        if (number == 0) return;
        // During a busy skip no file is opened, only the numbers are set. An endless request keeps
        // its 255; any other count is recorded as 0.
        if (IsBusySkipping()) {
            playing = number;
            loops = count == ENDLESS ? ENDLESS : 0;
            if (music) {
                g_BgmRequest = number;
                g_BgmRequestLoops = loops;
            }
            return;
        }
        char path[260];
        if (music) {
            FormatBgmPath(path, sizeof path, number);
            g_BgmRequest = number;
        } else {
            FormatSoundEffectPath(path, sizeof path, number);
        }
        playing = number;
        player.Open(path);
        if (player.m_error) {
            // A file that cannot be played is over at once: its number stays set by nothing, so that no
            // wait for its end (the wait flag, the music wait opcode) waits for ever.
            playing = loops = 0;
            if (music) g_BgmRequest = g_BgmRequestLoops = 0;
            return;
        }
        // A single play is passed on and recorded as 0, which the branches above read as not
        // repeating: 1 becomes 0, while 3 and 255 stay as they are.
        int playCount = count == 1 ? 0 : count;
        loops = playCount;
        if (music) g_BgmRequestLoops = playCount;
        player.Start(g_MainWindow, playCount, 0);
    }
    if (!wait) return;
    WaitForPlayer(player, playing, off);
    loops = 0;
    if (music) g_BgmRequest = g_BgmRequestLoops = 0;
}

}  // namespace

// Numbers outside 0 to 60 have no loop part, so callers may pass any number: 12 gives 1, while 22
// and 61 give 0.
uint8_t BgmHasLoopPart(int number) {
    if (number < 0 || number >= static_cast<int>(sizeof BGM_LOOP_PART_TABLE)) return 0;
    return BGM_LOOP_PART_TABLE[number];
}

// Compares two characters only, so a text that begins with "02" gives row 1. An unknown code gives
// 4, which PlayVoice uses as an index too; the per-character arrays therefore need a fifth entry.
int FindVoiceSpeaker(const char* code) {
    for (int row = 0; row < 4; ++row)
        for (const char* entry : SPEAKER_CODE_TABLE[row])
            if (entry[0] && code[0] == entry[0] && code[1] == entry[1]) return row;
    return 4;
}

// The number is padded to three digits: 7 gives a name that ends in "M007.ogg". Longer numbers are
// not cut to three, and snprintf keeps the result within the buffer.
void FormatBgmPath(char* out, int size, int number) {
    std::snprintf(out, static_cast<size_t>(size), "MUS\\%sM%03d.ogg", g_SoundPrefix, number);
}

void FormatSoundEffectPath(char* out, int size, int number) {
    std::snprintf(out, static_cast<size_t>(size), "SND\\%sW%03d.wav", g_SoundPrefix, number);
}

bool IsSoundSkipped() {
    return IsFastForwarding();
}

// Narrower than IsSoundSkipped: this one keeps music and effects from starting, while
// fast-forwarding alone drops the waits and the voices.
bool IsBusySkipping() {
    return g_Busy != 0 && IsFastForwarding();
}

// A result of 1 does not prove that something plays: a null path and a kind that is switched off
// give it too. The numbers of the new sound are not set here; PlayStreamByNumber records them
// after the call.
int PlayStreamFile(const char* path, int count, int channel) {
    // This comes before the test of the path, so a call with a null path does the set-up and
    // nothing else.
    if (!g_SoundDevice) SetUpSound();
    if (!path) return 1;
    if (channel < 0 || channel > 2) return 0;
    if (ChannelOff(channel)) return 1;
    StreamChannel*& stream = g_StreamChannels[channel];
    // What plays on the channel is stopped and waited for before the channel is used again. A
    // voice is stopped through g_VoiceChannel, not through the stream in slot 2.
    if (stream) {
        if (channel == 0) {
            if (g_BgmNumber && !MusicOff()) {
                stream->Stop();
                WaitBgmStopped();
            }
        } else if (channel == 1) {
            if (g_SeNumber && !g_SeOff) {
                stream->Stop();
                WaitSoundEffectEnd();
            }
        } else if (g_VoiceChannel && g_VoicePlaying && !g_VoiceOff) {
            g_VoiceChannel->Stop();
            WaitVoiceEnd();
        }
    }
    if (!stream) stream = new StreamChannel(g_SoundDevice, g_MainWindow, channel);
    int level;
    // Music that starts while a voice speaks begins at the lowered level. The flag has to be set
    // with it, because RestoreDuckedBgm does nothing without it.
    if (channel == 0 && g_VoicePlaying && g_BgmDuckEnabled && g_BgmDuckPercent < 100) {
        g_BgmDucked = 1;
        level = DuckedBgmLevel();
    } else {
        level = ScaleVolume(g_VolumeBlock[channel], g_MasterVolume);
    }
    return stream->Play(path, count, ClampLevel(level));
}

// Number 0 stops the channel and any other number starts a file. Channel 2 accepts only the stop,
// as voices are played by archive and offset and not by number; it returns 0 for the rest.
int PlayStreamByNumber(int number, int count, int channel) {
    if (number == 0) {
        g_CdTrack = g_CdLoops = 0;
        if (channel == 2) {
            if (g_VoiceChannel && g_VoicePlaying && !g_VoiceOff) {
                g_VoiceChannel->Stop();
                WaitVoiceEnd();
            }
            return 1;
        }
        if (channel == 0) {
            // With the music off nothing plays on channel 0; the effects are left alone.
            StopMusicChannelOnce();
            // Needed besides the stop: with the music off the call above returns at once, and a
            // number that was only recorded would remain.
            ClearBgmNumbers();
        } else if (channel == 1) {
            StreamChannel* effects = g_StreamChannels[1];
            if (effects && g_SeNumber && !g_SeOff) {
                effects->Stop();
                WaitSoundEffectEnd();
            }
            g_SeNumber = g_SeLoops = 0;
        }
        return 1;
    }
    char path[260];
    if (channel == 0) {
        StreamChannel* music = g_StreamChannels[0];
        // Music that already has this number is not restarted; its channel just takes the new play
        // count.
        if (number == g_BgmNumber && music) {
            music->m_playCount = count;
            return 1;
        }
        g_CdTrack = g_CdLoops = 0;
        if (music && MusicOff()) {
            g_BgmNumber = g_BgmRequest = number;
            g_BgmLoops = g_BgmRequestLoops = count;
            return 1;
        }
        if (music && g_BgmNumber) StopMusicChannelOnce();
        // An endless track is kept as a request only, with the number at 0 because nothing plays.
        // A track with a finite count is forgotten.
        if (IsBusySkipping()) {
            if (count == ENDLESS) {
                g_BgmRequest = number;
                g_BgmRequestLoops = ENDLESS;
                g_BgmNumber = g_BgmLoops = 0;
            } else {
                g_BgmRequest = g_BgmRequestLoops = 0;
            }
            return 1;
        }
        FormatBgmPath(path, sizeof path, number);
        g_BgmLoopPart = BgmHasLoopPart(number);
    } else if (channel == 1) {
        // A busy skip ends the current effect first. A new one with a finite count is then
        // dropped, while an endless one goes on to the tests below.
        if (IsBusySkipping()) {
            StreamChannel* effects = g_StreamChannels[1];
            if (effects && g_SeNumber && !g_SeOff) {
                effects->Stop();
                WaitSoundEffectEnd();
            }
            if (count != ENDLESS) {
                g_SeNumber = g_SeLoops = 0;
                return 1;
            }
        }
        if (g_SeOff) {
            if (count == ENDLESS) {
                g_SeNumber = number;
                g_SeLoops = ENDLESS;
            } else {
                g_SeNumber = g_SeLoops = 0;
            }
            return 1;
        }
        FormatSoundEffectPath(path, sizeof path, number);
    } else {
        return 0;
    }
    // An endless effect can reach this line during a busy skip: it gets the result 1 but is
    // neither started nor recorded.
    if (IsBusySkipping()) return 1;
    int result = PlayStreamFile(path, count, channel);
    // A failed start records nothing, so the waits in PlayBgm and PlaySoundEffect get no number
    // from it to wait for.
    if (result == 1) {
        if (channel == 0) {
            g_BgmNumber = g_BgmRequest = number;
            g_BgmLoops = g_BgmRequestLoops = count;
        } else {
            g_SeNumber = number;
            g_SeLoops = count;
        }
    }
    return result;
}

void PlayBgm(int number, int count, int wait) {
    // A fade still running for the earlier music would otherwise go on setting the volume of the
    // new one.
    SetFadeState(0);
    g_BgmLoopPart = BgmHasLoopPart(number);
    if (g_WaveOutMode != 0) {
        PlayBgmWaveOut(number, count, wait);
    } else if (g_DirectSoundStatus != 1) {
        PlayBgmSharedPlayer(number, count, wait);
    } else {
        PlayStreamByNumber(number, count, 0);
        // The number is cleared elsewhere when the music ends, and the loop looks for that between
        // slices. Endless music holds the caller here until something else clears the number.
        if (wait && !MusicOff() && !IsSoundSkipped())
            while (g_BgmNumber) WaitSlice(PLAY_WAIT_SLICE_MS);
    }
}

void PlaySoundEffect(int number, int count, int wait) {
    if (g_WaveOutMode != 0 || g_DirectSoundStatus != 1) {
        PlaySoundEffectWaveOut(number, count, wait);
        return;
    }
    PlayStreamByNumber(number, count, 1);
    if (wait && !g_SeOff && !IsSoundSkipped())
        while (g_SeNumber) WaitSlice(PLAY_WAIT_SLICE_MS);
}

void PlayBgmWaveOut(int number, int count, int wait) {
    PlayOnWaveOut(g_MusicWavePlayer, number, count, wait, true, false);
}

void PlayBgmSharedPlayer(int number, int count, int wait) {
    PlayOnWaveOut(g_EffectWavePlayer, number, count, wait, true, true);
}

void PlaySoundEffectWaveOut(int number, int count, int wait) {
    PlayOnWaveOut(g_EffectWavePlayer, number, count, wait, false, false);
}

// Starts the music at a very low level and hands the rise to StepBgmFade. Other music is stopped
// first on whichever route is in use; the same number is left to PlayBgm, which need not restart
// it, and the fade in is applied to it all the same.
void PlayBgmWithFadeIn(int number, int count, int wait, int fadeTime) {
    int savedVolume = g_BgmVolume;
    // PlayBgm takes its starting level from this variable, so it is lowered just for that call. It
    // must be back before FullBgmLevel is used below, or the fade would aim at the low level.
    g_BgmVolume = LOWEST_LEVEL;
    if (g_BgmNumber && number != g_BgmNumber) {
        g_BgmLoopPart = 0;
        SetFadeState(0);
        if (g_WaveOutMode != 0) {
            if (MusicOff()) {
                ClearBgmNumbers();
            } else if (g_MusicWavePlayer.m_opened) {
                if (g_BgmLoops) g_MusicWavePlayer.Stop();
                g_MusicWavePlayer.Close();
                ClearBgmNumbers();
            }
        } else if (g_DirectSoundStatus == 1) {
            StopMusicChannelOnce();
            g_BgmRequest = g_BgmRequestLoops = g_BgmNumber = 0;
        } else if (MusicOff()) {
            g_BgmLoops = g_BgmNumber = 0;
        } else if (g_EffectWavePlayer.m_opened) {
            if (g_BgmLoops) g_EffectWavePlayer.Stop();
            g_EffectWavePlayer.Close();
            ClearBgmNumbers();
        }
    }
    PlayBgm(number, count, wait);
    g_BgmVolume = savedVolume;
    // A time below 0 counts as 0.
    int steps = fadeTime > 0 ? fadeTime * 100 / BGM_FADE_STEP_MS : 0;
    std::lock_guard<std::mutex> lock(g_BgmFadeMutex);
    g_BgmFadeSteps = steps;
    // Fewer than four steps are not worth a fade by the worker: the levels are set one after
    // another here, ending at full, and the state stays 0.
    if (steps < 4) {
        int level = FullBgmLevel();
        for (int percent : {0, 25, 50, 75}) SetMusicVolume(ScaleVolume(level, percent));
        SetMusicVolume(level);
        return;
    }
    g_BgmFadeTarget = FullBgmLevel();
    g_BgmFadeIndex = 0;
    g_BgmFadeNextTime = plat::GetTimeMs() + BGM_FADE_STEP_MS;
    g_BgmFadeState = -2;
}

void StepBgmFade() {
    // A first look without the lock lets idle calls return cheaply. The state is read again under
    // the lock, since another thread may have stopped or replaced the fade in between.
    int state = g_BgmFadeState;
    if (state != -1 && state != -2 && state != -5) return;
    std::lock_guard<std::mutex> lock(g_BgmFadeMutex);
    uint32_t now = plat::GetTimeMs();
    state = g_BgmFadeState;
    if (state != -1 && state != -2 && state != -5) return;
    // A step is due once its time has come (a worker that wakes every 50 ms steps every 50 ms).
    if (plat::TimeDiff(now, g_BgmFadeNextTime) < 0) return;
    // Counted from now and not from the missed time, so a late call makes the fade longer instead
    // of causing several steps at once.
    g_BgmFadeNextTime = now + BGM_FADE_STEP_MS;
    uint32_t steps = static_cast<uint32_t>(g_BgmFadeSteps);
    int level;
    // With 10 steps, index 3 gives 30 percent in a fade in and 70 percent in a fade out. The index
    // stays below the step count while a fade runs, so the unsigned subtraction cannot wrap. A
    // count of 0 skips the division and finishes at the first step that is due.
    if (state == -2) {
        level = steps == 0 ? g_BgmFadeTarget
                           : ScaleVolume(g_BgmFadeTarget, static_cast<int>(g_BgmFadeIndex * 100u / steps));
    } else {
        level = steps == 0
                    ? LOWEST_LEVEL
                    : ScaleVolume(g_BgmFadeTarget, static_cast<int>((steps - g_BgmFadeIndex) * 100u / steps));
    }
    SetMusicVolume(level);
    ++g_BgmFadeIndex;
    if (g_BgmFadeIndex < steps) return;
    // The steps stop short of the end: the last of 10 gives 90 percent in a fade in and 10 in a
    // fade out. The exact end level is therefore set here, except for -5, which keeps what it
    // reached.
    if (state == -1) {
        SetMusicVolume(SILENCE);
        g_BgmFadeState = -3;
    } else if (state == -5) {
        g_BgmFadeState = -7;
    } else {
        SetMusicVolume(g_BgmFadeTarget);
        g_BgmFadeState = 0;
    }
    ResetFadeFields();
}

// Takes a count of steps, not a time. The state must be -1, -2 or -5, as StepBgmFade ignores
// others, and the fields are set under one lock so that no step sees half of them.
void StartBgmFade(int state, int steps) {
    std::lock_guard<std::mutex> lock(g_BgmFadeMutex);
    g_BgmFadeSteps = steps < 0 ? 0 : steps;
    g_BgmFadeTarget = FullBgmLevel();
    g_BgmFadeIndex = 0;
    g_BgmFadeNextTime = plat::GetTimeMs() + BGM_FADE_STEP_MS;
    g_BgmFadeState = state;
}

void ResetBgmFade() {
    std::lock_guard<std::mutex> lock(g_BgmFadeMutex);
    g_BgmFadeState = 0;
    ResetFadeFields();
}

void PlayVoice(int archive, int32_t offset) {
    // The caller must have put the voice's text into g_StringBuffer beforehand; the speaker code
    // is read from its fourth character on.
    int speaker = FindVoiceSpeaker(g_StringBuffer + 3);
    g_VoiceOff = g_CharacterVoiceOff[speaker];
    if (g_VoiceOff) return;
    if (IsSoundSkipped() || offset == -1) return;
    // With any status but 1 the flag is cleared beforehand, so a voice that cannot be opened
    // leaves it at 0.
    if (g_DirectSoundStatus != 1) g_VoicePlaying = 0;
    // The character's level is scaled by the master volume and then by the voice volume. Only the
    // DirectSound route passes the result on.
    int level =
        ClampLevel(ScaleVolume(ScaleVolume(g_CharacterVoiceLevel[speaker], g_MasterVolume), g_VoiceVolume));
    uint32_t entry = static_cast<uint32_t>(offset);
    if (g_WaveOutMode != 0) {
        g_VoiceWavePlayer.OpenVoice(archive, entry);
        if (g_VoiceWavePlayer.m_error) return;
        g_VoiceWavePlayer.Start(g_MainWindow, 1, 0);
    } else if (g_DirectSoundStatus == 1) {
        if (!g_VoiceChannel) return;
        if (g_VoicePlaying) {
            g_VoiceChannel->Stop();
            WaitVoiceEnd();
        }
        if (g_VoiceChannel->Play(archive, entry, 1, level) != 1) return;
    } else {
        g_EffectWavePlayer.OpenVoice(archive, entry);
        if (g_EffectWavePlayer.m_error) return;
        // The voice has taken over the effect player, so the effect no longer counts as repeating
        // there.
        g_SeLoops = 0;
        g_EffectWavePlayer.Start(g_MainWindow, 1, 0);
    }
    // Reached only after a start: the failures above return first, so that nobody waits for a
    // voice that never began.
    g_VoicePlaying = 1;
}

// The two wave player routes clear the flag here themselves, while the DirectSound route waits for
// it to be cleared. The result comes from closing the player or from that wait, and is 0 when no
// voice was playing.
int StopVoice() {
    if (!g_VoicePlaying) return 0;
    int result = 0;
    if (g_WaveOutMode != 0) {
        g_VoiceWavePlayer.Stop();
        result = g_VoiceWavePlayer.Close();
        g_VoicePlaying = 0;
    } else if (g_DirectSoundStatus == 1) {
        if (!g_VoiceChannel) return 0;
        g_VoiceChannel->Stop();
        result = WaitVoiceEnd();
    } else {
        if (g_EffectWavePlayer.m_playing) {
            g_EffectWavePlayer.Stop();
            result = g_EffectWavePlayer.Close();
            g_SeLoops = g_SeNumber = 0;
        }
        g_VoicePlaying = 0;
    }
    return result;
}

// Returns 0 when the voice has ended and 1 when the wait gave up; a voice that is switched off
// returns its own switch value. The limit counts slices and not clock time: 80 slices of 10 make
// 800, after which the flag is cleared by force.
int WaitVoiceEnd() {
    if (g_VoiceOff) return g_VoiceOff;
    int waited = 0;
    while (g_VoicePlaying) {
        WaitSlice(POLL_SLICE_MS);
        if (!g_VoicePlaying) break;
        waited += POLL_SLICE_MS;
        if (waited % VOICE_WAIT_LIMIT_MS == 0) {
            g_VoicePlaying = 0;
            return 1;
        }
    }
    return 0;
}

void WaitBgmStopped() {
    if (MusicOff()) return;
    // This limit is measured by the clock, so slices that take longer than asked do not extend it.
    uint32_t start = plat::GetTimeMs();
    while (g_BgmNumber) {
        WaitSlice(POLL_SLICE_MS);
        if (g_BgmNumber &&
            plat::TimeDiff(plat::GetTimeMs(), start) >= static_cast<int32_t>(BGM_STOP_WAIT_MS)) {
            // No end message came: the music counts as stopped, and a channel that still runs is stopped.
            ClearBgmNumbers();
            StreamChannel* music = g_StreamChannels[0];
            if (music && music->m_thread) music->Stop();
            return;
        }
    }
}

void WaitSoundEffectEnd() {
    if (g_SeOff) return;
    int waited = 0;
    while (g_SeNumber) {
        WaitSlice(POLL_SLICE_MS);
        if (!g_SeNumber) break;
        waited += POLL_SLICE_MS;
        // Reached after 40 slices of 10. The number is cleared by force, so a lost end message
        // cannot hold the caller for good.
        if (waited >= EFFECT_WAIT_LIMIT_MS) {
            g_SeNumber = 0;
            return;
        }
    }
}

int DuckedBgmLevel() {
    return ScaleVolume(FullBgmLevel(), g_BgmDuckPercent);
}

void RestoreBgmVolume() {
    StreamChannel* music = g_StreamChannels[0];
    if (!music || !music->m_buffer) return;
    int ducked = DuckedBgmLevel();
    int full = FullBgmLevel();
    // Three steps, 50 ms apart, cover 30 percent of the gap, and the rest is one jump. From -2000
    // to -1000 the levels are -1900, -1800 and -1700, then -1000.
    int gap = full - ducked;
    for (int k = 1; k <= 3; ++k) {
        WaitForDeadline(0, RESTORE_STEP_MS);
        WaitForDeadline(1, 0);
        SetBgmChannelVolume(ducked + gap * k / 10);
    }
    // The flag is tested after the waits, because music may have been lowered again meanwhile; it
    // then goes back to the lowered level.
    SetBgmChannelVolume(g_BgmDucked ? ducked : full);
}

int RestoreDuckedBgm() {
    if (!g_BgmDucked) return 0;
    // Cleared before the call, as RestoreBgmVolume reads it at its end and would otherwise return
    // to the lowered level.
    g_BgmDucked = 0;
    RestoreBgmVolume();
    return 1;
}

void QueueSoundEffectFile(int number, int count) {
    // The queue holds four files; a fifth request is dropped without a sign to the caller.
    if (g_SeQueueCount >= 4) return;
    FormatSoundEffectPath(g_SeQueue[g_SeQueueCount], sizeof g_SeQueue[0], number);
    g_SeQueueLoops[g_SeQueueCount] = count;
    ++g_SeQueueCount;
}

// Only records the track and its count; nothing is started here. PlayStreamByNumber sets both back
// to 0 when it stops a channel or changes the music.
void PlayCdTrack(int track, int count, int) {
    g_CdTrack = track;
    g_CdLoops = count;
}

void SetBgmChannelVolume(int level) {
    SetMusicVolume(level);
}

void SetUpWaveOutPlayer(int player, int type) {
    if (WaveOutPlayer* p = PlayerByIndex(player)) p->Init(type);
}

void CloseWaveOutPlayer(int player) {
    if (WaveOutPlayer* p = PlayerByIndex(player)) p->Close();
}

// Takes everything down in order of use: playing sounds first, then the channels, and the device
// last, since the channels were made with a pointer to it. The pointers are set to null, so the
// next PlayStreamFile finds no device and sets up again.
void ReleaseSoundObjects() {
    StopVoice();
    // No fade may touch channel 0 while it goes; every worker is joined before any channel is deleted.
    ResetBgmFade();
    for (StreamChannel* channel : g_StreamChannels)
        if (channel) channel->Stop();
    for (StreamChannel*& channel : g_StreamChannels) {
        delete channel;
        channel = nullptr;
    }
    if (g_VoiceChannel) {
        g_VoiceChannel->Stop();
        delete g_VoiceChannel;
        g_VoiceChannel = nullptr;
    }
    if (g_SoundDevice) {
        g_SoundDevice->ReleasePrimaryBuffer();
        delete g_SoundDevice;
        g_SoundDevice = nullptr;
    }
}
