/*
 * Plays one sound at a time on a wave-out device, decoding Ogg Vorbis or reading WAV data into
 * three buffers. Init must come first, since it allocates the buffers; then Open or OpenVoice
 * readies a source and the device, and Start fills the buffers and queues two. From there the
 * device's done callback drives playback: it queues the buffer filled last and refills the one
 * that has just played, until the source is exhausted and an end message goes to the window.
 * Callback and caller share m_playing, m_fill and m_nextHeader, so Stop clears m_playing before
 * touching the device.
 */
#include "sound/wave_out_player.h"

#include <cstring>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text.h"
#include "screens/message_box.h"
#include "script/game_state.h"
#include "shell/options.h"
#include "shell/utilities.h"
#include "sound/sound_messages.h"
#include "sound/stream_channel.h"
#include "sound/voice_list.h"

// Constructed in the order effects, music, voice (the CD player follows them); destroyed in reverse.
WaveOutPlayer g_EffectWavePlayer;
WaveOutPlayer g_MusicWavePlayer;
WaveOutPlayer g_VoiceWavePlayer;

namespace {

constexpr int ENDLESS = 255;
constexpr uint32_t STOP_SETTLE_MS = 50;
constexpr uint32_t FOURCC_WAVE = plat::MakeFourCC('W', 'A', 'V', 'E');
constexpr uint32_t FOURCC_FMT = plat::MakeFourCC('f', 'm', 't', ' ');
constexpr uint32_t FOURCC_DATA = plat::MakeFourCC('d', 'a', 't', 'a');

void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v & 0xFFFF);
    Put16(p + 2, v >> 16);
}
uint32_t Get16(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | p[1] << 8);
}
uint32_t Get32(const uint8_t* p) {
    return Get16(p) | Get16(p + 2) << 16;
}

// The channels and bytes per sample of each player type.
struct TypeFormat {
    uint32_t channels, bytesPerSample;
};
constexpr TypeFormat TYPE_FORMATS[3] = {{1, 2}, {2, 2}, {1, 2}};

}  // namespace

WaveOutPlayer::WaveOutPlayer() {
    m_subFile = SubFileWindow();
    m_opened = 0;
    m_playing = 0;
    m_error = 0;
    m_waveOut = nullptr;
    m_sourceEnded = 0;
    for (uint8_t*& buffer : m_buffers) buffer = nullptr;
}

// The device goes first: its headers point into the buffers, which must outlive it.
WaveOutPlayer::~WaveOutPlayer() {
    if (m_opened) Close();
    for (uint8_t*& buffer : m_buffers) {
        delete[] buffer;
        buffer = nullptr;
    }
}

// Builds the format for OpenDevice, so it has to run before that. Stereo 16-bit sound at 44100 Hz
// gives 4 bytes per sample frame, 176400 bytes a second and 16 bits.
void WaveOutPlayer::SetPcmFormat(uint32_t rate, uint32_t bytesPerSample, uint32_t channels) {
    std::memset(m_formatBlock, 0, sizeof m_formatBlock);
    uint32_t align = channels * bytesPerSample;
    Put16(m_formatBlock, plat::WAVE_FORMAT_PCM);
    Put16(m_formatBlock + 2, channels);
    Put32(m_formatBlock + 4, rate);
    Put32(m_formatBlock + 8, rate * align);
    Put16(m_formatBlock + 12, align);
    Put16(m_formatBlock + 14, bytesPerSample * 8);
    // The 16 bytes written above plus a two-byte extra size, which the clearing left at zero.
    m_formatBytes = 18;
    m_kHz = rate / 1000;
    m_bytesPerSample = bytesPerSample;
    m_channels = channels;
}

