#include "platform/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/headless.h"

namespace plat {
namespace {

std::atomic<uint64_t> g_virtualNow{0};
std::atomic<const VirtualClockHook*> g_hook{nullptr};
std::atomic<uint64_t> g_postedByOthers{0};
// One thread moves the clock at a time, so the steps of two movers never interleave.
std::mutex g_advanceMutex;

// Moves the clock towards `target` through the hook's stops; with `stopOnPost`, stops after the first
// stop at which another thread posted a message.
uint64_t Advance(uint64_t target, bool stopOnPost) {
    const VirtualClockHook* hook = g_hook.load();
    if (!hook) {
        uint64_t now = g_virtualNow.load();
        while (target > now && !g_virtualNow.compare_exchange_weak(now, target)) {
        }
        return std::max(now, target);
    }
    if (hook->isWorker()) return g_virtualNow.load();
    std::lock_guard<std::mutex> lock(g_advanceMutex);
    hook->settle();
    uint64_t posted = g_postedByOthers.load();
    uint64_t now = g_virtualNow.load();
    while (now < target) {
        uint64_t next = hook->limit(now, target);
        next = std::clamp(next, now + 1, target);
        g_virtualNow.store(next);
        now = next;
        hook->arrive(now);
        if (stopOnPost && g_postedByOthers.load() != posted) break;
    }
    return now;
}

}  // namespace

bool IsVirtualClock() {
    static const bool headless = IsHeadless();
    return headless;
}

uint64_t VirtualNow() {
    return g_virtualNow.load();
}

uint32_t GetTimeMs() {
    if (IsVirtualClock()) return static_cast<uint32_t>(g_virtualNow.load());
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void AdvanceVirtualClock(uint32_t ms) {
    if (IsVirtualClock()) Advance(g_virtualNow.load() + ms, false);
}

void AdvanceVirtualClockTo(uint64_t time) {
    Advance(time, false);
}

uint64_t AdvanceVirtualClockUntilPosted(uint64_t target) {
    return Advance(target, true);
}

void ResetVirtualClock() {
    g_virtualNow.store(0);
}

void SetVirtualClockHook(const VirtualClockHook* hook) {
    g_hook.store(hook);
}

void NoteMessagePosted() {
    g_postedByOthers.fetch_add(1);
}

void SleepMs(uint32_t ms) {
    if (!IsVirtualClock()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    const VirtualClockHook* hook = g_hook.load();
    if (hook && hook->isWorker()) {
        // A worker's sleep gives the others a turn; the clock is the driver's.
        if (ms == 0) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return;
    }
    AdvanceVirtualClock(ms);
}

}  // namespace plat
