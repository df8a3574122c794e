/*
 * Runs events, worker threads, sound buffers and a software mixer, on the real clock or a virtual
 * one. MixAudio is the centre: the SDL callback, a null-device thread or the moving virtual clock
 * calls it to add up the playing buffers, advance their cursors and set the events of the
 * notification positions passed, which wakes workers in WaitForMultipleObjects. On the virtual
 * clock, the thread that drives time lets the workers come to rest between steps. The registry and
 * the mixer each have a lock; events are collected under the mixer's lock and set after it is
 * released.
 */
#include "platform/audio.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "platform/clock.h"
#include "platform/headless.h"

namespace plat {

// ---- Events and threads
//
// Every event and thread is kept under one lock, with one condition that every change is announced on:
// an event set or closed, a worker that starts waiting or ends, the virtual clock moving.

class Event {
  public:
    // A manual event stays set until ResetEvent and lets every waiter through; otherwise the first
    // wait that finds it set clears it.
    bool manual = false;
    bool set = false;
    bool closed = false;  // closed while waited on: freed by the last waiter
    int waiters = 0;
};

// The record belongs to both the handle and the running thread, and whichever is done last deletes
// it: CloseThread if the thread has ended, RunThread if the handle is already closed. The wait
// fields let the driver judge from outside whether something is due to wake the worker.
class Thread {
  public:
    uint32_t id = 0;
    ThreadProc proc = nullptr;
    void* argument = nullptr;
    bool handleOpen = true;
    bool ended = false;
    uint32_t exitCode = 0;
    std::deque<Msg> messages;
    // Its wait, while it is in WaitForMultipleObjects.
    bool waiting = false;
    std::vector<Event*> waitEvents;
    bool hasDeadline = false;
    uint64_t deadline = 0;  // virtual milliseconds
    // It kept running past the settling limit; the driver no longer waits for it until it next waits.
    bool unruly = false;
};

namespace {

constexpr uint32_t MAXIMUM_WAIT_OBJECTS = 64;
constexpr size_t MAX_THREAD_MESSAGES = 10000;
// How long the driver waits for the workers to come to rest before it goes on without them.
constexpr auto SETTLE_LIMIT = std::chrono::seconds(3);

// Never destroyed: detached workers may still wait on it while the process exits.
struct Registry {
    std::mutex mutex;
    std::condition_variable changed;
    std::unordered_set<Event*> events;
    std::map<uint32_t, Thread*> threads;  // every thread whose handle is open or that still runs
    uint32_t nextThreadId = 1;
    int runningThreads = 0;
};

Registry& R() {
    static Registry* registry = new Registry;
    return *registry;
}

// Set only in threads started through CreateThread. The null device's thread and SDL's callback
// thread leave it null.
thread_local Thread* t_worker = nullptr;

bool IsLiveEvent(Event* event) {
    return event && R().events.count(event) > 0;
}

// A handle is looked up, never read, before it is known to be live.
bool IsLiveThread(Thread* thread) {
    if (!thread) return false;
    for (auto& [id, live] : R().threads)
        if (live == thread) return true;
    return false;
}

// Under R().mutex.
bool IsResting(const Thread& thread) {
    if (thread.ended || thread.unruly) return true;
    // The waiting flag stays true until the woken worker has the lock again, so the flag alone
    // does not prove rest. A set or closed event, or a deadline that has come, means the worker is
    // about to run.
    if (!thread.waiting) return false;
    for (Event* event : thread.waitEvents)
        if (event->closed || event->set) return false;
    return !(thread.hasDeadline && VirtualNow() >= thread.deadline);
}

bool AllResting() {
    for (auto& [id, thread] : R().threads)
        if (!IsResting(*thread)) return false;
    return true;
}

bool IsDriver() {
    return IsVirtualClock() && !t_worker;
}

// On the virtual clock, the driver waits until every worker waits with nothing to wake it, or has ended.
void SettleWorkers() {
    // A worker must not wait for itself, and on the real clock there is nothing to settle. Call
    // this without the registry's lock, which is taken here, and without the mixer's, which a
    // worker may need on its way to its next wait.
    if (!IsDriver()) return;
    std::unique_lock<std::mutex> lock(R().mutex);
    if (R().changed.wait_for(lock, SETTLE_LIMIT, AllResting)) return;
    // Marking the late workers makes them count as resting, so later calls do not spend the whole
    // limit on them again. The mark goes when the worker next waits.
    for (auto& [id, thread] : R().threads)
        if (!IsResting(*thread)) thread->unruly = true;
    static bool noted = false;
    if (!noted) {
        noted = true;
        std::fprintf(stderr,
                     "yomite: a sound worker did not come to rest; the virtual clock goes on without it\n");
    }
}

// Sets an event without waiting for the workers.
bool SignalEvent(Event* event) {
    std::lock_guard<std::mutex> lock(R().mutex);
    if (!IsLiveEvent(event)) return false;
    event->set = true;
    R().changed.notify_all();
    return true;
}

// Events closed since they were collected are skipped by the lookup. The whole group is set before
// the one announcement. It does not settle the workers; callers that need that do it afterwards,
// outside their locks.
void SignalEvents(const std::vector<Event*>& events) {
    if (events.empty()) return;
    std::lock_guard<std::mutex> lock(R().mutex);
    for (Event* event : events)
        if (IsLiveEvent(event)) event->set = true;
    R().changed.notify_all();
}

void InstallClockHook();

}  // namespace

HEVENT CreateEvent(bool manualReset, bool initiallySet) {
    Event* event = new Event;
    event->manual = manualReset;
    event->set = initiallySet;
    std::lock_guard<std::mutex> lock(R().mutex);
    R().events.insert(event);
    return event;
}

// On the virtual clock the driver comes back only after the woken workers wait again or have
// ended, or the settling limit has passed. A closed or null handle gives false.
bool SetEvent(HEVENT event) {
    if (!SignalEvent(event)) return false;
    SettleWorkers();
    return true;
}

bool ResetEvent(HEVENT event) {
    std::lock_guard<std::mutex> lock(R().mutex);
    if (!IsLiveEvent(event)) return false;
    event->set = false;
    return true;
}

// The handle is dead at once, but an event with waiters is only marked closed, because they still
// read it after waking. The last of them deletes it.
bool CloseEvent(HEVENT event) {
    std::lock_guard<std::mutex> lock(R().mutex);
    if (!IsLiveEvent(event)) return false;
    R().events.erase(event);
    if (event->waiters > 0) {
        event->closed = true;
        R().changed.notify_all();
    } else {
        delete event;
    }
    return true;
}

// Waits for any one event and returns its index, the lowest if several are set. The events are
// tested before the time, so a time-out of 0 still takes an event that is already set. An event
// closed during the wait makes it fail, unless another one is set.
uint32_t WaitForMultipleObjects(uint32_t count, const HEVENT* events, uint32_t timeoutMs) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !events) return WAIT_FAILED;
    std::unique_lock<std::mutex> lock(R().mutex);
    for (uint32_t i = 0; i < count; ++i)
        if (!IsLiveEvent(events[i])) return WAIT_FAILED;
    // The caller's array is copied, and each waiter count is raised so that CloseEvent on another
    // thread cannot delete an event while the lock is given up below. An event listed twice is
    // counted twice here and again at the end.
    std::vector<Event*> waited(events, events + count);
    for (Event* event : waited) ++event->waiters;
    const bool virtualClock = IsVirtualClock();
    const uint64_t virtualDeadline = VirtualNow() + timeoutMs;
    const auto realDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    Thread* self = t_worker;
    uint32_t result = WAIT_TIMEOUT;
    for (;;) {
        bool failed = false;
        int found = -1;
        for (uint32_t i = 0; i < count && found < 0; ++i) {
            if (waited[i]->closed) failed = true;
            if (waited[i]->set) found = static_cast<int>(i);
        }
        if (found >= 0) {
            if (!waited[found]->manual) waited[found]->set = false;
            result = WAIT_OBJECT_0 + static_cast<uint32_t>(found);
            break;
        }
        if (failed) {
            result = WAIT_FAILED;
            break;
        }
        if (timeoutMs != INFINITE) {
            bool due = virtualClock ? VirtualNow() >= virtualDeadline
                                    : std::chrono::steady_clock::now() >= realDeadline;
            if (due) {
                result = WAIT_TIMEOUT;
                break;
            }
        }
        // The lock has to be dropped, because moving the clock runs ArriveAt, which takes the same
        // lock and lets the workers run. They may set the awaited event, so the loop tests
        // everything again after each millisecond.
        if (virtualClock && !self) {
            // The driver's own wait lets the virtual time pass, a millisecond at a time.
            lock.unlock();
            AdvanceVirtualClock(1);
            lock.lock();
            continue;
        }
        // Done once for each wait, when the first test has found nothing. The announcement lets a
        // driver in SettleWorkers see that this worker has come to rest.
        if (self && !self->waiting) {
            self->waiting = true;
            self->unruly = false;
            self->waitEvents = waited;
            // LimitClock and IsResting compare the deadline with virtual time, so it is marked
            // valid only on that clock and for a finite wait.
            self->hasDeadline = virtualClock && timeoutMs != INFINITE;
            self->deadline = virtualDeadline;
            R().changed.notify_all();
        }
        if (virtualClock || timeoutMs == INFINITE) {
            // Woken by every change; the time-out on the real clock is only a safety net.
            R().changed.wait_for(lock, std::chrono::milliseconds(100));
        } else {
            R().changed.wait_until(lock, realDeadline);
        }
    }
    // From here on the worker counts as busy again, and the driver does not move on until its next
    // wait or its end.
    if (self) {
        self->waiting = false;
        self->waitEvents.clear();
    }
    for (Event* event : waited)
        if (--event->waiters == 0 && event->closed) delete event;
    return result;
}