void WaveOutPlayer::Init(int type) {
    if (m_opened) Close();
    m_type = type;
    TypeFormat format = TYPE_FORMATS[type >= 0 && type <= 2 ? type : 0];
    SetPcmFormat(44100, format.bytesPerSample, format.channels);
    // A mono 16-bit buffer comes to 90112 bytes and a stereo one to 180224, about one second each
    // at 44100 Hz. The size stays the same when a sound brings another format, so the time a
    // buffer covers then changes.
    uint32_t size = format.bytesPerSample * format.channels * WAVEOUT_BUFFER_SAMPLES;
    if (size != m_bufferSize) {
        for (uint8_t*& buffer : m_buffers) {
            delete[] buffer;
            buffer = nullptr;
        }
    }
    m_bufferSize = size;
    for (uint8_t*& buffer : m_buffers)
        if (!buffer) buffer = new uint8_t[m_bufferSize]();
    m_archiveIndex = 0;
    m_entryStart = 0;
    if (type == 0) {
        ReadVoiceList();
        m_voiceCallbacks = SubFileWindow::Callbacks();
    }
}

void WaveOutPlayer::ReadVoiceList() {
    std::memset(m_fnm, 0, sizeof m_fnm);
    std::memset(m_archiveOpen, 0, sizeof m_archiveOpen);
    ReadVoiceListLines([this](int index, const char* name) {
        if (index < static_cast<int>(WAVEOUT_PLAYER_ARCHIVES)) {
            CopyStringBounded(m_fnm[index], sizeof m_fnm[index], name);
        } else {
            ShowGameMessageBox(plat::Sjis("SUDファイルの個数がVOICE_FILE_CNTを超えました。"), "WaveOut.cpp",
                               0);
        }
    });
}

// ---- Opening

void WaveOutPlayer::Open(const char* path) {
    if (m_opened) Close();
    m_error = 0;
    if (!path) path = "";
    m_loopPartPath[0] = '\0';
    if (m_type == 1 && g_BgmLoopPart) {
        // "L" before the "." of the name.
        size_t out = 0;
        // One step can add two characters, the L and the dot, so the bound keeps room for both and
        // the terminator. "BGM.OGG" becomes "BGML.OGG".
        for (size_t i = 0; path[i] != '\0' && out + 2 < sizeof m_loopPartPath; ++i) {
            if (path[i] == '.') m_loopPartPath[out++] = 'L';
            m_loopPartPath[out++] = path[i];
        }
        m_loopPartPath[out] = '\0';
    }
    FILE* file = plat::OpenCFile(path);
    if (!file) {
        if (g_InstallFlags[3] == 0) g_Opcode20Value = 0;
        m_error = 1;
        std::snprintf(m_errorText, sizeof m_errorText, "%.200s cannot be opened", path);
        return;
    }
    m_archiveFiles[0] = file;
    m_opened = 1;
    // Ogg Vorbis is tried first. Once it opens, the stream owns the file and closes it; otherwise
    // the file is closed here and opened again as RIFF by its path.
    if (m_vorbis.Open(file) == 0) {
        m_isOgg = 1;
        SetPcmFormat(static_cast<uint32_t>(m_vorbis.Rate()), 2, static_cast<uint32_t>(m_vorbis.Channels()));
        OpenDevice();
        return;
    }
    m_isOgg = 0;
    std::fclose(file);
    m_archiveFiles[0] = nullptr;
    m_mmio = plat::MmioOpen(path);
    bool ok = m_mmio != nullptr;
    if (ok) {
        m_riffChunk = plat::MmckInfo();
        m_riffChunk.fccType = FOURCC_WAVE;
        ok = plat::MmioDescend(m_mmio, &m_riffChunk, nullptr, plat::MMIO_FINDRIFF);
    }
    if (ok) {
        m_dataChunk = plat::MmckInfo();
        m_dataChunk.ckid = FOURCC_FMT;
        ok = plat::MmioDescend(m_mmio, &m_dataChunk, &m_riffChunk, plat::MMIO_FINDCHUNK);
    }
    if (ok) {
        // The chunk as it stands, as much of it as the format block holds.
        uint32_t size = m_dataChunk.cksize < WAVEOUT_FORMAT_BYTES ? m_dataChunk.cksize : WAVEOUT_FORMAT_BYTES;
        std::memset(m_formatBlock, 0, sizeof m_formatBlock);
        ok = size >= 16 &&
             plat::MmioRead(m_mmio, m_formatBlock, static_cast<int32_t>(size)) == static_cast<int32_t>(size);
        m_formatBytes = size;
    }
    // Leaving the format chunk puts the position behind it, where the search for the data chunk
    // goes on.
    if (ok) ok = plat::MmioAscend(m_mmio, &m_dataChunk);
    if (ok) {
        m_dataChunk = plat::MmckInfo();
        m_dataChunk.ckid = FOURCC_DATA;
        ok = plat::MmioDescend(m_mmio, &m_dataChunk, &m_riffChunk, plat::MMIO_FINDCHUNK);
    }
    if (!ok) {
        // A player whose sound could not be opened is closed again.
        if (m_mmio) plat::MmioClose(m_mmio);
        m_mmio = nullptr;
        m_opened = 0;
        m_error = 1;
        std::snprintf(m_errorText, sizeof m_errorText, "%.200s is no readable WAVE file", path);
        return;
    }
    m_dataOffset = m_dataChunk.dataOffset;
    m_kHz = Get32(m_formatBlock + 4) / 1000;
    m_bytesPerSample = Get16(m_formatBlock + 14) / 8;
    m_channels = Get16(m_formatBlock + 2);
    OpenDevice();
}

