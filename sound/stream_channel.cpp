#include "sound/stream_channel.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/text.h"
#include "screens/menu_screen.h"
#include "shell/utilities.h"
#include "sound/channel_buffer.h"
#include "sound/sound_manager.h"
#include "sound/sound_state.h"

int g_SoundBufferLocked = 0;
uint8_t g_BgmLoopPart = 0;

namespace {

std::mutex g_soundBufferMutex;

// The re-entry guards of CloseEvents and CloseAcm: a stop nested in an outer stop (through a message
// pump) must not close what the outer one is closing.
thread_local int g_closingEvents = 0;
thread_local int g_closingAcm = 0;

// m_copyPos: a sound held whole and played once; the top byte flags a cut copy of a repeated sound.
constexpr uint32_t COPY_ONCE = 0xFFFFFFFF;
constexpr uint32_t COPY_CUT = 0xFF000000;
constexpr uint32_t COPY_LAID_MASK = 0x00FFFFFF;
constexpr uint32_t FORMAT_BYTES = 256;
// Conversions in a row that give nothing before an MS-ADPCM source counts as ended.
constexpr int IDLE_CONVERSIONS = 8;

constexpr uint32_t FOURCC_WAVE = plat::MakeFourCC('W', 'A', 'V', 'E');
constexpr uint32_t FOURCC_FMT = plat::MakeFourCC('f', 'm', 't', ' ');
constexpr uint32_t FOURCC_DATA = plat::MakeFourCC('d', 'a', 't', 'a');

const char* const PRIMARY_TEMPLATE = "VOICES\\vA440202.wav";

// After every wake the effect channel's worker steps the music fade.
void StepFadeOnWake() {
    plat::GetTimeMs();
    StepBgmFade();
}

// The driver's version resource. The platform's sound drivers are no files of their own and carry none.
uint32_t GetDriverVersionInfoSize(const char*) {
    return 0;
}

}  // namespace

// ---- Shared buffer helpers

SoundBufferBracket::SoundBufferBracket() {
    g_soundBufferMutex.lock();
    std::atomic_ref<int>(g_SoundBufferLocked).store(1);
}

SoundBufferBracket::~SoundBufferBracket() {
    std::atomic_ref<int>(g_SoundBufferLocked).store(0);
    g_soundBufferMutex.unlock();
}

bool ReadFormatTemplate(const char* path, uint8_t* bytes, uint32_t capacity, uint32_t* size) {
    if (!path || !bytes || capacity == 0) return false;
    plat::HMMIO file = plat::MmioOpen(path);
    if (!file) return false;
    plat::MmckInfo riff;
    riff.fccType = FOURCC_WAVE;
    plat::MmckInfo fmt;
    fmt.ckid = FOURCC_FMT;
    bool ok = plat::MmioDescend(file, &riff, nullptr, plat::MMIO_FINDRIFF) &&
              plat::MmioDescend(file, &fmt, &riff, plat::MMIO_FINDCHUNK);
    uint32_t length = 0;
    if (ok) {
        length = std::min(fmt.cksize, capacity);
        std::memset(bytes, 0, capacity);
        ok = length >= 16 &&
             plat::MmioRead(file, bytes, static_cast<int32_t>(length)) == static_cast<int32_t>(length);
    }
    plat::MmioClose(file);
    if (ok && size) *size = length;
    return ok;
}

plat::SoundBuffer* CreateChannelBuffer(int kHz, int bytesPerSample, int channels, uint32_t bytes) {
    char path[64];
    std::snprintf(path, sizeof path, SOUND_FORMAT_TEMPLATE, kHz, bytesPerSample, channels);
    uint8_t fmt[FORMAT_BYTES];
    uint32_t size = 0;
    if (!ReadFormatTemplate(path, fmt, sizeof fmt, &size)) return nullptr;
    plat::BufferDesc desc;
    desc.flags = STREAM_BUFFER_FLAGS;
    desc.bytes = bytes;
    if (!plat::ParseWaveFormat(fmt, size, &desc.format)) return nullptr;
    return plat::CreateSoundBuffer(desc);
}

void SetSoundBufferVolume(plat::SoundBuffer* buffer, int volume) {
    if (!buffer) return;
    buffer->SetVolume(
        std::clamp(volume, static_cast<int>(plat::DSBVOLUME_MIN), static_cast<int>(plat::DSBVOLUME_MAX)));
}

