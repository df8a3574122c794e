#include "platform/wave_out.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace plat {

class WaveOut {
  public:
    WaveFormatEx format;
    uint32_t frameBytes = 0;
    uint64_t step = 0;  // source frames per output frame, 32.32 fixed point
    WaveOutProc callback = nullptr;
    uintptr_t instance = 0;
    HEVENT wake = nullptr;
    HTHREAD thread = nullptr;
    uint32_t threadId = 0;
    // The rest is under the devices' lock.
    std::deque<WaveHeader*> queue;  // written and not yet played out, the playing one first
    uint64_t position = 0;          // in the first queued header, 32.32 fixed point
    uint32_t volume = 0xFFFFFFFF;
    int32_t gainLeft = 65536, gainRight = 65536;  // Q16
    std::deque<WaveHeader*> done;                 // played, not yet handed to the callback
    uint64_t handedIn = 0;                        // headers put into `done` so far
    uint64_t handedBack = 0;                      // headers the callback has had
    bool closing = false;
    bool ended = false;  // the callback thread has ended
    std::condition_variable delivered;
};

namespace {

constexpr uint32_t OUTPUT_RATE = 44100;

// Never destroyed: the static sound players close their devices after every other static is gone.
struct Devices {
    std::mutex mutex;
    std::vector<WaveOut*> open;
};

Devices& D() {
    static Devices* devices = new Devices;
    return *devices;
}

bool IsLive(WaveOut* device) {
    return device && std::find(D().open.begin(), D().open.end(), device) != D().open.end();
}

uint32_t FramesOf(const WaveOut& d, const WaveHeader& h) {
    return h.bufferLength / d.frameBytes;
}

int32_t GainOf(uint32_t level) {
    level &= 0xFFFF;
    return static_cast<int32_t>((static_cast<uint64_t>(level) * 65536 + 0x7FFF) / 0xFFFF);
}

void ReadFrame(const WaveOut& d, const WaveHeader& h, uint32_t frame, int32_t* left, int32_t* right) {
    const uint8_t* p = h.data + static_cast<size_t>(frame) * d.frameBytes;
    if (d.format.bitsPerSample == 8) {
        *left = (static_cast<int32_t>(p[0]) - 0x80) * 256;
        *right = d.format.channels == 2 ? (static_cast<int32_t>(p[1]) - 0x80) * 256 : *left;
    } else {
        *left = static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
        *right =
            d.format.channels == 2 ? static_cast<int16_t>(static_cast<uint16_t>(p[2] | p[3] << 8)) : *left;
    }
}

// Under the lock: the first queued header has played; it goes to the callback.
void FinishFirst(WaveOut& d, std::vector<HEVENT>& signals) {
    WaveHeader* h = d.queue.front();
    d.queue.pop_front();
    h->flags = (h->flags & ~WHDR_INQUEUE) | WHDR_DONE;
    d.done.push_back(h);
    ++d.handedIn;
    signals.push_back(d.wake);
}

// Under the lock: hands back every header whose frames have all been mixed (and the empty ones).
void FinishPlayed(WaveOut& d, std::vector<HEVENT>& signals) {
    while (!d.queue.empty() && (d.position >> 32) >= FramesOf(d, *d.queue.front())) {
        d.position -= static_cast<uint64_t>(FramesOf(d, *d.queue.front())) << 32;
        FinishFirst(d, signals);
    }
    if (d.queue.empty()) d.position = 0;
}

void MixDevice(WaveOut& d, int32_t* out, uint32_t count, std::vector<HEVENT>& signals) {
    for (uint32_t i = 0; i < count; ++i, out += 2) {
        FinishPlayed(d, signals);
        if (d.queue.empty()) return;
        const WaveHeader& h = *d.queue.front();
        uint32_t frames = FramesOf(d, h);
        uint32_t frame = static_cast<uint32_t>(d.position >> 32);
        int32_t left, right;
        ReadFrame(d, h, frame, &left, &right);
        uint32_t fraction = static_cast<uint32_t>(d.position) >> 16;
        if (fraction) {
            // The frame after is the next header's first when this one ends; held when nothing follows.
            int32_t nextLeft = left, nextRight = right;
            if (frame + 1 < frames) {
                ReadFrame(d, h, frame + 1, &nextLeft, &nextRight);
            } else {
                for (size_t k = 1; k < d.queue.size(); ++k) {
                    if (FramesOf(d, *d.queue[k]) == 0) continue;
                    ReadFrame(d, *d.queue[k], 0, &nextLeft, &nextRight);
                    break;
                }
            }
            left += static_cast<int32_t>((static_cast<int64_t>(nextLeft - left) * fraction) >> 16);
            right += static_cast<int32_t>((static_cast<int64_t>(nextRight - right) * fraction) >> 16);
        }
        out[0] += static_cast<int32_t>((static_cast<int64_t>(left) * d.gainLeft + 0x8000) >> 16);
        out[1] += static_cast<int32_t>((static_cast<int64_t>(right) * d.gainRight + 0x8000) >> 16);
        d.position += d.step;
    }
    FinishPlayed(d, signals);
}

void MixDevices(int32_t* sum, uint32_t frames, std::vector<HEVENT>& signals) {
    std::lock_guard<std::mutex> lock(D().mutex);
    for (WaveOut* d : D().open) MixDevice(*d, sum, frames, signals);
}

bool AnyDevicePlays() {
    std::lock_guard<std::mutex> lock(D().mutex);
    for (WaveOut* d : D().open)
        if (!d->queue.empty()) return true;
    return false;
}

const MixSource g_source{MixDevices, AnyDevicePlays};

// The callback thread: WOM_OPEN, then every header handed back in order, then WOM_CLOSE.
uint32_t RunCallbacks(void* argument) {
    WaveOut* d = static_cast<WaveOut*>(argument);
    if (d->callback) d->callback(d, WOM_OPEN, d->instance, 0, 0);
    for (;;) {
        WaitForMultipleObjects(1, &d->wake, INFINITE);
        bool closing = false;
        for (;;) {
            WaveHeader* h = nullptr;
            {
                std::lock_guard<std::mutex> lock(D().mutex);
                if (d->done.empty()) {
                    closing = d->closing;
                    break;
                }
                h = d->done.front();
                d->done.pop_front();
            }
            if (d->callback) d->callback(d, WOM_DONE, d->instance, reinterpret_cast<uintptr_t>(h), 0);
            {
                std::lock_guard<std::mutex> lock(D().mutex);
                ++d->handedBack;
            }
            d->delivered.notify_all();
        }
        if (closing) break;
    }
    if (d->callback) d->callback(d, WOM_CLOSE, d->instance, 0, 0);
    {
        std::lock_guard<std::mutex> lock(D().mutex);
        d->ended = true;
    }
    d->delivered.notify_all();
    return 0;
}

bool OnCallbackThread(const WaveOut& d) {
    return d.threadId != 0 && CurrentWorkerId() == d.threadId;
}

}  // namespace