void WaveOutPlayer::OpenVoice(int archive, uint32_t offset) {
    if (m_opened) Close();
    m_error = 0;
    // An archive outside the list is a voice that cannot be played, not one that plays.
    if (archive < 0 || archive >= static_cast<int>(WAVEOUT_PLAYER_ARCHIVES)) {
        m_error = 1;
        std::snprintf(m_errorText, sizeof m_errorText, "voice archive %d is outside the list", archive);
        return;
    }
    // The stream of the previous voice archive ends here.
    if (m_archiveIndex >= 0 && m_archiveOpen[m_archiveIndex]) CloseSource();
    const char* name = m_fnm[archive];
    FILE* file = name[0] ? plat::OpenCFile(name) : nullptr;
    if (!file) {
        m_error = 1;
        std::snprintf(m_errorText, sizeof m_errorText, "voice archive %d (%.200s) cannot be opened", archive,
                      name);
        return;
    }
    // The entry is never read beyond the archive's end.
    uint32_t start = 0, length = 0;
    if (!LocateVoiceEntry(file, offset, &start, &length)) {
        std::fclose(file);
        m_error = 1;
        std::snprintf(m_errorText, sizeof m_errorText, "voice archive %d has no entry at %u", archive,
                      offset);
        return;
    }
    m_archiveFiles[archive] = file;
    m_archiveOpen[archive] = 1;
    m_entryLength = length;
    m_entryStart = start;
    // The window must cover this entry before the decoder opens, because the callbacks reach the
    // archive through it.
    m_subFile.Set(file, m_entryStart, m_entryLength);
    if (m_vorbis.OpenCallbacks(file, m_voiceCallbacks) != 0) {
        // The shared window pointer must not outlive the file it names, so it is cleared before
        // the file is closed.
        if (g_SubFileWindowFile == file) g_SubFileWindowFile = nullptr;
        std::fclose(file);
        m_archiveFiles[archive] = nullptr;
        m_archiveOpen[archive] = 0;
        m_error = 2;
        std::snprintf(m_errorText, sizeof m_errorText, "voice %u of archive %d is not Ogg Vorbis", offset,
                      archive);
        return;
    }
    SetPcmFormat(static_cast<uint32_t>(m_vorbis.Rate()), 2, static_cast<uint32_t>(m_vorbis.Channels()));
    m_archiveIndex = static_cast<int8_t>(archive);
    m_isOgg = 1;
    OpenDevice();
    m_opened = 1;
}

