#include "sound/voice_channel.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/text.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "shell/options.h"
#include "shell/utilities.h"
#include "sound/channel_buffer.h"
#include "sound/sound_manager.h"
#include "sound/sound_state.h"
#include "sound/voice_list.h"

namespace {

// The re-entry guards of CloseEvents and CloseAcm (a stop nested in an outer stop through a message pump).
thread_local int g_closingVoiceEvents = 0;
thread_local int g_closingVoiceAcm = 0;


}  // namespace

VoiceChannel::VoiceChannel(SoundDevice* device, plat::HWND window, int channel)
    : m_device(device), m_window(window), m_channel(static_cast<uint32_t>(channel)) {
    m_subFile = SubFileWindow();
    m_kHz = 44;
    m_bytesPerSample = 2;
    m_channels = 1;
    if (g_DirectSoundStatus == 1) m_buffer = CreateChannelBuffer(44, 2, 1, VOICE_BUFFER_BYTES);
    plat::AcmGetVersion();
    m_chunkSize = VOICE_CHUNK_BYTES;
    m_wkBuffer1 = new uint8_t[VOICE_CHUNK_BYTES]();
    m_wkBuffer2 = new uint8_t[VOICE_HALF_BYTES]();
    m_stage = new uint8_t[VOICE_HALF_BYTES]();
    ReadVoiceList();
    m_archiveIndex = -1;
    m_starting = 0;
    m_voiceCallbacks = SubFileWindow::Callbacks();
}

void VoiceChannel::ReadVoiceList() {
    ReadVoiceListLines([this](int index, const char* name) {
        if (index < VOICE_FILE_CNT) {
            if (name[0] != '\0') CopyStringBounded(m_archiveNames[index], sizeof m_archiveNames[index], name);
        } else {
            plat::ShowSystemMessageBox(plat::Sjis("SUDファイルの個数がVOICE_FILE_CNTを超えました。"),
                                       "DirVSnd.cpp", plat::MB_OK);
        }
    });
}

VoiceChannel::~VoiceChannel() {
    bool joined = JoinWorkerAtExit(*this, 2);
    // A worker that would not end keeps what it uses.
    if (!joined) return;
    CloseEvents();
    if (m_notify) m_notify->Release();
    m_notify = nullptr;
    if (m_buffer) m_buffer->Release();
    m_buffer = nullptr;
    CloseEntry();
    delete[] m_wkBuffer1;
    delete[] m_wkBuffer2;
    delete[] m_stage;
}

void VoiceChannel::SetFormat(int kHz, int bytesPerSample, int channels) {
    if (g_DirectSoundStatus != 1) return;
    if (m_notify) m_notify->Release();
    m_notify = nullptr;
    if (m_buffer) m_buffer->Release();
    m_buffer = nullptr;
    m_kHz = static_cast<uint32_t>(kHz);
    m_bytesPerSample = static_cast<uint32_t>(bytesPerSample);
    m_channels = static_cast<uint32_t>(channels);
    m_buffer = CreateChannelBuffer(kHz, bytesPerSample, channels, VOICE_BUFFER_BYTES);
}

void VoiceChannel::CloseEvents() {
    CloseChannelEvents(m_events, g_closingVoiceEvents);
}

// Voices are Ogg Vorbis only: there is never a conversion stream to close.
void VoiceChannel::CloseAcm() {
    if (g_closingVoiceAcm) return;
    g_closingVoiceAcm = 1;
    g_closingVoiceAcm = 0;
}

void VoiceChannel::WaitBufferUnlocked() {
    while (std::atomic_ref<int>(g_SoundBufferLocked).load()) {
        PumpMessages();
        std::this_thread::yield();
    }
}

void VoiceChannel::CloseEntry() {
    if (m_archiveIndex >= 0 && m_archiveIndex < VOICE_FILE_CNT) {
        int index = m_archiveIndex;
        // The stream closes its archive file through the window.
        if (m_vorbis.IsOpen()) {
            m_vorbis.Clear();
        } else if (m_archiveFiles[index]) {
            std::fclose(m_archiveFiles[index]);
        }
        if (g_SubFileWindowFile == m_archiveFiles[index]) g_SubFileWindowFile = nullptr;
        m_archiveFiles[index] = nullptr;
        m_archiveOpen[index] = 0;
    } else {
        m_vorbis.Clear();
    }
    m_archiveIndex = -1;
}

int VoiceChannel::OpenEntry(int archive, uint32_t offset) {
    const char* name = m_archiveNames[archive];
    FILE* file = name[0] ? plat::OpenCFile(name) : nullptr;
    if (!file) {
        // Voices that are not installed on disk are switched off for the script.
        if (g_InstallFlags[3] == 0) g_Opcode20Value = 0;
        return 0;
    }
    // The entry: a 4-byte length and the Ogg data, never read beyond the archive's end.
    uint32_t start = 0, length = 0;
    if (!LocateVoiceEntry(file, offset, &start, &length)) {
        std::fclose(file);
        return 0;
    }
    m_archiveFiles[archive] = file;
    m_archiveOpen[archive] = 1;
    m_entryLength = length;
    m_entryStart = start;
    m_subFile.Set(file, m_entryStart, m_entryLength);
    if (m_vorbis.OpenCallbacks(file, m_voiceCallbacks) != 0) {
        if (g_SubFileWindowFile == file) g_SubFileWindowFile = nullptr;
        std::fclose(file);
        m_archiveFiles[archive] = nullptr;
        m_archiveOpen[archive] = 0;
        return 0;
    }
    m_archiveIndex = static_cast<int8_t>(archive);
    return 1;
}

