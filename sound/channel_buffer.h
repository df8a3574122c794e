// What the stream channels and the voice channel have in common: one sound buffer of two halves that a
// worker thread refills, woken by two events ([0] the buffer stopped, [1] the cursor reached a refill
// point), with the end of a sound posted to the main window once. The helpers take a channel by its fields
// (both channels name them alike) and the few things that differ between the channels as parameters.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/audio.h"
#include "platform/message.h"
#include "platform/vorbis.h"
#include "sound/sound_messages.h"
#include "sound/stream_channel.h"
#include "sound/sub_file_window.h"

// True while the buffer plays.
bool IsBufferPlaying(const plat::SoundBuffer* buffer);
// One pass of a wait for another thread or for the cursor: messages are pumped, then the thread sleeps a
// millisecond (the stream channels) or only gives up its time slice (the voice channel).
void PumpAndSleep();
void PumpAndYield();
// Closes both events; `closing` is the channel's re-entry guard (a stop nested in an outer stop through a
// message pump must not close what the outer one is closing).
void CloseChannelEvents(plat::HEVENT (&events)[2], int& closing);
// Writes half `half` (0 or 1) of a buffer of halves of `halfBytes` bytes; null `bytes` writes silence.
bool WriteBufferHalf(plat::SoundBuffer* buffer, int half, uint32_t halfBytes, const uint8_t* bytes,
                     uint8_t silence, void (*waitUnlocked)());
// Stop's first step (`buffer` is the channel's, read again after each message pump): a playing buffer is
// silenced whole (the lock retried with `pause` between tries), left 51 ms to be heard silent and stopped;
// then it is stopped again for up to 200 ms while it still plays.
void SilenceAndStop(plat::SoundBuffer*& buffer, uint32_t bufferBytes, uint8_t silence, void (*pause)());
// Whether an Ogg stream is one the channels play: one or two channels at 1 to 192 kHz.
bool IsPlayableOgg(const plat::VorbisFile& vorbis);

// ---- Starting

// Makes the channel's buffer again when the sound's format is not the buffer's.
template <class Channel>
void MatchChannelFormat(Channel& ch, int kHz, int bytesPerSample, int channels) {
    if (static_cast<uint32_t>(kHz) != ch.m_kHz ||
        static_cast<uint32_t>(bytesPerSample) != ch.m_bytesPerSample ||
        static_cast<uint32_t>(channels) != ch.m_channels)
        ch.SetFormat(kHz, bytesPerSample, channels);
}

// Posts the channel's end message at most once per sound. While a start is under way (m_starting) the
// worker only marks the end as held, and FinishChannelStart posts it.
template <class Channel>
void PostChannelEnd(Channel& ch, plat::LPARAM who) {
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(ch.m_endMutex);
        if (!ch.m_endPosted) {
            if (ch.m_starting) {
                ch.m_endHeld = 1;
            } else {
                ch.m_endPosted = 1;
                post = true;
            }
        }
    }
    if (post) plat::PostMessage(ch.m_window, SOUND_END_MESSAGE, SOUND_END_TAG, who);
}

template <class Channel>
void FinishChannelStart(Channel& ch, plat::LPARAM who) {
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(ch.m_endMutex);
        ch.m_starting = 0;
        if (ch.m_endHeld && !ch.m_endPosted) {
            ch.m_endPosted = 1;
            post = true;
        }
        ch.m_endHeld = 0;
    }
    // The sound ended while it was being started: its end message comes now.
    if (post) plat::PostMessage(ch.m_window, SOUND_END_MESSAGE, SOUND_END_TAG, who);
}

// Play: a sound still playing is stopped first, its end message handled before the new one starts; then
// `start()` opens and starts the new one (1 when it started).
template <class Channel, class Start>
int PlayOnChannel(Channel& ch, plat::LPARAM who, Start start) {
    if (ch.m_thread) ch.Stop();
    {
        std::lock_guard<std::mutex> lock(ch.m_endMutex);
        ch.m_starting = 1;
        ch.m_endHeld = 0;
    }
    int started = start();
    FinishChannelStart(ch, who);
    return started;
}

