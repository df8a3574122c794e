#include "sound/sound_manager.h"

StreamChannel* g_StreamChannels[2] = {nullptr, nullptr};
VoiceChannel* g_VoiceChannel = nullptr;
WaveOutPlayer g_VoiceWavePlayer;
WaveOutPlayer g_MusicWavePlayer;
WaveOutPlayer g_EffectWavePlayer;
SoundDevice* g_SoundDevice = nullptr;
int g_DirectSoundStatus = 1;
int g_WaveOutMode = 0;
int g_BgmFadeState = 0;
int g_QueuedBgmLoops = 0;
int g_QueuedBgmFadeTime = 0;
int g_BgmNumber = 0;
int g_BgmLoops = 0;
int g_SeNumber = 0;
int g_SeLoops = 0;
int g_BgmRequest = 0;
int g_BgmRequestLoops = 0;
uint8_t g_VoicePlaying = 0;
uint8_t g_BgmMode = 1;
uint8_t g_SeOff = 0;
uint8_t g_VoiceOff = 0;
int g_BgmDucked = 0;

// The sound back ends come later; until then there is nothing to play and nothing to fade.
void StepBgmFade() {}
void PlayBgm(int, int, int) {}
void PlayBgmWithFadeIn(int, int, int, int) {}
void PlayStreamFile(const char*) {}
void PlaySoundEffect(int, int, int) {}
void StopVoice() {}
int WaitVoiceEnd() { return g_VoiceOff; }
void RestoreBgmVolume() {}
int RestoreDuckedBgm() {
    if (!g_BgmDucked) return 0;
    g_BgmDucked = 0;
    return 1;
}
void WaveOutPlayer::OpenVoice(int, uint32_t) {}
int WaveOutPlayer::Start(plat::HWND, int, int) { return 0; }
void WaveOutPlayer::Stop() {}
void WaveOutPlayer::Close() {}

int FindVoiceSpeaker(const char* code) {
    static const char* const SPEAKER_CODES[4] = {"01", "02", "03", "04"};
    for (int row = 0; row < 4; ++row)
        if (code[0] == SPEAKER_CODES[row][0] && code[1] == SPEAKER_CODES[row][1]) return row;
    return 4;
}
void SetUpWaveOutPlayer(int, int) {}
void CloseWaveOutPlayer(int) {}