int VoiceChannel::Play(int archive, uint32_t offset, int count, int volume) {
    return PlayOnChannel(*this, 2, [&] { return StartVoice(archive, offset, count, volume); });
}

int VoiceChannel::StartVoice(int archive, uint32_t offset, int count, int volume) {
    if (archive < 0 || archive >= VOICE_FILE_CNT) return 0;
    if (!m_wkBuffer2 || !m_stage || offset > 0xFFFFFFFBu) return 0;
    count = std::clamp(count, 0, 255);
    m_sourceEnded = 0;
    m_stopRequested = 0;
    // Each voice opens its own entry: one held whole or stopped has closed its archive already.
    if (archive != m_archiveIndex || m_entryStart != offset + 4 || !m_archiveOpen[archive] ||
        !m_vorbis.IsOpen()) {
        CloseEntry();
        if (!OpenEntry(archive, offset)) return 0;
    }
    if (!IsPlayableOgg(m_vorbis)) {
        CloseEntry();
        return 0;
    }
    int channels = m_vorbis.Channels();
    MatchChannelFormat(*this, static_cast<int>(m_vorbis.Rate() / 1000), 2, channels);
    if (!m_buffer) {
        CloseEntry();
        return 0;
    }
    m_endPosted = 0;
    m_sourceKind = 2;
    m_subFile.Set(m_archiveFiles[archive], m_entryStart, m_entryLength);
    int ended = 0;
    m_dataLength = m_subFile.DecodeOggToBuffer(&m_vorbis, m_wkBuffer2, VOICE_HALF_BYTES, &ended);
    m_producedSinceRewind = m_dataLength > 0;
    m_fillState = 0;
    m_nextHalf = 1;
    if (ended) {
        m_streaming = 0;
        m_sourceEnded = 1;
        m_dataLength -= m_dataLength % (2u * static_cast<uint32_t>(channels));
    } else {
        m_streaming = 1;
    }
    uint32_t laid = m_streaming ? VOICE_HALF_BYTES : m_dataLength;
    if (!WriteSoundBuffer(m_buffer, 0, VOICE_BUFFER_BYTES, m_wkBuffer2, laid, 0,
                          &VoiceChannel::WaitBufferUnlocked)) {
        CloseEntry();
        return 0;
    }
    m_copyPos = laid;
    // A voice held whole needs its archive no more.
    if (!m_streaming) CloseEntry();

    if (!ArmChannel(*this, volume, m_streaming != 0, VOICE_BUFFER_BYTES, VOICE_HALF_BYTES)) {
        CloseEntry();
        return 0;
    }
    m_playCount = count;
    m_buffer->SetCurrentPosition(0);
    if (count != 0) {
        if (count == 255) {
            m_buffer->Play(plat::DSBPLAY_LOOPING);
        } else {
            --m_playCount;
            m_buffer->Play(m_streaming ? plat::DSBPLAY_LOOPING : 0);
        }
    }
    return 1;
}

// ---- The worker

uint32_t VoiceChannel::ThreadProc(void* channel) {
    static_cast<VoiceChannel*>(channel)->RunWorker();
    return 0;
}

// The worker waits without a time-out; the music fade is the effect channel's worker's to step.
void VoiceChannel::RunWorker() {
    RunChannelWorker(
        *this, plat::INFINITE, nullptr, [this] { return !m_streaming; }, [this] { EndWorker(); },
        [this] { OnRefillPoint(); });
}

void VoiceChannel::OnRefillPoint() {
    AnswerRefillPoint(
        *this, !m_streaming, VOICE_HALF_BYTES, &PumpAndYield, [this](int half) { WriteHalf(half, nullptr); },
        [this](int half) {
            FillFromEntry(m_stage, VOICE_HALF_BYTES);
            if (!WriteHalf(half, m_stage)) m_vorbis.Clear();
        });
}

// A voice has no loop part: the end of the entry starts another pass from its start while one is left.
void VoiceChannel::FillFromEntry(uint8_t* out, uint32_t room) {
    FillHalfFromOgg(*this, out, room, VOICE_HALF_BYTES, 0, [] { return OggEnd::Rewind; });
}

bool VoiceChannel::WriteHalf(int half, const uint8_t* bytes) {
    return WriteBufferHalf(m_buffer, half, VOICE_HALF_BYTES, bytes, 0, &VoiceChannel::WaitBufferUnlocked);
}

void VoiceChannel::EndWorker() {
    PostChannelEnd(*this, 2);
}

// ---- Stop

void VoiceChannel::Stop(int) {
    if (!m_buffer || m_channel != 2) return;
    m_stopRequested = 1;
    SilenceAndStop(m_buffer, VOICE_BUFFER_BYTES, 0, &PumpAndYield);
    if (m_thread) {
        StopChannelWorker(*this, 2, false, &PumpAndYield);
        CloseEvents();
        // The end message of the worker just ended is handled now, while this voice is still the channel's.
        PumpMessages();
    }
    if (m_archiveIndex >= 0 && m_sourceKind == 2 && m_archiveOpen[m_archiveIndex]) CloseEntry();
    if (m_notify) m_notify->Release();
    m_notify = nullptr;
    // The voice is over: the ducked music comes back.
    if (g_BgmDuckEnabled && g_BgmDuckPercent <= 99 && g_BgmDucked && g_SkipMode >= 0) {
        g_BgmDucked = 0;
        RestoreBgmVolume();
    }
}
