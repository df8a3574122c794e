/*
 * Pumps messages during waits, closes a channel's events, writes halves of its sound buffer and
 * brings a playing buffer to silence and a stop. The waits dispatch messages, so a handler may run
 * in the middle of them and change the channel. SilenceAndStop therefore takes the buffer pointer
 * by reference and tests it again.
 */
#include "sound/channel_buffer.h"

#include <thread>

#include "platform/clock.h"
#include "shell/utilities.h"

bool IsBufferPlaying(const plat::SoundBuffer* buffer) {
    return buffer && (buffer->GetStatus() & plat::DSBSTATUS_PLAYING) != 0;
}

void PumpAndSleep() {
    PumpMessages();
    plat::SleepMs(1);
}

void PumpAndYield() {
    PumpMessages();
    std::this_thread::yield();
}

void CloseChannelEvents(plat::HEVENT (&events)[2], int& closing) {
    if (closing) return;
    closing = 1;
    for (plat::HEVENT& event : events) {
        if (event) plat::CloseEvent(event);
        // Cleared at once, so that a later call finds nothing to close twice.
        event = nullptr;
    }
    closing = 0;
}

bool WriteBufferHalf(plat::SoundBuffer* buffer, int half, uint32_t halfBytes, const uint8_t* bytes,
                     uint8_t silence, void (*waitUnlocked)()) {
    // With halves of 4096 bytes, half 1 covers bytes 4096 to 8191.
    return WriteSoundBuffer(buffer, half ? halfBytes : 0, halfBytes, bytes, halfBytes, silence, waitUnlocked);
}

void SilenceAndStop(plat::SoundBuffer*& buffer, uint32_t bufferBytes, uint8_t silence, void (*pause)()) {
    // Stop's retries of the whole-buffer lock.
    constexpr int LOCK_RETRIES = 1000;
    if (IsBufferPlaying(buffer)) {
        // Silence first, so that the sound ends at once, then stop.
        for (int attempt = 0; attempt < LOCK_RETRIES; ++attempt) {
            if (WriteSoundBuffer(buffer, 0, bufferBytes, nullptr, 0, silence, nullptr)) break;
            pause();
        }
        uint32_t start = plat::GetTimeMs();
        while (plat::TimeDiff(plat::GetTimeMs(), start) < 51) {
            PumpMessages();
            plat::SleepMs(1);
        }
        // The pointer may have become null while messages were pumped.
        if (buffer) buffer->Stop();
    }
    uint32_t start = plat::GetTimeMs();
    while (IsBufferPlaying(buffer) && plat::TimeDiff(plat::GetTimeMs(), start) < 200) {
        buffer->Stop();
        PumpMessages();
        plat::SleepMs(1);
    }
}

bool IsPlayableOgg(const plat::VorbisFile& vorbis) {
    int channels = vorbis.Channels();
    long rate = vorbis.Rate();
    return channels >= 1 && channels <= 2 && rate >= 1000 && rate <= 192000;
}