void WaveOutPlayer::OpenDevice() {
    // A device that cannot be opened leaves a player that plays nothing.
    m_waveOut = nullptr;
    // The player's address travels with the device and comes back to DoneCallback, so the player
    // must stay where it is while the device is open.
    plat::WaveOutOpen(&m_waveOut, plat::WAVE_MAPPER, m_formatBlock, m_formatBytes,
                      &WaveOutPlayer::DoneCallback, reinterpret_cast<uintptr_t>(this),
                      plat::CALLBACK_FUNCTION);
    for (int i = 0; i < 3; ++i) {
        m_headers[i] = plat::WaveHeader();
        m_headers[i].data = m_buffers[i];
        m_headers[i].bufferLength = m_buffers[i] ? m_bufferSize : 0;
        if (m_waveOut) plat::WaveOutPrepareHeader(m_waveOut, &m_headers[i]);
    }
}

// Clearing the flag first lets the switch happen once: later passes find it at 0 and seek back to
// the start of the loop part. The device stays open in the first file's format.
bool WaveOutPlayer::OpenLoopPart() {
    g_BgmLoopPart = 0;
    m_vorbis.Clear();
    m_archiveFiles[0] = nullptr;
    FILE* file = plat::OpenCFile(m_loopPartPath);
    if (!file) return false;
    if (m_vorbis.Open(file) != 0) {
        std::fclose(file);
        return false;
    }
    m_archiveFiles[0] = file;
    return true;
}

// ---- Filling

// Decodes into `out` until it is full or the last pass has ended. At the end of a pass with passes left,
// music goes on with its loop part (once) and everything else from the start again.
uint32_t WaveOutPlayer::FillFromOgg(uint8_t* out, uint32_t room) {
    uint32_t done = 0;
    bool passGaveSound = true;  // the pass that ends here gave sound (before this fill, or in it)
    for (;;) {
        int ended = 0;
        uint32_t got = m_subFile.DecodeOggToBuffer(&m_vorbis, out + done, room - done, &ended);
        done += got;
        if (got > 0) passGaveSound = true;
        if (done >= room || !ended) return done;
        // A count of 2 falls to 1 at the end of the first pass, which repeats the sound, and to 0
        // after the second, which ends it. A count of 0 is left alone and ends after one pass.
        if (m_playCount != 0 && m_playCount != ENDLESS) --m_playCount;
        // A pass that gave nothing would be repeated for ever.
        if (m_playCount == 0 || !passGaveSound) break;
        passGaveSound = false;
        if (m_type == 1 && g_BgmLoopPart && m_loopPartPath[0]) {
            if (!OpenLoopPart()) break;
        } else if (m_vorbis.RawSeek(0) != 0) {
            break;
        }
    }
    m_sourceEnded = 1;
    return done;
}

uint32_t WaveOutPlayer::FillFromWave(uint8_t* out, uint32_t room) {
    // Bytes a short read leaves untouched are then already silence: 0x80 for 8-bit samples, 0 for
    // wider ones.
    std::memset(out, Silence(), room);
    uint32_t done = 0;
    bool passGaveSound = true;
    for (;;) {
        int32_t got = m_mmio ? plat::MmioRead(m_mmio, out + done, static_cast<int32_t>(room - done)) : 0;
        if (got < 0) got = 0;
        done += static_cast<uint32_t>(got);
        m_bytesRead += static_cast<uint32_t>(got);
        if (got > 0) passGaveSound = true;
        if (done >= room) return done;
        if (m_playCount != 0 && m_playCount != ENDLESS) --m_playCount;
        if (m_playCount == 0 || !passGaveSound || !m_mmio) break;
        passGaveSound = false;
        // Back to the start of the data.
        if (plat::MmioSeek(m_mmio, static_cast<int32_t>(m_dataOffset), SEEK_SET) < 0) break;
        m_bytesRead = 0;
    }
    m_sourceEnded = 1;
    return done;
}

