// The waveOut players: one sound file at a time on a wave-out device of its own format, through three
// buffers of which two are queued while the third is refilled from the device's done callback. They play
// where DirectSound cannot be used: three players (voice, music, effects), or one shared player of type 0
// that plays every kind in turn.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "platform/message.h"
#include "platform/riff.h"
#include "platform/vorbis.h"
#include "platform/wave_out.h"
#include "sound/sub_file_window.h"

// The voice archives a type 0 player knows, the size of the format block, and the samples of one buffer.
constexpr uint32_t WAVEOUT_PLAYER_ARCHIVES = 37;
constexpr uint32_t WAVEOUT_FORMAT_BYTES = 128;
constexpr uint32_t WAVEOUT_BUFFER_SAMPLES = 0xB000;

class WaveOutPlayer {
  public:
    WaveOutPlayer();
    ~WaveOutPlayer();
    WaveOutPlayer(const WaveOutPlayer&) = delete;
    WaveOutPlayer& operator=(const WaveOutPlayer&) = delete;

    // Type 0 voice, 1 music, 2 effects: the format until a sound gives its own, the buffers, and for type 0
    // the archive names of "VOICE.LST".
    void Init(int type);
    // Opens a sound file (Ogg Vorbis or a PCM WAV file) and the device, closing what was open first;
    // failure leaves m_error set.
    void Open(const char* path);
    // Opens the voice entry at `offset` of archive `archive` (0 to 36) and the device.
    void OpenVoice(int archive, uint32_t offset);
    void OpenDevice();
    // Starts the opened sound with a play count (0 and 1 once, 255 endless); the bytes put into the third
    // buffer, 0 when nothing is open. The last argument is not used.
    int Start(plat::HWND window, int count, int wait);
    // Silences and resets the device when the sound still plays; the player stays open.
    void Stop();
    // Stops, closes the source and the device; the device's close result, 0 when nothing was open.
    int Close();
    // Switches the Ogg source to the loop part; false when it cannot be opened.
    bool OpenLoopPart();
    static void DoneCallback(plat::HWAVEOUT device, uint32_t message, uintptr_t player, uintptr_t, uintptr_t);

    uint8_t* m_buffers[3] = {nullptr, nullptr, nullptr};
    uint32_t m_bufferSize = 0;
    int m_nextHeader = 0;
    FILE* m_archiveFiles[WAVEOUT_PLAYER_ARCHIVES] = {};
    uint8_t m_archiveOpen[WAVEOUT_PLAYER_ARCHIVES] = {};
    char m_fnm[WAVEOUT_PLAYER_ARCHIVES][260] = {};
    uint32_t m_entryLength = 0;
    int8_t m_archiveIndex = -1;
    uint32_t m_entryStart = 0;
    int m_error = 0;  // 0 none, 1 a file cannot be opened or read, 2 a voice entry is not Ogg Vorbis
    char m_errorText[260] = {};
    int m_opened = 0;
    std::atomic<int> m_playing{0};
    int m_playCount = 0;
    SubFileWindow m_subFile;
    plat::VorbisFile m_vorbis;
    plat::HWND m_window = nullptr;
    plat::WaveHeader m_headers[3];
    int m_sourceEnded = 0;
    int32_t m_fill = 0;  // bytes put into the buffer filled last; -1 the closing silence
    uint32_t m_bytesRead = 0;
    int m_isOgg = 0;
    plat::HWAVEOUT m_waveOut = nullptr;
    int m_type = 0;
    plat::MmckInfo m_riffChunk, m_dataChunk;
    plat::HMMIO m_mmio = nullptr;
    uint32_t m_dataOffset = 0;
    uint32_t m_kHz = 0, m_bytesPerSample = 0, m_channels = 0;
    plat::VorbisCallbacks m_voiceCallbacks;
    uint8_t* m_format = m_formatBlock;
    uint8_t m_formatBlock[WAVEOUT_FORMAT_BYTES] = {};
    char m_loopPartPath[260] = {};

    // Beyond the fields above, the player keeps:
    std::atomic<int> m_endPosted{0};  // the end message of this sound has been posted
    uint32_t m_formatBytes = 0;       // the bytes of the format block that hold the format

  private:
    void SetPcmFormat(uint32_t rate, uint32_t bytesPerSample, uint32_t channels);
    void ReadVoiceList();
    void CloseSource();
    uint32_t FillBuffer(int index);
    uint32_t FillFromOgg(uint8_t* out, uint32_t room);
    uint32_t FillFromWave(uint8_t* out, uint32_t room);
    uint8_t Silence() const { return m_bytesPerSample == 1 ? 0x80 : 0; }
};

extern WaveOutPlayer g_EffectWavePlayer;
extern WaveOutPlayer g_MusicWavePlayer;
extern WaveOutPlayer g_VoiceWavePlayer;

// Stands where the waiting forms of the waveOut routes would wait for the end.
void DoNothing(WaveOutPlayer* player, int count, plat::HWND window);
