// The DirectSound-style output of the engine: the one sound device and the stream channels that play music
// (channel 0) and effects (channel 1), each through one buffer of two halves that a worker thread refills.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "platform/audio.h"
#include "platform/codec.h"
#include "platform/message.h"
#include "platform/riff.h"
#include "platform/vorbis.h"
#include "sound/sound_messages.h"
#include "sound/sub_file_window.h"

// Brackets every lock of every sound buffer, on every thread: wait while set, set, lock, fill, unlock, clear.
// It reads 1 while a SoundBufferBracket is held.
extern int g_SoundBufferLocked;
// The music being opened has a loop part (set from the loop-part table before each music request).
extern uint8_t g_BgmLoopPart;

// The format templates: "VOICES\vA%02d%02d%02d.wav" with the rate in kHz, bytes per sample and channels.
constexpr const char* SOUND_FORMAT_TEMPLATE = "VOICES\\vA%02d%02d%02d.wav";
constexpr uint32_t STREAM_BUFFER_BYTES = 0x16000;
constexpr uint32_t STREAM_HALF_BYTES = 0xB000;
constexpr uint32_t STREAM_CHUNK_BYTES = 0x2C00;
constexpr uint32_t STREAM_BUFFER_FLAGS = 0xC1C8;

// Reads the "fmt " chunk of a format template; false when the file is missing or unreadable.
// `bytes` receives the chunk (up to `capacity` bytes) and `size` its length.
bool ReadFormatTemplate(const char* path, uint8_t* bytes, uint32_t capacity, uint32_t* size);
// A channel buffer of `bytes` bytes (flags STREAM_BUFFER_FLAGS) in the format of the template for
// (kHz, bytes per sample, channels); null when the template is missing or the buffer cannot be made.
plat::SoundBuffer* CreateChannelBuffer(int kHz, int bytesPerSample, int channels, uint32_t bytes);
// Sets a buffer's attenuation, clamped to -10000..0; nothing without a buffer.
void SetSoundBufferVolume(plat::SoundBuffer* buffer, int volume);
// The silence byte of a buffer's format: 0x80 for 8-bit samples, else 0.
uint8_t SilenceOf(const plat::SoundBuffer* buffer);

// The bracket around one lock of a sound buffer: a real lock, taken for the life of the object and given
// back on every way out, with g_SoundBufferLocked as its visible flag. Nothing inside it waits, sets an
// event or starts or stops a buffer.
class SoundBufferBracket {
  public:
    SoundBufferBracket();
    ~SoundBufferBracket();
    SoundBufferBracket(const SoundBufferBracket&) = delete;
    SoundBufferBracket& operator=(const SoundBufferBracket&) = delete;
};
// Writes `count` bytes at `offset` of the buffer and fills the rest of `size` bytes with `silence`, inside
// the bracket after `wait` (the channel's WaitBufferUnlocked); the whole buffer is locked with
// DSBLOCK_ENTIREBUFFER. False when the lock fails.
bool WriteSoundBuffer(plat::SoundBuffer* buffer, uint32_t offset, uint32_t size, const uint8_t* bytes,
                      uint32_t count, uint8_t silence, void (*wait)());

class SoundDevice {
  public:
    explicit SoundDevice(plat::HWND window);
    virtual ~SoundDevice();
    void ReleasePrimaryBuffer();
    // Sets m_driverKind from the file's version resource (unchanged when it has none).
    void CheckDriverFile(const char* path);

    bool m_directSound = false;  // the device could be opened
    plat::SoundBuffer* m_primaryBuffer = nullptr;
    plat::SoundCaps m_caps;
    plat::BufferDesc m_primaryCaps;
    int m_driverKind = -1;  // -1 not known, 0 a VxD driver, 1 another driver file
};

// The driver enumeration callback; always true.
bool EnumSoundDeviceCallback(const void* guid, const char* description, const char* module,
                             SoundDevice* device);

class StreamChannel {
  public:
    StreamChannel(SoundDevice* device, plat::HWND window, int channel);
    virtual ~StreamChannel();
    StreamChannel(const StreamChannel&) = delete;
    StreamChannel& operator=(const StreamChannel&) = delete;

    // Plays a file `count` times (255 endless, 0 prepared but not started) at `volume` hundredths of a
    // decibel; 1 when it started, 0 when it cannot be opened, read or played. The channel must be stopped.
    int Play(const char* path, int count, int volume);
    // Silences and stops the sound, joins the worker and closes the source; the tag changes nothing.
    void Stop(int tag = 0);
    // Makes the buffer again in the format of the matching template.
    void SetFormat(int kHz, int bytesPerSample, int channels);
    // Switches the Ogg source to the loop-part file; non-zero on success.
    int OpenLoopPart();
    void CloseEvents();
    void CloseAcm();
    static void WaitBufferUnlocked();
    static uint32_t ThreadProc(void* channel);
    // Puts `buffer` in place of the channel's buffer and releases the old one.
    void ReplaceBuffer(plat::SoundBuffer* buffer);