namespace {

// Everything after the worker's function happens under one lock, so JoinThread and
// GetExitCodeThread see the end and the exit code together. The record stays for them while the
// handle is open.
void RunThread(Thread* thread) {
    t_worker = thread;
    uint32_t code = thread->proc(thread->argument);
    t_worker = nullptr;
    std::lock_guard<std::mutex> lock(R().mutex);
    thread->ended = true;
    thread->exitCode = code;
    thread->messages.clear();
    --R().runningThreads;
    R().changed.notify_all();
    if (!thread->handleOpen) {
        R().threads.erase(thread->id);
        delete thread;
    }
}

}  // namespace

// The record is entered and counted before the thread starts, so the new thread finds itself
// registered and the clock already takes it into account. If the start fails, both are undone and
// null is returned.
HTHREAD CreateThread(ThreadProc proc, void* argument, uint32_t* id) {
    if (!proc) return nullptr;
    InstallClockHook();
    Thread* thread = new Thread;
    thread->proc = proc;
    thread->argument = argument;
    {
        std::lock_guard<std::mutex> lock(R().mutex);
        while (R().nextThreadId == 0 || R().threads.count(R().nextThreadId)) ++R().nextThreadId;
        // Ids in use are passed over, and so is 0, which CurrentWorkerId returns outside a worker.
        thread->id = R().nextThreadId++;
        R().threads[thread->id] = thread;
        ++R().runningThreads;
    }
    try {
        std::thread(RunThread, thread).detach();
    } catch (...) {
        std::lock_guard<std::mutex> lock(R().mutex);
        R().threads.erase(thread->id);
        --R().runningThreads;
        delete thread;
        return nullptr;
    }
    if (id) *id = thread->id;
    // Headless, the new worker runs until its first wait before the driver goes on.
    SettleWorkers();
    return thread;
}

bool GetExitCodeThread(HTHREAD thread, uint32_t* code) {
    std::lock_guard<std::mutex> lock(R().mutex);
    if (!IsLiveThread(thread) || !thread->handleOpen) return false;
    if (code) *code = thread->ended ? thread->exitCode : STILL_ACTIVE;
    return true;
}

// Closing the handle does not stop the thread. While it still runs, the record stays in the map,
// so messages can still be posted to it by id.
bool CloseThread(HTHREAD thread) {
    std::lock_guard<std::mutex> lock(R().mutex);
    if (!IsLiveThread(thread) || !thread->handleOpen) return false;
    thread->handleOpen = false;
    if (thread->ended) {
        R().threads.erase(thread->id);
        delete thread;
    }
    return true;
}

bool JoinThread(HTHREAD thread, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(R().mutex);
    if (!IsLiveThread(thread) || !thread->handleOpen || thread == t_worker) return false;
    // The driver cannot simply block: a worker waiting for virtual time would never end. It
    // settles the workers, looks for the end, then moves the clock by one millisecond. The lock is
    // released around both calls because they take it themselves.
    if (IsDriver()) {
        // The worker may wait for the virtual time to pass: the driver lets it pass.
        uint64_t deadline = VirtualNow() + timeoutMs;
        for (;;) {
            lock.unlock();
            SettleWorkers();
            lock.lock();
            if (thread->ended) return true;
            if (timeoutMs != INFINITE && VirtualNow() >= deadline) return false;
            lock.unlock();
            AdvanceVirtualClock(1);
            lock.lock();
        }
    }
    auto ended = [&] { return thread->ended; };
    if (timeoutMs == INFINITE) {
        R().changed.wait(lock, ended);
        return true;
    }
    return R().changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ended);
}

