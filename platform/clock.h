// The millisecond clock the engine's waits, messages and timers share.
#pragma once

#include <cstdint>

namespace plat {

// Milliseconds of a monotonic clock; wraps like the Windows system time.
uint32_t GetTimeMs();

}  // namespace plat