uint32_t WaveOutOpen(HWAVEOUT* device, uint32_t deviceId, const uint8_t* format, size_t formatBytes,
                     WaveOutProc callback, uintptr_t instance, uint32_t flags) {
    if (!device) return MMSYSERR_INVALPARAM;
    *device = nullptr;
    if (deviceId != WAVE_MAPPER && deviceId != 0) return MMSYSERR_NODRIVER;
    if (flags != 0 && flags != CALLBACK_FUNCTION) return MMSYSERR_INVALFLAG;
    WaveFormatEx parsed;
    if (!IsPlayablePcm(format, formatBytes) || !ParseWaveFormat(format, formatBytes, &parsed))
        return WAVERR_BADFORMAT;
    if (!OpenSoundOutput()) return MMSYSERR_NODRIVER;
    SetMixSource(&g_source);
    WaveOut* d = new WaveOut;
    d->format = MakePcmFormat(parsed.samplesPerSec, parsed.bitsPerSample, parsed.channels);
    d->frameBytes = d->format.blockAlign;
    d->step = (static_cast<uint64_t>(d->format.samplesPerSec) << 32) / OUTPUT_RATE;
    d->callback = flags == CALLBACK_FUNCTION ? callback : nullptr;
    d->instance = instance;
    d->wake = CreateEvent(false, false);
    if (!d->wake) {
        delete d;
        return MMSYSERR_ERROR;
    }
    {
        std::lock_guard<std::mutex> lock(D().mutex);
        D().open.push_back(d);
    }
    d->thread = CreateThread(RunCallbacks, d, &d->threadId);
    if (!d->thread) {
        std::lock_guard<std::mutex> lock(D().mutex);
        D().open.erase(std::find(D().open.begin(), D().open.end(), d));
        CloseEvent(d->wake);
        delete d;
        return MMSYSERR_ERROR;
    }
    *device = d;
    return MMSYSERR_NOERROR;
}