// Sets the volume, the two events and their notification positions (both half starts when `halves`, else
// the data end when the data does not fill the buffer) and starts the worker. False, with the events
// closed, when any of it fails; the caller closes its source.
template <class Channel>
bool ArmChannel(Channel& ch, int volume, bool halves, uint32_t bufferBytes, uint32_t halfBytes) {
    SetSoundBufferVolume(ch.m_buffer, volume);
    if (ch.m_notify) ch.m_notify->Release();
    ch.m_notify = ch.m_buffer->QueryNotify();
    ch.CloseEvents();
    ch.m_events[0] = plat::CreateEvent(false, false);
    ch.m_events[1] = plat::CreateEvent(false, false);
    plat::NotifyPosition positions[3];
    uint32_t used = 0;
    positions[used++] = {plat::DSBPN_OFFSETSTOP, ch.m_events[0]};
    if (halves) {
        positions[used++] = {0, ch.m_events[1]};
        positions[used++] = {halfBytes, ch.m_events[1]};
    } else if (ch.m_dataLength < bufferBytes) {
        // A sound filling the whole buffer stops at its data end by itself.
        positions[used++] = {ch.m_dataLength, ch.m_events[1]};
    }
    if (!ch.m_notify || !ch.m_events[0] || !ch.m_events[1] ||
        !ch.m_notify->SetNotificationPositions(used, positions)) {
        ch.CloseEvents();
        return false;
    }
    ch.m_thread = plat::CreateThread(&Channel::ThreadProc, &ch, &ch.m_threadId);
    if (!ch.m_thread) {
        ch.m_threadId = 0;
        ch.CloseEvents();
        return false;
    }
    return true;
}

// ---- Filling halves from an Ogg stream

// What the end of an Ogg stream leaves a fill to do.
enum class OggEnd {
    Rewind,    // another pass from the start while one is left
    GoOn,      // the channel has another stream ready: decode on
    Finished,  // the sound is over
};

// Fills `room` bytes of `out` from the decoded block held in m_wkBuffer2 (m_copyPos to m_dataLength),
// decoding blocks of up to `blockBytes` as it goes. At the end of the stream `atEnd()` is asked first; a
// pass that gave nothing ends the sound. What cannot be filled is `silence`, and m_fillState says the data
// ended.
template <class Channel, class AtEnd>
void FillHalfFromOgg(Channel& ch, uint8_t* out, uint32_t room, uint32_t blockBytes, uint8_t silence,
                     AtEnd atEnd) {
    uint32_t filled = 0;
    while (filled < room) {
        if (ch.m_copyPos < ch.m_dataLength) {
            uint32_t n = std::min(ch.m_dataLength - ch.m_copyPos, room - filled);
            std::memcpy(out + filled, ch.m_wkBuffer2 + ch.m_copyPos, n);
            ch.m_copyPos += n;
            filled += n;
            ch.m_producedSinceRewind = 1;
            continue;
        }
        if (!ch.m_vorbis.IsOpen()) break;
        int ended = 0;
        ch.m_dataLength = ch.m_subFile.DecodeOggToBuffer(&ch.m_vorbis, ch.m_wkBuffer2, blockBytes, &ended);
        ch.m_copyPos = 0;
        if (ch.m_dataLength > 0) continue;
        ch.m_sourceEnded = 1;
        OggEnd end = atEnd();
        if (end == OggEnd::GoOn) continue;
        if (end == OggEnd::Finished) break;
        if (ch.m_playCount == 0 || !ch.m_producedSinceRewind) break;
        if (ch.m_playCount != 255) --ch.m_playCount;
        if (ch.m_vorbis.RawSeek(0) != 0) break;
        ch.m_producedSinceRewind = 0;
        ch.m_sourceEnded = 0;
    }
    if (filled < room) {
        std::memset(out + filled, silence, room - filled);
        ch.m_fillState = -1;
    }
}

// ---- The worker

// Waits for the cursor while `still(play)` holds and the buffer plays, at most CURSOR_WAIT_PASSES passes.
template <class Still>
void WaitForCursor(plat::SoundBuffer*& buffer, uint32_t* play, uint32_t* write, void (*pause)(),
                   Still still) {
    constexpr int CURSOR_WAIT_PASSES = 200;
    for (int pass = 0; pass < CURSOR_WAIT_PASSES && still(*play) && IsBufferPlaying(buffer); ++pass) {
        pause();
        buffer->GetCurrentPosition(play, write);
    }
}