uint8_t SilenceOf(const plat::SoundBuffer* buffer) {
    return buffer && buffer->Format().bitsPerSample == 8 ? 0x80 : 0;
}

bool WriteSoundBuffer(plat::SoundBuffer* buffer, uint32_t offset, uint32_t size, const uint8_t* bytes,
                      uint32_t count, uint8_t silence, void (*wait)()) {
    if (!buffer) return false;
    if (wait) wait();
    SoundBufferBracket bracket;
    bool whole = offset == 0 && size == buffer->Size();
    void* first = nullptr;
    void* second = nullptr;
    uint32_t firstBytes = 0, secondBytes = 0;
    if (!buffer->Lock(offset, size, &first, &firstBytes, &second, &secondBytes,
                      whole ? plat::DSBLOCK_ENTIREBUFFER : 0))
        return false;
    count = bytes ? std::min(count, size) : 0;
    // The locked region comes in one part or, after a wrap, in two.
    uint8_t* parts[2] = {static_cast<uint8_t*>(first), static_cast<uint8_t*>(second)};
    uint32_t lengths[2] = {first ? firstBytes : 0, second ? secondBytes : 0};
    uint32_t done = 0;
    for (int p = 0; p < 2; ++p) {
        uint32_t length = std::min(lengths[p], size - done);
        uint32_t data = done < count ? std::min(length, count - done) : 0;
        if (data) std::memcpy(parts[p], bytes + done, data);
        if (length > data) std::memset(parts[p] + data, silence, length - data);
        done += length;
    }
    buffer->Unlock(first, firstBytes, second, secondBytes);
    return true;
}

// ---- SoundDevice

bool EnumSoundDeviceCallback(const void* guid, const char*, const char* module, SoundDevice* device) {
    // The primary driver (no GUID) names no driver file.
    if (!guid || !device || !module || device->m_driverKind != -1) return true;
    static const char* const FOLDERS[3] = {"\\", "\\Drivers\\", "32\\Drivers\\"};
    // The system directory: the platform has none that holds drivers.
    const char* systemDirectory = "";
    for (const char* folder : FOLDERS) {
        char path[520];
        std::snprintf(path, sizeof path, "%s%s%s", systemDirectory, folder, module);
        device->CheckDriverFile(path);
        if (device->m_driverKind != -1) break;
    }
    return true;
}

void SoundDevice::CheckDriverFile(const char* path) {
    uint32_t size = GetDriverVersionInfoSize(path);
    // A file without a version resource leaves the kind as it was.
    if (size == 0) return;
}

SoundDevice::SoundDevice(plat::HWND) {
    m_driverKind = -1;
    // The platform offers the one default device, the primary driver.
    EnumSoundDeviceCallback(nullptr, "Primary Sound Driver", "", this);
    m_caps = plat::SoundCaps();
    if (!plat::OpenSoundOutput()) return;
    m_directSound = true;
    m_caps = plat::GetSoundCaps();
    uint8_t fmt[FORMAT_BYTES];
    uint32_t size = 0;
    // Without the template the device stays, without a primary buffer.
    if (!ReadFormatTemplate(PRIMARY_TEMPLATE, fmt, sizeof fmt, &size)) return;
    plat::WaveFormatEx format;
    plat::BufferDesc desc;
    desc.flags = plat::DSBCAPS_PRIMARYBUFFER | plat::DSBCAPS_LOCSOFTWARE;
    desc.bytes = 0;
    if (plat::ParseWaveFormat(fmt, size, &format)) m_primaryBuffer = plat::CreateSoundBuffer(desc);
    if (!m_primaryBuffer) {
        m_directSound = false;
        return;
    }
    m_primaryBuffer->SetFormat(format);
    m_primaryCaps = desc;
    m_primaryCaps.format = format;
}

void SoundDevice::ReleasePrimaryBuffer() {
    if (m_primaryBuffer) m_primaryBuffer->Release();
    m_primaryBuffer = nullptr;
}

// The sound output itself belongs to the platform for the whole run; only the primary buffer is given back.
SoundDevice::~SoundDevice() {
    ReleasePrimaryBuffer();
    m_directSound = false;
}

// ---- StreamChannel: construction and format