// Queues the message without announcing a change, so posting alone does not wake a waiting worker.
// It fails for an unknown or ended thread and when the queue is full.
bool PostThreadMessage(uint32_t threadId, uint32_t message, WPARAM wParam, LPARAM lParam) {
    uint32_t time = GetTimeMs();
    std::lock_guard<std::mutex> lock(R().mutex);
    auto it = R().threads.find(threadId);
    if (it == R().threads.end() || it->second->ended) return false;
    if (it->second->messages.size() >= MAX_THREAD_MESSAGES) return false;
    it->second->messages.push_back(Msg{nullptr, message, wParam, lParam, time});
    return true;
}

void DiscardThreadMessages() {
    if (!t_worker) return;
    std::lock_guard<std::mutex> lock(R().mutex);
    t_worker->messages.clear();
}

uint32_t CurrentWorkerId() {
    return t_worker ? t_worker->id : 0;
}

size_t PendingThreadMessages(uint32_t threadId) {
    std::lock_guard<std::mutex> lock(R().mutex);
    auto it = R().threads.find(threadId);
    return it == R().threads.end() ? 0 : it->second->messages.size();
}

// ---- Formats

namespace {

uint16_t ReadU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
// Each byte is widened to unsigned before the shift; as an int, a high byte of 0x80 or more
// shifted by 24 would run into the sign bit.
uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void WriteU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void WriteU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The sub-format of extensible PCM, as it lies in a "fmt " chunk.
constexpr uint8_t PCM_SUBFORMAT[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The arithmetic below relies on these limits: a frame has 1, 2 or 4 bytes, so dividing by its
// size is defined, and the rate is high enough for a step above zero.
bool IsPlayableLayout(const WaveFormatEx& format) {
    return (format.bitsPerSample == 8 || format.bitsPerSample == 16) &&
           (format.channels == 1 || format.channels == 2) && format.samplesPerSec >= 1000 &&
           format.samplesPerSec <= 192000;
}

}  // namespace

// Fourteen bytes are enough. The bit depth and the extra size are read only when the chunk reaches
// them, and otherwise keep the struct's defaults. On failure the caller's format is not touched.
bool ParseWaveFormat(const uint8_t* bytes, size_t size, WaveFormatEx* format) {
    if (!bytes || !format || size < 14) return false;
    WaveFormatEx parsed;
    parsed.formatTag = ReadU16(bytes);
    parsed.channels = ReadU16(bytes + 2);
    parsed.samplesPerSec = ReadU32(bytes + 4);
    parsed.avgBytesPerSec = ReadU32(bytes + 8);
    parsed.blockAlign = ReadU16(bytes + 12);
    if (size >= 16) parsed.bitsPerSample = ReadU16(bytes + 14);
    if (size >= 18) parsed.extraSize = ReadU16(bytes + 16);
    *format = parsed;
    return true;
}

bool IsPlayablePcm(const uint8_t* fmtBytes, size_t size) {
    WaveFormatEx format;
    if (!ParseWaveFormat(fmtBytes, size, &format)) return false;
    if (format.formatTag == WAVE_FORMAT_EXTENSIBLE) {
        // The sub-format GUID follows the valid bits and the channel mask.
        if (format.extraSize < 22 || size < 40) return false;
        // The base format takes 18 bytes, the valid bits 2 and the channel mask 4, which puts the
        // GUID at byte 24 and its end at 40, the size required above.
        if (std::memcmp(fmtBytes + 24, PCM_SUBFORMAT, sizeof PCM_SUBFORMAT) != 0) return false;
    } else if (format.formatTag != WAVE_FORMAT_PCM) {
        return false;
    }
    return IsPlayableLayout(format);
}

// The derived fields are computed, not taken from a file: 44100 Hz, 16 bits and 2 channels give a
// block of 4 bytes and 176400 bytes a second.
WaveFormatEx MakePcmFormat(uint32_t rate, uint16_t bits, uint16_t channels) {
    WaveFormatEx format;
    format.formatTag = WAVE_FORMAT_PCM;
    format.channels = channels;
    format.samplesPerSec = rate;
    format.bitsPerSample = bits;
    format.blockAlign = static_cast<uint16_t>(channels * bits / 8);
    format.avgBytesPerSec = rate * format.blockAlign;
    return format;
}

// ---- The mixer

constexpr uint32_t OUTPUT_RATE = 44100;
// The largest buffer the device makes.
constexpr uint32_t MAX_BUFFER_BYTES = 0x0FFFFFFF;
constexpr size_t MAX_NOTIFY_POSITIONS = 100000;

// Holds the buffers being mixed and does the arithmetic on them. The methods that take a buffer
// expect the caller to hold the mutex; AnyPlays takes it itself and must be called without it. A
// buffer's cursor is a frame number in 32.32 fixed point and stays below its frame count between
// calls.
class Mixer {
  public:
    std::mutex mutex;
    std::vector<SoundBuffer*> buffers;
    std::vector<int32_t> sum;
    std::atomic<uint64_t> mixedFrames{0};
    bool capturing = false;
    std::vector<int16_t> capture;

    static uint32_t FrameBytes(const SoundBuffer& b) {
        return b.m_format.channels * b.m_format.bitsPerSample / 8u;
    }
    // An incomplete frame at the end of the data is left out: 10 bytes of 16-bit stereo are two
    // frames.
    static uint32_t FrameCount(const SoundBuffer& b) { return b.Size() / FrameBytes(b); }
    // The source frames one output frame moves on, 32.32 fixed point.
    static uint64_t Step(const SoundBuffer& b) {
        // A rate of 22050 gives 0x80000000, half a frame for each output frame, and 44100 gives
        // exactly one.
        return (static_cast<uint64_t>(b.m_format.samplesPerSec) << 32) / OUTPUT_RATE;
    }
    // The frame a notification is reached at: the first whose byte offset is at or past it.
    static uint64_t NotifyFrame(const SoundBuffer& b, const NotifyPosition& n) {
        // Rounds up: with 4 bytes a frame, offset 4 is frame 1 and offset 5 is frame 2.
        uint32_t bytes = FrameBytes(b);
        return (static_cast<uint64_t>(n.offset) + bytes - 1) / bytes;
    }

