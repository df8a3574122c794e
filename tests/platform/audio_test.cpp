// The sound output: the mixer sample for sample under the virtual clock, notifications, events, worker
// threads, and how the clock, the workers and the message queue keep step.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/headless.h"
#include "platform/message.h"
#include "test_support.h"

namespace {

using plat::HEVENT;
using plat::SoundBuffer;

// Frames the device has mixed by virtual time `ms`, from an opening at 0.
uint64_t FramesAt(uint64_t ms) {
    // The device runs at 44100 Hz, 44.1 frames a millisecond, and the division rounds down: 23 ms
    // gives 10143 / 10 = 1014 frames. Take the count from the total time and never add up pieces,
    // since ten times FramesAt(1) is 440 while FramesAt(10) is 441.
    return ms * 441 / 10;
}

// Lays the samples out low byte first, the order 16-bit PCM has in a buffer: 0x1234 becomes 34 12
// and -1 becomes FF FF.
std::vector<uint8_t> Bytes16(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> bytes(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        bytes[2 * i] = static_cast<uint8_t>(samples[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>((samples[i] >> 8) & 0xFF);
    }
    return bytes;
}

std::vector<int16_t> Ramp(size_t count, int start, int step) {
    std::vector<int16_t> samples(count);
    // The index is made an int before the multiplication, so a negative start or step counts in
    // signed arithmetic. Callers must pick values whose last sample still fits 16 bits: Ramp(1000,
    // -18000, 37) ends at 18963.
    for (size_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(start + static_cast<int>(i) * step);
    return samples;
}

// Returns void because the ASSERT macros need it. A failed assertion leaves this function alone,
// and the caller goes on with a buffer that was not filled.
void Fill(SoundBuffer* buffer, uint32_t offset, const uint8_t* bytes, uint32_t size) {
    void *first = nullptr, *second = nullptr;
    uint32_t firstBytes = 0, secondBytes = 0;
    ASSERT_TRUE(buffer->Lock(offset, size, &first, &firstBytes, &second, &secondBytes, 0));
    std::memcpy(first, bytes, firstBytes);
    // The second part has bytes when the range wraps past the end of the buffer. Otherwise its
    // pointer is null and must not reach memcpy.
    if (secondBytes) std::memcpy(second, bytes + firstBytes, secondBytes);
    ASSERT_TRUE(buffer->Unlock(first, firstBytes, second, secondBytes));
}

// Gives null when the buffer is refused, so callers check the result before they use it. The size
// comes from the data, and the contents are in place before anyone can play the buffer.
SoundBuffer* MakeBuffer(uint32_t rate, uint16_t bits, uint16_t channels, const std::vector<uint8_t>& bytes) {
    plat::BufferDesc desc;
    desc.flags = plat::DSBCAPS_CTRLVOLUME | plat::DSBCAPS_CTRLPOSITIONNOTIFY;
    desc.bytes = static_cast<uint32_t>(bytes.size());
    desc.format = plat::MakePcmFormat(rate, bits, channels);
    SoundBuffer* buffer = plat::CreateSoundBuffer(desc);
    if (buffer) Fill(buffer, 0, bytes.data(), desc.bytes);
    return buffer;
}

SoundBuffer* MakeMono16(const std::vector<int16_t>& samples, uint32_t rate = 44100) {
    return MakeBuffer(rate, 16, 1, Bytes16(samples));
}

// True when the event is set (an auto-reset one is taken by the look).
bool IsSet(HEVENT event) {
    // The timeout of 0 matters: on the test's own thread a longer wait would move the virtual
    // clock and so mix more sound. A failed wait also reads as not set.
    return plat::WaitForMultipleObjects(1, &event, 0) == plat::WAIT_OBJECT_0;
}

// The result is a byte offset, not a frame: divide by 2 for 16-bit mono and by 4 for 16-bit
// stereo. The play and write positions are expected to be the same here.
uint32_t Cursor(SoundBuffer* buffer) {
    uint32_t play = 0, write = 0;
    EXPECT_TRUE(buffer->GetCurrentPosition(&play, &write));
    EXPECT_EQ(play, write);
    return play;
}

// What the device mixes in the next `ms` virtual milliseconds.
std::vector<int16_t> Listen(uint32_t ms) {
    // Capture has to begin before the clock moves, as the mixing happens while it moves. The
    // result is interleaved stereo whatever the buffer's layout, so frame i is at out[2 * i] and
    // out[2 * i + 1].
    plat::StartAudioCapture();
    plat::AdvanceVirtualClock(ms);
    return plat::TakeAudioCapture();
}

// Opens the sound output for each test and resets it afterwards, so no buffer position or frame
// count carries over. The events a test gets from NewEvent belong to the fixture, which closes
// them even when an ASSERT ends the test early.
class AudioTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(plat::OpenSoundOutput()); }
    void TearDown() override {
        for (HEVENT event : m_events) plat::CloseEvent(event);
        plat::ResetAudioForTests();
    }
    // The event starts unset and is auto-reset unless `manual` is given, so a look through IsSet
    // uses the signal up.
    HEVENT NewEvent(bool manual = false) {
        m_events.push_back(plat::CreateEvent(manual, false));
        return m_events.back();
    }

    std::vector<HEVENT> m_events;
};

// ---- The mixer

TEST_F(AudioTest, OneShotGivesItsSamplesOnBothSidesThenSilenceAndStops) {
    std::vector<int16_t> ramp = Ramp(1000, -18000, 37);
    SoundBuffer* buffer = MakeMono16(ramp);
    ASSERT_NE(buffer, nullptr);
    HEVENT stop = NewEvent();
    plat::NotifyPosition at{plat::DSBPN_OFFSETSTOP, stop};
    ASSERT_TRUE(buffer->QueryNotify()->SetNotificationPositions(1, &at));
    // Started before Play with no time between them, so captured frame 0 is the buffer's frame 0.
    // The three advances make 22 + 1 + 27 = 50 ms, or 2205 frames: the 1000 of the ramp and 1205
    // of silence.
    plat::StartAudioCapture();
    ASSERT_TRUE(buffer->Play(0));
    // The last frame goes out in the 23rd millisecond (frames 970 to 1013).
    plat::AdvanceVirtualClock(22);
    EXPECT_FALSE(IsSet(stop));
    EXPECT_EQ(buffer->GetStatus(), plat::DSBSTATUS_PLAYING);
    plat::AdvanceVirtualClock(1);
    EXPECT_TRUE(IsSet(stop));
    EXPECT_EQ(buffer->GetStatus(), 0u);
    // Running out puts the cursor back at 0, whereas a call to Stop leaves it where it was.
    EXPECT_EQ(Cursor(buffer), 0u);
    plat::AdvanceVirtualClock(27);
    std::vector<int16_t> out = plat::TakeAudioCapture();
    ASSERT_EQ(out.size(), 2 * FramesAt(50));
    for (size_t i = 0; i < out.size() / 2; ++i) {
        int16_t expected = i < ramp.size() ? ramp[i] : 0;
        ASSERT_EQ(out[2 * i], expected) << "frame " << i;
        ASSERT_EQ(out[2 * i + 1], expected) << "frame " << i;
    }
    EXPECT_FALSE(IsSet(stop));  // signalled once
}

TEST_F(AudioTest, LoopingWrapsSeamlessly) {
    // Short enough to wrap several times: 30 ms is 1323 frames, four whole loops and 123 frames
    // more, which leaves the cursor at 123 * 4 = 492 bytes.
    constexpr size_t FRAMES = 300;
    std::vector<int16_t> stereo;
    for (size_t i = 0; i < FRAMES; ++i) {
        // This is unsigned arithmetic that goes below 0 for i under 150. The cast keeps the low 16
        // bits, so i = 0 still gives -15000.
        stereo.push_back(static_cast<int16_t>(i * 100 - 15000));
        stereo.push_back(static_cast<int16_t>(-static_cast<int>(i) * 50));
    }
    SoundBuffer* buffer = MakeBuffer(44100, 16, 2, Bytes16(stereo));
    ASSERT_NE(buffer, nullptr);
    ASSERT_TRUE(buffer->Play(plat::DSBPLAY_LOOPING));
    EXPECT_EQ(buffer->GetStatus(), plat::DSBSTATUS_PLAYING | plat::DSBSTATUS_LOOPING);
    std::vector<int16_t> out = Listen(30);
    ASSERT_EQ(out.size(), 2 * FramesAt(30));
    // Left and right alternate in both vectors, so the index wraps at 600 samples, not at 300
    // frames.
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], stereo[i % (2 * FRAMES)]) << "sample " << i;
    EXPECT_EQ(Cursor(buffer), FramesAt(30) % FRAMES * 4);
}