StreamChannel::StreamChannel(SoundDevice* device, plat::HWND window, int channel)
    : m_device(device), m_window(window), m_channel(static_cast<uint32_t>(channel)) {
    m_subFile = SubFileWindow();
    m_kHz = 44;
    m_bytesPerSample = 2;
    m_channels = 1;
    // A channel starts in the format of "VOICES\vA440201.wav" whatever its number.
    m_buffer = CreateChannelBuffer(44, 2, 1, STREAM_BUFFER_BYTES);
    plat::AcmGetVersion();
    m_chunkSize = STREAM_CHUNK_BYTES;
    m_wkBuffer1 = new uint8_t[STREAM_CHUNK_BYTES]();
    m_wkBuffer2 = new uint8_t[STREAM_BUFFER_BYTES]();
    m_stage = new uint8_t[STREAM_HALF_BYTES]();
    m_file = nullptr;
}

StreamChannel::~StreamChannel() {
    bool joined = JoinWorkerAtExit(*this, m_channel);
    // A worker that would not end keeps what it uses.
    if (!joined) return;
    CloseEvents();
    CloseSource();
    if (m_notify) m_notify->Release();
    m_notify = nullptr;
    ReplaceBuffer(nullptr);
    delete[] m_wkBuffer1;
    delete[] m_wkBuffer2;
    delete[] m_stage;
}

void StreamChannel::SetFormat(int kHz, int bytesPerSample, int channels) {
    if (m_notify) m_notify->Release();
    m_notify = nullptr;
    ReplaceBuffer(nullptr);
    m_kHz = static_cast<uint32_t>(kHz);
    m_bytesPerSample = static_cast<uint32_t>(bytesPerSample);
    m_channels = static_cast<uint32_t>(channels);
    ReplaceBuffer(CreateChannelBuffer(kHz, bytesPerSample, channels, STREAM_BUFFER_BYTES));
}

// The effect channel's worker steps the music fade, which sets the music buffer's volume: the music
// channel's buffer changes hands under the fade lock, and the old one is released after.
void StreamChannel::ReplaceBuffer(plat::SoundBuffer* buffer) {
    plat::SoundBuffer* old;
    {
        std::unique_lock<std::mutex> lock(g_BgmFadeMutex, std::defer_lock);
        if (m_channel == 0) lock.lock();
        old = m_buffer;
        m_buffer = buffer;
    }
    if (old) old->Release();
}

void StreamChannel::CloseEvents() {
    CloseChannelEvents(m_events, g_closingEvents);
}

void StreamChannel::CloseAcm() {
    if (g_closingAcm) return;
    g_closingAcm = 1;
    if (m_acmStream) {
        if (m_ahdr.prepared) plat::AcmStreamUnprepareHeader(m_acmStream, &m_ahdr);
        plat::AcmStreamClose(m_acmStream);
        m_acmStream = nullptr;
    }
    g_closingAcm = 0;
}

void StreamChannel::WaitBufferUnlocked() {
    while (std::atomic_ref<int>(g_SoundBufferLocked).load()) {
        plat::SleepMs(1);
        PumpMessages();
    }
}

void StreamChannel::CloseMmio() {
    if (m_mmio) plat::MmioClose(m_mmio);
    m_mmio = nullptr;
}

void StreamChannel::CloseSource() {
    CloseAcm();
    CloseMmio();
    m_vorbis.Clear();
    m_file = nullptr;
}

bool StreamChannel::IsRepeated() const {
    return !m_streaming && m_copyPos != COPY_ONCE;
}

int StreamChannel::OpenLoopPart() {
    if (!m_loopPartPath[0]) return 0;
    FILE* file = plat::OpenCFile(m_loopPartPath);
    if (!file) return 0;
    // The part that plays stays open unless the loop part is an Ogg stream.
    char magic[4];
    bool ogg = std::fread(magic, 1, 4, file) == 4 && std::memcmp(magic, "OggS", 4) == 0;
    if (!ogg || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return 0;
    }
    m_vorbis.Clear();
    m_file = nullptr;
    if (m_vorbis.Open(file) != 0) {
        std::fclose(file);
        return 0;
    }
    m_file = file;
    m_loopPartOpen = 1;
    return 1;
}

// ---- Play

int StreamChannel::Play(const char* path, int count, int volume) {
    return PlayOnChannel(*this, static_cast<plat::LPARAM>(m_channel),
                         [&] { return StartSound(path, count, volume); });
}