    static void Destroy(SoundBuffer* b) { delete b; }
    bool AnyPlays() {
        std::lock_guard<std::mutex> lock(mutex);
        for (SoundBuffer* b : buffers)
            if (b->m_playing) return true;
        const MixSource* source = extra.load();
        return source && source->plays && source->plays();
    }
    // An additional source mixed after the buffers. Its functions are called with the mixer's lock
    // held, so they must not take it again.
    std::atomic<const MixSource*> extra{nullptr};

    void CollectStop(SoundBuffer& b, std::vector<Event*>& signals) {
        for (const NotifyPosition& n : b.m_notify)
            if (n.offset == DSBPN_OFFSETSTOP) signals.push_back(n.event);
    }
    // The notifications whose frame lies in (from, to].
    void CollectCrossed(SoundBuffer& b, uint64_t from, uint64_t to, std::vector<Event*>& signals) {
        // The start is excluded because its notification was collected when the cursor arrived
        // there. Frame 0 therefore never matches here; Play and the loop's return to the start
        // handle it.
        for (const NotifyPosition& n : b.m_notify) {
            if (n.offset == DSBPN_OFFSETSTOP) continue;
            uint64_t frame = NotifyFrame(b, n);
            if (frame > from && frame <= to) signals.push_back(n.event);
        }
    }

    template <int BITS, int CHANNELS>
    static void ReadFrame(const uint8_t* data, uint64_t frame, int32_t* left, int32_t* right) {
        // Eight-bit samples are unsigned around 0x80 and are scaled to the 16-bit range, so 0
        // becomes -32768 and 255 becomes 32512. Mono is given to both sides.
        if constexpr (BITS == 8) {
            const uint8_t* p = data + frame * CHANNELS;
            *left = (static_cast<int32_t>(p[0]) - 0x80) * 256;
            *right = CHANNELS == 2 ? (static_cast<int32_t>(p[1]) - 0x80) * 256 : *left;
        } else {
            const uint8_t* p = data + frame * CHANNELS * 2;
            *left = static_cast<int16_t>(ReadU16(p));
            *right = CHANNELS == 2 ? static_cast<int16_t>(ReadU16(p + 2)) : *left;
        }
    }

    // Adds `count` output frames of the buffer from `position` into `out`; every source frame read lies
    // before `frames`. The frame after the last is the first again when it loops, else the last held.
    template <int BITS, int CHANNELS>
    static void AddFrames(const SoundBuffer& b, uint64_t position, uint64_t step, uint32_t count,
                          int32_t* out, uint64_t frames) {
        const uint8_t* data = b.m_data.data();
        const int64_t gain = b.m_gain;
        const bool looping = b.m_looping;
        for (uint32_t i = 0; i < count; ++i, position += step, out += 2) {
            uint64_t frame = position >> 32;
            int32_t left, right;
            ReadFrame<BITS, CHANNELS>(data, frame, &left, &right);
            // The upper 16 bits of the fractional part are the weight of the next frame. At
            // 0x8000, samples 100 and 200 give 150.
            uint32_t fraction = static_cast<uint32_t>(position) >> 16;
            if (fraction) {
                uint64_t next = frame + 1 < frames ? frame + 1 : looping ? 0 : frame;
                int32_t nextLeft, nextRight;
                ReadFrame<BITS, CHANNELS>(data, next, &nextLeft, &nextRight);
                // The difference of two samples can reach 65535, and multiplied by the fraction it
                // would not fit in 32 bits.
                left += static_cast<int32_t>((static_cast<int64_t>(nextLeft - left) * fraction) >> 16);
                right += static_cast<int32_t>((static_cast<int64_t>(nextRight - right) * fraction) >> 16);
            }
            // The gain is 16.16 fixed point, where 65536 leaves the sample unchanged; adding
            // 0x8000 rounds to the nearest value. The sums are not limited here, so several loud
            // buffers can pass the 16-bit range until MixAudio clamps them.
            out[0] += static_cast<int32_t>((left * gain + 0x8000) >> 16);
            out[1] += static_cast<int32_t>((right * gain + 0x8000) >> 16);
        }
    }

    static void AddFramesOf(const SoundBuffer& b, uint64_t position, uint64_t step, uint32_t count,
                            int32_t* out, uint64_t frames) {
        // A silent buffer costs no mixing, but MixBuffer still moves its cursor, so its
        // notifications arrive on time.
        if (b.m_gain == 0) return;
        bool stereo = b.m_format.channels == 2;
        if (b.m_format.bitsPerSample == 8) {
            if (stereo) {
                AddFrames<8, 2>(b, position, step, count, out, frames);
            } else {
                AddFrames<8, 1>(b, position, step, count, out, frames);
            }
        } else if (stereo) {
            AddFrames<16, 2>(b, position, step, count, out, frames);
        } else {
            AddFrames<16, 1>(b, position, step, count, out, frames);
        }
    }

