#include "platform/wave_out.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/codec.h"

namespace plat {

class WaveOut {
  public:
    // A written header and the PCM it plays: its own bytes, or for MS-ADPCM what its blocks gave.
    struct Queued {
        WaveHeader* header = nullptr;
        std::vector<uint8_t> converted;  // MS-ADPCM only
        uint32_t convertedFrames = 0;
    };

    ~WaveOut() { AcmStreamClose(acm); }

    WaveFormatEx format;  // what is mixed: the opened PCM, or the 16-bit PCM of an MS-ADPCM format
    uint32_t frameBytes = 0;
    uint64_t step = 0;  // source frames per output frame, 32.32 fixed point
    WaveOutProc callback = nullptr;
    uintptr_t instance = 0;
    HEVENT wake = nullptr;
    HTHREAD thread = nullptr;
    uint32_t threadId = 0;
    // MS-ADPCM: the stream that converts each header as it is written. A block cut by the end of a header
    // is carried over and completed by the next one.
    AcmStream* acm = nullptr;
    uint32_t acmBlockAlign = 0;
    std::mutex converting;       // the stream and the carry; held from a header's conversion to its queueing
    std::vector<uint8_t> carry;  // under `converting`
    // The rest is under the devices' lock.
    std::deque<Queued> queue;  // written and not yet played out, the playing one first
    // MS-ADPCM: the PCM the carry gives as a short last block, played when the queue runs dry before a
    // header completes the block; once played (`tailPlayed`), the carry is spent.
    std::vector<uint8_t> tail;
    bool tailPlayed = false;
    uint64_t position = 0;  // in the first queued header, 32.32 fixed point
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

using Queued = WaveOut::Queued;

constexpr uint32_t OUTPUT_RATE = 44100;
constexpr uint32_t MIN_RATE = 1000;
constexpr uint32_t MAX_RATE = 192000;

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

uint32_t FramesOf(const WaveOut& d, const Queued& q) {
    return d.acm ? q.convertedFrames : q.header->bufferLength / d.frameBytes;
}

const uint8_t* PcmOf(const WaveOut& d, const Queued& q) {
    return d.acm ? q.converted.data() : q.header->data;
}

int32_t GainOf(uint32_t level) {
    level &= 0xFFFF;
    return static_cast<int32_t>((static_cast<uint64_t>(level) * 65536 + 0x7FFF) / 0xFFFF);
}

void ReadPcm(const WaveOut& d, const uint8_t* p, int32_t* left, int32_t* right) {
    if (d.format.bitsPerSample == 8) {
        *left = (static_cast<int32_t>(p[0]) - 0x80) * 256;
        *right = d.format.channels == 2 ? (static_cast<int32_t>(p[1]) - 0x80) * 256 : *left;
    } else {
        *left = static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
        *right =
            d.format.channels == 2 ? static_cast<int16_t>(static_cast<uint16_t>(p[2] | p[3] << 8)) : *left;
    }
}

void ReadFrame(const WaveOut& d, const Queued& q, uint32_t frame, int32_t* left, int32_t* right) {
    ReadPcm(d, PcmOf(d, q) + static_cast<size_t>(frame) * d.frameBytes, left, right);
}

// Under the lock: the first queued header has played; it goes to the callback.
void FinishFirst(WaveOut& d, std::vector<HEVENT>& signals) {
    WaveHeader* h = d.queue.front().header;
    d.queue.pop_front();
    h->flags = (h->flags & ~WHDR_INQUEUE) | WHDR_DONE;
    d.done.push_back(h);
    ++d.handedIn;
    signals.push_back(d.wake);
}

// Under the lock: the queue runs dry with an MS-ADPCM block still cut short; the last header plays it as far
// as it goes, and the carry is spent.
void PlayTail(WaveOut& d) {
    Queued& q = d.queue.back();
    q.converted.insert(q.converted.end(), d.tail.begin(), d.tail.end());
    q.convertedFrames = static_cast<uint32_t>(q.converted.size() / d.frameBytes);
    d.tail.clear();
    d.tailPlayed = true;
}

// Under the lock: hands back every header whose frames have all been mixed (and the empty ones).
void FinishPlayed(WaveOut& d, std::vector<HEVENT>& signals) {
    while (!d.queue.empty() && (d.position >> 32) >= FramesOf(d, d.queue.front())) {
        if (d.queue.size() == 1 && !d.tail.empty()) {
            PlayTail(d);
            continue;
        }
        d.position -= static_cast<uint64_t>(FramesOf(d, d.queue.front())) << 32;
        FinishFirst(d, signals);
    }
    if (d.queue.empty()) d.position = 0;
}

void MixDevice(WaveOut& d, int32_t* out, uint32_t count, std::vector<HEVENT>& signals) {
    for (uint32_t i = 0; i < count; ++i, out += 2) {
        FinishPlayed(d, signals);
        if (d.queue.empty()) return;
        const Queued& h = d.queue.front();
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
                bool found = false;
                for (size_t k = 1; k < d.queue.size(); ++k) {
                    if (FramesOf(d, d.queue[k]) == 0) continue;
                    ReadFrame(d, d.queue[k], 0, &nextLeft, &nextRight);
                    found = true;
                    break;
                }
                // A short last block that will play when nothing else comes.
                if (!found && d.tail.size() >= d.frameBytes) ReadPcm(d, d.tail.data(), &nextLeft, &nextRight);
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

// The stream of an MS-ADPCM format the mixer can play, with the PCM it gives in `pcm`; null for any other.
AcmStream* OpenConversion(const uint8_t* format, size_t formatBytes, WaveFormatEx* pcm) {
    if (!AcmSuggestPcm(format, formatBytes, pcm)) return nullptr;
    if (pcm->samplesPerSec < MIN_RATE || pcm->samplesPerSec > MAX_RATE) return nullptr;
    return AcmStreamOpen(format, formatBytes, *pcm);
}

// Decodes `source` through the device's stream into `pcm`: its whole blocks, and with `end` a short last
// block as far as it goes. Returns the bytes taken; a block the decoder fails on ends the decoding there.
size_t Decode(WaveOut& d, const std::vector<uint8_t>& source, bool end, std::vector<uint8_t>* pcm) {
    pcm->clear();
    uint32_t room = 0;
    if (source.empty() || source.size() > UINT32_MAX ||
        !AcmStreamSize(d.acm, static_cast<uint32_t>(source.size()), &room))
        return 0;
    pcm->resize(room);
    AcmStreamHeader h;
    h.source = const_cast<uint8_t*>(source.data());
    h.sourceLength = static_cast<uint32_t>(source.size());
    h.destination = pcm->data();
    h.destinationLength = room;
    size_t used = 0;
    bool converted =
        AcmStreamPrepareHeader(d.acm, &h) &&
        AcmStreamConvert(d.acm, &h, ACM_STREAMCONVERTF_BLOCKALIGN | (end ? ACM_STREAMCONVERTF_END : 0));
    if (converted) used = h.sourceLengthUsed;
    pcm->resize(converted ? h.destinationLengthUsed : 0);
    if (h.prepared) AcmStreamUnprepareHeader(d.acm, &h);
    return used;
}

// Under `converting`: the PCM of an MS-ADPCM header written now. Its bytes follow the carry; the whole
// blocks are decoded and a block cut by its end is carried over to the next header. A header without data
// ends the sound: the carry is decoded as a short last block. When a block fails to decode, the header
// plays what came before it and the rest of its bytes are dropped. `tail` is what the carry left now gives
// should the queue run dry before another header comes.
void Convert(WaveOut& d, const WaveHeader& h, std::vector<uint8_t>* pcm, std::vector<uint8_t>* tail) {
    const bool end = h.bufferLength == 0;
    if (!end) d.carry.insert(d.carry.end(), h.data, h.data + h.bufferLength);
    const size_t size = d.carry.size();
    const size_t used = Decode(d, d.carry, end, pcm);
    const size_t whole = size - size % d.acmBlockAlign;
    if (end || used < whole) {
        d.carry.clear();
    } else {
        d.carry.erase(d.carry.begin(), d.carry.begin() + static_cast<std::ptrdiff_t>(used));
    }
    tail->clear();
    if (!d.carry.empty()) Decode(d, d.carry, true, tail);
}

}  // namespace

uint32_t WaveOutOpen(HWAVEOUT* device, uint32_t deviceId, const uint8_t* format, size_t formatBytes,
                     WaveOutProc callback, uintptr_t instance, uint32_t flags) {
    if (!device) return MMSYSERR_INVALPARAM;
    *device = nullptr;
    if (deviceId != WAVE_MAPPER && deviceId != 0) return MMSYSERR_NODRIVER;
    if (flags != 0 && flags != CALLBACK_FUNCTION) return MMSYSERR_INVALFLAG;
    WaveFormatEx parsed;
    AcmStream* acm = nullptr;
    if (!IsPlayablePcm(format, formatBytes) || !ParseWaveFormat(format, formatBytes, &parsed)) {
        // MS-ADPCM plays converted to 16-bit PCM, as the wave mapper does it through ACM.
        acm = OpenConversion(format, formatBytes, &parsed);
        if (!acm) return WAVERR_BADFORMAT;
    }
    if (!OpenSoundOutput()) {
        AcmStreamClose(acm);
        return MMSYSERR_NODRIVER;
    }
    SetMixSource(&g_source);
    WaveOut* d = new WaveOut;
    d->acm = acm;
    if (acm) d->acmBlockAlign = static_cast<uint16_t>(format[12] | format[13] << 8);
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

namespace {

// Under the lock: whether `header` may be queued; MMSYSERR_NOERROR with `queue` false when it is already.
uint32_t CheckWrite(WaveOut* device, const WaveHeader* header, bool* queue) {
    *queue = false;
    if (!IsLive(device)) return MMSYSERR_INVALHANDLE;
    if (!header || (header->bufferLength > 0 && !header->data)) return MMSYSERR_INVALPARAM;
    if (!(header->flags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    *queue = !(header->flags & WHDR_INQUEUE);
    return MMSYSERR_NOERROR;
}

// Under the lock: puts the header behind the others.
void Enqueue(WaveOut& d, WaveHeader* header, Queued&& entry) {
    header->flags = (header->flags & ~WHDR_DONE) | WHDR_INQUEUE;
    header->next = nullptr;
    entry.header = header;
    d.queue.push_back(std::move(entry));
}

}  // namespace

uint32_t WaveOutWrite(HWAVEOUT device, WaveHeader* header) {
    bool queue = false;
    {
        std::lock_guard<std::mutex> lock(D().mutex);
        uint32_t result = CheckWrite(device, header, &queue);
        if (result != MMSYSERR_NOERROR || !queue) return result;
        if (!device->acm) {
            Enqueue(*device, header, Queued());
            queue = false;
        }
    }
    if (queue) {
        // Converted outside the devices' lock, so that the mixer goes on meanwhile; the conversions and
        // the queue keep the order of the writes.
        std::lock_guard<std::mutex> converting(device->converting);
        {
            std::lock_guard<std::mutex> lock(D().mutex);
            uint32_t result = CheckWrite(device, header, &queue);
            if (result != MMSYSERR_NOERROR || !queue) return result;
            // A carry that played as a short block while the queue was dry is spent; one that did not is
            // completed by this header, and no longer plays on its own.
            if (device->tailPlayed) device->carry.clear();
            device->tailPlayed = false;
            device->tail.clear();
        }
        Queued entry;
        std::vector<uint8_t> tail;
        Convert(*device, *header, &entry.converted, &tail);
        entry.convertedFrames = static_cast<uint32_t>(entry.converted.size() / device->frameBytes);
        std::lock_guard<std::mutex> lock(D().mutex);
        Enqueue(*device, header, std::move(entry));
        device->tail = std::move(tail);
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
    }
    {
        // Whatever is being converted is queued first, and then goes with the rest.
        std::lock_guard<std::mutex> converting(device->converting);
        std::lock_guard<std::mutex> lock(D().mutex);
        if (!IsLive(device)) return MMSYSERR_INVALHANDLE;
        while (!device->queue.empty()) FinishFirst(*device, signals);
        device->position = 0;
        device->carry.clear();
        device->tail.clear();
        device->tailPlayed = false;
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