int StreamChannel::StartSound(const char* path, int count, int volume) {
    count = std::clamp(count, 0, 255);
    m_stopRequested = 0;
    m_hasLoopPart = 0;
    m_loopPartOpen = 0;
    m_loopPartPath[0] = '\0';
    if (!path || !m_wkBuffer1 || !m_wkBuffer2 || !m_stage) return 0;
    if (m_channel == 0 && g_BgmLoopPart) {
        // "L" before every "." of the name: a music name has one, right before its extension.
        size_t out = 0;
        for (size_t i = 0; path[i] != '\0' && out + 2 < sizeof m_loopPartPath; ++i) {
            if (path[i] == '.') m_loopPartPath[out++] = 'L';
            m_loopPartPath[out++] = path[i];
        }
        m_loopPartPath[out] = '\0';
        m_hasLoopPart = 1;
    }
    FILE* file = plat::OpenCFile(path);
    if (!file) return 0;
    m_sourceEnded = 0;
    m_producedSinceRewind = 0;
    // The passes still to start once this one has started.
    m_playCount = count == 0 || count == 255 ? count : count - 1;
    int ok;
    if (m_vorbis.Open(file) == 0) {
        m_file = file;
        ok = PrepareOgg(count);
    } else {
        std::fclose(file);
        ok = PrepareWave(path, count);
    }
    if (!ok) {
        CloseSource();
        return 0;
    }
    return StartBuffer(count, volume, IsRepeated());
}

int StreamChannel::PrepareOgg(int count) {
    m_endPosted = 0;
    m_sourceKind = 2;
    if (!IsPlayableOgg(m_vorbis)) return 0;
    int channels = m_vorbis.Channels();
    int ended = 0;
    m_dataLength = m_subFile.DecodeOggToBuffer(&m_vorbis, m_wkBuffer2, STREAM_HALF_BYTES, &ended);
    MatchChannelFormat(*this, static_cast<int>(m_vorbis.Rate() / 1000), 2, channels);
    if (!m_buffer) return 0;
    m_dataAlign = 2 * static_cast<uint32_t>(channels);
    m_producedSinceRewind = m_dataLength > 0;
    m_fillState = 0;
    m_nextHalf = 1;
    if (!ended) {
        m_streaming = 1;
        if (!WriteSoundBuffer(m_buffer, 0, STREAM_BUFFER_BYTES, m_wkBuffer2, STREAM_HALF_BYTES, 0,
                              &StreamChannel::WaitBufferUnlocked))
            return 0;
        m_copyPos = STREAM_HALF_BYTES;
        return 1;
    }
    m_streaming = 0;
    m_sourceEnded = 1;
    m_dataLength -= m_dataLength % m_dataAlign;
    if (m_hasLoopPart) {
        uint32_t firstLength = m_dataLength;
        std::memcpy(m_stage, m_wkBuffer2, firstLength);
        if (OpenLoopPart()) {
            // The loop part follows the first part right away in the first half, and then streams.
            // Taking it counts as a pass, as when a refill takes it.
            if (m_playCount != 255) --m_playCount;
            m_dataLength = 0;
            m_copyPos = 0;
            m_producedSinceRewind = 0;
            m_sourceEnded = 0;
            m_streaming = 1;
            m_nextHalf = 1;
            m_fillState = 0;
            FillFromOgg(m_stage + firstLength, STREAM_HALF_BYTES - firstLength);
            return WriteSoundBuffer(m_buffer, 0, STREAM_BUFFER_BYTES, m_stage, STREAM_HALF_BYTES, 0,
                                    &StreamChannel::WaitBufferUnlocked);
        }
        // Without its loop part the music is an ordinary sound.
        m_hasLoopPart = 0;
    }
    m_vorbis.Clear();
    m_file = nullptr;
    int held = PrepareHeld(count);
    if (IsRepeated()) m_sourceKind = 0;
    return held;
}

// A sound whose data is all in m_wkBuffer2 (m_dataLength bytes): played once, or repeated in copies.
int StreamChannel::PrepareHeld(int count) {
    uint8_t silence = SilenceOf(m_buffer);
    m_streaming = 0;
    m_nextHalf = 1;
    m_fillState = 0;
    if (count < 2 || m_dataLength == 0) {
        m_copyPos = COPY_ONCE;
        return WriteSoundBuffer(m_buffer, 0, STREAM_BUFFER_BYTES, m_wkBuffer2, m_dataLength, silence,
                                &StreamChannel::WaitBufferUnlocked);
    }
    // The first half gets the first copy and as many more as fit; the second is laid at the first refill.
    m_playCount = count == 255 ? 255 : count - 1;
    m_copyPos = 0;
    LayCopies(m_stage, STREAM_HALF_BYTES, true);
    return WriteSoundBuffer(m_buffer, 0, STREAM_BUFFER_BYTES, m_stage, STREAM_HALF_BYTES, silence,
                            &StreamChannel::WaitBufferUnlocked);
}