uint32_t WaveOutPlayer::FillBuffer(int index) {
    uint8_t* out = m_buffers[index];
    if (!out) return 0;
    uint32_t bytes = m_isOgg ? FillFromOgg(out, m_bufferSize) : FillFromWave(out, m_bufferSize);
    if (m_isOgg && bytes < m_bufferSize) std::memset(out + bytes, 0, m_bufferSize - bytes);
    // Only the filled bytes are played. With 180224-byte buffers, 250000 bytes played once fill
    // the three in Start with 180224, 69776 and 0.
    m_headers[index].bufferLength = bytes;
    return bytes;
}

// ---- Playing

int WaveOutPlayer::Start(plat::HWND window, int count, int) {
    if (!m_opened) return 0;
    if (m_playing) Stop();
    m_window = window;
    m_sourceEnded = 0;
    m_endPosted = 0;
    // Headers 0 and 1 are queued below, so the first completion has to send header 2.
    m_nextHeader = 2;
    m_playCount = count;
    if (m_isOgg) {
        m_vorbis.RawSeek(0);
    } else {
        if (m_mmio) plat::MmioSeek(m_mmio, static_cast<int32_t>(m_dataOffset), SEEK_SET);
        m_bytesRead = 0;
    }
    uint32_t bytes = 0;
    // The buffers are filled in playing order, and only the last result is kept, since m_fill
    // speaks of the buffer that is queued next.
    for (int i = 0; i < 3; ++i) bytes = FillBuffer(i);
    m_fill = static_cast<int32_t>(bytes);
    // Playing before the first header goes out, so that even an empty sound's completions are taken.
    m_playing = 1;
    if (!m_waveOut) {
        // No device took the sound: it plays nothing and ends at once, so that nothing waits for it.
        m_fill = -1;
        m_endPosted = 1;
        plat::PostMessage(m_window, WAVEOUT_END_MESSAGE, WAVEOUT_END_TAG, static_cast<plat::LPARAM>(m_type));
        return static_cast<int>(bytes);
    }
    plat::WaveOutWrite(m_waveOut, &m_headers[0]);
    plat::WaveOutWrite(m_waveOut, &m_headers[1]);
    return static_cast<int>(bytes);
}

// Each completion queues the buffer that is ready and prepares the one that just finished. When
// m_fill is 0 there was nothing left to read, so a buffer of silence is prepared and m_fill
// becomes -1; the next completion then posts the end message. In the 250000-byte example, Start
// leaves m_fill at 0, the end of buffer 0 sets -1, and the end of buffer 1, the last with data,
// posts the message.
void WaveOutPlayer::DoneCallback(plat::HWAVEOUT, uint32_t message, uintptr_t instance, uintptr_t, uintptr_t) {
    if (message != plat::WOM_DONE) return;
    WaveOutPlayer* player = reinterpret_cast<WaveOutPlayer*>(instance);
    if (!player) return;
    if (player->m_fill == -1) {
        // The last data has played; every later completion says so again until the player is closed.
        player->m_endPosted = 1;
        plat::PostMessage(player->m_window, WAVEOUT_END_MESSAGE, WAVEOUT_END_TAG,
                          static_cast<plat::LPARAM>(player->m_type));
        return;
    }
    // After Stop has cleared the flag, completions caused by its reset must not queue or refill
    // anything.
    if (!player->m_playing) return;
    if (player->m_waveOut) plat::WaveOutWrite(player->m_waveOut, &player->m_headers[player->m_nextHeader]);
    // With header 2 just sent this gives 0, the buffer whose completion brought the call.
    player->m_nextHeader = (player->m_nextHeader + 1) % 3;
    int index = player->m_nextHeader;
    if (player->m_fill > 0) {
        player->m_fill = static_cast<int32_t>(player->FillBuffer(index));
    } else {
        if (player->m_buffers[index])
            std::memset(player->m_buffers[index], player->Silence(), player->m_bufferSize);
        player->m_headers[index].bufferLength = player->m_buffers[index] ? player->m_bufferSize : 0;
        player->m_fill = -1;
    }
}