// The worker's loop. `timeout` bounds each wait and `onWake` (may be null) runs after every wake.
// `playedOnce()`: the sound is held whole and played once, so that a stop with passes left plays it again
// from its beginning. `end()` ends the sound and `refillPoint()` answers the refill event.
template <class Channel, class PlayedOnce, class End, class RefillPoint>
void RunChannelWorker(Channel& ch, uint32_t timeout, void (*onWake)(), PlayedOnce playedOnce, End end,
                      RefillPoint refillPoint) {
    for (;;) {
        plat::HEVENT events[2] = {ch.m_events[0], ch.m_events[1]};
        uint32_t woken = plat::WaitForMultipleObjects(2, events, timeout);
        if (onWake) onWake();
        if (woken == plat::WAIT_FAILED) return;
        if (ch.m_stopRequested) {
            end();
            return;
        }
        if (woken == plat::WAIT_OBJECT_0) {
            if (playedOnce() && ch.m_playCount != 0 && ch.m_dataLength > 0) {
                if (ch.m_playCount != 255) --ch.m_playCount;
                ch.m_fillState = 0;
                ch.m_buffer->SetCurrentPosition(0);
                ch.m_buffer->Play(0);
                continue;
            }
            end();
            return;
        }
        if (woken == plat::WAIT_OBJECT_0 + 1) refillPoint();
    }
}

// A refill point: the data end of a sound played once stops the buffer once the cursor has passed it;
// otherwise only a half that has been played is refilled, by `refill(half)` while the data goes on, with
// silence (`silent(half)`) once it has ended, and the buffer stops after that silent half.
template <class Channel, class Silent, class Refill>
void AnswerRefillPoint(Channel& ch, bool playedOnce, uint32_t halfBytes, void (*pause)(), Silent silent,
                       Refill refill) {
    plat::SoundBuffer*& buffer = ch.m_buffer;
    uint32_t play = 0, write = 0;
    buffer->GetCurrentPosition(&play, &write);
    if (playedOnce) {
        WaitForCursor(buffer, &play, &write, pause, [&](uint32_t at) { return ch.m_dataLength > at; });
        buffer->Stop();
        ch.m_fillState = 2;
        return;
    }
    if (ch.m_fillState != 2) {
        if (ch.m_nextHalf == 0) {
            if (write < halfBytes) return;
            WaitForCursor(buffer, &play, &write, pause, [&](uint32_t at) { return at < halfBytes; });
        } else {
            if (write >= halfBytes) return;
            WaitForCursor(buffer, &play, &write, pause, [&](uint32_t at) { return at >= halfBytes; });
        }
    }
    int half = ch.m_nextHalf;
    ch.m_nextHalf ^= 1;
    switch (ch.m_fillState) {
        case 2:
            return;
        case 1:
            buffer->Stop();
            ch.m_fillState = 2;
            return;
        case -1:
            ch.m_fillState = 1;
            silent(half);
            return;
        default:
            refill(half);
            return;
    }
}

// ---- Stopping

// Wakes the worker to end (the stop event wakes it even when the buffer never played), waits for it with
// `pause` between looks, waking it again on each pass when `rewake`, and closes its thread. False when the
// channel had no worker, or its worker was closed meanwhile by a stop nested in a message pump.
template <class Channel>
bool StopChannelWorker(Channel& ch, plat::WPARAM who, bool rewake, void (*pause)()) {
    if (!ch.m_thread) return false;
    plat::PostThreadMessage(ch.m_threadId, STREAM_STOP_MESSAGE, who, 1);
    if (ch.m_events[0]) plat::SetEvent(ch.m_events[0]);
    while (ch.m_thread) {
        uint32_t code = 0;
        if (!plat::GetExitCodeThread(ch.m_thread, &code) || code != plat::STILL_ACTIVE) break;
        pause();
        if (!rewake) continue;
        if (!ch.m_thread) break;
        plat::PostThreadMessage(ch.m_threadId, STREAM_STOP_MESSAGE, who, 1);
        if (ch.m_events[0]) plat::SetEvent(ch.m_events[0]);
    }
    ch.m_threadId = 0;
    bool closed = ch.m_thread != nullptr;
    if (ch.m_thread) plat::CloseThread(ch.m_thread);
    ch.m_thread = nullptr;
    return closed;
}

// The destructor's end of the worker: the buffer is stopped and the worker asked to end and joined for up
// to 2 s. False when it would not end; it then keeps what it uses.
template <class Channel>
bool JoinWorkerAtExit(Channel& ch, plat::WPARAM who) {
    if (ch.m_buffer) ch.m_buffer->Stop();
    if (!ch.m_thread) return true;
    ch.m_stopRequested = 1;
    plat::PostThreadMessage(ch.m_threadId, STREAM_STOP_MESSAGE, who, 0);
    if (ch.m_events[0]) plat::SetEvent(ch.m_events[0]);
    bool joined = plat::JoinThread(ch.m_thread, 2000);
    plat::CloseThread(ch.m_thread);
    ch.m_thread = nullptr;
    ch.m_threadId = 0;
    return joined;
}