TEST_F(AudioTest, StopKeepsTheCursorAndPlayGoesOnFromIt) {
    std::vector<int16_t> ramp = Ramp(3000, -15000, 10);
    SoundBuffer* buffer = MakeMono16(ramp);
    ASSERT_NE(buffer, nullptr);
    HEVENT stop = NewEvent();
    plat::NotifyPosition at{plat::DSBPN_OFFSETSTOP, stop};
    ASSERT_TRUE(buffer->QueryNotify()->SetNotificationPositions(1, &at));
    ASSERT_TRUE(buffer->Play(0));
    std::vector<int16_t> first = Listen(10);
    ASSERT_TRUE(buffer->Stop());
    EXPECT_TRUE(IsSet(stop));
    // Ten milliseconds are 441 frames of two bytes, so the cursor stands at byte 882.
    EXPECT_EQ(Cursor(buffer), FramesAt(10) * 2);
    ASSERT_TRUE(buffer->Stop());
    EXPECT_FALSE(IsSet(stop));  // a stopped buffer does not stop again
    std::vector<int16_t> pause = Listen(10);
    EXPECT_TRUE(std::all_of(pause.begin(), pause.end(), [](int16_t s) { return s == 0; }));
    ASSERT_TRUE(buffer->Play(0));
    std::vector<int16_t> second = Listen(10);
    // The pause is left out on purpose. The two played stretches, 441 frames each, must join into
    // ramp[0] to ramp[881] with nothing lost or repeated at the stop.
    first.insert(first.end(), second.begin(), second.end());
    for (size_t i = 0; i < first.size() / 2; ++i) ASSERT_EQ(first[2 * i], ramp[i]) << "frame " << i;

    ASSERT_TRUE(buffer->Stop());
    // Positions are in bytes: 200 is frame 100. The buffer holds 6000 bytes, so 6000 is the first
    // offset outside it. The refused call must leave the cursor alone, which the ramp[100] below
    // confirms.
    ASSERT_TRUE(buffer->SetCurrentPosition(200));
    EXPECT_FALSE(buffer->SetCurrentPosition(6000));
    ASSERT_TRUE(buffer->Play(0));
    std::vector<int16_t> moved = Listen(1);
    EXPECT_EQ(moved[0], ramp[100]);
}

TEST_F(AudioTest, VolumeIsAGainOfHundredthsOfADecibel) {
    const std::vector<int16_t> samples = {32767, -32768, 12345, -1, 1, 0, 1000, -20000, 7};
    const struct {
        int32_t volume;
        int32_t stored;  // after clamping
        // Largest difference allowed per sample. Full volume and silence must be exact, while the
        // scaled cases may round either way by one.
        int tolerance;
    } cases[] = {{0, 0, 0},         {300, 0, 0},         {-600, -600, 1},
                 {-2000, -2000, 1}, {-10000, -10000, 0}, {-20000, -10000, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.volume);
        SoundBuffer* buffer = MakeMono16(samples);
        ASSERT_NE(buffer, nullptr);
        ASSERT_TRUE(buffer->SetVolume(c.volume));
        EXPECT_EQ(buffer->GetVolume(), c.stored);
        ASSERT_TRUE(buffer->Play(0));
        std::vector<int16_t> out = Listen(1);
        // A volume v means a gain of 10^(v / 2000): -600 gives about 0.501, so 32767 becomes
        // 16422, and -2000 gives 0.1. The minimum volume is expected to be true silence and not
        // the tiny gain the formula would give.
        double gain = c.stored <= plat::DSBVOLUME_MIN ? 0.0 : std::pow(10.0, c.stored / 2000.0);
        for (size_t i = 0; i < samples.size(); ++i) {
            long expected = std::lround(samples[i] * gain);
            EXPECT_LE(std::abs(out[2 * i] - expected), c.tolerance) << "sample " << samples[i];
            EXPECT_EQ(out[2 * i], out[2 * i + 1]);
        }
        // The nine frames ran out within the millisecond listened to, so the next case starts on a
        // silent device and its own first frame is out[0].
        buffer->Release();
    }
}

