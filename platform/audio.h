// Sound output in place of DirectSound: one mixer on the SDL audio device that plays any number of sound
// buffers, with waitable events and worker threads for the channels that feed them.
//
// The mixer's output is 44100 Hz 16-bit stereo. A buffer holds PCM of any rate, 8 or 16 bits, mono or
// stereo; it is resampled to the device as it plays, its volume applied as a gain of 10^(v/2000)
// (v in hundredths of a decibel, 0 the full level, -10000 silence), and the buffers are summed with
// saturation at the 16-bit limits.
//
// When the machine has no sound device or no sound server, the device is the null device: mixed on the
// real clock and thrown away, so that sounds still end and their workers still run. Headless, the null
// device is mixed as the virtual clock advances (YOMITE_AUDIO_OUT writes it as a WAV file): when the clock
// crosses a notification position or the time-out of a worker's wait, the mixer lets the woken worker
// run until it waits again before it mixes further, so the PCM and every message are the same on every
// run. Worker threads made with CreateThread take part in this; on the virtual clock their own sleeps
// do not move the clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/message.h"

namespace plat {

// ---- Events and threads

class Event;
using HEVENT = Event*;
constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_TIMEOUT = 258;
constexpr uint32_t WAIT_FAILED = 0xFFFFFFFF;
constexpr uint32_t INFINITE = 0xFFFFFFFF;
constexpr uint32_t STILL_ACTIVE = 259;

// An event that wakes one wait and resets itself (auto-reset), or stays set until reset (manual).
HEVENT CreateEvent(bool manualReset, bool initiallySet);
bool SetEvent(HEVENT event);
bool ResetEvent(HEVENT event);
bool CloseEvent(HEVENT event);
// Waits until one of the events is set: WAIT_OBJECT_0 + its index (the lowest set one), WAIT_TIMEOUT, or
// WAIT_FAILED for no events or a closed one.
uint32_t WaitForMultipleObjects(uint32_t count, const HEVENT* events, uint32_t timeoutMs);

class Thread;
using HTHREAD = Thread*;
using ThreadProc = uint32_t (*)(void* argument);
// Starts a worker thread; its id is written to `id`. Null when it cannot be started.
HTHREAD CreateThread(ThreadProc proc, void* argument, uint32_t* id);
// STILL_ACTIVE while it runs, then its return value. False for a null handle.
bool GetExitCodeThread(HTHREAD thread, uint32_t* code);
// Drops the handle; a thread that still runs goes on and cleans up after itself.
bool CloseThread(HTHREAD thread);
// Waits for the thread to end, up to `timeoutMs`; true when it has ended.
bool JoinThread(HTHREAD thread, uint32_t timeoutMs);
// A message for a worker's own queue, which its message pumps throw away. False when no such thread runs.
bool PostThreadMessage(uint32_t threadId, uint32_t message, WPARAM wParam, LPARAM lParam);
// Throws away the calling worker's thread messages (what a message pump on a worker does).
void DiscardThreadMessages();
// The id of the calling thread as CreateThread gave it; 0 for a thread it did not start.
uint32_t CurrentWorkerId();

// ---- Formats

constexpr uint16_t WAVE_FORMAT_PCM = 1;
constexpr uint16_t WAVE_FORMAT_ADPCM = 2;
constexpr uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// The leading fields of a "fmt " chunk.
struct WaveFormatEx {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0;
};
// Reads the fields from the bytes of a "fmt " chunk (at least 14 bytes; the rest count as 0).
bool ParseWaveFormat(const uint8_t* bytes, size_t size, WaveFormatEx* format);
// True for a format the mixer plays: PCM (tag 1, or extensible PCM), 8 or 16 bits, 1 or 2 channels,
// 1000 to 192000 Hz.
bool IsPlayablePcm(const uint8_t* fmtBytes, size_t size);
// A PCM format with its derived fields filled in.
WaveFormatEx MakePcmFormat(uint32_t rate, uint16_t bits, uint16_t channels);

// ---- The device and its buffers

// Device capabilities, as the engine reads them.
constexpr uint32_t DSCAPS_PRIMARYMONO = 0x1, DSCAPS_PRIMARYSTEREO = 0x2, DSCAPS_PRIMARY8BIT = 0x4,
                   DSCAPS_PRIMARY16BIT = 0x8, DSCAPS_SECONDARYMONO = 0x100, DSCAPS_SECONDARYSTEREO = 0x200,
                   DSCAPS_SECONDARY8BIT = 0x400, DSCAPS_SECONDARY16BIT = 0x800;
struct SoundCaps {
    uint32_t flags = 0;
    uint32_t minSecondarySampleRate = 0;
    uint32_t maxSecondarySampleRate = 0;
    uint32_t maxHwMixingAllBuffers = 0;
};

constexpr uint32_t DSBCAPS_PRIMARYBUFFER = 0x1, DSBCAPS_LOCSOFTWARE = 0x8, DSBCAPS_CTRLPAN = 0x40,
                   DSBCAPS_CTRLVOLUME = 0x80, DSBCAPS_CTRLPOSITIONNOTIFY = 0x100,
                   DSBCAPS_STICKYFOCUS = 0x4000, DSBCAPS_GLOBALFOCUS = 0x8000;
constexpr uint32_t DSBLOCK_ENTIREBUFFER = 0x2;
constexpr uint32_t DSBPLAY_LOOPING = 0x1;
constexpr uint32_t DSBSTATUS_PLAYING = 0x1, DSBSTATUS_LOOPING = 0x4;
constexpr uint32_t DSBPN_OFFSETSTOP = 0xFFFFFFFF;
constexpr int32_t DSBVOLUME_MIN = -10000, DSBVOLUME_MAX = 0;
constexpr int DSSCL_PRIORITY = 2;

struct BufferDesc {
    uint32_t flags = 0;
    uint32_t bytes = 0;  // 0 for the primary buffer
    WaveFormatEx format;
};
struct NotifyPosition {
    uint32_t offset = 0;  // a byte offset in the buffer, or DSBPN_OFFSETSTOP
    HEVENT event = nullptr;
};

class SoundBuffer;

// The notification interface of a buffer: positions are set while the buffer is stopped; an event is set
// when the play cursor reaches or passes its offset (offset 0 also when play starts there), and the
// DSBPN_OFFSETSTOP one when the buffer stops, by Stop or at the end of a one-shot play.
class SoundNotify {
  public:
    explicit SoundNotify(SoundBuffer* buffer) : m_buffer(buffer) {}
    bool SetNotificationPositions(uint32_t count, const NotifyPosition* positions);
    void Release();