    plat::HEVENT m_events[2] = {nullptr, nullptr};  // [0] stopped, [1] a refill point
    uint32_t m_threadId = 0;
    plat::HTHREAD m_thread = nullptr;
    plat::MmckInfo m_riffChunk;
    plat::MmckInfo m_dataChunk;
    int m_playCount = 0;  // passes still to start; 255 endless
    plat::HMMIO m_mmio = nullptr;
    int m_streaming = 0;
    int m_nextHalf = 0;
    int m_fillState = 0;  // 0 streaming, -1 data ended, 1 silent half queued, 2 stopped
    int m_bytesRead = 0;
    plat::SoundBuffer* m_buffer = nullptr;
    plat::AcmStream* m_acmStream = nullptr;
    plat::AcmStreamHeader m_ahdr;
    uint32_t m_priority = 0;
    int m_sourceKind = 0;  // 0 PCM (or decoded data held whole), 1 MS-ADPCM, 2 Ogg Vorbis
    uint32_t m_copyPos = 0;
    int m_sourceEnded = 0;
    uint8_t* m_wkBuffer1 = nullptr;  // STREAM_CHUNK_BYTES
    uint8_t* m_wkBuffer2 = nullptr;  // STREAM_BUFFER_BYTES
    uint32_t m_chunkSize = STREAM_CHUNK_BYTES;
    uint32_t m_dataLength = 0;
    int m_endPosted = 0;
    uint8_t m_starting = 0;
    SubFileWindow m_subFile;
    FILE* m_file = nullptr;
    plat::VorbisFile m_vorbis;
    SoundDevice* m_device = nullptr;
    plat::HWND m_window = nullptr;
    plat::SoundNotify* m_notify = nullptr;
    uint32_t m_channel = 0;
    uint32_t m_kHz = 0, m_bytesPerSample = 0, m_channels = 0;
    char m_loopPartPath[260] = {};

    // Beyond the fields above, the channel keeps:
    int m_hasLoopPart = 0;   // music with a loop part; its first part plays while m_loopPartOpen is 0
    int m_loopPartOpen = 0;  // the Ogg source is the loop part
    std::atomic<int> m_stopRequested{0};  // Stop asks the worker to end at its next wake
    int m_endHeld = 0;          // the worker ended while m_starting was set; Play posts the end message
    std::mutex m_endMutex;      // orders m_starting, m_endPosted and m_endHeld between Play and the worker
    uint32_t m_dataBytes = 0;   // usable bytes of the data chunk (bounded by the file, whole frames)
    uint32_t m_dataAlign = 1;   // bytes of one frame of the source data
    uint32_t m_sourceFill = 0;  // MS-ADPCM source bytes held in m_wkBuffer1
    int m_producedSinceRewind = 0;  // the current pass of the source gave data
    uint8_t* m_stage = nullptr;     // STREAM_HALF_BYTES: a half is made here, then copied into the buffer
    int m_conversionOverflow = 0;   // an MS-ADPCM conversion claimed more than its room

  private:
    int StartSound(const char* path, int count, int volume);
    int PrepareOgg(int count);
    int PrepareWave(const char* path, int count);
    int PreparePcm(const plat::WaveFormatEx& format, int count);
    int PrepareAdpcm(const char* path, const uint8_t* fmt, uint32_t fmtSize, int count);
    // Shows the conversion-size message when a conversion claimed more than its room.
    void ReportConversionOverflow(const char* path);
    int PrepareHeld(int count);
    int StartBuffer(int count, int volume, bool repeated);
    void RunWorker();
    void OnRefillPoint();
    void Refill(int half);
    void LayCopies(uint8_t* out, uint32_t room, bool first);
    void FillFromPcm(uint8_t* out, uint32_t room);
    void FillFromAdpcm(uint8_t* out, uint32_t room);
    void FillFromOgg(uint8_t* out, uint32_t room);
    void EndFill(uint8_t* out, uint32_t filled, uint32_t room);
    uint32_t ReadData(uint8_t* out, uint32_t want);
    uint32_t ConvertChunk(uint8_t* out, uint32_t room);
    bool RewindData();
    bool WriteHalf(int half, const uint8_t* bytes);
    void CloseMmio();
    void CloseSource();
    void EndWorker();
    bool IsRepeated() const;
};