TEST_F(AudioTest, SumsSaturateAtTheSixteenBitLimits) {
    const struct {
        int16_t a, b;
    } cases[] = {{32767, 32767},  {-32768, -32768}, {20000, 20000},   {20000, -5000},
                 {-30000, 10000}, {32767, -32768},  {-20000, -20000}, {0, -32768}};
    std::vector<int16_t> a, b;
    for (const auto& c : cases) {
        a.push_back(c.a);
        b.push_back(c.b);
    }
    SoundBuffer* first = MakeMono16(a);
    SoundBuffer* second = MakeMono16(b);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(first->Play(0));
    // No virtual time passes between the two Play calls, so both buffers begin on the same output
    // frame and a[i] meets b[i].
    ASSERT_TRUE(second->Play(0));
    std::vector<int16_t> out = Listen(1);
    for (size_t i = 0; i < a.size(); ++i) {
        // The addition is done in int and clamped afterwards: 32767 + 32767 = 65534 becomes 32767
        // instead of wrapping to -2, while 32767 - 32768 = -1 passes unchanged.
        int expected = std::clamp(a[i] + b[i], -32768, 32767);
        EXPECT_EQ(out[2 * i], expected) << a[i] << " + " << b[i];
        EXPECT_EQ(out[2 * i + 1], expected) << a[i] << " + " << b[i];
    }
}

TEST_F(AudioTest, ResamplesAtTheBufferRate) {
    // Never 0, so the output's sound ends where the buffer's frames end.
    const std::vector<int16_t> source = Ramp(200, 1000, 101);
    const struct {
        uint32_t rate;
        // True where the 200 frames must last exactly as long as the rate says, such as 400 output
        // frames at 22050. The other rates may be a frame off, even 1000, whose 8820 is a whole
        // number.
        bool exactLength;
    } cases[] = {{22050, true}, {11025, true}, {88200, true}, {32000, false}, {48000, false}, {1000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        SoundBuffer* buffer = MakeMono16(source, c.rate);
        ASSERT_NE(buffer, nullptr);
        ASSERT_TRUE(buffer->Play(0));
        // The playing time rounded down plus 10 ms, which leaves silence after the sound for the
        // checks below. At 1000 Hz that is 210 ms, or 9261 frames for a sound of about 8820.
        std::vector<int16_t> out = Listen(static_cast<uint32_t>(200 * 1000 / c.rate + 10));
        size_t sounding = 0;
        while (sounding < out.size() / 2 && out[2 * sounding] != 0) ++sounding;
        double length = 200.0 * 44100 / c.rate;
        if (c.exactLength) {
            EXPECT_EQ(sounding, static_cast<size_t>(length));
        } else {
            EXPECT_NEAR(static_cast<double>(sounding), std::ceil(length), 1.0);
        }
        for (size_t k = 0; k < sounding; ++k) {
            // Where output frame k falls in the source. At 32000 Hz, k = 1 gives x = 0.7256,
            // between 1000 and 1101, so about 1073 is expected.
            double x = static_cast<double>(k) * c.rate / 44100;
            // The step is rounded down, so the last frame may go out once more than the rate says.
            x = std::min(x, static_cast<double>(source.size() - 1));
            size_t i = static_cast<size_t>(x);
            // The last source frame has no neighbour to blend with, so its own value is held.
            double next = i + 1 < source.size() ? source[i + 1] : source[i];
            double expected = source[i] + (next - source[i]) * (x - i);
            ASSERT_NEAR(out[2 * k], expected, 2.0) << "frame " << k;
            ASSERT_EQ(out[2 * k], out[2 * k + 1]);
        }
        // `sounding` stopped at the first 0. Silence from there to the end shows that it was the
        // end of the sound and not a gap inside it.
        for (size_t k = sounding; k < out.size() / 2; ++k) ASSERT_EQ(out[2 * k], 0) << "frame " << k;
        if (c.rate == 22050) {
            // Half speed: every source frame lies on an output frame, exactly.
            for (size_t k = 0; k < source.size(); ++k) ASSERT_EQ(out[4 * k], source[k]);
        }
        buffer->Release();
    }
}

// Each case gives raw buffer bytes and the stereo they must turn into. Eight-bit samples are
// unsigned around 0x80 and scale by 256: 0xFF gives 127 * 256 = 32512 and 0x00 gives -32768.
// Sixteen-bit ones are signed with the low byte first, so CC ED is -0x1234. Mono goes to both
// sides.
TEST_F(AudioTest, EightBitAndStereoLayouts) {
    const struct {
        const char* name;
        uint16_t bits, channels;
        std::vector<uint8_t> bytes;
        std::vector<int16_t> expected;  // interleaved stereo
    } cases[] = {
        {"8-bit mono", 8, 1, {0x80, 0xFF, 0x00, 0x81}, {0, 0, 32512, 32512, -32768, -32768, 256, 256}},
        {"8-bit stereo", 8, 2, {0x80, 0xFF, 0x00, 0x40}, {0, 32512, -32768, -16384}},
        {"16-bit stereo", 16, 2, {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x7F}, {1, -1, -32768, 32767}},
        {"16-bit mono", 16, 1, {0x34, 0x12, 0xCC, 0xED}, {0x1234, 0x1234, -0x1234, -0x1234}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SoundBuffer* buffer = MakeBuffer(44100, c.bits, c.channels, c.bytes);
        ASSERT_NE(buffer, nullptr);
        ASSERT_TRUE(buffer->Play(0));
        std::vector<int16_t> out = Listen(1);
        // One frame more than expected must exist, because the sample just after the buffer's end
        // is read below.
        ASSERT_GE(out.size(), c.expected.size() + 2);
        EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + c.expected.size()), c.expected);
        EXPECT_EQ(out[c.expected.size()], 0);
        buffer->Release();
    }
}

// Nothing is written to this buffer before it plays. Silence in 8-bit PCM is 0x80, so a buffer
// that began with zero bytes would come out as -32768. Its 64 frames last under 3 ms, so 5 ms of
// looping covers every one.
TEST_F(AudioTest, AnEightBitBufferStartsSilent) {
    plat::BufferDesc desc;
    desc.bytes = 64;
    desc.format = plat::MakePcmFormat(22050, 8, 1);
    SoundBuffer* buffer = plat::CreateSoundBuffer(desc);
    ASSERT_NE(buffer, nullptr);
    ASSERT_TRUE(buffer->Play(plat::DSBPLAY_LOOPING));
    std::vector<int16_t> out = Listen(5);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
}

// ---- Notifications