int StreamChannel::PrepareWave(const char* path, int count) {
    m_mmio = plat::MmioOpen(path);
    if (!m_mmio) return 0;
    m_riffChunk = plat::MmckInfo();
    m_riffChunk.fccType = FOURCC_WAVE;
    if (!plat::MmioDescend(m_mmio, &m_riffChunk, nullptr, plat::MMIO_FINDRIFF)) return 0;
    m_dataChunk = plat::MmckInfo();
    m_dataChunk.ckid = FOURCC_FMT;
    if (!plat::MmioDescend(m_mmio, &m_dataChunk, &m_riffChunk, plat::MMIO_FINDCHUNK)) return 0;
    uint8_t fmt[FORMAT_BYTES] = {};
    uint32_t fmtSize = std::min(m_dataChunk.cksize, FORMAT_BYTES);
    if (fmtSize < 16 ||
        plat::MmioRead(m_mmio, fmt, static_cast<int32_t>(fmtSize)) != static_cast<int32_t>(fmtSize))
        return 0;
    plat::WaveFormatEx format;
    if (!plat::ParseWaveFormat(fmt, fmtSize, &format)) return 0;
    if (!plat::MmioAscend(m_mmio, &m_dataChunk)) return 0;
    m_dataChunk = plat::MmckInfo();
    m_dataChunk.ckid = FOURCC_DATA;
    if (!plat::MmioDescend(m_mmio, &m_dataChunk, &m_riffChunk, plat::MMIO_FINDCHUNK)) return 0;
    m_endPosted = 0;
    if (format.formatTag == plat::WAVE_FORMAT_ADPCM) return PrepareAdpcm(path, fmt, fmtSize, count);
    // Only PCM is played as it stands; every other format is refused.
    if (!plat::IsPlayablePcm(fmt, fmtSize)) return 0;
    return PreparePcm(format, count);
}

int StreamChannel::PreparePcm(const plat::WaveFormatEx& format, int count) {
    m_sourceKind = 0;
    int kHz = static_cast<int>(format.samplesPerSec / 1000);
    int bytes = format.bitsPerSample / 8;
    int channels = format.channels;
    MatchChannelFormat(*this, kHz, bytes, channels);
    if (!m_buffer) return 0;
    m_dataAlign = std::max(1u, m_buffer->Format().blockAlign ? m_buffer->Format().blockAlign
                                                             : static_cast<uint32_t>(bytes * channels));
    m_dataBytes = m_dataChunk.cksize - m_dataChunk.cksize % m_dataAlign;
    m_bytesRead = 0;
    m_streaming = m_nextHalf = m_dataBytes > STREAM_BUFFER_BYTES ? 1 : 0;
    m_fillState = 0;
    uint8_t silence = SilenceOf(m_buffer);
    if (m_streaming) {
        m_copyPos = COPY_ONCE;
        FillFromPcm(m_stage, STREAM_HALF_BYTES);
        return WriteSoundBuffer(m_buffer, 0, STREAM_BUFFER_BYTES, m_stage, STREAM_HALF_BYTES, silence,
                                &StreamChannel::WaitBufferUnlocked);
    }
    m_dataLength = ReadData(m_wkBuffer2, m_dataBytes);
    CloseMmio();
    return PrepareHeld(count);
}

