// The millisecond clock the engine's waits, messages and timers share. Headless runs use a virtual clock
// that starts at 0 and moves only when the engine waits, so no test sleeps for real.
#pragma once

#include <cstdint>

namespace plat {

// Milliseconds of a monotonic clock; wraps like the Windows system time.
uint32_t GetTimeMs();
// True in a headless run.
bool IsVirtualClock();
// Moves the virtual clock forward (nothing on the real clock).
void AdvanceVirtualClock(uint32_t ms);
// Moves the virtual clock to `time` when that is later than now.
void AdvanceVirtualClockTo(uint64_t time);
// Moves the virtual clock towards `target` like AdvanceVirtualClockTo, but stops at the first step after
// which another thread (a sound worker) has posted a message to the queue; returns the time reached.
uint64_t AdvanceVirtualClockUntilPosted(uint64_t target);
// The virtual clock's value without wrapping.
uint64_t VirtualNow();
// Sleeps for real, or advances the virtual clock.
void SleepMs(uint32_t ms);
// Sets the virtual clock back to 0, as at the start of a run (for tests that run many cases in one process).
void ResetVirtualClock();

// The sound output's part in the virtual clock. Once a hook is installed, the clock is moved only by the
// threads the hook does not call workers, and only as far as `limit` allows at a time (1 ms while a sound
// plays); `arrive` runs at every time the clock stops at, before it moves on: the sound is mixed up to
// that time, and the workers it wakes run until they wait again.
struct VirtualClockHook {
    // The next time the clock may stop at from `now` on its way to `target` (now < result <= target).
    uint64_t (*limit)(uint64_t now, uint64_t target);
    // Runs at each stop, the clock already showing `now`.
    void (*arrive)(uint64_t now);
    // Waits until the workers have come to rest, before the clock moves.
    void (*settle)();
    // True on a worker thread, whose waits and sleeps never move the clock.
    bool (*isWorker)();
};
void SetVirtualClockHook(const VirtualClockHook* hook);
// Counts a message posted to the queue by a thread other than the queue's own (see
// AdvanceVirtualClockUntilPosted).
void NoteMessagePosted();

// Signed distance from b to a, so that comparisons survive the wrap of the 32-bit clock.
inline int32_t TimeDiff(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a - b);
}

}  // namespace plat