TEST_F(AudioTest, NotificationsAtTheStartTheHalfAndTheStop) {
    SoundBuffer* buffer = MakeMono16(std::vector<int16_t>(2048, 100));  // 4096 bytes
    ASSERT_NE(buffer, nullptr);
    HEVENT start = NewEvent(), half = NewEvent(), stop = NewEvent();
    // Offsets are in bytes, so 2048 is frame 1024, the middle of the buffer.
    plat::NotifyPosition positions[] = {{0, start}, {2048, half}, {plat::DSBPN_OFFSETSTOP, stop}};
    ASSERT_TRUE(buffer->QueryNotify()->SetNotificationPositions(3, positions));
    ASSERT_TRUE(buffer->Play(plat::DSBPLAY_LOOPING));
    EXPECT_FALSE(buffer->QueryNotify()->SetNotificationPositions(3, positions));  // not while it plays
    EXPECT_TRUE(IsSet(start));                                                    // play from offset 0
    EXPECT_FALSE(IsSet(start));
    // Frame 1024 goes out in the 24th millisecond, the wrap at frame 2048 in the 47th.
    plat::AdvanceVirtualClock(23);
    EXPECT_FALSE(IsSet(half));
    plat::AdvanceVirtualClock(1);
    EXPECT_GE(Cursor(buffer), 2048u);
    EXPECT_TRUE(IsSet(half));
    plat::AdvanceVirtualClock(22);
    EXPECT_FALSE(IsSet(start));
    EXPECT_FALSE(IsSet(half));
    plat::AdvanceVirtualClock(1);
    EXPECT_TRUE(IsSet(start));
    // By 47 ms 2072 frames are out, 24 past the wrap, so the cursor is at byte 48.
    EXPECT_EQ(Cursor(buffer), (FramesAt(47) - 2048) * 2);
    // Wrapping around does not count as stopping: the stop event stays unset until Stop is called
    // below.
    EXPECT_FALSE(IsSet(stop));
    ASSERT_TRUE(buffer->Stop());
    EXPECT_TRUE(IsSet(stop));
    ASSERT_TRUE(buffer->Play(plat::DSBPLAY_LOOPING));
    EXPECT_FALSE(IsSet(start));  // not started at offset 0

    // A position past the end of the buffer is refused.
    ASSERT_TRUE(buffer->Stop());
    // The buffer is 4096 bytes long. It is stopped first because positions are refused while it
    // plays, which would hide the reason being tested.
    plat::NotifyPosition outside{4097, half};
    EXPECT_FALSE(buffer->QueryNotify()->SetNotificationPositions(1, &outside));
}

// The engine's stream design: a buffer in two halves, notifications at 0 and at the half, and a worker
// that fills the half just played; once the data ends, a silent half is queued and then the buffer stops.
struct Stream {
    // The test sets these fields up before the thread starts and reads the results after the
    // thread has ended, so they need no lock.
    SoundBuffer* buffer = nullptr;
    HEVENT events[2] = {nullptr, nullptr};  // [0] stopped, [1] a refill point
    std::vector<int16_t> data;
    // Index of the next sample to hand out. It never passes data.size(), and the two being equal
    // means that the data has ended.
    size_t fed = 0;  // samples
    uint32_t halfBytes = 0;
    // Begins at 1 because the test fills half 0 itself before the buffer plays.
    int nextHalf = 1;
    int state = 0;  // 0 streaming, 1 the data ended, 2 a silent half queued
    bool overran = false;
    // Counts the refill wakes, leaving out timeouts and the final stop.
    int wakes = 0;
};

// Copies the next stretch of data into one half and pads the rest with zeros. The last 1102
// samples are followed by 1103 zeros, and once the data is used up the whole half is silent.
// Without the padding, old sound from the previous pass would be heard again.
void FeedHalf(Stream* s, int half) {
    std::vector<int16_t> samples(s->halfBytes / 2, 0);
    size_t count = std::min(samples.size(), s->data.size() - s->fed);
    std::copy(s->data.begin() + s->fed, s->data.begin() + s->fed + count, samples.begin());
    s->fed += count;
    std::vector<uint8_t> bytes = Bytes16(samples);
    Fill(s->buffer, half * s->halfBytes, bytes.data(), s->halfBytes);
}

uint32_t RunStream(void* argument) {
    Stream* s = static_cast<Stream*>(argument);
    for (;;) {
        // Index 0 is the stop event, and the lowest set index wins, so a stop is seen before a
        // refill point that is set at the same time. A timeout just goes round the loop again.
        uint32_t woke = plat::WaitForMultipleObjects(2, s->events, 50);
        if (woke == plat::WAIT_FAILED) return 1;
        if (woke == plat::WAIT_OBJECT_0) {
            plat::PostMessage(nullptr, plat::WM_APP + 1, 0, 0);
            return 0;
        }
        if (woke != plat::WAIT_OBJECT_0 + 1) continue;
        ++s->wakes;
        uint32_t play = 0;
        s->buffer->GetCurrentPosition(&play, nullptr);
        // The half to fill must be the one not playing. With nextHalf 1, a cursor in the first
        // half gives true == false, which is fine; a cursor in the second half gives false ==
        // false and marks an overrun.
        if ((play < s->halfBytes) == (s->nextHalf == 0)) s->overran = true;  // the half to fill plays
        int half = s->nextHalf;
        s->nextHalf ^= 1;
        // State 2 means the silent half has just begun, so all the data has been heard and
        // stopping cuts nothing off. Stop sets events[0], which ends the loop on the next wait.
        if (s->state == 2) {
            s->buffer->Stop();
        } else if (s->state == 1) {
            FeedHalf(s, half);
            s->state = 2;
        } else {
            FeedHalf(s, half);
            // The data just queued has yet to play, so the worker can't stop here. State 1 makes
            // the next wake queue silence and state 2 makes the one after it stop.
            if (s->fed == s->data.size()) s->state = 1;
        }
    }
}

