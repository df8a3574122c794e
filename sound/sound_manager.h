// The sound manager: music, effects and voices on the chosen back end, the playing state, the music fade
// engine, ducking, the waits and the effect queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/message.h"
#include "sound/sound_messages.h"
#include "sound/sound_state.h"
#include "sound/stream_channel.h"
#include "sound/voice_channel.h"
#include "sound/wave_out_player.h"

extern StreamChannel* g_StreamChannels[3];
extern VoiceChannel* g_VoiceChannel;
extern SoundDevice* g_SoundDevice;
// 0 no device, 1 usable, 2 no secondary formats, 3 no secondary rate range.
extern int g_DirectSoundStatus;
// DSNOUSE: 0 DirectSound, 1 to 3 the waveOut players; a non-zero lock stops the automatic switch to 2.
extern int g_WaveOutMode;
extern int g_WaveOutModeLock;

extern int g_BgmNumber;
extern int g_BgmLoops;
extern int g_SeNumber;
extern int g_SeLoops;
extern int g_BgmRequest;
extern int g_BgmRequestLoops;
extern uint8_t g_VoicePlaying;
extern int g_BgmDucked;
extern int g_CdTrack;
extern int g_CdLoops;
extern uint8_t g_BgmMode;  // 1 music on, 2 off
extern uint8_t g_SeOff;
extern uint8_t g_VoiceOff;

// The shared string buffer: text formatted for a moment (the DSNOUSE value at set-up; PlayVoice reads the
// speaker code at positions 3 and 4 of what is left there).
constexpr int STRING_BUFFER_SIZE = 1024;
extern char g_StringBuffer[STRING_BUFFER_SIZE];

// The fade engine. The music workers step it too, so the state and the fields below are read and written
// under g_BgmFadeMutex; the state alone may be read without it.
extern std::mutex g_BgmFadeMutex;
// 0 idle; -1 fading out then stop, -2 fading in, -5 fading out then the queued music; -3 and -7 the
// fade-out done, the stop or the queued music left to the window thread; 1, 2, 5 left to a transition.
extern std::atomic<int> g_BgmFadeState;
extern int g_BgmFadeSteps;          // 50 ms steps: the fade time in tenths of a second times 2
extern uint32_t g_BgmFadeIndex;     // steps done
extern uint32_t g_BgmFadeNextTime;  // time of the next step; -1 idle
extern int g_BgmFadeTarget;         // the full level of the fade; -10000 idle
extern int g_QueuedBgmLoops;
extern int g_QueuedBgmFadeTime;
constexpr int BGM_FADE_STEP_MS = 50;

// The effect-file queue.
extern char g_SeQueue[4][260];
extern int g_SeQueueLoops[4];
extern int g_SeQueueCount;
extern int g_SeQueuePlayIndex;

// 61 entries: 1 for the music numbers that have a loop part.
extern const uint8_t BGM_LOOP_PART_TABLE[61];
// The loop-part flag of a music number (0 outside the table, negative numbers included).
uint8_t BgmHasLoopPart(int number);

// The speaker codes of the voice names: row n's first entry is the code of speaker n ("01" to "04"),
// the other entries are empty and match nothing.
extern const char* const SPEAKER_CODE_TABLE[4][8];
// The row whose code equals the two characters at `code`, 4 when none matches.
int FindVoiceSpeaker(const char* code);

// "MUS\%sM%03d.ogg" and "SND\%sW%03d.wav" with the sound prefix.
void FormatBgmPath(char* out, int size, int number);
void FormatSoundEffectPath(char* out, int size, int number);

// The skip test (skipping, fast-forwarding in auto mode, or the skip key held), and the same while the
// interpreter is busy.
bool IsSoundSkipped();
bool IsBusySkipping();

// Runs the one-time sound set-up when there is no device, then plays `path` on stream channel 0 or 1
// (or stops the voice for channel 2). A null path only runs the set-up. 1 done or nothing to do, 0 when
// the channel cannot play the file.
int PlayStreamFile(const char* path, int count = 0, int channel = 0);
// The DirectSound route of numbered music (channel 0) and effects (1), and the stop request (number 0)
// of every channel (2 the voice).
int PlayStreamByNumber(int number, int count, int channel);
void PlayBgm(int number, int count, int wait);
void PlaySoundEffect(int number, int count, int wait);
void PlayBgmWithFadeIn(int number, int count, int wait, int fadeTime);
void PlayBgmWaveOut(int number, int count, int wait);
void PlayBgmSharedPlayer(int number, int count, int wait);
void PlaySoundEffectWaveOut(int number, int count, int wait);
// One step of the fade engine, at most every 50 ms; from the window thread and the stream workers.
void StepBgmFade();
// Arms the fade engine for `steps` 50 ms steps in `state` (-1 fade out and stop, -5 then the queued music).
void StartBgmFade(int state, int steps);
// The fade engine idle: state 0, no target, no next step.
void ResetBgmFade();
void PlayVoice(int archive, int32_t offset);
int StopVoice();
// Non-zero when it gave up or voices are off.
int WaitVoiceEnd();
// Waits until no music plays; gives up after BGM_STOP_WAIT_MS and forces the stop.
constexpr uint32_t BGM_STOP_WAIT_MS = 3000;
void WaitBgmStopped();
void WaitSoundEffectEnd();
void RestoreBgmVolume();
// Raises the ducked music; 0 when nothing was ducked.
int RestoreDuckedBgm();
// The ducked level of the music.
int DuckedBgmLevel();
void QueueSoundEffectFile(int number, int count);
void InstallEventSound(int event, const char* path);
void PlayCdTrack(int track, int count, int wait);
// Sets the volume of stream channel 0's buffer when it exists, clamped to -10000..0.
void SetBgmChannelVolume(int level);

// The back ends chosen in tick phase 0: player 0 voice, 1 music, 2 effects, initialised as `type`.
void SetUpWaveOutPlayer(int player, int type);
void CloseWaveOutPlayer(int player);

// Shutdown: stops the voice, stops (joining their workers) and deletes the stream channels, releases the
// voice channel and the device. A channel that plays nothing is released without waiting.
void ReleaseSoundObjects();