    // Mixes `count` frames of one buffer into `out`, in slices that end where a notification lies or the
    // buffer ends, so that each crossing is seen at the frame it happens.
    void MixBuffer(SoundBuffer& b, int32_t* out, uint32_t count, std::vector<Event*>& signals) {
        if (!b.m_playing) return;
        const uint64_t frames = FrameCount(b);
        if (frames == 0) {
            b.m_playing = false;
            b.m_position = 0;
            CollectStop(b, signals);
            return;
        }
        const uint64_t step = Step(b);
        uint32_t done = 0;
        while (done < count && b.m_playing) {
            uint64_t start = b.m_position >> 32;
            uint64_t boundary = frames;
            for (const NotifyPosition& n : b.m_notify) {
                if (n.offset == DSBPN_OFFSETSTOP) continue;
                uint64_t frame = NotifyFrame(b, n);
                if (frame > start && frame < boundary) boundary = frame;
            }
            // Rounded up to the first output frame at or past the boundary. At half a frame a
            // step, reaching frame 10 from 0 takes 20 output frames; at two frames a step,
            // reaching frame 5 takes 3 and ends on 6. The boundary lies past the cursor, so the
            // result is at least 1 and the loop moves on.
            uint64_t untilBoundary = ((boundary << 32) - b.m_position + step - 1) / step;
            uint32_t slice = static_cast<uint32_t>(std::min<uint64_t>(untilBoundary, count - done));
            AddFramesOf(b, b.m_position, step, slice, out + 2 * static_cast<size_t>(done), frames);
            b.m_position += static_cast<uint64_t>(slice) * step;
            done += slice;
            uint64_t reached = b.m_position >> 32;
            // Collected before the end is handled, so a notification at the very end of the data,
            // offset equal to the size, is reported both when looping and when stopping.
            CollectCrossed(b, start, reached, signals);
            if (reached < frames) continue;
            if (b.m_looping) {
                // The remainder keeps the fraction: with 100 frames, a cursor of 100.5 goes on at
                // 0.5, and the loop keeps its exact length over many rounds.
                b.m_position %= frames << 32;
                // Round to the start: offset 0 and whatever the step jumped over after it.
                uint64_t wrapped = b.m_position >> 32;
                for (const NotifyPosition& n : b.m_notify)
                    if (n.offset != DSBPN_OFFSETSTOP && NotifyFrame(b, n) <= wrapped)
                        signals.push_back(n.event);
            } else {
                // At the natural end the cursor goes back to the start, unlike Stop, which leaves
                // it in place. The rest of the output gets nothing from this buffer.
                b.m_playing = false;
                b.m_position = 0;
                CollectStop(b, signals);
            }
        }
    }
};

namespace {

Mixer& TheMixer() {
    static Mixer* mixer = new Mixer;  // outlives the exit hooks and the device thread
    return *mixer;
}

// ---- The device state

enum class Output { None, Sdl, NullReal, NullVirtual };

std::mutex g_deviceMutex;  // opening and closing
std::atomic<Output> g_output{Output::None};
SDL_AudioDeviceID g_sdlDevice = 0;
// The null device's thread and what stops it; left running when the process exits without closing.
struct NullDevice {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    bool started = false;  // a buffer started playing
    std::thread thread;
};
NullDevice* g_nullDevice = nullptr;
// Headless: the absolute frame (at 44.1 frames a millisecond) the virtual mixing has reached.
uint64_t g_virtualFrame = 0;
SoundBuffer* g_primary = nullptr;

// The mixed output as a WAV file (YOMITE_AUDIO_OUT), under the mixer's lock.
FILE* g_wav = nullptr;
uint64_t g_wavBytes = 0;
uint64_t g_wavBytesInHeader = 0;
// The RIFF size field holds 36 plus the data length and has only 32 bits.
constexpr uint64_t WAV_MAX_DATA = 0xFFFFFFFFull - 36 - 3;
constexpr uint64_t WAV_HEADER_EVERY = OUTPUT_RATE * 4;  // a second of sound

// Writes the header with the length reached so far, then returns to the end for more samples. It
// is repeated while sound is written, so a file left by an abrupt end still has a header that
// covers most of it.
void WriteWavHeader() {
    if (!g_wav) return;
    uint8_t header[44];
    std::memcpy(header, "RIFF", 4);
    WriteU32(header + 4, static_cast<uint32_t>(36 + g_wavBytes));
    std::memcpy(header + 8, "WAVEfmt ", 8);
    WriteU32(header + 16, 16);
    WriteU16(header + 20, WAVE_FORMAT_PCM);
    WriteU16(header + 22, 2);
    WriteU32(header + 24, OUTPUT_RATE);
    WriteU32(header + 28, OUTPUT_RATE * 4);
    WriteU16(header + 32, 4);
    WriteU16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    WriteU32(header + 40, static_cast<uint32_t>(g_wavBytes));
    long end = std::ftell(g_wav);
    std::fseek(g_wav, 0, SEEK_SET);
    std::fwrite(header, 1, sizeof header, g_wav);
    // For a new file the old position is 0 and no seek is made: the write has left the position at
    // byte 44, where the samples begin.
    if (end > 0) std::fseek(g_wav, end, SEEK_SET);
    std::fflush(g_wav);
    g_wavBytesInHeader = g_wavBytes;
}

void CloseWav() {
    if (!g_wav) return;
    WriteWavHeader();
    std::fclose(g_wav);
    g_wav = nullptr;
}

void CloseWavAtExit() {
    std::lock_guard<std::mutex> lock(TheMixer().mutex);
    CloseWav();
}

// Opening truncates the file, so closing and reopening the sound output starts the recording
// again. Without the environment variable nothing is recorded.
void OpenWav() {
    const char* name = std::getenv("YOMITE_AUDIO_OUT");
    if (!name || !*name) return;
    std::lock_guard<std::mutex> lock(TheMixer().mutex);
    if (g_wav) return;
    g_wav = std::fopen(name, "wb");
    if (!g_wav) {
        std::fprintf(stderr, "yomite: cannot write the sound output to %s\n", name);
        return;
    }
    g_wavBytes = 0;
    WriteWavHeader();
    static bool hooked = false;
    // The output can be opened many times in one run, but the exit hook is registered only once.
    if (!hooked) {
        hooked = true;
        std::atexit(CloseWavAtExit);
    }
}

// Called by MixAudio with the mixer's lock held and the file open. Samples are turned into
// little-endian bytes in blocks of 2048, whatever the byte order of the machine.
void WriteWav(const int16_t* samples, uint32_t frames) {
    uint64_t bytes = static_cast<uint64_t>(frames) * 4;
    // A block that would pass the limit is left out whole, while the mixing itself goes on.
    if (g_wavBytes + bytes > WAV_MAX_DATA) return;
    uint8_t block[4096];
    for (uint32_t i = 0; i < frames * 2;) {
        uint32_t n = std::min<uint32_t>(frames * 2 - i, sizeof block / 2);
        for (uint32_t k = 0; k < n; ++k) WriteU16(block + 2 * k, static_cast<uint16_t>(samples[i + k]));
        std::fwrite(block, 1, n * 2, g_wav);
        i += n;
    }
    g_wavBytes += bytes;
    if (g_wavBytes - g_wavBytesInHeader >= WAV_HEADER_EVERY) WriteWavHeader();
}

// ---- The headless clock's side

uint64_t FramesDueAt(uint64_t ms) {
    // Working from the absolute time keeps the rounding from adding up: 1 ms gives 44 frames and
    // 10 ms give 441, where ten separate steps of 44 would give only 440.
    return ms * 441 / 10;
}

bool IsAudioActive() {
    if (g_output.load() == Output::NullVirtual) return true;
    std::lock_guard<std::mutex> lock(R().mutex);
    return R().runningThreads > 0;
}

// Says how far the clock may go in one move. While sound plays it is one millisecond, so a
// notification can wake its worker close to its time. Otherwise, from 100 towards 500 with workers
// due at 130 and 200, the answer is 130.
uint64_t LimitClock(uint64_t now, uint64_t target) {
    if (!IsAudioActive()) return target;
    if (TheMixer().AnyPlays()) return now + 1;
    // Nothing plays: on to the first time-out of a waiting worker.
    std::lock_guard<std::mutex> lock(R().mutex);
    uint64_t limit = target;
    for (auto& [id, thread] : R().threads)
        if (!thread->ended && thread->waiting && thread->hasDeadline)
            limit = std::min(limit, thread->deadline);
    // A deadline that is already past would hold the clock in place; it moves on by at least one
    // millisecond.
    return std::max(limit, now + 1);
}

// Mixing comes first, so that the cursors and notification events match the new time when the
// workers run. The waits are then woken to check their deadlines, and the driver waits until they
// have dealt with it.
void ArriveAt(uint64_t now) {
    if (g_output.load() == Output::NullVirtual) {
        uint64_t due = FramesDueAt(now);
        if (due < g_virtualFrame) g_virtualFrame = due;  // the clock was set back
        static std::vector<int16_t> scratch(2 * 4096);
        while (g_virtualFrame < due) {
            uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(due - g_virtualFrame, 4096));
            MixAudio(scratch.data(), n);
            g_virtualFrame += n;
        }
    }
    {
        std::lock_guard<std::mutex> lock(R().mutex);
        R().changed.notify_all();  // the waits whose time has come
    }
    SettleWorkers();
}

bool IsWorkerThread() {
    return t_worker != nullptr;
}

const VirtualClockHook g_clockHook{LimitClock, ArriveAt, SettleWorkers, IsWorkerThread};

// Both CreateThread and OpenSoundOutput call this, since either a worker or the output is enough
// to need the hook. On the real clock it does nothing.
void InstallClockHook() {
    if (IsVirtualClock()) SetVirtualClockHook(&g_clockHook);
}

// ---- The devices

void MixForSdl(void*, Uint8* stream, int length) {
    // SDL gives the length in bytes, and one stereo frame of 16-bit samples has four.
    MixAudio(reinterpret_cast<int16_t*>(stream), static_cast<uint32_t>(length) / 4);
}

// Wakes the null device on the real clock when it sleeps for want of anything to play.
void WakeNullDevice() {
    // The flag is set under the device's lock, so a start that falls between the thread's check
    // for playing buffers and its sleep is not lost. Play calls this with the mixer's lock held,
    // which fixes the order of the two locks.
    if (g_output.load() != Output::NullReal || !g_nullDevice) return;
    {
        std::lock_guard<std::mutex> lock(g_nullDevice->mutex);
        g_nullDevice->started = true;
    }
    g_nullDevice->wake.notify_all();
}

// The null device on the real clock: mixed in slices of 10 ms and thrown away. While no buffer plays it
// sleeps until one starts (what it would mix is silence), and then takes up the clock from there.
void RunNullDevice(NullDevice* device) {
    auto start = std::chrono::steady_clock::now();
    uint64_t done = 0;
    std::vector<int16_t> scratch(2 * 4096);
    std::unique_lock<std::mutex> lock(device->mutex);
    while (!device->stop) {
        device->wake.wait_for(lock, std::chrono::milliseconds(10));
        if (device->stop) break;
        // AnyPlays and MixAudio take the mixer's lock, and Play takes this one while holding it.
        // Keeping this lock here would take the two in the opposite order and could deadlock.
        lock.unlock();
        if (!TheMixer().AnyPlays()) {
            lock.lock();
            device->wake.wait(lock, [device] { return device->stop || device->started; });
            device->started = false;
            // The time slept must not be counted, or the next round would mix the whole pause at
            // once and run the new buffer far ahead.
            start = std::chrono::steady_clock::now();
            done = 0;
            continue;
        }
        auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        uint64_t due = FramesDueAt(static_cast<uint64_t>(elapsed.count()));
        while (done < due) {
            uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(due - done, 4096));
            MixAudio(scratch.data(), n);
            done += n;
        }
        lock.lock();
    }
}

