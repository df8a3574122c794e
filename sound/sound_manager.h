// The sound manager: music, effects and voices, the music fade and the sound back ends.
#pragma once

#include <cstdint>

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

extern StreamChannel* g_StreamChannels[2];
extern StreamChannel* g_VoiceChannel;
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

void StepBgmFade();
void PlayBgm(int number, int loops, int fade);
void PlayBgmWithFadeIn(int number, int loops, int wait, int fadeTime);
// With no file: makes the sound device.
void PlayStreamFile(const char* name);
void StopVoice();
void RestoreBgmVolume();
// The waveOut players: 0 voice, 1 music, 2 effects.
void SetUpWaveOutPlayer(int player, int type);
void CloseWaveOutPlayer(int player);