int StreamChannel::PrepareAdpcm(const char* path, const uint8_t* fmt, uint32_t fmtSize, int count) {
    m_sourceKind = 1;
    m_conversionOverflow = 0;
    m_copyPos = 0;
    plat::WaveFormatEx pcm;
    if (!plat::AcmSuggestPcm(fmt, fmtSize, &pcm)) return 0;
    plat::AcmLargestPcmFormatSize();
    int kHz = static_cast<int>(pcm.samplesPerSec / 1000);
    MatchChannelFormat(*this, kHz, 2, pcm.channels);
    if (!m_buffer) return 0;
    CloseAcm();
    m_acmStream = plat::AcmStreamOpen(fmt, fmtSize, pcm);
    if (!m_acmStream) return 0;
    uint32_t total = 0;
    if (!plat::AcmStreamSize(m_acmStream, m_dataChunk.cksize, &total)) total = 0xFFFFFFFF;
    m_dataAlign = 1;
    m_dataBytes = m_dataChunk.cksize;
    m_bytesRead = 0;
    m_sourceFill = 0;
    m_sourceEnded = 0;
    m_ahdr = plat::AcmStreamHeader();
    m_ahdr.source = m_wkBuffer1;
    m_ahdr.sourceLength = m_chunkSize;
    m_ahdr.destination = m_wkBuffer2;
    m_ahdr.destinationLength = m_chunkSize * 4;
    plat::AcmStreamPrepareHeader(m_acmStream, &m_ahdr);
    m_ahdr.sourceLength = 0;
    m_nextHalf = 1;
    m_fillState = 0;
    uint32_t frame = 2u * pcm.channels;
    if (total <= STREAM_BUFFER_BYTES) {
        // A short sound is converted whole and then held like decoded data.
        uint32_t length = 0;
        int idle = 0;
        while (!m_sourceEnded && length < STREAM_BUFFER_BYTES && idle < IDLE_CONVERSIONS) {
            uint32_t made = ConvertChunk(m_wkBuffer2 + length, STREAM_BUFFER_BYTES - length);
            idle = made ? 0 : idle + 1;
            length += made;
        }
        m_dataLength = length - length % frame;
        ReportConversionOverflow(path);
        CloseAcm();
        CloseMmio();
        m_sourceKind = 0;
        return PrepareHeld(count);
    }
    m_streaming = 1;
    m_dataLength = 0;
    m_copyPos = 0;
    FillFromAdpcm(m_stage, STREAM_HALF_BYTES);
    ReportConversionOverflow(path);
    return WriteSoundBuffer(m_buffer, 0, STREAM_BUFFER_BYTES, m_stage, STREAM_HALF_BYTES, 0,
                            &StreamChannel::WaitBufferUnlocked);
}

int StreamChannel::StartBuffer(int count, int volume, bool repeated) {
    if (!ArmChannel(*this, volume, m_streaming || repeated, STREAM_BUFFER_BYTES, STREAM_HALF_BYTES)) {
        CloseSource();
        return 0;
    }
    m_buffer->SetCurrentPosition(0);
    if (count != 0) {
        // The count was lowered for this pass when the sound was opened.
        m_buffer->Play(repeated || count == 255 || m_streaming ? plat::DSBPLAY_LOOPING : 0);
    }
    return 1;
}

void StreamChannel::ReportConversionOverflow(const char* path) {
    if (!m_conversionOverflow) return;
    m_conversionOverflow = 0;
    char text[400];
    std::snprintf(text, sizeof text,
                  plat::Sjis("m_ahdr.cbDstLengthUsed がm_wkBuffer2のサイズを超えました。(%s)"), path);
    plat::ShowSystemMessageBox(text, "acmStreamConvert", plat::MB_OK);
}

// ---- Filling halves

void StreamChannel::EndFill(uint8_t* out, uint32_t filled, uint32_t room) {
    if (filled < room) std::memset(out + filled, SilenceOf(m_buffer), room - filled);
    m_fillState = -1;
}

void StreamChannel::LayCopies(uint8_t* out, uint32_t room, bool first) {
    uint32_t filled = 0;
    if ((m_copyPos & COPY_CUT) == COPY_CUT) {
        // The rest of the copy that was cut at the end of the last half.
        uint32_t laid = m_copyPos & COPY_LAID_MASK;
        uint32_t n = std::min(m_dataLength - std::min(laid, m_dataLength), room);
        std::memcpy(out, m_wkBuffer2 + laid, n);
        filled = n;
        if (laid + n < m_dataLength) {
            m_copyPos = COPY_CUT | (laid + n);
            return;
        }
        m_copyPos = m_dataLength;
    }
    while (filled < room) {
        if (!first) {
            if (m_playCount == 0) {
                EndFill(out, filled, room);
                return;
            }
            if (m_playCount != 255) --m_playCount;
        }
        first = false;
        uint32_t n = std::min(m_dataLength, room - filled);
        std::memcpy(out + filled, m_wkBuffer2, n);
        filled += n;
        if (n < m_dataLength) {
            m_copyPos = COPY_CUT | n;
            return;
        }
        m_copyPos = m_dataLength;
    }
}