bool OpenSdlDevice() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{};
    want.freq = OUTPUT_RATE;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = MixForSdl;
    SDL_AudioSpec have{};
    // The last argument of 0 allows no change of format, so SDL converts where needed and the
    // callback always sees the rate, sample type and channels asked for. The device opens paused
    // and is started below.
    g_sdlDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (g_sdlDevice == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_PauseAudioDevice(g_sdlDevice, 0);
    return true;
}

void CloseDevice() {
    // The output is marked closed first, so CreateSoundBuffer refuses new buffers from here on.
    // The caller must not hold the mixer's lock: closing SDL's device or joining the null thread
    // waits for a mix in progress, which needs it.
    Output output = g_output.exchange(Output::None);
    if (output == Output::Sdl) {
        SDL_CloseAudioDevice(g_sdlDevice);
        g_sdlDevice = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    } else if (output == Output::NullReal && g_nullDevice) {
        {
            std::lock_guard<std::mutex> lock(g_nullDevice->mutex);
            g_nullDevice->stop = true;
        }
        g_nullDevice->wake.notify_all();
        if (g_nullDevice->thread.joinable()) g_nullDevice->thread.join();
        delete g_nullDevice;
        g_nullDevice = nullptr;
    }
}

// Deletes the buffers even if callers still keep pointers to them, so no pointer from
// CreateSoundBuffer may be used after the output is closed.
void ReleaseAllBuffers() {
    Mixer& mixer = TheMixer();
    std::lock_guard<std::mutex> lock(mixer.mutex);
    for (SoundBuffer* b : mixer.buffers) Mixer::Destroy(b);
    mixer.buffers.clear();
    if (g_primary) Mixer::Destroy(g_primary);
    g_primary = nullptr;
}

}  // namespace

// Mixes in blocks of at most 4096 frames into 32-bit sums, shared by all buffers and the extra
// source, and limits them only at the end. The WAV file and the capture receive the same limited
// samples as the output.
void MixAudio(int16_t* out, uint32_t frames) {
    Mixer& mixer = TheMixer();
    std::vector<Event*> signals;
    {
        std::lock_guard<std::mutex> lock(mixer.mutex);
        constexpr uint32_t BLOCK = 4096;
        if (mixer.sum.size() < 2 * BLOCK) mixer.sum.resize(2 * BLOCK);
        for (uint32_t at = 0; at < frames;) {
            uint32_t n = std::min(frames - at, BLOCK);
            int32_t* sum = mixer.sum.data();
            std::fill(sum, sum + 2 * n, 0);
            for (SoundBuffer* b : mixer.buffers) mixer.MixBuffer(*b, sum, n, signals);
            const MixSource* source = mixer.extra.load();
            if (source && source->mix) source->mix(sum, n, signals);
            int16_t* block = out + 2 * static_cast<size_t>(at);
            // Two buffers at 30000 add up to 60000 and come out as 32767 instead of wrapping to a
            // negative sample.
            for (uint32_t i = 0; i < 2 * n; ++i)
                block[i] = static_cast<int16_t>(std::clamp(sum[i], -32768, 32767));
            if (mixer.capturing) mixer.capture.insert(mixer.capture.end(), block, block + 2 * n);
            if (g_wav) WriteWav(block, n);
            at += n;
        }
        mixer.mixedFrames.fetch_add(frames);
    }
    // Set after the cursors have moved, so a woken worker reads a cursor at or past its notification.
    SignalEvents(signals);
}