TEST_F(AudioTest, AStreamingWorkerFeedsTheHalfJustPlayedWithoutGapOrRepeat) {
    constexpr uint32_t HALF_FRAMES = 2205;  // 50 ms of mono
    Stream s;
    s.halfBytes = HALF_FRAMES * 2;
    // Gives 33075 / 2 = 16537 samples, seven full halves and part of an eighth, so that the
    // padding in FeedHalf is exercised.
    for (size_t i = 0; i < HALF_FRAMES * 15 / 2; ++i)
        s.data.push_back(static_cast<int16_t>(((i * 7919) % 60001) - 30000 + (i % 3 == 0)));
    s.buffer = MakeMono16(std::vector<int16_t>(2 * HALF_FRAMES, 0));
    ASSERT_NE(s.buffer, nullptr);
    s.events[0] = NewEvent();
    s.events[1] = NewEvent();
    // Both refill points share one event. The worker does not learn which of them fired and relies
    // on nextHalf alternating.
    plat::NotifyPosition positions[] = {
        {plat::DSBPN_OFFSETSTOP, s.events[0]}, {0, s.events[1]}, {s.halfBytes, s.events[1]}};
    ASSERT_TRUE(s.buffer->QueryNotify()->SetNotificationPositions(3, positions));
    // The first half must hold data before Play. Play then signals offset 0 at once, and the
    // worker answers by filling half 1.
    FeedHalf(&s, 0);
    uint32_t id = 0;
    plat::HTHREAD worker = plat::CreateThread(RunStream, &s, &id);
    ASSERT_NE(worker, nullptr);
    plat::StartAudioCapture();
    ASSERT_TRUE(s.buffer->Play(plat::DSBPLAY_LOOPING));
    // 7.5 halves of data: the worker queues a silent half after the last data and stops the buffer when
    // that half begins.
    plat::AdvanceVirtualClock(600);
    std::vector<int16_t> out = plat::TakeAudioCapture();
    // A timeout of 0 suffices because the worker has to have ended within the advance above.
    EXPECT_TRUE(plat::JoinThread(worker, 0));
    uint32_t code = 99;
    EXPECT_TRUE(plat::GetExitCodeThread(worker, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(plat::CloseThread(worker));
    EXPECT_FALSE(s.overran);
    // One wake as each half begins: seven feed the data that FeedHalf left after half 0, the
    // eighth queues silence and the ninth stops the buffer.
    EXPECT_EQ(s.wakes, 9);
    ASSERT_EQ(out.size(), 2 * FramesAt(600));
    for (size_t i = 0; i < out.size() / 2; ++i) {
        int16_t expected = i < s.data.size() ? s.data[i] : 0;
        ASSERT_EQ(out[2 * i], expected) << "frame " << i;
        ASSERT_EQ(out[2 * i + 1], expected) << "frame " << i;
    }
    EXPECT_EQ(s.buffer->GetStatus(), 0u);
    plat::Msg msg;
    ASSERT_TRUE(plat::PeekMessage(&msg, 0, 0, true));
    EXPECT_EQ(msg.message, plat::WM_APP + 1);
    // The stop came when the ninth half began: 8 x 2205 frames, in the 400th millisecond.
    EXPECT_EQ(msg.time, 400u);
}

// ---- Events

TEST_F(AudioTest, EventsWakeTheLowestSetIndexAndAutoResetOnesAreTaken) {
    HEVENT manual = NewEvent(true), autoA = NewEvent(), autoB = NewEvent();
    HEVENT all[] = {manual, autoA, autoB};
    EXPECT_EQ(plat::WaitForMultipleObjects(3, all, 0), plat::WAIT_TIMEOUT);
    plat::SetEvent(autoB);
    plat::SetEvent(autoA);
    // autoB was set first, yet autoA is reported: the position in the array decides, not the order
    // of setting. The wait takes that one event, so autoB is still there for the next call.
    EXPECT_EQ(plat::WaitForMultipleObjects(3, all, 0), plat::WAIT_OBJECT_0 + 1);
    EXPECT_EQ(plat::WaitForMultipleObjects(3, all, 0), plat::WAIT_OBJECT_0 + 2);
    EXPECT_EQ(plat::WaitForMultipleObjects(3, all, 0), plat::WAIT_TIMEOUT);
    plat::SetEvent(manual);
    plat::SetEvent(autoA);
    // The manual event hides autoA, which stays set because it was not the one reported. It turns
    // up once the manual event is reset.
    EXPECT_EQ(plat::WaitForMultipleObjects(3, all, 0), plat::WAIT_OBJECT_0);
    EXPECT_EQ(plat::WaitForMultipleObjects(3, all, 0), plat::WAIT_OBJECT_0);  // a manual one stays set
    EXPECT_TRUE(plat::ResetEvent(manual));
    EXPECT_EQ(plat::WaitForMultipleObjects(3, all, 0), plat::WAIT_OBJECT_0 + 1);

    // Created directly and not through NewEvent, as it has to start set and the test closes it
    // itself. Every later use of the closed handle must fail.
    HEVENT initially = plat::CreateEvent(false, true);
    EXPECT_TRUE(IsSet(initially));
    EXPECT_TRUE(plat::CloseEvent(initially));
    EXPECT_FALSE(plat::CloseEvent(initially));
    EXPECT_FALSE(plat::SetEvent(initially));
    EXPECT_EQ(plat::WaitForMultipleObjects(1, &initially, 0), plat::WAIT_FAILED);
    // Waiting on no events is an error and not a timeout.
    EXPECT_EQ(plat::WaitForMultipleObjects(0, all, 0), plat::WAIT_FAILED);
}

TEST_F(AudioTest, TheDriversWaitLetsTheVirtualTimePass) {
    HEVENT never = NewEvent();
    uint64_t start = plat::VirtualNow();
    EXPECT_EQ(plat::WaitForMultipleObjects(1, &never, 30), plat::WAIT_TIMEOUT);
    // On the test's own thread a wait that runs out moves the clock by its whole timeout, and the
    // sound of those 30 ms, 1323 frames, is mixed on the way.
    EXPECT_EQ(plat::VirtualNow(), start + 30);
    EXPECT_EQ(plat::MixedFrames(), FramesAt(start + 30));
}

struct Timing {
    HEVENT event = nullptr;
    // The virtual time the worker saw after each timeout. The test reads it while the worker waits
    // or has ended.
    std::vector<uint64_t> timeouts;
};

// Ends with 0 after three timeouts. Any other result of the wait, such as the event being set,
// ends it with 1.
uint32_t RecordTimeouts(void* argument) {
    Timing* t = static_cast<Timing*>(argument);
    while (t->timeouts.size() < 3) {
        if (plat::WaitForMultipleObjects(1, &t->event, 50) != plat::WAIT_TIMEOUT) return 1;
        t->timeouts.push_back(plat::VirtualNow());
    }
    return 0;
}

TEST_F(AudioTest, AWorkersWaitTimesOutAtItsVirtualTime) {
    Timing timing;
    timing.event = NewEvent();
    plat::HTHREAD worker = plat::CreateThread(RecordTimeouts, &timing, nullptr);
    ASSERT_NE(worker, nullptr);
    plat::AdvanceVirtualClock(49);
    EXPECT_TRUE(timing.timeouts.empty());
    // One step from 49 to 200 crosses three deadlines. The worker must wake at each of them and
    // see 50, 100 and 150, not the 200 where the step ends.
    plat::AdvanceVirtualClock(151);
    EXPECT_EQ(timing.timeouts, (std::vector<uint64_t>{50, 100, 150}));
    EXPECT_TRUE(plat::JoinThread(worker, 0));
    plat::CloseThread(worker);
}

// ---- Threads

struct Turns {
    HEVENT go = nullptr;
    // Goes up just before each wait, so it tells how many times the worker has come round to
    // waiting.
    std::atomic<int> count{0};
    std::atomic<bool> quit{false};
    std::atomic<bool> peeked{false};
    // Starts at 1 so that the 0 the test expects can only have come from the worker.
    uint64_t afterSleep = 1;
};

uint32_t TakeTurns(void* argument) {
    Turns* t = static_cast<Turns*>(argument);
    plat::SleepMs(500);
    t->afterSleep = plat::VirtualNow();
    for (;;) {
        ++t->count;
        if (plat::WaitForMultipleObjects(1, &t->go, plat::INFINITE) != plat::WAIT_OBJECT_0) return 1;
        // The flag is read after the wake, so the test has to set `quit` before it sets the event.
        // The other way round, the worker could take one more turn and wait for good. The 7 tells
        // this ending from the failure code 1.
        if (t->quit) return 7;
        plat::Msg msg;
        if (plat::PeekMessage(&msg, 0, 0, true)) t->peeked = true;
    }
}

TEST_F(AudioTest, WorkersRunUntilTheyWaitBeforeTheDriverGoesOn) {
    Turns turns;
    turns.go = NewEvent();
    uint32_t id = 0;
    plat::HTHREAD worker = plat::CreateThread(TakeTurns, &turns, &id);
    ASSERT_NE(worker, nullptr);
    EXPECT_NE(id, 0u);
    // CreateThread came back once the worker waited; its own sleep did not move the clock.
    EXPECT_EQ(turns.count.load(), 1);
    EXPECT_EQ(turns.afterSleep, 0u);
    EXPECT_EQ(plat::VirtualNow(), 0u);
    uint32_t code = 0;
    EXPECT_TRUE(plat::GetExitCodeThread(worker, &code));
    EXPECT_EQ(code, plat::STILL_ACTIVE);
    for (int i = 2; i <= 4; ++i) {
        plat::SetEvent(turns.go);
        // Read with no wait in between: SetEvent must not return until the worker has run its turn
        // and is waiting again.
        EXPECT_EQ(turns.count.load(), i);
    }

    // Its pump throws away its own thread messages and leaves the window's alone.
    plat::PostMessage(nullptr, plat::WM_APP + 2, 0, 0);
    EXPECT_TRUE(plat::PostThreadMessage(id, 0xFFF9, 0, 1));
    EXPECT_TRUE(plat::PostThreadMessage(id, 0xFFF9, 0, 1));
    EXPECT_EQ(plat::PendingThreadMessages(id), 2u);
    // This turn makes the worker peek. Both thread messages must go, and `peeked` must stay false:
    // they are dropped and not handed out, and the window's message is left for the test to take.
    plat::SetEvent(turns.go);
    EXPECT_EQ(plat::PendingThreadMessages(id), 0u);
    EXPECT_FALSE(turns.peeked.load());
    plat::Msg msg;
    ASSERT_TRUE(plat::PeekMessage(&msg, 0, 0, true));
    EXPECT_EQ(msg.message, plat::WM_APP + 2);

    // A second worker with its own Turns, used below for a handle that is closed early.
    uint32_t otherId = 0;
    Turns other;
    other.go = NewEvent();
    plat::HTHREAD second = plat::CreateThread(TakeTurns, &other, &otherId);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(otherId, id);

    turns.quit = true;
    plat::SetEvent(turns.go);
    // The handle outlives the thread: the exit code can be read until CloseThread, while posting
    // to the ended thread already fails.
    EXPECT_TRUE(plat::GetExitCodeThread(worker, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_TRUE(plat::JoinThread(worker, 0));
    EXPECT_FALSE(plat::PostThreadMessage(id, 0xFFF9, 0, 1));
    EXPECT_TRUE(plat::CloseThread(worker));
    EXPECT_FALSE(plat::CloseThread(worker));
    EXPECT_FALSE(plat::GetExitCodeThread(nullptr, &code));

    // A handle closed while its thread runs: the thread goes on and ends by itself.
    EXPECT_TRUE(plat::CloseThread(second));
    other.quit = true;
    plat::SetEvent(other.go);
    // With the handle gone there is no exit code to ask for, so a refused post to the id is what
    // shows that the thread has ended.
    EXPECT_FALSE(plat::PostThreadMessage(otherId, 0xFFF9, 0, 1));
}

// ---- The clock's idle jump

struct EndWatch {
    HEVENT stop = nullptr;
};

uint32_t PostAtTheEnd(void* argument) {
    EndWatch* w = static_cast<EndWatch*>(argument);
    // Waits without a limit, so the post comes from the buffer's stop. If the wait fails, nothing
    // is posted and the exit code is 1.
    if (plat::WaitForMultipleObjects(1, &w->stop, plat::INFINITE) != plat::WAIT_OBJECT_0) return 1;
    plat::PostMessage(nullptr, plat::WM_APP + 3, 0, 2);
    return 0;
}

TEST_F(AudioTest, TheIdleJumpStopsWhenAWorkerPosts) {
    for (bool throughTheQueue : {false, true}) {
        SCOPED_TRACE(throughTheQueue ? "GetMessage" : "AdvanceVirtualClockUntilPosted");
        // The second round needs the clock back at 0 and a newly opened output, or the expected
        // time of 23 would not hold. SetUp's opening is dropped with the first reset.
        plat::ResetVirtualClock();
        plat::ResetAudioForTests();
        ASSERT_TRUE(plat::OpenSoundOutput());
        SoundBuffer* buffer = MakeMono16(Ramp(1000, 1, 1));  // ends in the 23rd millisecond
        ASSERT_NE(buffer, nullptr);
        EndWatch watch;
        watch.stop = NewEvent();
        plat::NotifyPosition at{plat::DSBPN_OFFSETSTOP, watch.stop};
        ASSERT_TRUE(buffer->QueryNotify()->SetNotificationPositions(1, &at));
        plat::HTHREAD worker = plat::CreateThread(PostAtTheEnd, &watch, nullptr);
        ASSERT_NE(worker, nullptr);
        ASSERT_TRUE(buffer->Play(0));
        plat::Msg msg;
        if (throughTheQueue) {
            plat::StartHeadlessInput();
            ASSERT_EQ(plat::GetMessage(&msg, 0, 0), 1);
            // Takes away the event source set for this round, so that the code after the loop runs
            // without it.
            plat::SetEventSource(nullptr);
        } else {
            // The limit is far beyond the end of the sound. The jump has to stop at 23, where the
            // worker posts, and not run on to 10000.
            EXPECT_EQ(plat::AdvanceVirtualClockUntilPosted(10000), 23u);
            EXPECT_EQ(plat::VirtualNow(), 23u);
            ASSERT_TRUE(plat::PeekMessage(&msg, 0, 0, true));
        }
        EXPECT_EQ(msg.message, plat::WM_APP + 3);
        EXPECT_EQ(msg.time, 23u);
        EXPECT_TRUE(plat::JoinThread(worker, 0));
        plat::CloseThread(worker);
    }
    // Without a post the jump goes all the way, and the silence it passes is mixed too.
    EXPECT_EQ(plat::AdvanceVirtualClockUntilPosted(1023), 1023u);
    // The argument is a time to reach and not a span: the last round left the clock at 23, and the
    // frames mixed are those of 1023 ms, not of 1046.
    EXPECT_EQ(plat::MixedFrames(), FramesAt(1023));
}

// ---- Locks, formats and buffers

TEST_F(AudioTest, LocksGiveTheBytesInOneOrTwoParts) {
    plat::BufferDesc desc;
    desc.bytes = 1000;
    desc.format = plat::MakePcmFormat(44100, 16, 2);
    SoundBuffer* buffer = plat::CreateSoundBuffer(desc);
    ASSERT_NE(buffer, nullptr);
    const struct {
        uint32_t offset, bytes, flags;
        bool ok;
        uint32_t firstOffset, firstBytes, secondBytes;
    } cases[] = {
        {0, 0, plat::DSBLOCK_ENTIREBUFFER, true, 0, 1000, 0},
        {500, 7, plat::DSBLOCK_ENTIREBUFFER, true, 0, 1000, 0},
        {100, 200, 0, true, 100, 200, 0},
        {900, 100, 0, true, 900, 100, 0},
        {900, 300, 0, true, 900, 100, 200},
        {0, 1000, 0, true, 0, 1000, 0},
        {1000, 10, 0, false, 0, 0, 0},
        {0, 1001, 0, false, 0, 0, 0},
        {10, 0, 0, false, 0, 0, 0},
    };
    // Start of the buffer's memory, learnt from one lock of the whole buffer. The pointers of the
    // cases are compared with it.
    uint8_t* base = nullptr;
    {
        void *first, *second;
        uint32_t firstBytes, secondBytes;
        ASSERT_TRUE(
            buffer->Lock(0, 0, &first, &firstBytes, &second, &secondBytes, plat::DSBLOCK_ENTIREBUFFER));
        base = static_cast<uint8_t*>(first);
        ASSERT_TRUE(buffer->Unlock(first, firstBytes, second, secondBytes));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.bytes));
        void *first = nullptr, *second = nullptr;
        uint32_t firstBytes = 0, secondBytes = 0;
        bool ok = buffer->Lock(c.offset, c.bytes, &first, &firstBytes, &second, &secondBytes, c.flags);
        ASSERT_EQ(ok, c.ok);
        // A refused lock holds nothing, so there is nothing to unlock before the next case.
        if (!ok) continue;
        EXPECT_EQ(static_cast<uint8_t*>(first), base + c.firstOffset);
        EXPECT_EQ(firstBytes, c.firstBytes);
        EXPECT_EQ(secondBytes, c.secondBytes);
        // The wrapped part starts at the beginning of the buffer. Without a wrap the pointer must
        // be null, which is what Fill relies on.
        EXPECT_EQ(second, c.secondBytes ? base : nullptr);
        void* again;
        uint32_t againBytes;
        EXPECT_FALSE(buffer->Lock(0, 4, &again, &againBytes, nullptr, nullptr, 0));  // still locked
        EXPECT_TRUE(buffer->Unlock(first, firstBytes, second, secondBytes));
    }
    EXPECT_FALSE(buffer->Unlock(nullptr, 0, nullptr, 0));
}

// Builds the bytes of a WAV format chunk: 16 for the plain form, 40 for the extensible one. The
// byte rate and frame size are derived, so 44100 Hz, two channels and 16 bits give 176400 and 4.
// Nothing is checked, which lets the tests build formats that must be refused.
std::vector<uint8_t> FmtChunk(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                              bool pcmSubformat = true) {
    std::vector<uint8_t> bytes(tag == plat::WAVE_FORMAT_EXTENSIBLE ? 40 : 16, 0);
    auto put16 = [&](size_t at, uint16_t v) {
        bytes[at] = static_cast<uint8_t>(v);
        bytes[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, static_cast<uint16_t>(v));
        put16(at + 2, static_cast<uint16_t>(v >> 16));
    };
    put16(0, tag);
    put16(2, channels);
    put32(4, rate);
    put32(8, rate * channels * bits / 8);
    put16(12, static_cast<uint16_t>(channels * bits / 8));
    put16(14, bits);
    if (tag == plat::WAVE_FORMAT_EXTENSIBLE) {
        // Size of the extension that follows the first 18 bytes: 18 + 22 = 40, the length chosen
        // above.
        put16(16, 22);
        put16(18, bits);
        const uint8_t pcm[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        std::memcpy(bytes.data() + 24, pcm, 16);
        // The rest of the sub-format stays the same, so this one byte is what tells the two apart.
        if (!pcmSubformat) bytes[24] = 3;  // float
    }
    return bytes;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

// Writes bytes 16 and 17, so it needs the extensible form. A plain chunk ends at byte 15.
std::vector<uint8_t> WithExtraSize(std::vector<uint8_t> bytes, uint16_t extraSize) {
    bytes[16] = static_cast<uint8_t>(extraSize);
    bytes[17] = static_cast<uint8_t>(extraSize >> 8);
    return bytes;
}

// Asks two questions of each format. IsPlayablePcm judges the raw bytes, including the extension,
// while CreateSoundBuffer sees the parsed fields alone. That is why extensible float is not
// playable and yet gets a buffer.
TEST_F(AudioTest, OnlyFormatsTheMixerPlaysAreTaken) {
    const uint16_t EXTENSIBLE = plat::WAVE_FORMAT_EXTENSIBLE;
    const struct {
        const char* name;
        std::vector<uint8_t> fmt;
        bool playable;
        bool buffer;  // a buffer is made in the format's fields (which do not hold the sub-format)
    } cases[] = {
        {"44 kHz 16-bit mono", FmtChunk(1, 1, 44100, 16), true, true},
        {"22 kHz 8-bit stereo", FmtChunk(1, 2, 22050, 8), true, true},
        {"lowest rate", FmtChunk(1, 1, 1000, 16), true, true},
        {"highest rate", FmtChunk(1, 2, 192000, 16), true, true},
        {"extensible PCM", FmtChunk(EXTENSIBLE, 2, 48000, 16), true, true},
        {"extensible float", FmtChunk(EXTENSIBLE, 2, 48000, 16, false), false, true},
        {"extensible without its extension", WithExtraSize(FmtChunk(EXTENSIBLE, 2, 48000, 16), 0), false,
         true},
        {"extensible cut short", Cut(FmtChunk(EXTENSIBLE, 2, 48000, 16), 30), false, true},
        {"MS-ADPCM", FmtChunk(plat::WAVE_FORMAT_ADPCM, 1, 22050, 4), false, false},
        {"24-bit", FmtChunk(1, 2, 44100, 24), false, false},
        {"three channels", FmtChunk(1, 3, 44100, 16), false, false},
        {"no channels", FmtChunk(1, 0, 44100, 16), false, false},
        {"rate too low", FmtChunk(1, 1, 999, 16), false, false},
        {"rate too high", FmtChunk(1, 1, 192001, 16), false, false},
        {"cut short", Cut(FmtChunk(1, 1, 44100, 16), 13), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plat::IsPlayablePcm(c.fmt.data(), c.fmt.size()), c.playable);
        plat::WaveFormatEx format;
        // A chunk too short to parse, such as the one of 13 bytes, never gets as far as a buffer,
        // so its case must not expect one.
        if (!plat::ParseWaveFormat(c.fmt.data(), c.fmt.size(), &format)) {
            EXPECT_FALSE(c.buffer);
            continue;
        }
        plat::BufferDesc desc;
        desc.bytes = 0x1000;
        desc.format = format;
        SoundBuffer* buffer = plat::CreateSoundBuffer(desc);
        EXPECT_EQ(buffer != nullptr, c.buffer);
        if (buffer) buffer->Release();
    }
    // Fourteen bytes read the leading fields; the rest count as 0.
    std::vector<uint8_t> short14 = Cut(FmtChunk(1, 2, 8000, 16), 14);
    plat::WaveFormatEx format;
    ASSERT_TRUE(plat::ParseWaveFormat(short14.data(), short14.size(), &format));
    EXPECT_EQ(format.samplesPerSec, 8000u);
    EXPECT_EQ(format.blockAlign, 4);
    // The bit depth would be at bytes 14 and 15, just past the cut.
    EXPECT_EQ(format.bitsPerSample, 0);

    plat::BufferDesc empty;
    empty.format = plat::MakePcmFormat(44100, 16, 2);
    // The format is fine here. The buffer is refused because its size was left at 0.
    EXPECT_EQ(plat::CreateSoundBuffer(empty), nullptr);
    // The primary buffer is made without a size or a format. It takes a format afterwards but
    // gives no access to its memory.
    plat::BufferDesc primaryDesc;
    primaryDesc.flags = plat::DSBCAPS_PRIMARYBUFFER | plat::DSBCAPS_LOCSOFTWARE;
    SoundBuffer* primary = plat::CreateSoundBuffer(primaryDesc);
    ASSERT_NE(primary, nullptr);
    EXPECT_TRUE(primary->SetFormat(plat::MakePcmFormat(44100, 16, 2)));
    void* first;
    uint32_t firstBytes;
    EXPECT_FALSE(primary->Lock(0, 0, &first, &firstBytes, nullptr, nullptr, plat::DSBLOCK_ENTIREBUFFER));
}

TEST_F(AudioTest, TheWavOutputHoldsEveryMixedFrame) {
    test::TempDir dir;
    std::string path = dir.path() + "/out.wav";
    // SetUp opened the output without the variable, so it has to be reset and opened again for the
    // file to be written.
    plat::ResetAudioForTests();
    setenv("YOMITE_AUDIO_OUT", path.c_str(), 1);
    bool opened = plat::OpenSoundOutput();
    // Removed before the assertion, which may leave the test: a variable left behind would make
    // later tests write to this path as well.
    unsetenv("YOMITE_AUDIO_OUT");
    ASSERT_TRUE(opened);
    std::vector<int16_t> ramp = Ramp(100, -5000, 77);
    SoundBuffer* buffer = MakeMono16(ramp);
    ASSERT_NE(buffer, nullptr);
    ASSERT_TRUE(buffer->Play(0));
    plat::AdvanceVirtualClock(10);
    // Closed before the file is read, because the checks below need the final sizes in the header
    // and every frame on disk.
    plat::CloseSoundOutput();
    std::string wav = test::ReadFile(path);
    // Ten milliseconds are 441 frames of 4 bytes, 1764 in all, so with the 44-byte header the file
    // is 1808 bytes long.
    const uint32_t dataBytes = static_cast<uint32_t>(FramesAt(10) * 4);
    ASSERT_EQ(wav.size(), 44 + dataBytes);
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        // Builds the value from the highest byte down. Each char goes through uint8_t first, as a
        // negative one would otherwise fill the upper bits with ones.
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(wav[at + i]);
        return v;
    };
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(u32(4), 36 + dataBytes);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(24), 44100u);
    // Two 16-bit fields are read in one go: the low half is the frame size of 4 bytes and the high
    // half the 16 bits per sample.
    EXPECT_EQ(u32(32) & 0xFFFF, 4u);
    EXPECT_EQ(u32(32) >> 16, 16u);
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(u32(40), dataBytes);
    for (size_t i = 0; i < FramesAt(10); ++i) {
        int16_t expected = i < ramp.size() ? ramp[i] : 0;
        // One read takes a whole stereo frame, with left in the low half and right in the high
        // half. The cast to int16_t brings the sign back.
        int16_t left = static_cast<int16_t>(u32(44 + 4 * i) & 0xFFFF);
        int16_t right = static_cast<int16_t>(u32(44 + 4 * i) >> 16);
        ASSERT_EQ(left, expected) << "frame " << i;
        ASSERT_EQ(right, expected) << "frame " << i;
    }
}

}  // namespace
