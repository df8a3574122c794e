#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/headless.h"

namespace plat {
namespace {

std::atomic<uint64_t> g_virtualNow{0};

}  // namespace

bool IsVirtualClock() {
    static const bool headless = IsHeadless();
    return headless;
}

uint64_t VirtualNow() { return g_virtualNow.load(); }

uint32_t GetTimeMs() {
    if (IsVirtualClock()) return static_cast<uint32_t>(g_virtualNow.load());
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void AdvanceVirtualClock(uint32_t ms) {
    if (IsVirtualClock()) g_virtualNow.fetch_add(ms);
}

void AdvanceVirtualClockTo(uint64_t time) {
    uint64_t now = g_virtualNow.load();
    while (time > now && !g_virtualNow.compare_exchange_weak(now, time)) {
    }
}

void ResetVirtualClock() {
    g_virtualNow.store(0);
}

void SleepMs(uint32_t ms) {
    if (IsVirtualClock()) {
        AdvanceVirtualClock(ms);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

}  // namespace plat
