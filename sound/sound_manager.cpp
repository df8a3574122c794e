#include "sound/sound_manager.h"

StreamChannel* g_StreamChannels[2] = {nullptr, nullptr};
StreamChannel* g_VoiceChannel = nullptr;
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

// The sound back ends come later; until then there is nothing to play and nothing to fade.
void StepBgmFade() {}
void PlayBgm(int, int, int) {}
void PlayBgmWithFadeIn(int, int, int, int) {}
void PlayStreamFile(const char*) {}
void StopVoice() {}
void RestoreBgmVolume() {}
void SetUpWaveOutPlayer(int, int) {}
void CloseWaveOutPlayer(int) {}