// Mixing uses the source under the same lock, so once this returns, no mix is still running with
// the old one. Null removes it.
void SetMixSource(const MixSource* source) {
    Mixer& mixer = TheMixer();
    std::lock_guard<std::mutex> lock(mixer.mutex);
    mixer.extra.store(source);
}

void WakeSoundOutput() {
    WakeNullDevice();
}

// ---- The buffers

bool SoundNotify::SetNotificationPositions(uint32_t count, const NotifyPosition* positions) {
    if (count > MAX_NOTIFY_POSITIONS || (count > 0 && !positions)) return false;
    SoundBuffer& b = *m_buffer;
    std::lock_guard<std::mutex> lock(TheMixer().mutex);
    if (b.m_primary || b.m_playing) return false;
    // All positions are checked before any is stored, so a refused call leaves the old list in
    // place. An offset equal to the size is allowed and means the end of the data.
    for (uint32_t i = 0; i < count; ++i)
        if (positions[i].offset != DSBPN_OFFSETSTOP && positions[i].offset > b.Size()) return false;
    b.m_notify.assign(positions, positions + count);
    return true;
}

// The interface is a member of its buffer and lives as long as it does, so there is nothing to
// free.
void SoundNotify::Release() {}

// The format is only remembered. The mixer always produces 44100 Hz, 16-bit stereo, whatever is
// set on the primary buffer.
bool SoundBuffer::SetFormat(const WaveFormatEx& format) {
    if (!m_primary) return false;
    std::lock_guard<std::mutex> lock(TheMixer().mutex);
    m_format = format;
    return true;
}

bool SoundBuffer::Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                       uint32_t* secondBytes, uint32_t flags) {
    if (!first || !firstBytes) return false;
    std::lock_guard<std::mutex> lock(TheMixer().mutex);
    uint32_t size = Size();
    if (m_primary || m_locked || size == 0) return false;
    if (flags & DSBLOCK_ENTIREBUFFER) {
        offset = 0;
        bytes = size;
    }
    if (offset >= size || bytes == 0 || bytes > size) return false;
    // The buffer is treated as a ring. In 1000 bytes, 300 from offset 900 give 100 bytes there and
    // 200 from the start; a caller that passes no second part is refused when the range wraps.
    uint32_t head = std::min(bytes, size - offset);
    *first = m_data.data() + offset;
    *firstBytes = head;
    if (second) *second = head < bytes ? m_data.data() : nullptr;
    if (secondBytes) *secondBytes = bytes - head;
    if (head < bytes && (!second || !secondBytes)) return false;
    // The flag only refuses a second Lock. The mixer does not look at it and goes on reading the
    // data.
    m_locked = true;
    return true;
}

// The pointers are ignored because the caller has written straight into the buffer's data.
bool SoundBuffer::Unlock(void*, uint32_t, void*, uint32_t) {
    std::lock_guard<std::mutex> lock(TheMixer().mutex);
    if (!m_locked) return false;
    m_locked = false;
    return true;
}

// Goes on from the current cursor. On a buffer that already plays it changes only the looping flag
// and reports no notification again.
bool SoundBuffer::Play(uint32_t flags) {
    if (m_primary) return true;
    std::vector<Event*> signals;
    {
        std::lock_guard<std::mutex> lock(TheMixer().mutex);
        m_looping = (flags & DSBPLAY_LOOPING) != 0;
        if (m_playing) return true;
        m_playing = true;
        WakeNullDevice();
        // Mixing reports only positions after the cursor, so one at offset 0 has to be reported
        // here at the start.
        if ((m_position >> 32) == 0) {
            for (const NotifyPosition& n : m_notify)
                if (n.offset != DSBPN_OFFSETSTOP && Mixer::NotifyFrame(*this, n) == 0)
                    signals.push_back(n.event);
        }
    }
    // Done outside the mixer's lock: a woken worker may ask this buffer for its cursor, and
    // settling with the lock held would keep it from reaching its next wait.
    if (!signals.empty()) {
        SignalEvents(signals);
        SettleWorkers();
    }
    return true;
}

// Keeps the cursor, so Play resumes there. The stop notification is reported only if the buffer
// was playing, so a second Stop reports nothing.
bool SoundBuffer::Stop() {
    if (m_primary) return true;
    std::vector<Event*> signals;
    {
        std::lock_guard<std::mutex> lock(TheMixer().mutex);
        if (!m_playing) return true;
        m_playing = false;
        TheMixer().CollectStop(*this, signals);
    }
    if (!signals.empty()) {
        SignalEvents(signals);
        SettleWorkers();
    }
    return true;
}

uint32_t SoundBuffer::GetStatus() const {
    std::lock_guard<std::mutex> lock(TheMixer().mutex);
    if (!m_playing) return 0;
    return DSBSTATUS_PLAYING | (m_looping ? DSBSTATUS_LOOPING : 0);
}

bool SoundBuffer::GetCurrentPosition(uint32_t* play, uint32_t* write) const {
    if (m_primary) return false;
    std::lock_guard<std::mutex> lock(TheMixer().mutex);
    // Both cursors are the same, because the mixer reads the data directly and nothing is fetched
    // ahead. Frame 100 of 16-bit stereo is byte 400.
    uint32_t offset = static_cast<uint32_t>((m_position >> 32) * Mixer::FrameBytes(*this));
    if (play) *play = offset;
    if (write) *write = offset;
    return true;
}

bool SoundBuffer::SetCurrentPosition(uint32_t offset) {
    if (m_primary) return false;
    std::lock_guard<std::mutex> lock(TheMixer().mutex);
    // Rounded down to a whole frame: with 4 bytes a frame, offset 6 becomes frame 1. The fraction
    // is dropped, and no notification is reported for the jump.
    uint32_t frame = offset / Mixer::FrameBytes(*this);
    if (frame >= Mixer::FrameCount(*this)) return false;
    m_position = static_cast<uint64_t>(frame) << 32;
    return true;
}