  private:
    SoundBuffer* m_buffer;
};

// A sound buffer. Every operation is safe from any thread.
class SoundBuffer {
  public:
    // The primary buffer only: the format of the mix (recorded; the device's format stays).
    bool SetFormat(const WaveFormatEx& format);
    // Locks `bytes` at `offset` (wrapping at the end), or the whole buffer with DSBLOCK_ENTIREBUFFER:
    // the first part and, after a wrap, the second. False while the buffer is already locked.
    bool Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
              uint32_t* secondBytes, uint32_t flags);
    bool Unlock(void* first, uint32_t firstBytes, void* second, uint32_t secondBytes);
    // Plays from the play cursor, looping or once to the end of the buffer (where it stops, with its
    // cursor back at 0).
    bool Play(uint32_t flags);
    // Stops where it is; the cursor stays.
    bool Stop();
    uint32_t GetStatus() const;
    // The byte offsets of the next sample to be mixed; the write cursor is the same.
    bool GetCurrentPosition(uint32_t* play, uint32_t* write) const;
    bool SetCurrentPosition(uint32_t offset);
    // -10000 to 0; values outside are clamped.
    bool SetVolume(int32_t volume);
    int32_t GetVolume() const;
    const WaveFormatEx& Format() const { return m_format; }
    uint32_t Size() const { return static_cast<uint32_t>(m_data.size()); }
    SoundNotify* QueryNotify();
    void Release();

  private:
    friend class Mixer;
    friend class SoundNotify;
    friend SoundBuffer* CreateSoundBuffer(const BufferDesc& desc);
    SoundBuffer() = default;
    ~SoundBuffer() = default;
    bool m_primary = false;
    WaveFormatEx m_format;
    std::vector<uint8_t> m_data;
    // The rest is the mixer's, under its lock.
    bool m_locked = false;
    bool m_playing = false;
    bool m_looping = false;
    uint64_t m_position = 0;  // frames, 32.32 fixed point
    int32_t m_volume = 0;
    int32_t m_gain = 65536;  // Q16
    std::vector<NotifyPosition> m_notify;
    SoundNotify m_notifyInterface{this};
};

// Opens the device (the SDL audio device, or the null device when there is none); false only when sound
// output cannot work at all. Safe to call again.
bool OpenSoundOutput();
// Closes the device and releases every buffer that is left.
void CloseSoundOutput();
// True when the device is the null device.
bool IsNullSoundOutput();
// What the device offers: every PCM format at 100 to 200000 Hz.
SoundCaps GetSoundCaps();
// Null for a size of 0 without DSBCAPS_PRIMARYBUFFER, a format the mixer cannot play, or no device.
SoundBuffer* CreateSoundBuffer(const BufferDesc& desc);

// ---- Further sources of the mix

// A source the mixer adds in after the buffers (the wave-out devices). Under the mixer's lock, `mix` adds
// `frames` output frames into `sum` (interleaved stereo, before saturation) and appends the events it
// wants set once the frames are out; `plays` tells whether it has anything to play, so that the headless
// clock steps through its sound a millisecond at a time. The source never takes the mixer's lock while it
// holds a lock of its own.
struct MixSource {
    void (*mix)(int32_t* sum, uint32_t frames, std::vector<HEVENT>& signals) = nullptr;
    bool (*plays)() = nullptr;
};
void SetMixSource(const MixSource* source);
// Tells the device that the source has started to play (the null device sleeps while nothing plays).
void WakeSoundOutput();

// ---- For tests and benchmarks

// Starts keeping every frame the mixer makes from now on (interleaved stereo samples).
void StartAudioCapture();
// Takes what was kept so far and stops keeping.
std::vector<int16_t> TakeAudioCapture();
// Frames mixed since the device was opened.
uint64_t MixedFrames();
// Mixes `frames` frames into `out` (interleaved stereo) directly, whatever drives the device; used by the
// benchmark and by the device callbacks. The cursors move and the notifications are set as on the device,
// and the frames go to the capture and the WAV output.
void MixAudio(int16_t* out, uint32_t frames);
// Releases every buffer and forgets the device (a fresh process's state).
void ResetAudioForTests();
// The thread messages waiting in a worker's queue.
size_t PendingThreadMessages(uint32_t threadId);

}  // namespace plat
