// The voice channel: spoken lines from the voice archives named by "VOICE.LST", through one buffer of two
// halves that a worker thread refills, as the stream channels do.
#pragma once

#include <cstdint>
#include <cstdio>

#include "sound/stream_channel.h"

constexpr int VOICE_FILE_CNT = 37;
constexpr uint32_t VOICE_BUFFER_BYTES = 0x2C000;
constexpr uint32_t VOICE_HALF_BYTES = 0x16000;
constexpr uint32_t VOICE_CHUNK_BYTES = 0x5800;

class VoiceChannel {
  public:
    VoiceChannel(SoundDevice* device, plat::HWND window, int channel);
    virtual ~VoiceChannel();
    VoiceChannel(const VoiceChannel&) = delete;
    VoiceChannel& operator=(const VoiceChannel&) = delete;

    // Plays the entry at `offset` of archive `archive` (0 to 36); 1 when it started.
    int Play(int archive, uint32_t offset, int count, int volume);
    // Stops the voice, joins the worker, closes the entry and ends the ducking; the tag changes nothing.
    void Stop(int tag = 0);
    void SetFormat(int kHz, int bytesPerSample, int channels);
    void CloseEvents();
    void CloseAcm();
    static void WaitBufferUnlocked();
    static uint32_t ThreadProc(void* channel);

    plat::HEVENT m_events[2] = {nullptr, nullptr};
    uint32_t m_threadId = 0;
    plat::HTHREAD m_thread = nullptr;
    int m_playCount = 0;
    int m_streaming = 0;
    int m_nextHalf = 0;
    int m_fillState = 0;
    int m_bytesRead = 0;
    plat::SoundBuffer* m_buffer = nullptr;
    uint32_t m_priority = 0;
    int m_sourceKind = 2;
    uint32_t m_copyPos = 0;
    int m_sourceEnded = 0;
    uint8_t* m_wkBuffer1 = nullptr;  // VOICE_CHUNK_BYTES
    uint8_t* m_wkBuffer2 = nullptr;  // VOICE_HALF_BYTES
    uint32_t m_chunkSize = VOICE_CHUNK_BYTES;
    uint32_t m_dataLength = 0;
    int m_endPosted = 0;
    uint8_t m_starting = 0;
    plat::VorbisCallbacks m_voiceCallbacks;
    SubFileWindow m_subFile;
    plat::VorbisFile m_vorbis;
    SoundDevice* m_device = nullptr;
    FILE* m_archiveFiles[VOICE_FILE_CNT] = {};
    uint8_t m_archiveOpen[VOICE_FILE_CNT] = {};
    char m_archiveNames[VOICE_FILE_CNT][260] = {};
    uint32_t m_entryLength = 0;
    int8_t m_archiveIndex = -1;
    uint32_t m_entryStart = 0;
    plat::HWND m_window = nullptr;
    plat::SoundNotify* m_notify = nullptr;
    uint32_t m_channel = 2;
    uint32_t m_kHz = 0, m_bytesPerSample = 0, m_channels = 0;

    // Beyond the fields above, the channel keeps:
    std::atomic<int> m_stopRequested{0};  // Stop asks the worker to end at its next wake
    int m_endHeld = 0;      // the worker ended while m_starting was set; Play posts the end message
    std::mutex m_endMutex;  // orders m_starting, m_endPosted and m_endHeld between Play and the worker
    int m_producedSinceRewind = 0;  // the current pass of the entry gave data
    uint8_t* m_stage = nullptr;     // VOICE_HALF_BYTES: a half is made here, then copied into the buffer

  private:
    int StartVoice(int archive, uint32_t offset, int count, int volume);
    int OpenEntry(int archive, uint32_t offset);
    void CloseEntry();
    void RunWorker();
    void OnRefillPoint();
    void FillFromEntry(uint8_t* out, uint32_t room);
    bool WriteHalf(int half, const uint8_t* bytes);
    void EndWorker();
    // Reads "VOICE.LST" into m_archiveNames.
    void ReadVoiceList();
};