bool SoundBuffer::SetVolume(int32_t volume) {
    volume = std::clamp(volume, DSBVOLUME_MIN, DSBVOLUME_MAX);
    // The volume is in hundredths of a decibel: 0 gives 65536 and -2000, which is -20 dB, gives a
    // tenth, 6554. The lowest volume is made exactly 0, so that AddFramesOf can skip the buffer.
    int32_t gain = volume <= DSBVOLUME_MIN
                       ? 0
                       : static_cast<int32_t>(std::lround(65536.0 * std::pow(10.0, volume / 2000.0)));
    std::lock_guard<std::mutex> lock(TheMixer().mutex);
    m_volume = volume;
    m_gain = gain;
    return true;
}

int32_t SoundBuffer::GetVolume() const {
    std::lock_guard<std::mutex> lock(TheMixer().mutex);
    return m_volume;
}

SoundNotify* SoundBuffer::QueryNotify() {
    return m_primary ? nullptr : &m_notifyInterface;
}

// References are not counted: one call deletes the buffer. The primary buffer is shared by
// everyone who asked for it, and the next request after its release makes a new one.
void SoundBuffer::Release() {
    Mixer& mixer = TheMixer();
    std::lock_guard<std::mutex> lock(mixer.mutex);
    if (this == g_primary) {
        g_primary = nullptr;
    } else {
        auto it = std::find(mixer.buffers.begin(), mixer.buffers.end(), this);
        if (it == mixer.buffers.end()) return;  // released already
        mixer.buffers.erase(it);
    }
    Mixer::Destroy(this);
}

SoundBuffer* CreateSoundBuffer(const BufferDesc& desc) {
    if (g_output.load() == Output::None) return nullptr;
    Mixer& mixer = TheMixer();
    if (desc.flags & DSBCAPS_PRIMARYBUFFER) {
        std::lock_guard<std::mutex> lock(mixer.mutex);
        if (!g_primary) {
            g_primary = new SoundBuffer;
            g_primary->m_primary = true;
            g_primary->m_format = MakePcmFormat(OUTPUT_RATE, 16, 2);
        }
        return g_primary;
    }
    const WaveFormatEx& format = desc.format;
    if (format.formatTag != WAVE_FORMAT_PCM && format.formatTag != WAVE_FORMAT_EXTENSIBLE) return nullptr;
    if (!IsPlayableLayout(format)) return nullptr;
    uint32_t frameBytes = format.channels * format.bitsPerSample / 8u;
    if (desc.bytes < frameBytes || desc.bytes > MAX_BUFFER_BYTES) return nullptr;
    SoundBuffer* b = new SoundBuffer;
    // The layout is worked out again as plain PCM, so the caller's block size and extensible tag
    // do not reach the mixer. The data starts as silence, which is 0x80 for unsigned 8-bit
    // samples.
    b->m_format = MakePcmFormat(format.samplesPerSec, format.bitsPerSample, format.channels);
    b->m_data.assign(desc.bytes, format.bitsPerSample == 8 ? 0x80 : 0);
    // The buffer is added last, since the mixer may look at it as soon as it is in the list.
    std::lock_guard<std::mutex> lock(mixer.mutex);
    mixer.buffers.push_back(b);
    return b;
}

// ---- The device

bool OpenSoundOutput() {
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    // Opening twice is harmless. Without a sound device the null device takes over, so the call
    // returns true in every case and IsNullSoundOutput tells which kind was opened.
    if (g_output.load() != Output::None) return true;
    TheMixer().mixedFrames.store(0);
    OpenWav();
    if (IsVirtualClock()) {
        // Headless: mixed as the virtual clock moves, never on a device.
        InstallClockHook();
        // Starts counting at the present time; from 0, the next move of the clock would mix all
        // the time that has already passed.
        g_virtualFrame = FramesDueAt(VirtualNow());
        g_output.store(Output::NullVirtual);
        return true;
    }
    if (OpenSdlDevice()) {
        g_output.store(Output::Sdl);
        return true;
    }
    static bool noted = false;
    if (!noted) {
        noted = true;
        std::fprintf(stderr, "yomite: no sound device; sound is mixed and discarded\n");
    }
    g_nullDevice = new NullDevice;
    try {
        g_nullDevice->thread = std::thread(RunNullDevice, g_nullDevice);
    } catch (...) {
        // Without the thread nothing is mixed, but the engine goes on.
    }
    g_output.store(Output::NullReal);
    return true;
}

void CloseSoundOutput() {
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    // The order matters: the device is stopped before the buffers are deleted, and the mixer's
    // lock is taken only after that, because a mix in progress needs it to finish. The WAV file is
    // closed last, when no more samples can come from the device.
    CloseDevice();
    ReleaseAllBuffers();
    std::lock_guard<std::mutex> mixLock(TheMixer().mutex);
    CloseWav();
}

bool IsNullSoundOutput() {
    Output output = g_output.load();
    return output == Output::NullReal || output == Output::NullVirtual;
}

// The answer is fixed and does not depend on which output is open.
SoundCaps GetSoundCaps() {
    SoundCaps caps;
    caps.flags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                 DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO | DSCAPS_SECONDARY8BIT | DSCAPS_SECONDARY16BIT;
    caps.minSecondarySampleRate = 100;
    caps.maxSecondarySampleRate = 200000;
    caps.maxHwMixingAllBuffers = 0;
    return caps;
}

void StartAudioCapture() {
    Mixer& mixer = TheMixer();
    std::lock_guard<std::mutex> lock(mixer.mutex);
    mixer.capture.clear();
    mixer.capturing = true;
}

// Ends the capture and hands over the samples without copying them. StartAudioCapture clears the
// vector before it is used again.
std::vector<int16_t> TakeAudioCapture() {
    Mixer& mixer = TheMixer();
    std::lock_guard<std::mutex> lock(mixer.mutex);
    mixer.capturing = false;
    return std::move(mixer.capture);
}

// Grows once at the end of each MixAudio call by the whole length, and starts from 0 when the
// output is opened.
uint64_t MixedFrames() {
    return TheMixer().mixedFrames.load();
}

// The output is closed before the lock is taken, since closing takes it too. Running workers, open
// events and the extra mix source are left as they are.
void ResetAudioForTests() {
    CloseSoundOutput();
    Mixer& mixer = TheMixer();
    std::lock_guard<std::mutex> lock(mixer.mutex);
    mixer.capturing = false;
    mixer.capture.clear();
    mixer.capture.shrink_to_fit();
    mixer.mixedFrames.store(0);
    g_virtualFrame = 0;
}

}  // namespace plat
