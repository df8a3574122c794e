#include "platform/clock.h"

#include <chrono>

namespace plat {

uint32_t GetTimeMs() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace plat