uint32_t StreamChannel::ReadData(uint8_t* out, uint32_t want) {
    uint32_t left = m_dataBytes > static_cast<uint32_t>(m_bytesRead) ? m_dataBytes - m_bytesRead : 0;
    want = std::min(want, left);
    uint32_t done = 0;
    int idle = 0;
    while (done < want && m_mmio) {
        int32_t got = plat::MmioRead(m_mmio, out + done, static_cast<int32_t>(want - done));
        if (got < 0) break;
        if (got == 0) {
            // Up to five tries while a read gives nothing.
            if (++idle >= 5) break;
            continue;
        }
        idle = 0;
        done += static_cast<uint32_t>(got);
    }
    if (done < want) {
        // The file holds less than its chunk said: the data ends at the last whole frame read.
        uint32_t total = static_cast<uint32_t>(m_bytesRead) + done;
        uint32_t whole = total - total % m_dataAlign;
        done -= total - whole;
        m_dataBytes = whole;
    }
    m_bytesRead += static_cast<int>(done);
    return done;
}

bool StreamChannel::RewindData() {
    if (!m_mmio || plat::MmioSeek(m_mmio, static_cast<int32_t>(m_dataChunk.dataOffset), SEEK_SET) < 0)
        return false;
    m_bytesRead = 0;
    return true;
}

void StreamChannel::FillFromPcm(uint8_t* out, uint32_t room) {
    uint32_t filled = 0;
    while (filled < room) {
        uint32_t got = ReadData(out + filled, room - filled);
        if (got > 0) {
            filled += got;
            m_producedSinceRewind = 1;
            continue;
        }
        // The data chunk is used up: another pass from its start, or the end. A pass that gave nothing
        // ends the sound.
        if (m_playCount != 0 && m_producedSinceRewind && RewindData()) {
            if (m_playCount != 255) --m_playCount;
            m_producedSinceRewind = 0;
            continue;
        }
        CloseMmio();
        EndFill(out, filled, room);
        return;
    }
}

uint32_t StreamChannel::ConvertChunk(uint8_t* out, uint32_t room) {
    if (m_sourceEnded || !m_acmStream) return 0;
    // The source bytes the last conversion left go to the front; new ones follow, never beyond the data.
    uint32_t used = std::min(m_ahdr.sourceLengthUsed, m_sourceFill);
    uint32_t keep = m_sourceFill - used;
    if (keep && used) std::memmove(m_wkBuffer1, m_wkBuffer1 + used, keep);
    m_sourceFill = keep;
    m_sourceFill += ReadData(m_wkBuffer1 + keep, m_chunkSize - keep);
    bool last = static_cast<uint32_t>(m_bytesRead) >= m_dataBytes;
    m_ahdr.source = m_wkBuffer1;
    m_ahdr.sourceLength = m_sourceFill;
    m_ahdr.sourceLengthUsed = 0;
    m_ahdr.destination = out;
    m_ahdr.destinationLength = room;
    m_ahdr.destinationLengthUsed = 0;
    uint32_t flags = last ? plat::ACM_STREAMCONVERTF_END : plat::ACM_STREAMCONVERTF_BLOCKALIGN;
    if (!plat::AcmStreamConvert(m_acmStream, &m_ahdr, flags)) {
        m_sourceEnded = 1;
        return 0;
    }
    // A conversion never gives more than its room; should one claim to, the rest is not taken.
    if (m_ahdr.destinationLengthUsed > room) m_conversionOverflow = 1;
    uint32_t made = std::min(m_ahdr.destinationLengthUsed, room);
    uint32_t consumed = std::min(m_ahdr.sourceLengthUsed, m_sourceFill);
    m_ahdr.sourceLengthUsed = consumed;
    if (last && (consumed >= m_sourceFill || made == 0)) m_sourceEnded = 1;
    // A block larger than the whole chunk can never convert.
    if (!last && made == 0 && consumed == 0 && m_sourceFill >= m_chunkSize) m_sourceEnded = 1;
    return made;
}

void StreamChannel::FillFromAdpcm(uint8_t* out, uint32_t room) {
    uint32_t filled = 0;
    int idle = 0;
    while (filled < room) {
        if (m_copyPos < m_dataLength) {
            uint32_t n = std::min(m_dataLength - m_copyPos, room - filled);
            std::memcpy(out + filled, m_wkBuffer2 + m_copyPos, n);
            m_copyPos += n;
            filled += n;
            m_producedSinceRewind = 1;
            continue;
        }
        if (m_acmStream && !m_sourceEnded && idle < IDLE_CONVERSIONS) {
            m_dataLength = ConvertChunk(m_wkBuffer2, m_chunkSize * 4);
            m_copyPos = 0;
            idle = m_dataLength ? 0 : idle + 1;
            continue;
        }
        if (m_acmStream && m_playCount != 0 && m_producedSinceRewind && RewindData()) {
            if (m_playCount != 255) --m_playCount;
            m_sourceFill = 0;
            m_ahdr.sourceLengthUsed = 0;
            m_sourceEnded = 0;
            m_producedSinceRewind = 0;
            idle = 0;
            continue;
        }
        CloseMmio();
        EndFill(out, filled, room);
        return;
    }
}