uint32_t WaveOutPrepareHeader(HWAVEOUT device, WaveHeader* header) {
    std::lock_guard<std::mutex> lock(D().mutex);
    if (!IsLive(device)) return MMSYSERR_INVALHANDLE;
    if (!header || (header->bufferLength > 0 && !header->data)) return MMSYSERR_INVALPARAM;
    if (header->flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->flags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

uint32_t WaveOutUnprepareHeader(HWAVEOUT device, WaveHeader* header) {
    std::lock_guard<std::mutex> lock(D().mutex);
    if (!IsLive(device)) return MMSYSERR_INVALHANDLE;
    if (!header) return MMSYSERR_INVALPARAM;
    if (header->flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->flags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

uint32_t WaveOutWrite(HWAVEOUT device, WaveHeader* header) {
    {
        std::lock_guard<std::mutex> lock(D().mutex);
        if (!IsLive(device)) return MMSYSERR_INVALHANDLE;
        if (!header || (header->bufferLength > 0 && !header->data)) return MMSYSERR_INVALPARAM;
        if (!(header->flags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
        if (header->flags & WHDR_INQUEUE) return MMSYSERR_NOERROR;
        header->flags = (header->flags & ~WHDR_DONE) | WHDR_INQUEUE;
        header->next = nullptr;
        device->queue.push_back(header);
    }
    WakeSoundOutput();
    return MMSYSERR_NOERROR;
}

uint32_t WaveOutReset(HWAVEOUT device) {
    uint64_t target = 0;
    bool wait = false;
    std::vector<HEVENT> signals;
    {
        std::lock_guard<std::mutex> lock(D().mutex);
        if (!IsLive(device)) return MMSYSERR_INVALHANDLE;
        while (!device->queue.empty()) FinishFirst(*device, signals);
        device->position = 0;
        target = device->handedIn;
        wait = !OnCallbackThread(*device) && device->handedBack < target;
    }
    if (!signals.empty()) SetEvent(device->wake);
    if (wait) {
        std::unique_lock<std::mutex> lock(D().mutex);
        device->delivered.wait(lock, [&] { return device->handedBack >= target || device->ended; });
    }
    return MMSYSERR_NOERROR;
}

uint32_t WaveOutGetVolume(HWAVEOUT device, uint32_t* volume) {
    std::lock_guard<std::mutex> lock(D().mutex);
    if (!IsLive(device)) return MMSYSERR_INVALHANDLE;
    if (!volume) return MMSYSERR_INVALPARAM;
    *volume = device->volume;
    return MMSYSERR_NOERROR;
}

uint32_t WaveOutSetVolume(HWAVEOUT device, uint32_t volume) {
    std::lock_guard<std::mutex> lock(D().mutex);
    if (!IsLive(device)) return MMSYSERR_INVALHANDLE;
    device->volume = volume;
    device->gainLeft = GainOf(volume);
    device->gainRight = GainOf(volume >> 16);
    return MMSYSERR_NOERROR;
}

uint32_t WaveOutClose(HWAVEOUT device) {
    {
        std::lock_guard<std::mutex> lock(D().mutex);
        if (!IsLive(device)) return MMSYSERR_INVALHANDLE;
        if (!device->queue.empty()) return WAVERR_STILLPLAYING;
        if (OnCallbackThread(*device)) return MMSYSERR_ERROR;
        device->closing = true;
    }
    SetEvent(device->wake);
    JoinThread(device->thread, INFINITE);
    CloseThread(device->thread);
    {
        std::lock_guard<std::mutex> lock(D().mutex);
        D().open.erase(std::find(D().open.begin(), D().open.end(), device));
    }
    CloseEvent(device->wake);
    delete device;
    return MMSYSERR_NOERROR;
}

size_t OpenWaveOutDevices() {
    std::lock_guard<std::mutex> lock(D().mutex);
    return D().open.size();
}

}  // namespace plat
