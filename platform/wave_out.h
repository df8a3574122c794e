// Wave output in place of the waveOut interface: a device opened with a format and a callback, to which
// headers of PCM are written and played one after another, each handed back through the callback when it
// has played.
//
// A device is one more source of the mixer in platform/audio: its headers are resampled to the mix,
// scaled by its volume and summed with the sound buffers. The callback runs on a thread of the device's
// own (started with CreateThread, so that headless runs stay exact: when a header ends on the virtual
// clock, the callback runs to its end before the mixer goes on). A header that has played is marked done
// and handed to the callback in the order it was written; a device that runs out of headers plays silence
// until the next one comes.
//
// A device opened for MS-ADPCM converts each header to 16-bit PCM through a codec stream (platform/codec)
// when it is written, as the wave mapper does through ACM, and mixes that PCM as it would a PCM header's.
// The headers' bytes are one stream of blocks: a block cut by the end of a header is carried over and
// completed by the next one. A short last block is decoded as far as it goes when a header without data
// ends the sound, or when the queue runs dry before another header completes it; it then plays as part of
// the last header. A block the decoder fails on ends its header's sound there, and the rest of that
// header is dropped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/audio.h"

namespace plat {

class WaveOut;
using HWAVEOUT = WaveOut*;

constexpr uint32_t WAVE_MAPPER = 0xFFFFFFFF;
constexpr uint32_t CALLBACK_FUNCTION = 0x30000;

// Callback messages.
constexpr uint32_t WOM_OPEN = 0x3BB;
constexpr uint32_t WOM_CLOSE = 0x3BC;
constexpr uint32_t WOM_DONE = 0x3BD;

// Results.
constexpr uint32_t MMSYSERR_NOERROR = 0;
constexpr uint32_t MMSYSERR_ERROR = 1;
constexpr uint32_t MMSYSERR_INVALHANDLE = 5;
constexpr uint32_t MMSYSERR_NODRIVER = 6;
constexpr uint32_t MMSYSERR_INVALFLAG = 10;
constexpr uint32_t MMSYSERR_INVALPARAM = 11;
constexpr uint32_t WAVERR_BADFORMAT = 32;
constexpr uint32_t WAVERR_STILLPLAYING = 33;
constexpr uint32_t WAVERR_UNPREPARED = 34;

// Header flags.
constexpr uint32_t WHDR_DONE = 0x1;
constexpr uint32_t WHDR_PREPARED = 0x2;
constexpr uint32_t WHDR_INQUEUE = 0x10;

// One block of sound in the device's format. The caller owns it and its data; while it is queued (from
// WaveOutWrite until its WOM_DONE) neither may be changed or freed.
struct WaveHeader {
    uint8_t* data = nullptr;
    uint32_t bufferLength = 0;  // bytes of data to play (a partial frame at the end is not played)
    uint32_t bytesRecorded = 0;
    uintptr_t user = 0;
    uint32_t flags = 0;
    uint32_t loops = 0;
    WaveHeader* next = nullptr;
    uintptr_t reserved = 0;
};

// The callback: device, message (WOM_OPEN, WOM_DONE with the header as param1, WOM_CLOSE), the instance
// value given to WaveOutOpen, and two parameters.
using WaveOutProc = void (*)(HWAVEOUT device, uint32_t message, uintptr_t instance, uintptr_t param1,
                             uintptr_t param2);

// Opens a device (WAVE_MAPPER or 0, the one device there is) for the format in `format` (the bytes of a
// WAVEFORMATEX, as in a "fmt " chunk): PCM, 8 or 16 bits, mono or stereo, 1000 to 192000 Hz, or standard
// MS-ADPCM (what AcmStreamOpen takes) at those rates; any other format is WAVERR_BADFORMAT. `flags` is CALLBACK_FUNCTION or 0 (no callback). The device starts at the
// full volume.
uint32_t WaveOutOpen(HWAVEOUT* device, uint32_t deviceId, const uint8_t* format, size_t formatBytes,
                     WaveOutProc callback, uintptr_t instance, uint32_t flags);
// Marks a header prepared; a queued header is WAVERR_STILLPLAYING.
uint32_t WaveOutPrepareHeader(HWAVEOUT device, WaveHeader* header);
// Clears the prepared mark; a queued header is WAVERR_STILLPLAYING. An unprepared header is no error.
uint32_t WaveOutUnprepareHeader(HWAVEOUT device, WaveHeader* header);
// Queues a prepared header behind the others; WAVERR_UNPREPARED when it is not prepared. A header that is
// queued already is left where it is.
uint32_t WaveOutWrite(HWAVEOUT device, WaveHeader* header);
// Stops at once and hands back every queued header (marked done) through the callback; returns when the
// callback has had them, unless called from the callback itself.
uint32_t WaveOutReset(HWAVEOUT device);
// The volume: the low word the left channel and the high word the right, 0 silence to 0xFFFF full (a
// linear gain). A mono format plays the left level on the left and the right level on the right.
uint32_t WaveOutGetVolume(HWAVEOUT device, uint32_t* volume);
uint32_t WaveOutSetVolume(HWAVEOUT device, uint32_t volume);
// WAVERR_STILLPLAYING while headers are queued; else hands the callback its WOM_CLOSE, ends the callback
// thread and frees the device. Not from the callback (MMSYSERR_ERROR).
uint32_t WaveOutClose(HWAVEOUT device);

// For tests: the devices open now.
size_t OpenWaveOutDevices();

}  // namespace plat