// The end of the stream: the first part of a music piece goes on with its loop part, whatever the count;
// another stream starts a pass again while one is left.
void StreamChannel::FillFromOgg(uint8_t* out, uint32_t room) {
    FillHalfFromOgg(*this, out, room, STREAM_HALF_BYTES, SilenceOf(m_buffer), [this] {
        if (m_hasLoopPart && !m_loopPartOpen) {
            if (OpenLoopPart()) {
                if (m_playCount != 255) --m_playCount;
                m_producedSinceRewind = 0;
                m_sourceEnded = 0;
                return OggEnd::GoOn;
            }
            m_hasLoopPart = 0;
            if (!m_vorbis.IsOpen()) return OggEnd::Finished;
        }
        return OggEnd::Rewind;
    });
}

bool StreamChannel::WriteHalf(int half, const uint8_t* bytes) {
    return WriteBufferHalf(m_buffer, half, STREAM_HALF_BYTES, bytes, SilenceOf(m_buffer),
                           &StreamChannel::WaitBufferUnlocked);
}

void StreamChannel::Refill(int half) {
    if (IsRepeated()) {
        LayCopies(m_stage, STREAM_HALF_BYTES, false);
    } else if (m_sourceKind == 1) {
        FillFromAdpcm(m_stage, STREAM_HALF_BYTES);
    } else if (m_sourceKind == 2) {
        FillFromOgg(m_stage, STREAM_HALF_BYTES);
    } else {
        FillFromPcm(m_stage, STREAM_HALF_BYTES);
    }
    if (!WriteHalf(half, m_stage)) {
        // The refill is abandoned; without its source the sound ends at the next refill.
        CloseAcm();
        CloseMmio();
        m_vorbis.Clear();
        m_file = nullptr;
    }
}

// ---- The worker

uint32_t StreamChannel::ThreadProc(void* channel) {
    static_cast<StreamChannel*>(channel)->RunWorker();
    return 0;
}

void StreamChannel::RunWorker() {
    RunChannelWorker(
        *this, 50, &StepFadeOnWake, [this] { return !m_streaming && m_copyPos == COPY_ONCE; },
        [this] { EndWorker(); }, [this] { OnRefillPoint(); });
}

void StreamChannel::OnRefillPoint() {
    AnswerRefillPoint(
        *this, !m_streaming && m_copyPos == COPY_ONCE, STREAM_HALF_BYTES, &PumpAndSleep,
        [this](int half) { WriteHalf(half, nullptr); }, [this](int half) { Refill(half); });
}

void StreamChannel::EndWorker() {
    if (m_streaming) {
        if (m_sourceKind == 1) CloseAcm();
        CloseMmio();
    }
    PostChannelEnd(*this, static_cast<plat::LPARAM>(m_channel));
}

// ---- Stop

void StreamChannel::Stop(int) {
    if (!m_buffer) return;
    m_stopRequested = 1;
    SilenceAndStop(m_buffer, STREAM_BUFFER_BYTES, SilenceOf(m_buffer), &PumpAndSleep);
    bool hadWorker = StopChannelWorker(*this, m_channel, true, &PumpAndSleep);
    CloseEvents();
    CloseSource();
    if (m_notify) m_notify->Release();
    m_notify = nullptr;
    // The end message of the worker just ended is handled now, while this sound is still the channel's.
    if (hadWorker) PumpMessages();

    // With the sound option page open, the music comes back from the ducked level.
    StreamChannel* music = g_StreamChannels[0];
    if (g_SoundOptionScreen && g_BgmDuckEnabled && g_BgmDuckPercent < 100 && music && music->m_buffer) {
        int ducked = DuckedBgmLevel();
        int full = ScaleVolume(g_BgmVolume, g_MasterVolume);
        int gap = full - ducked;
        for (int k = 1; k <= 3; ++k) {
            WaitForDeadline(0, 50);
            WaitForDeadline(1, 0);
            if (music->m_buffer) SetSoundBufferVolume(music->m_buffer, ducked + gap * k / 10);
        }
        if (music->m_buffer) SetSoundBufferVolume(music->m_buffer, full);
    }
}