void WaveOutPlayer::Stop() {
    if (!m_opened || !m_playing) return;
    m_playing = 0;
    if (!m_waveOut) return;
    // m_nextHeader is one past the header queued last; adding 2 modulo 3 steps back by one, so 2
    // gives 1 and 0 gives 2.
    plat::WaveHeader& last = m_headers[(m_nextHeader + 2) % 3];
    // Unpreparing serves as the test: it is refused while the header is still queued, and a sound
    // that goes on playing needs the silencing below.
    uint32_t test = plat::WaveOutUnprepareHeader(m_waveOut, &last);
    if (test == plat::MMSYSERR_NOERROR) {
        // It had played already: nothing to silence, and the header is made ready again.
        plat::WaveOutPrepareHeader(m_waveOut, &last);
        return;
    }
    if (test != plat::WAVERR_STILLPLAYING) return;
    uint32_t volume = 0;
    plat::WaveOutGetVolume(m_waveOut, &volume);
    // The volume is muted before the reset and put back at the end, after a short stretch of
    // silence has been played. The caller is held for at least 50 ms.
    plat::WaveOutSetVolume(m_waveOut, 0);
    plat::WaveOutReset(m_waveOut);
    if (m_buffers[0]) {
        std::memset(m_buffers[0], Silence(), m_bufferSize);
        m_headers[0].bufferLength = m_bufferSize;
        plat::WaveOutWrite(m_waveOut, &m_headers[0]);
    }
    uint32_t start = plat::GetTimeMs();
    while (plat::TimeDiff(plat::GetTimeMs(), start) < static_cast<int32_t>(STOP_SETTLE_MS)) plat::SleepMs(1);
    plat::WaveOutReset(m_waveOut);
    plat::WaveOutSetVolume(m_waveOut, volume);
}

void WaveOutPlayer::CloseSource() {
    if (m_mmio) plat::MmioClose(m_mmio);
    m_mmio = nullptr;
    // The stream closes its file (an archive's through the window).
    bool wasOpen = m_vorbis.IsOpen();
    // Whether the stream was open had to be noted before this, since clearing it ends that state.
    // It decides below who closes the files, so that none is closed twice.
    m_vorbis.Clear();
    for (uint32_t i = 0; i < WAVEOUT_PLAYER_ARCHIVES; ++i) {
        if (m_archiveFiles[i] && !wasOpen) std::fclose(m_archiveFiles[i]);
        // The shared window may still point at a file that is now closed; the pointer is compared,
        // not used, and dropped.
        if (m_archiveFiles[i] && g_SubFileWindowFile == m_archiveFiles[i]) g_SubFileWindowFile = nullptr;
        m_archiveFiles[i] = nullptr;
        m_archiveOpen[i] = 0;
    }
}

int WaveOutPlayer::Close() {
    if (!m_opened) return 0;
    if (m_playing) Stop();
    CloseSource();
    uint32_t result = 0;
    if (m_waveOut) {
        // Headers are unprepared before the device closes, while its handle is still valid; one
        // still queued is refused and makes the close report that the device is playing.
        for (plat::WaveHeader& header : m_headers) plat::WaveOutUnprepareHeader(m_waveOut, &header);
        result = plat::WaveOutClose(m_waveOut);
        if (result == plat::WAVERR_STILLPLAYING) {
            // Headers still out (a stop that found the sound ended): taken back, then closed.
            plat::WaveOutReset(m_waveOut);
            for (plat::WaveHeader& header : m_headers) plat::WaveOutUnprepareHeader(m_waveOut, &header);
            result = plat::WaveOutClose(m_waveOut);
        }
        m_waveOut = nullptr;
    }
    // The buffers stay allocated for the next sound; only the destructor or an Init with another
    // size frees them.
    m_opened = 0;
    return static_cast<int>(result);
}

void DoNothing(WaveOutPlayer*, int, plat::HWND) {}
