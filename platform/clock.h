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
// The virtual clock's value without wrapping.
uint64_t VirtualNow();
// Sleeps for real, or advances the virtual clock.
void SleepMs(uint32_t ms);
// Sets the virtual clock back to 0, as at the start of a run (for tests that run many cases in one process).
void ResetVirtualClock();

// Signed distance from b to a, so that comparisons survive the wrap of the 32-bit clock.
inline int32_t TimeDiff(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }

}  // namespace plat
