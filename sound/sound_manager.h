// The sound manager: music, effects and voices, the music fade and the sound back ends.
#pragma once

#include <cstdint>

#include "platform/message.h"

// A DirectSound stream channel (music or effects) or the voice channel.
class StreamChannel {
public:
    virtual ~StreamChannel() = default;
    virtual void Stop() {}
    // The worker thread has finished.
    virtual bool IsWorkerIdle() const { return true; }
    // The channel's sound buffer exists; its volume in hundredths of a decibel.
    virtual bool HasBuffer() const { return false; }
    virtual void SetVolume(int) {}
    bool m_active = false;
};

class SoundDevice {
public:
    virtual ~SoundDevice() = default;
    virtual void ReleasePrimaryBuffer() {}
};

// The voice channel: a stream channel that plays one voice-archive entry at a time.
class VoiceChannel : public StreamChannel {
public:
    using StreamChannel::Stop;
    // 1 when the voice started.
    virtual int Play(int archive, uint32_t offset, int count, int volume) {
        (void)archive;
        (void)offset;
        (void)count;
        (void)volume;
        return 0;
    }
    // Stops the voice; the tag says who asked and changes nothing.
    void Stop(int tag) {
        (void)tag;
        Stop();
    }
};

// A waveOut player: 0 voice, 1 music, 2 effects (the shared player plays all three in turn).
class WaveOutPlayer {
public:
    // Opens a voice-archive entry and the device, closing what was open first.
    void OpenVoice(int archive, uint32_t offset);
    // Starts the opened sound; returns the bytes queued.
    int Start(plat::HWND window, int count, int wait);
    void Stop();
    void Close();
    int m_opened = 0;
    int m_playing = 0;
    int m_error = 0;
};

extern StreamChannel* g_StreamChannels[2];
extern VoiceChannel* g_VoiceChannel;
extern WaveOutPlayer g_VoiceWavePlayer;
extern WaveOutPlayer g_MusicWavePlayer;
extern WaveOutPlayer g_EffectWavePlayer;
extern SoundDevice* g_SoundDevice;
// 0 no device, 1 usable, 2 or 3 one sound at a time.
extern int g_DirectSoundStatus;
extern int g_WaveOutMode;
extern int g_BgmFadeState;
extern int g_QueuedBgmLoops;
extern int g_QueuedBgmFadeTime;
extern int g_BgmNumber;
extern int g_BgmLoops;
extern int g_SeNumber;
extern int g_SeLoops;
extern int g_BgmRequest;
extern int g_BgmRequestLoops;
extern uint8_t g_VoicePlaying;
extern uint8_t g_BgmMode;
extern uint8_t g_SeOff;
extern uint8_t g_VoiceOff;
// The music is lowered while a voice plays.
extern int g_BgmDucked;

// The speaker codes of the voice names ("01" to "04"): the row of a code, 4 when none matches.
int FindVoiceSpeaker(const char* code);

void StepBgmFade();
void PlayBgm(int number, int loops, int fade);
void PlayBgmWithFadeIn(int number, int loops, int wait, int fadeTime);
// With no file: makes the sound device.
void PlayStreamFile(const char* name);
void PlaySoundEffect(int number, int loops, int wait);
void StopVoice();
// Non-zero when it gave up or voices are off.
int WaitVoiceEnd();
void RestoreBgmVolume();
// Raises the ducked music; 0 when nothing was ducked.
int RestoreDuckedBgm();
// The waveOut players: 0 voice, 1 music, 2 effects.
void SetUpWaveOutPlayer(int player, int type);
void CloseWaveOutPlayer(int player);
