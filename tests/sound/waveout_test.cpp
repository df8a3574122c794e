// The wave-out devices of the layer and the waveOut players on them, checked sample by sample on the
// headless mixer, and the sound manager's routes that use the players.
#include "sound/wave_out_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/codec.h"
#include "platform/wave_out.h"
#include "script/game_state.h"
#include "shell/menu_strings.h"
#include "shell/options.h"
#include "shell/startup.h"
#include "sound/sound_fixture.h"
#include "sound/sound_manager.h"
#include "sound/stream_channel.h"

namespace {

using test::DecodeOgg;
using test::SoundFixture;

// ---- Sources

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    // The low byte goes first, as RIFF stores its numbers, and the casts drop whatever lies above
    // bit 15, so a wider value can be passed in.
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
// Two 16-bit halves, the low one first: 44100 is 0x0000AC44 and goes out as 44 AC 00 00.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
// Copies four characters without a terminator, so `tag` must have at least four; that is why "fmt
// " carries its trailing space.
void PutTag(std::vector<uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

// Builds the 16-byte format body without an extension size. The block alignment and byte rate are
// derived: mono 16-bit at 44100 Hz gives an alignment of 2 and 88200 bytes a second. With 4 bits
// and one channel the alignment comes out as 4 / 8 = 0, which is fine here because such a format
// is used just for cases that must be refused.
std::vector<uint8_t> FmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    std::vector<uint8_t> fmt;
    uint16_t align = static_cast<uint16_t>(channels * bits / 8);
    Put16(fmt, tag);
    Put16(fmt, channels);
    Put32(fmt, rate);
    Put32(fmt, rate * align);
    Put16(fmt, align);
    Put16(fmt, bits);
    return fmt;
}

// A RIFF file of the given chunks in order, with the form type `form`.
std::vector<uint8_t> Riff(const char* form,
                          const std::vector<std::pair<const char*, std::vector<uint8_t>>>& chunks,
                          uint32_t dataClaim = 0) {
    // The body is collected first because the outer size has to be written before it. That size
    // covers the form type and the chunks, but not "RIFF" and the size field itself.
    std::vector<uint8_t> body;
    PutTag(body, form);
    for (const auto& [id, bytes] : chunks) {
        PutTag(body, id);
        // A nonzero `dataClaim` replaces the size written for the data chunk and nothing else: the
        // bytes and the outer size stay true, so the file claims more sound than it holds.
        bool data = std::string(id) == "data";
        Put32(body, data && dataClaim ? dataClaim : static_cast<uint32_t>(bytes.size()));
        body.insert(body.end(), bytes.begin(), bytes.end());
    }
    std::vector<uint8_t> out;
    PutTag(out, "RIFF");
    Put32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The 16-bit data of a mono ramp whose frame i holds start + i (wrapped to 16 bits).
std::vector<uint8_t> RampData(size_t frames, int start = 1) {
    std::vector<uint8_t> data;
    for (int16_t s : MakeRamp(44100, 1, frames, start).samples) Put16(data, static_cast<uint16_t>(s));
    return data;
}

// The ramp starts at 1, not 0, so the first frame of the file can be told from silence in a
// capture.
std::vector<uint8_t> RampWav(size_t frames) {
    return Riff("WAVE", {{"fmt ", FmtBody(1, 1, 44100, 16)}, {"data", RampData(frames)}});
}

// The expected sample of a ramp, wrapped the way RampData wraps it: with start 1, frame 32766
// holds 32767, frame 32767 holds -32768 and frame 65535 holds 0.
int16_t RampAt(size_t i, int start = 1) {
    return static_cast<int16_t>(static_cast<uint16_t>(i + static_cast<size_t>(start)));
}

// "" when `samples` (one channel) hold `copies` ramps of `frames` frames back to back, then only silence.
std::string CheckRampCopies(const std::vector<int16_t>& samples, size_t frames, size_t copies) {
    // A missing, repeated or shifted frame shows up at once, since neighbouring frames of a ramp
    // differ. One copy too many is caught by the second loop, which accepts nothing but zeros.
    // Callers checking an endless sound must therefore cut the capture to whole copies first.
    size_t total = frames * copies;
    if (samples.size() < total) return "only " + std::to_string(samples.size()) + " frames mixed";
    for (size_t i = 0; i < total; ++i)
        if (samples[i] != RampAt(i % frames))
            return "frame " + std::to_string(i) + " is " + std::to_string(samples[i]) + ", not " +
                   std::to_string(RampAt(i % frames));
    for (size_t i = total; i < samples.size(); ++i)
        if (samples[i] != 0) return "sound after the last copy at frame " + std::to_string(i);
    return "";
}

// The body of the chunk `id` of a RIFF file; empty when there is none.
std::vector<uint8_t> ChunkOf(const std::vector<uint8_t>& riff, const char* id) {
    // Starts behind "RIFF", the size and the form type, 12 bytes in all, and goes on as long as a
    // whole 8-byte chunk header is left.
    for (size_t p = 12; p + 8 <= riff.size();) {
        uint32_t n =
            riff[p + 4] | riff[p + 5] << 8 | riff[p + 6] << 16 | static_cast<uint32_t>(riff[p + 7]) << 24;
        // A chunk that claims more than the file holds is cut at the file's end, so the iterators
        // below stay within the vector.
        size_t end = std::min(riff.size(), p + 8 + n);
        if (std::memcmp(&riff[p], id, 4) == 0)
            return {riff.begin() + static_cast<long>(p + 8), riff.begin() + static_cast<long>(end)};
        // Chunk bodies are padded to an even length: a body of 5 bytes moves the position on by 8
        // + 5 + 1 = 14.
        p += 8 + n + (n & 1);
    }
    return {};
}

// An MS-ADPCM sound made by the game tools: its "fmt " chunk and its data.
struct Adpcm {
    std::vector<uint8_t> fmt, data;
    // The bytes of one block over its channels together, and the frames that a whole block decodes
    // to.
    uint32_t blockAlign = 0, samplesPerBlock = 0;
};
// Makes a 44100 Hz tone, encodes it and takes the two chunks out of the resulting file, so that
// tests can cut or damage the data and then feed it to a device directly or wrap it in a new file.
Adpcm MakeAdpcm(int channels, int blockAlign, double seconds) {
    Adpcm a;
    std::vector<uint8_t> wav = MakeMsAdpcmWav(MakeTone(44100, channels, 440, seconds, 0.5), blockAlign);
    a.fmt = ChunkOf(wav, "fmt ");
    a.data = ChunkOf(wav, "data");
    a.blockAlign = static_cast<uint32_t>(blockAlign);
    // A block starts with 7 bytes for each channel, which already hold two samples of it; each
    // byte after that holds two more samples. Mono blocks of 256 bytes give (256 - 7) * 2 + 2 =
    // 500 frames, stereo blocks of 512 give (512 - 14) * 2 / 2 + 2 = 500 as well.
    a.samplesPerBlock = static_cast<uint32_t>((blockAlign - 7 * channels) * 2 / channels + 2);
    return a;
}

// `data` decoded by the codec stream in one go, its short last block as far as it goes; interleaved.
std::vector<int16_t> DecodeWithCodec(const std::vector<uint8_t>& fmt, const std::vector<uint8_t>& data) {
    // Stays empty when the codec refuses the format. A comparison with an empty reference would
    // expect mere silence, so a caller should make sure that it got samples.
    std::vector<int16_t> pcm;
    plat::WaveFormatEx target;
    if (!plat::AcmSuggestPcm(fmt.data(), fmt.size(), &target)) return pcm;
    plat::AcmStream* stream = plat::AcmStreamOpen(fmt.data(), fmt.size(), target);
    if (!stream) return pcm;
    uint32_t room = 0;
    // Asks for the output bytes that this much source needs; the output buffer has to be that
    // large before the header can point to it.
    plat::AcmStreamSize(stream, static_cast<uint32_t>(data.size()), &room);
    // The stream header takes a pointer to writable source bytes, so the const input is copied.
    std::vector<uint8_t> source = data, out(room);
    plat::AcmStreamHeader header;
    header.source = source.data();
    header.sourceLength = static_cast<uint32_t>(source.size());
    header.destination = out.data();
    header.destinationLength = room;
    plat::AcmStreamPrepareHeader(stream, &header);
    plat::AcmStreamConvert(stream, &header, plat::ACM_STREAMCONVERTF_END);
    // The estimated room can be larger than what was decoded, so the length comes from the bytes
    // really written, two for each sample.
    pcm.resize(header.destinationLengthUsed / 2);
    std::memcpy(pcm.data(), out.data(), pcm.size() * 2);
    // The header is unprepared while its stream is still open; closing comes last.
    plat::AcmStreamUnprepareHeader(stream, &header);
    plat::AcmStreamClose(stream);
    return pcm;
}

// "" when the capture (stereo) holds the interleaved `parts` one after another, then silence.
std::string CheckSequence(const std::vector<int16_t>& capture, const std::vector<std::vector<int16_t>>& parts,
                          int channels) {
    // Counts frames over the parts together and is not reset between them, so a gap or an overlap
    // where two parts meet counts as a mismatch.
    size_t at = 0;
    for (size_t p = 0; p < parts.size(); ++p) {
        size_t frames = parts[p].size() / static_cast<size_t>(channels);
        for (size_t f = 0; f < frames; ++f, ++at) {
            // The capture has two samples a frame whatever the source has, hence the index 2 * at.
            // A capture that ends early is reported here and never read past its end.
            if (2 * at + 1 >= capture.size()) return "only " + std::to_string(at) + " frames mixed";
            int16_t left = parts[p][f * static_cast<size_t>(channels)];
            // The last channel of the source frame: for stereo its second sample, for mono index 0
            // again, so a mono source is expected on both sides.
            int16_t right = parts[p][f * static_cast<size_t>(channels) + static_cast<size_t>(channels - 1)];
            if (capture[2 * at] != left || capture[2 * at + 1] != right)
                return "part " + std::to_string(p) + " frame " + std::to_string(f) + ": " +
                       std::to_string(capture[2 * at]) + " for " + std::to_string(left);
        }
    }
    for (size_t i = 2 * at; i < capture.size(); ++i)
        if (capture[i] != 0) return "sound after the end at frame " + std::to_string(i / 2);
    return "";
}

// The Ogg files the tests share, made once.
struct OggSounds {
    // The short ones fit into a single player buffer, while the long stereo one at 2.5 seconds is
    // meant to need refills. The loop parts have other pitches than the sounds they follow, so a
    // mix-up of the two cannot pass unnoticed.
    std::vector<uint8_t> shortMono, longStereo, loopPart, loopMono;
    std::vector<int16_t> shortMonoPcm, longStereoPcm, loopPartPcm, loopMonoPcm;
};
// The static is filled by the first call, and later calls share the result, which saves encoding
// again for each test.
const OggSounds& Oggs() {
    static const OggSounds sounds = [] {
        OggSounds s;
        std::string error;
        MakeOggVorbis(MakeTone(44100, 1, 440, 0.3), 0.3f, s.shortMono, &error);
        MakeOggVorbis(MakeTone(44100, 2, 330, 2.5), 0.3f, s.longStereo, &error);
        MakeOggVorbis(MakeTone(44100, 2, 550, 0.4), 0.3f, s.loopPart, &error);
        MakeOggVorbis(MakeTone(44100, 1, 770, 0.2), 0.3f, s.loopMono, &error);
        // Vorbis is lossy, so the original tones are no use for an exact comparison. The expected
        // samples are the decoded files.
        s.loopMonoPcm = DecodeOgg(s.loopMono);
        s.shortMonoPcm = DecodeOgg(s.shortMono);
        s.longStereoPcm = DecodeOgg(s.longStereo);
        s.loopPartPcm = DecodeOgg(s.loopPart);
        return s;
    }();
    return sounds;
}

// ---- The devices

struct Delivery {
    uint32_t message;
    plat::WaveHeader* header;
    // The virtual time at which the callback ran; tests subtract the time they started writing
    // from it.
    uint64_t time;
};
// A function-local static, because the device callback is a plain function without access to the
// fixture. Tests clear it wherever they want to count from zero.
std::vector<Delivery>& Deliveries() {
    static std::vector<Delivery> deliveries;
    return deliveries;
}
// Notes down each message without calling back into the device. The header is meaningful for
// WOM_DONE; the tests look at nothing but the message for opening and closing.
void RecordDelivery(plat::HWAVEOUT, uint32_t message, uintptr_t, uintptr_t header, uintptr_t) {
    Deliveries().push_back({message, reinterpret_cast<plat::WaveHeader*>(header), plat::VirtualNow()});
}

// Opens devices with RecordDelivery as their callback, so that a test can check which message
// came, for which header and when. The devices belong to the test, which has to close them itself.
class WaveOutDeviceTest : public SoundFixture {
  protected:
    void SetUp() override {
        SoundFixture::SetUp();
        Deliveries().clear();
    }
    // Takes rate, bits, channels, while FmtBody wants channels, rate, bits; the two orders are
    // easy to confuse because the types convert silently.
    plat::HWAVEOUT Open(uint32_t rate, uint16_t bits, uint16_t channels) {
        return Open(FmtBody(1, channels, rate, bits));
    }
    plat::HWAVEOUT Open(const std::vector<uint8_t>& fmt) {
        plat::HWAVEOUT device = nullptr;
        // The function returns a value, so a fatal assertion cannot be used in it. A failed open
        // is recorded here, and the tests then check the handle for null before they go on. The 7
        // is the callback's instance value, which RecordDelivery ignores.
        EXPECT_EQ(plat::WaveOutOpen(&device, plat::WAVE_MAPPER, fmt.data(), fmt.size(), RecordDelivery, 7,
                                    plat::CALLBACK_FUNCTION),
                  plat::MMSYSERR_NOERROR);
        return device;
    }
    // The header merely points into `data`, so the vector must neither be resized nor destroyed
    // while the header is queued. Assigning a new header clears old flags, which lets a header be
    // used again. A failed assertion leaves this helper but not the calling test.
    static void Prepare(plat::HWAVEOUT device, plat::WaveHeader& header, std::vector<uint8_t>& data) {
        header = plat::WaveHeader();
        header.data = data.data();
        header.bufferLength = static_cast<uint32_t>(data.size());
        ASSERT_EQ(plat::WaveOutPrepareHeader(device, &header), plat::MMSYSERR_NOERROR);
    }
};

TEST_F(WaveOutDeviceTest, QueuedHeadersPlayGaplessInOrderAndComeBackAsTheyEnd) {
    plat::HWAVEOUT device = Open(44100, 16, 1);
    ASSERT_NE(device, nullptr);
    // Opening delivers WOM_OPEN before it returns. It takes entry 0 of the list, which is why
    // header i is looked up at i + 1 further down.
    ASSERT_EQ(Deliveries().size(), 1u);
    EXPECT_EQ(Deliveries()[0].message, plat::WOM_OPEN);
    // Three blocks of one ramp, split unevenly, and an empty one between the second and third.
    std::vector<uint8_t> all = RampData(9000);
    // The offsets are bytes, two for each mono frame: the parts hold 4410, 3590, 0 and 1000
    // frames.
    std::vector<std::vector<uint8_t>> parts = {{all.begin(), all.begin() + 2 * 4410},
                                               {all.begin() + 2 * 4410, all.begin() + 2 * 8000},
                                               {},
                                               {all.begin() + 2 * 8000, all.end()}};
    plat::WaveHeader headers[4];
    // Taken before the first write, with no time passing until the run below, so the deliveries
    // can be measured from the first mixed frame.
    uint64_t start = plat::VirtualNow();
    plat::StartAudioCapture();
    for (int i = 0; i < 4; ++i) {
        Prepare(device, headers[i], parts[static_cast<size_t>(i)]);
        ASSERT_EQ(plat::WaveOutWrite(device, &headers[i]), plat::MMSYSERR_NOERROR);
        EXPECT_TRUE(headers[i].flags & plat::WHDR_INQUEUE);
    }
    Run(400);
    std::vector<int16_t> capture = plat::TakeAudioCapture();
    for (int c = 0; c < 2; ++c) EXPECT_EQ(CheckRampCopies(ChannelOf(capture, c), 9000, 1), "") << c;
    // Each header comes back done, in order, in the millisecond its last frame was mixed.
    ASSERT_EQ(Deliveries().size(), 5u);
    // Rounded up to whole milliseconds: 8000 / 44.1 is 181.4 and gives 182. The empty header has
    // nothing to play and ends together with the one before it.
    const uint64_t endsMs[4] = {100, 182, 182, 205};  // frames 4410, 8000, 8000, 9000 at 44.1 a millisecond
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Delivery& d = Deliveries()[static_cast<size_t>(i) + 1];
        EXPECT_EQ(d.message, plat::WOM_DONE);
        EXPECT_EQ(d.header, &headers[i]);
        EXPECT_NEAR(static_cast<double>(d.time - start), static_cast<double>(endsMs[i]), 1.0);
        // The exact comparison also shows that WHDR_INQUEUE is gone, so the header could be
        // written again without preparing it anew.
        EXPECT_EQ(headers[i].flags, plat::WHDR_PREPARED | plat::WHDR_DONE);
    }
    EXPECT_EQ(plat::WaveOutClose(device), plat::MMSYSERR_NOERROR);
    EXPECT_EQ(Deliveries().back().message, plat::WOM_CLOSE);
    EXPECT_EQ(plat::OpenWaveOutDevices(), 0u);
}

TEST_F(WaveOutDeviceTest, FormatsPlayAtTheirOwnRateAndOthersAreRefused) {
    // Samples of 8 bits are unsigned with their middle at 0x80: 0x90 is 16 above it and mixes as
    // 16 * 256 = 4096, 0x70 mixes as -4096 and 0x80 as 0. Lower rates stretch to the mix's 44100
    // Hz, so 441 frames become 882 at 22050 Hz and 1764 at 11025 Hz.
    struct Case {
        uint32_t rate;
        uint16_t bits, channels;
        std::vector<uint8_t> frame;  // one frame, repeated
        int16_t left, right;         // what the mix holds for it
        size_t outFrames;            // the mixed frames of 441 source frames
    } const cases[] = {
        {44100, 16, 2, {0x10, 0x00, 0xF0, 0xFF}, 16, -16, 441},
        {44100, 8, 1, {0x90}, 0x10 * 256, 0x10 * 256, 441},
        {22050, 16, 1, {0x00, 0x04}, 1024, 1024, 882},
        {11025, 8, 2, {0x70, 0x80}, -0x10 * 256, 0, 1764},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.bits) + " bits");
        plat::HWAVEOUT device = Open(c.rate, c.bits, c.channels);
        ASSERT_NE(device, nullptr);
        std::vector<uint8_t> data;
        // With the same frame throughout, the expected value does not depend on which source frame
        // the mixer takes. The rate shows in the number of sounding frames alone.
        for (int i = 0; i < 441; ++i) data.insert(data.end(), c.frame.begin(), c.frame.end());
        plat::WaveHeader header;
        Prepare(device, header, data);
        plat::StartAudioCapture();
        plat::WaveOutWrite(device, &header);
        Run(100);
        std::vector<int16_t> capture = plat::TakeAudioCapture();
        size_t sounding = 0;
        for (size_t f = 0; f < capture.size() / 2; ++f) {
            // A frame counts as sounding when either side does; the last case needs this, as its
            // right channel is silent by design.
            if (capture[2 * f] == 0 && capture[2 * f + 1] == 0) continue;
            EXPECT_EQ(capture[2 * f], c.left) << f;
            EXPECT_EQ(capture[2 * f + 1], c.right) << f;
            ++sounding;
            // Stops after the first wrong frame instead of reporting hundreds. An earlier failure
            // in the same test ends the loop too, and the count below is then short as well.
            if (HasFailure()) break;
        }
        EXPECT_EQ(sounding, c.outFrames);
        EXPECT_EQ(plat::WaveOutClose(device), plat::MMSYSERR_NOERROR);
    }
    struct Refused {
        const char* what;
        std::vector<uint8_t> fmt;
    } const refused[] = {
        {"MS-ADPCM without its coefficients", FmtBody(2, 1, 22050, 4)},
        {"MS-ADPCM at 500 Hz",
         [] {
             // Bytes 4 to 7 of the format body are the rate. 44100 fits into the lower two, so
             // replacing these gives 0x01F4 and leaves the coefficients and the rest intact: the
             // refusal is then due to the rate.
             std::vector<uint8_t> fmt = MakeAdpcm(1, 256, 0.01).fmt;
             fmt[4] = 0xF4;  // 500 Hz
             fmt[5] = 0x01;
             return fmt;
         }()},
        {"24 bits", FmtBody(1, 2, 44100, 24)},
        {"three channels", FmtBody(1, 3, 44100, 16)},
        {"no rate", FmtBody(1, 1, 0, 16)},
        {"cut short", {0x01, 0x00, 0x01}},
    };
    for (const Refused& r : refused) {
        // Starts from a handle that is not null, so that the check for null proves that the failed
        // open wrote to it.
        plat::HWAVEOUT device = reinterpret_cast<plat::HWAVEOUT>(1);
        EXPECT_EQ(plat::WaveOutOpen(&device, plat::WAVE_MAPPER, r.fmt.data(), r.fmt.size(), RecordDelivery, 0,
                                    plat::CALLBACK_FUNCTION),
                  plat::WAVERR_BADFORMAT)
            << r.what;
        EXPECT_EQ(device, nullptr) << r.what;
    }
    EXPECT_EQ(plat::OpenWaveOutDevices(), 0u);
}

TEST_F(WaveOutDeviceTest, VolumeScalesEachChannelLinearly) {
    // The low word of the volume is the left channel and the high word the right one, with 0xFFFF
    // as full. In 0x4000FFFF the right side is at a quarter: 20000 * 0x4000 / 0xFFFF is about
    // 5000.
    struct Case {
        uint32_t volume;
        int16_t left, right;  // for a sample of 20000
    } const cases[] = {
        {0xFFFFFFFF, 20000, 20000},
        {0x00000000, 0, 0},
        {0xFFFF0000, 0, 20000},
        {0x4000FFFF, 20000, 5000},
    };
    plat::HWAVEOUT device = Open(44100, 16, 1);
    ASSERT_NE(device, nullptr);
    uint32_t volume = 0;
    EXPECT_EQ(plat::WaveOutGetVolume(device, &volume), plat::MMSYSERR_NOERROR);
    EXPECT_EQ(volume, 0xFFFFFFFFu) << "a device starts at the full volume";
    std::vector<uint8_t> data;
    for (int i = 0; i < 441; ++i) Put16(data, 20000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        ASSERT_EQ(plat::WaveOutSetVolume(device, c.volume), plat::MMSYSERR_NOERROR);
        plat::WaveOutGetVolume(device, &volume);
        EXPECT_EQ(volume, c.volume);
        // A new header for each case. Its 441 frames last 10 ms and the run is 20 ms, so the
        // device has given it back before it goes out of scope.
        plat::WaveHeader header;
        Prepare(device, header, data);
        plat::StartAudioCapture();
        plat::WaveOutWrite(device, &header);
        Run(20);
        std::vector<int16_t> capture = plat::TakeAudioCapture();
        ASSERT_GE(capture.size(), 2u);
        // The first captured frame is enough, since the samples are constant. The tolerance of 1
        // leaves room for rounding in the scaling.
        EXPECT_NEAR(capture[0], c.left, 1);
        EXPECT_NEAR(capture[1], c.right, 1);
    }
    EXPECT_EQ(plat::WaveOutClose(device), plat::MMSYSERR_NOERROR);
}

TEST_F(WaveOutDeviceTest, ResetHandsBackEveryQueuedHeaderAndOnlyThenTheDeviceCloses) {
    plat::HWAVEOUT device = Open(44100, 16, 1);
    ASSERT_NE(device, nullptr);
    // One second each, so that after 50 ms the first is still playing and the second has not
    // begun.
    std::vector<uint8_t> a = RampData(44100), b = RampData(44100);
    plat::WaveHeader first, second, loose;
    Prepare(device, first, a);
    Prepare(device, second, b);
    // This header gets its data by hand and is never prepared, so the write has to refuse it and
    // must not queue it.
    loose.data = a.data();
    loose.bufferLength = 100;
    EXPECT_EQ(plat::WaveOutWrite(device, &loose), plat::WAVERR_UNPREPARED);
    plat::WaveOutWrite(device, &first);
    plat::WaveOutWrite(device, &second);
    Run(50);
    // Being queued is enough for the refusal; the second header has not sounded yet. The refused
    // close likewise leaves the device open and playing.
    EXPECT_EQ(plat::WaveOutUnprepareHeader(device, &second), plat::WAVERR_STILLPLAYING);
    EXPECT_EQ(plat::WaveOutClose(device), plat::WAVERR_STILLPLAYING);
    // Drops the WOM_OPEN entry, so the two headers handed back by the reset are entries 0 and 1.
    Deliveries().clear();
    plat::StartAudioCapture();
    EXPECT_EQ(plat::WaveOutReset(device), plat::MMSYSERR_NOERROR);
    // Both came back before the reset returned, the playing one first.
    ASSERT_EQ(Deliveries().size(), 2u);
    EXPECT_EQ(Deliveries()[0].header, &first);
    EXPECT_EQ(Deliveries()[1].header, &second);
    Run(100);
    std::vector<int16_t> after = plat::TakeAudioCapture();
    // FirstSound gives the size of the capture when there is no sound in it.
    EXPECT_EQ(FirstSound(after), after.size()) << "a reset device is silent";
    EXPECT_EQ(plat::WaveOutUnprepareHeader(device, &second), plat::MMSYSERR_NOERROR);
    // A device that ran dry plays what is written later at once.
    std::vector<uint8_t> late = RampData(441);
    plat::WaveHeader header;
    Prepare(device, header, late);
    // Captured from just before the write, so the ramp must start in the very first frame: the
    // device neither waits nor plays a rest of the headers that were reset.
    plat::StartAudioCapture();
    plat::WaveOutWrite(device, &header);
    Run(30);
    EXPECT_EQ(CheckRampCopies(ChannelOf(plat::TakeAudioCapture(), 0), 441, 1), "");
    EXPECT_EQ(plat::WaveOutClose(device), plat::MMSYSERR_NOERROR);
    // The handle is used once more on purpose: a closed device has to be recognised by its handle,
    // and the header must not be queued.
    EXPECT_EQ(plat::WaveOutWrite(device, &header), plat::MMSYSERR_INVALHANDLE) << "a closed device";
}

TEST_F(WaveOutDeviceTest, MsAdpcmPlaysAsTheCodecDecodesItWhateverTheHeaderSizes) {
    // The header sizes are chosen against the block sizes: 1000 bytes hold three whole blocks of
    // 256 and 232 bytes of the fourth, and with 5 bytes even the 7 bytes that start a mono block
    // are spread over two headers. The device has to join such pieces across headers.
    struct Case {
        const char* what;
        int channels, blockAlign;
        uint32_t headerBytes;  // each header's share of the data; the last takes what is left
        uint32_t cut;          // bytes taken off the end of the data
        bool damaged;          // some blocks are random bytes, with predictor numbers beyond the table
        bool endsWithEmpty;    // an empty header, then a header of zero bytes, follow the data
    } const cases[] = {
        {"whole blocks", 1, 256, 4 * 256, 0, false, false},
        {"headers cutting blocks", 1, 256, 1000, 0, false, false},
        {"a truncated last block, the queue running dry", 1, 512, 333, 100, false, false},
        {"a truncated last block, an empty header after it", 2, 512, 777, 201, false, true},
        {"headers smaller than a block's headers", 1, 256, 5, 50, false, true},
        {"a last block of less than its headers", 1, 256, 700, 256 - 3, false, false},
        {"stereo, large blocks", 2, 2048, 3 * 1024 + 1, 2048 - 20, false, false},
        {"damaged blocks", 1, 256, 600, 90, true, false},
        {"damaged stereo blocks", 2, 512, 1500, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared before the device opens, so entry 0 is again WOM_OPEN in each case.
        Deliveries().clear();
        Adpcm sound = MakeAdpcm(c.channels, c.blockAlign, 0.3);
        // Keeps the subtraction in the resize from wrapping around.
        ASSERT_GT(sound.data.size(), c.cut);
        sound.data.resize(sound.data.size() - c.cut);
        if (c.damaged) {
            // A fixed seed makes the damage the same in each run. Blocks 2, 5, 8 and so on are
            // overwritten; the blocks between them stay intact, which shows that a damaged block
            // does not spoil its neighbours.
            uint32_t seed = 99;
            for (size_t b = 2; b * sound.blockAlign < sound.data.size(); b += 3)
                for (size_t i = b * sound.blockAlign;
                     i < std::min(sound.data.size(), (b + 1) * sound.blockAlign); ++i)
                    sound.data[i] = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
            // The first byte of a block is its predictor number. The standard table has seven
            // entries, 0 to 6, so 0xFF and 7 are both beyond it, the second one by just one.
            sound.data[2 * sound.blockAlign] = 0xFF;
            if (5 * sound.blockAlign < sound.data.size()) sound.data[5 * sound.blockAlign] = 7;
        }
        // Decoded in one piece after cutting and damaging. The device must give the same samples
        // however the data is split, and for damaged blocks it must do whatever the codec does.
        std::vector<int16_t> reference = DecodeWithCodec(sound.fmt, sound.data);
        ASSERT_FALSE(reference.empty());
        std::vector<std::vector<uint8_t>> parts;
        for (size_t at = 0; at < sound.data.size(); at += c.headerBytes)
            parts.emplace_back(sound.data.begin() + static_cast<long>(at),
                               sound.data.begin() + static_cast<long>(std::min<size_t>(at + c.headerBytes,
                                                                                       sound.data.size())));
        if (c.endsWithEmpty) {
            // The empty header ends the sound, so a short last block plays at that point and is
            // not completed with the bytes that follow. The eight blocks of zeros after it decode
            // to silence, which the sequence check accepts, but they still take time.
            parts.emplace_back();
            parts.emplace_back(8 * sound.blockAlign, 0);
        }

        plat::HWAVEOUT device = Open(sound.fmt);
        ASSERT_NE(device, nullptr);
        // Sized in advance, because the device keeps pointers to the elements while they are
        // queued and a growing vector would move them.
        std::vector<plat::WaveHeader> headers(parts.size());
        uint64_t start = plat::VirtualNow();
        plat::StartAudioCapture();
        for (size_t i = 0; i < parts.size(); ++i) {
            Prepare(device, headers[i], parts[i]);
            ASSERT_EQ(plat::WaveOutWrite(device, &headers[i]), plat::MMSYSERR_NOERROR);
        }
        Run(700);
        EXPECT_EQ(CheckSequence(plat::TakeAudioCapture(), {reference}, c.channels), "");

        // Every header comes back in order once the blocks that end in it have played; the one that ends
        // the sound once the short last block has.
        EXPECT_EQ(Deliveries().size(), parts.size() + 1);
        // Reference samples are interleaved; dividing by the channels gives the frames that the
        // whole sound plays, the short last block included.
        const size_t soundFrames = reference.size() / static_cast<size_t>(c.channels);
        size_t end = 0;
        for (size_t i = 0; i < parts.size() && i + 1 < Deliveries().size(); ++i) {
            SCOPED_TRACE(i);
            end += parts[i].size();
            // Counts the whole blocks that are complete at the end of this header. With 1000-byte
            // headers and 256-byte blocks the first one ends after 3 blocks, 3 * 500 = 1500 frames
            // or about 34 ms; the cut fourth block counts for the next header. The minimum keeps
            // the headers after the sound from adding to it.
            size_t frames = std::min(end, sound.data.size()) / sound.blockAlign * sound.samplesPerBlock;
            // The header that ends the sound is the empty one when it is there, second from the
            // end, and otherwise the final piece. It waits for the short last block too, which the
            // count of whole blocks leaves out.
            bool last = c.endsWithEmpty ? i + 2 == parts.size() : i + 1 == parts.size();
            if (last) frames = soundFrames;
            // The header of zeros comes back eight blocks later, for example 8 * 500 = 4000 frames
            // or about 91 ms.
            if (c.endsWithEmpty && i + 1 == parts.size()) frames = soundFrames + 8 * sound.samplesPerBlock;
            const Delivery& d = Deliveries()[i + 1];
            EXPECT_EQ(d.message, plat::WOM_DONE);
            EXPECT_EQ(d.header, &headers[i]);
            // 44.1 frames are mixed in a millisecond. The tolerance covers the rounding to whole
            // milliseconds.
            EXPECT_NEAR(static_cast<double>(d.time - start), static_cast<double>(frames) / 44.1, 1.0);
            EXPECT_EQ(headers[i].flags, plat::WHDR_PREPARED | plat::WHDR_DONE);
            if (HasFailure()) break;
        }
        EXPECT_EQ(plat::WaveOutClose(device), plat::MMSYSERR_NOERROR);
    }
    EXPECT_EQ(plat::OpenWaveOutDevices(), 0u);
}

TEST_F(WaveOutDeviceTest, MsAdpcmStartsAfreshAfterAResetOrRunningDryAndVolumeScalesAsForPcm) {
    Adpcm sound = MakeAdpcm(1, 256, 1.0);
    std::vector<int16_t> reference = DecodeWithCodec(sound.fmt, sound.data);
    plat::HWAVEOUT device = Open(sound.fmt);
    ASSERT_NE(device, nullptr);
    // Both headers end half-way into a block; the reset takes them back while the first plays.
    std::vector<uint8_t> first(sound.data.begin(), sound.data.begin() + 10 * 256 + 128);
    // Goes on in the middle of the block that `first` was cut in, so that the two together are one
    // unbroken stretch of the sound.
    std::vector<uint8_t> second(sound.data.begin() + 10 * 256 + 128, sound.data.begin() + 30 * 256 + 50);
    plat::WaveHeader a, b;
    Prepare(device, a, first);
    Prepare(device, b, second);
    plat::WaveOutWrite(device, &a);
    plat::WaveOutWrite(device, &b);
    // 50 ms are 2205 frames, well within the ten whole blocks of 500 frames in the first header.
    Run(50);
    Deliveries().clear();
    EXPECT_EQ(plat::WaveOutReset(device), plat::MMSYSERR_NOERROR);
    EXPECT_EQ(Deliveries().size(), 2u);
    if (Deliveries().size() == 2) {
        EXPECT_EQ(Deliveries()[0].header, &a);
        EXPECT_EQ(Deliveries()[1].header, &b);
    }
    plat::StartAudioCapture();
    Run(100);
    std::vector<int16_t> after = plat::TakeAudioCapture();
    EXPECT_EQ(FirstSound(after), after.size()) << "a reset device is silent";

    // Run dry, the first header's cut block plays as far as it goes; the sound written after it plays
    // from its own start.
    plat::StartAudioCapture();
    // Written again without a new preparation: the reset gives headers back but leaves them
    // prepared.
    plat::WaveOutWrite(device, &a);
    // The header lasts 5244 frames, about 119 ms. The rest of the 400 ms leaves the queue empty,
    // and that is what makes the cut block play without its second half.
    Run(400);
    plat::WaveHeader again;
    Prepare(device, again, sound.data);
    plat::WaveOutWrite(device, &again);
    Run(1200);
    std::vector<int16_t> dry = plat::TakeAudioCapture();
    std::vector<int16_t> firstPcm = DecodeWithCodec(sound.fmt, first);
    // Ten whole blocks, then the 128 bytes of the cut one: two samples from its first 7 bytes and
    // two from each of the other 121, 5244 in all.
    EXPECT_EQ(firstPcm.size(), 10u * 500 + 2 + (128 - 7) * 2);
    ASSERT_GT(dry.size(), 2 * firstPcm.size());
    // The silence between the two is left out (the sound starts with silence of its own).
    auto restart = dry.begin() + 2 * static_cast<long>(firstPcm.size());
    // FirstSound counts samples, so the stereo capture is halved to frames while the mono
    // reference is used as it is. Taking off the reference's own leading silence leaves just the
    // gap, so that erasing it keeps the start of the sound in place.
    size_t gapFrames = FirstSound(std::vector<int16_t>(restart, dry.end())) / 2 - FirstSound(reference);
    dry.erase(restart, restart + 2 * static_cast<long>(gapFrames));
    EXPECT_EQ(CheckSequence(dry, {firstPcm, reference}, 1), "");

    // Written again from its start, the sound plays whole: nothing of the block cut before the reset is
    // left over. The right channel is at a quarter.
    EXPECT_EQ(plat::WaveOutSetVolume(device, 0x4000FFFF), plat::MMSYSERR_NOERROR);
    plat::WaveHeader whole;
    // The header covers all the data, from the first byte on. Should the device still hold half a
    // block from earlier, the blocks would be misaligned from the first frame.
    Prepare(device, whole, sound.data);
    plat::StartAudioCapture();
    plat::WaveOutWrite(device, &whole);
    Run(1200);
    std::vector<int16_t> capture = plat::TakeAudioCapture();
    EXPECT_GE(capture.size(), 2 * reference.size());
    for (size_t f = 0; f < reference.size() && 2 * f + 1 < capture.size(); ++f) {
        EXPECT_EQ(capture[2 * f], reference[f]) << f;
        // The mono sample goes to both sides, the right one scaled by 0x4000 of 0xFFFF; a
        // difference of 1 is allowed for rounding.
        EXPECT_NEAR(capture[2 * f + 1], reference[f] / 4, 1) << f;
        if (HasFailure()) break;
    }
    for (size_t i = 2 * reference.size(); i < capture.size() && !HasFailure(); ++i)
        EXPECT_EQ(capture[i], 0) << i;
    EXPECT_EQ(plat::WaveOutClose(device), plat::MMSYSERR_NOERROR);
    EXPECT_EQ(plat::OpenWaveOutDevices(), 0u);
}

// ---- The players

struct EndMessage {
    // The type given to the player by Init, as it arrives in the message's lParam.
    int type;
    uint64_t time;
};

// Puts its own window procedure in place of the engine's, so that the players' end messages are
// recorded and the engine's state stays out of it. Time moves when a test runs the clock, so a
// message is seen only after some Run or RunUntilWaveEnd. Tests call Init on the players they
// need, with type 2 for effects, 1 for music and 0 for voices.
class WaveOutPlayerTest : public SoundFixture {
  protected:
    void SetUp() override {
        SoundFixture::SetUp();
        plat::SetWindowProc(Window(), &WaveOutPlayerTest::Proc);
        WaveEnds().clear();
        g_BgmLoopPart = 0;
        // Opening a missing file can change the voice setting, so both values are kept here and
        // put back in TearDown for the tests that follow.
        m_savedVoiceFlag = g_InstallFlags[3];
        m_savedOpcode20 = g_Opcode20Value;
    }
    void TearDown() override {
        // The players are closed before the base class takes its environment down. Closing one
        // that was never opened is allowed and does nothing.
        for (WaveOutPlayer* player : {&m_effects, &m_music, &m_voice}) player->Close();
        g_BgmLoopPart = 0;
        g_InstallFlags[3] = m_savedVoiceFlag;
        g_Opcode20Value = m_savedOpcode20;
        SoundFixture::TearDown();
    }
    // Static, since the window procedure is a static function. SetUp empties it, and tests do so
    // again before each sound they wait for.
    static std::vector<EndMessage>& WaveEnds() {
        static std::vector<EndMessage> ends;
        return ends;
    }
    // Off by default, which leaves the end messages without effect beyond being recorded.
    // WaveOutRoutesTest switches it on, and must switch it off again because the value outlives
    // the fixture.
    static bool& ForwardToEngine() {
        static bool forward = false;
        return forward;
    }
    static plat::LRESULT Proc(plat::HWND window, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
        // Other messages are swallowed and never reach the engine.
        if (message != WAVEOUT_END_MESSAGE) return 0;
        WaveEnds().push_back({static_cast<int>(lParam), plat::VirtualNow()});
        EXPECT_EQ(wParam, WAVEOUT_END_TAG);
        // The engine's procedure runs after the entry is made, so the end is on record even when
        // the engine closes the player or starts another sound in response.
        if (ForwardToEngine()) return MainWindowProc(window, message, wParam, lParam);
        return 0;
    }
    // Lets time pass until the first end message, at most `limitMs`; the milliseconds it took, or -1.
    static int RunUntilWaveEnd(uint32_t limitMs) {
        uint64_t start = plat::VirtualNow();
        // The clock jumps to the next posted message or to the limit, whichever is first, and the
        // pump then delivers it to Proc. A message of another kind just leads to another round. An
        // end left over from an earlier sound would stop the loop at once, so the list must be
        // empty beforehand.
        while (WaveEnds().empty() && plat::VirtualNow() < start + limitMs) {
            plat::AdvanceVirtualClockUntilPosted(start + limitMs);
            PumpMessages();
        }
        return WaveEnds().empty() ? -1 : static_cast<int>(WaveEnds()[0].time - start);
    }
    // Opens `name` on `player`, plays it with `count` until its end (or `limitMs`) and 300 ms more, and
    // returns the capture; the end's time goes to `endMs`.
    std::vector<int16_t> PlayToEnd(WaveOutPlayer& player, const char* name, int count, uint32_t limitMs,
                                   int* endMs = nullptr) {
        player.Open(name);
        // Capturing begins between opening and starting, so the first captured frame is the first
        // one that the player can sound.
        plat::StartAudioCapture();
        player.Start(Window(), count, 0);
        int took = RunUntilWaveEnd(limitMs);
        if (endMs) *endMs = took;
        Run(300);
        return plat::TakeAudioCapture();
    }

    WaveOutPlayer m_effects, m_music, m_voice;
    uint8_t m_savedVoiceFlag = 0;
    int m_savedOpcode20 = 0;
};

TEST_F(WaveOutPlayerTest, WavePlaysItsCountOfPassesThenEndsAfterTheLastData) {
    m_effects.Init(2);
    ASSERT_EQ(m_effects.m_bufferSize, 0x16000u);
    // Shorter than a buffer, and longer than the three buffers together (45056 frames each).
    struct Case {
        // The counts 0 and 1 both mean a single pass. A sound of 45056 frames fills a buffer
        // exactly, so the change to the second pass falls on a buffer's edge; 150000 frames exceed
        // the 135168 of three buffers, so buffers have to be filled again.
        size_t frames;
        int count;
        size_t passes;
    } const cases[] = {
        {3000, 0, 1}, {3000, 1, 1}, {3000, 2, 2}, {3000, 5, 5}, {150000, 0, 1}, {150000, 2, 2}, {45056, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames, count " + std::to_string(c.count));
        WriteGameFile("SND/W001.wav", RampWav(c.frames));
        // Without this the end from the previous case would be taken for the end of this one.
        WaveEnds().clear();
        int endMs = -1;
        std::vector<int16_t> capture = PlayToEnd(m_effects, "SND\\W001.wav", c.count, 20000, &endMs);
        EXPECT_EQ(CheckRampCopies(ChannelOf(capture, 0), c.frames, c.passes), "");
        EXPECT_EQ(CheckRampCopies(ChannelOf(capture, 1), c.frames, c.passes), "");
        // The sound's length in milliseconds, rounded up: 3000 frames give (30000 + 440) / 441 =
        // 69, for 68.03 ms.
        int lastDataMs = static_cast<int>((c.frames * c.passes * 10 + 440) / 441);
        EXPECT_GE(endMs, lastDataMs - 1);
        EXPECT_LE(endMs, lastDataMs + 1);
        ASSERT_FALSE(WaveEnds().empty());
        EXPECT_EQ(WaveEnds()[0].type, 2);
        // The end message does not change the player; closing it ends the messages.
        EXPECT_EQ(m_effects.m_opened, 1);
        EXPECT_EQ(m_effects.m_playing.load(), 1);
        EXPECT_EQ(m_effects.Close(), 0);
        // Counted after closing, and compared again two seconds later: a closed player must not
        // post another end.
        size_t ends = WaveEnds().size();
        Run(2000);
        EXPECT_EQ(WaveEnds().size(), ends);
    }
    EXPECT_EQ(plat::OpenWaveOutDevices(), 0u);
}

TEST_F(WaveOutPlayerTest, EndlessSoundRepeatsUntilStoppedAndStopSilencesAtOnce) {
    m_effects.Init(2);
    WriteGameFile("SND/W001.wav", RampWav(10000));
    m_effects.Open("SND\\W001.wav");
    plat::StartAudioCapture();
    // A count of 255 means without end.
    m_effects.Start(Window(), 255, 0);
    Run(5000);
    std::vector<int16_t> playing = ChannelOf(plat::TakeAudioCapture(), 0);
    // Five seconds are 220500 frames, so 22 whole copies of 10000 fit. The started copy after them
    // is cut off, as the check would take it for sound after the end.
    size_t copies = playing.size() / 10000;
    EXPECT_GE(copies, 22u);
    playing.resize(copies * 10000);
    EXPECT_EQ(CheckRampCopies(playing, 10000, copies), "");
    EXPECT_TRUE(WaveEnds().empty());
    // An uneven value, different for the two sides, so that a stop which merely put back full
    // volume would be noticed.
    uint32_t volume = 0x12345678;
    plat::WaveOutSetVolume(m_effects.m_waveOut, volume);
    plat::StartAudioCapture();
    m_effects.Stop();
    Run(3000);
    std::vector<int16_t> after = plat::TakeAudioCapture();
    EXPECT_EQ(FirstSound(after), after.size()) << "silent from the stop on";
    EXPECT_TRUE(WaveEnds().empty());
    EXPECT_EQ(m_effects.m_opened, 1) << "a stopped player stays open";
    EXPECT_EQ(m_effects.m_playing.load(), 0);
    uint32_t restored = 0;
    plat::WaveOutGetVolume(m_effects.m_waveOut, &restored);
    EXPECT_EQ(restored, volume) << "the stop puts the volume back";
    // Back to full, because the ramp compared next has to come through unscaled.
    plat::WaveOutSetVolume(m_effects.m_waveOut, 0xFFFFFFFF);
    // Started again, it plays from the start.
    plat::StartAudioCapture();
    m_effects.Start(Window(), 0, 0);
    RunUntilWaveEnd(2000);
    EXPECT_EQ(CheckRampCopies(ChannelOf(plat::TakeAudioCapture(), 0), 10000, 1), "");
}

TEST_F(WaveOutPlayerTest, StopAfterTheEndAndCloseWithoutOpenChangeNothing) {
    // This player has not even been through Init; Close, Stop and Start must cope with that and
    // return without a device.
    EXPECT_EQ(m_music.Close(), 0) << "never opened";
    m_music.Stop();
    EXPECT_EQ(m_music.Start(Window(), 1, 0), 0) << "nothing open";
    m_effects.Init(2);
    WriteGameFile("SND/W001.wav", RampWav(2000));
    m_effects.Open("SND\\W001.wav");
    m_effects.Start(Window(), 0, 0);
    ASSERT_GE(RunUntilWaveEnd(1000), 0);
    Run(100);
    plat::StartAudioCapture();
    // Silencing a playing device may take time. With nothing queued the stop must return in the
    // same virtual millisecond.
    uint64_t before = plat::VirtualNow();
    m_effects.Stop();
    EXPECT_EQ(plat::VirtualNow(), before) << "nothing left to silence";
    Run(200);
    std::vector<int16_t> after = plat::TakeAudioCapture();
    EXPECT_EQ(FirstSound(after), after.size());
    // Started again after such a stop, every buffer still goes out.
    WriteGameFile("SND/W002.wav", RampWav(100000));
    // Opened without closing the first file, so Open has to replace what the player held.
    m_effects.Open("SND\\W002.wav");
    m_effects.Start(Window(), 0, 0);
    // The file lasts about 2.3 seconds, so this stop comes in the middle of it with buffers still
    // queued. If one of them were lost by either stop, the full pass below would have a hole or
    // end early.
    Run(500);
    m_effects.Stop();
    WaveEnds().clear();
    plat::StartAudioCapture();
    m_effects.Start(Window(), 0, 0);
    RunUntilWaveEnd(5000);
    Run(100);
    EXPECT_EQ(CheckRampCopies(ChannelOf(plat::TakeAudioCapture(), 0), 100000, 1), "");
}

TEST_F(WaveOutPlayerTest, OggPlaysAsSixteenBitPcmInItsOwnFormat) {
    const OggSounds& oggs = Oggs();
    ASSERT_FALSE(oggs.longStereoPcm.empty());
    WriteGameFile("MUS/M001.ogg", oggs.longStereo);
    WriteGameFile("SND/W003.ogg", oggs.shortMono);
    m_music.Init(1);
    m_effects.Init(2);
    struct Case {
        // Each file plays once and then more than once; the stereo one needs several buffers and
        // the mono one does not.
        WaveOutPlayer* player;
        const char* name;
        int count;
        const std::vector<int16_t>* pcm;
        int channels;
        size_t passes;
    } const cases[] = {
        {&m_music, "MUS\\M001.ogg", 0, &oggs.longStereoPcm, 2, 1},
        {&m_music, "MUS\\M001.ogg", 2, &oggs.longStereoPcm, 2, 2},
        {&m_effects, "SND\\W003.ogg", 1, &oggs.shortMonoPcm, 1, 1},
        {&m_effects, "SND\\W003.ogg", 3, &oggs.shortMonoPcm, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " count " + std::to_string(c.count));
        WaveEnds().clear();
        std::vector<int16_t> capture = PlayToEnd(*c.player, c.name, c.count, 20000);
        EXPECT_EQ(c.player->m_isOgg, 1);
        EXPECT_EQ(c.player->m_channels, static_cast<uint32_t>(c.channels));
        EXPECT_EQ(c.player->m_bytesPerSample, 2u);
        // As many copies of the decoded file as there are passes; the check allows no gap between
        // them.
        std::vector<std::vector<int16_t>> parts(c.passes, *c.pcm);
        EXPECT_EQ(CheckSequence(capture, parts, c.channels), "");
        ASSERT_FALSE(WaveEnds().empty());
        EXPECT_EQ(WaveEnds()[0].type, c.player->m_type);
        c.player->Close();
    }
}

TEST_F(WaveOutPlayerTest, MsAdpcmPlaysConvertedThroughTheDeviceToItsEnd) {
    m_effects.Init(2);
    m_music.Init(1);
    struct Case {
        const char* what;
        WaveOutPlayer* player;
        int channels, blockAlign;
        double seconds;
        uint32_t cut;  // bytes taken off the last block
        int count;
        size_t passes;
    } const cases[] = {
        {"longer than the buffers", &m_effects, 1, 512, 3.0, 0, 1, 1},
        {"a truncated last block", &m_effects, 1, 256, 0.5, 100, 0, 1},
        {"two passes", &m_effects, 1, 1024, 0.7, 0, 2, 2},
        {"stereo with a truncated last block", &m_music, 2, 2048, 1.2, 1000, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Adpcm sound = MakeAdpcm(c.channels, c.blockAlign, c.seconds);
        // Shortens the last block, so that its end no longer falls on a block boundary.
        sound.data.resize(sound.data.size() - c.cut);
        // One pass as the codec decodes it. Each further pass must start from the same first
        // sample, so the reference is simply repeated for the comparison.
        std::vector<int16_t> reference = DecodeWithCodec(sound.fmt, sound.data);
        WriteGameFile("SND/W010.wav", Riff("WAVE", {{"fmt ", sound.fmt}, {"data", sound.data}}));
        WaveEnds().clear();
        int endMs = -1;
        std::vector<int16_t> capture = PlayToEnd(*c.player, "SND\\W010.wav", c.count, 20000, &endMs);
        EXPECT_NE(c.player->m_waveOut, nullptr);
        // For the truncated files this also shows that the partial block is heard at the end and
        // neither dropped nor filled up.
        EXPECT_EQ(CheckSequence(capture, std::vector<std::vector<int16_t>>(c.passes, reference), c.channels),
                  "");
        // The end comes once the sound has played, as for PCM.
        int lastDataMs = static_cast<int>(
            (reference.size() / static_cast<size_t>(c.channels) * c.passes * 10 + 440) / 441);
        EXPECT_GE(endMs, lastDataMs - 1);
        EXPECT_LE(endMs, lastDataMs + 1);
        ASSERT_FALSE(WaveEnds().empty());
        EXPECT_EQ(WaveEnds()[0].type, c.player->m_type);
        EXPECT_EQ(c.player->Close(), 0);
    }
    EXPECT_EQ(plat::OpenWaveOutDevices(), 0u);
}

TEST_F(WaveOutPlayerTest, MusicGoesOnWithItsLoopPartOnlyWhenRepeated) {
    const OggSounds& oggs = Oggs();
    WriteGameFile("MUS/M011.ogg", oggs.shortMono);
    WriteGameFile("MUS/M011L.ogg", oggs.loopMono);
    WriteGameFile("MUS/M012.ogg", oggs.longStereo);
    WriteGameFile("MUS/M012L.ogg", oggs.loopPart);
    m_music.Init(1);
    struct Case {
        const char* what;
        const char* name;
        int count;
        const std::vector<int16_t>* first;
        const std::vector<int16_t>* loop;
        int channels;
    } const cases[] = {
        {"longer than the buffers, endless", "MUS\\M012.ogg", 255, &oggs.longStereoPcm, &oggs.loopPartPcm, 2},
        {"longer than the buffers, once", "MUS\\M012.ogg", 0, &oggs.longStereoPcm, &oggs.loopPartPcm, 2},
        {"within the first buffer, endless", "MUS\\M011.ogg", 255, &oggs.shortMonoPcm, &oggs.loopMonoPcm, 1},
        {"within the first buffer, once", "MUS\\M011.ogg", 1, &oggs.shortMonoPcm, &oggs.loopMonoPcm, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set anew for each case, as a repeated sound uses the request up and resets it to 0.
        g_BgmLoopPart = 1;
        WaveEnds().clear();
        m_music.Open(c.name);
        // The loop part's name is the file's own with an L before the extension. Open works it out
        // whatever count follows, and the file itself is needed only if the sound repeats.
        EXPECT_STREQ(m_music.m_loopPartPath, c.channels == 2 ? "MUS\\M012L.ogg" : "MUS\\M011L.ogg");
        plat::StartAudioCapture();
        m_music.Start(Window(), c.count, 0);
        // A fixed time, since the endless cases never post an end to wait for.
        Run(4000);
        std::vector<int16_t> capture = plat::TakeAudioCapture();
        m_music.Close();
        std::vector<std::vector<int16_t>> parts = {*c.first};
        if (c.count == 255) {
            EXPECT_EQ(g_BgmLoopPart, 0) << "the loop part was taken";
            EXPECT_TRUE(WaveEnds().empty());
            // The first part and then the loop part over and over, as far as the capture holds whole ones.
            size_t frames = c.first->size() / static_cast<size_t>(c.channels);
            size_t loopFrames = c.loop->size() / static_cast<size_t>(c.channels);
            // What is left after the first part, in whole loops: about (4 - 2.5) / 0.4, so 3 for
            // the stereo pair, and many more for the short mono one. The unfinished loop at the
            // end is cut off below.
            size_t repeats = (capture.size() / 2 - frames) / loopFrames;
            EXPECT_GE(repeats, 3u);
            for (size_t r = 0; r < repeats; ++r) parts.push_back(*c.loop);
            capture.resize(2 * (frames + repeats * loopFrames));
        } else {
            EXPECT_EQ(g_BgmLoopPart, 1) << "a single pass never opens the loop part";
            EXPECT_FALSE(WaveEnds().empty());
        }
        // For the single passes the list holds the first part alone, so a loop part that sounded
        // after all would be reported as sound after the end.
        EXPECT_EQ(CheckSequence(capture, parts, c.channels), "");
    }
}

TEST_F(WaveOutPlayerTest, DamagedFilesFailOrPlayWhatIsThere) {
    m_effects.Init(2);
    std::vector<uint8_t> ramp = RampData(3000);
    std::vector<uint8_t> fmt = FmtBody(1, 1, 44100, 16);
    std::vector<uint8_t> junk(5000, 0x55);
    std::vector<uint8_t> cutOgg(Oggs().shortMono.begin(), Oggs().shortMono.begin() + 200);
    // The cases fall into three groups: files that cannot be opened give error 1 and no end
    // message; a file with less data than claimed repeats what is there; and a file that opens but
    // yields no sound ends at once, even though an endless count is asked for.
    struct Case {
        const char* what;
        std::vector<uint8_t> file;  // empty: no file at all
        int error;
        int opened;
        size_t frames;  // of the ramp that plays, 0 for none
        bool ends;      // an end message comes
    } const cases[] = {
        {"no file", {}, 1, 0, 0, false},
        {"not RIFF", junk, 1, 0, 0, false},
        {"another form", Riff("AVI ", {{"fmt ", fmt}, {"data", ramp}}), 1, 0, 0, false},
        {"no fmt", Riff("WAVE", {{"data", ramp}}), 1, 0, 0, false},
        {"fmt too short", Riff("WAVE", {{"fmt ", {1, 0, 1, 0}}, {"data", ramp}}), 1, 0, 0, false},
        {"no data", Riff("WAVE", {{"fmt ", fmt}}), 1, 0, 0, false},
        {"data claims more than there is", Riff("WAVE", {{"fmt ", fmt}, {"data", ramp}}, 1000000), 0, 1, 3000,
         false},
        {"empty data", Riff("WAVE", {{"fmt ", fmt}, {"data", {}}}), 0, 1, 0, true},
        // No device takes it: it plays nothing and ends at once, so that a wait for it is over.
        {"MS-ADPCM without its coefficients, which no device takes",
         Riff("WAVE", {{"fmt ", FmtBody(2, 1, 22050, 4)}, {"data", ramp}}), 0, 1, 0, true},
        {"Ogg cut short", cutOgg, 1, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the previous case's file, as the case without a file writes none.
        RemoveGameFile("SND/W009.wav");
        if (!c.file.empty()) WriteGameFile("SND/W009.wav", c.file);
        WaveEnds().clear();
        // Known values before each opening, so that a change to them can be put down to this file.
        g_InstallFlags[3] = 0;
        g_Opcode20Value = 5;
        // The endless ramp never ends by itself, so the limit of one second stops the wait; 3000
        // frames are 68 ms, which leaves plenty of copies to compare.
        std::vector<int16_t> capture = PlayToEnd(m_effects, "SND\\W009.wav", 255, 1000);
        EXPECT_EQ(m_effects.m_error, c.error);
        EXPECT_EQ(m_effects.m_opened, c.opened);
        if (c.error) {
            EXPECT_NE(m_effects.m_errorText[0], '\0');
        }
        EXPECT_EQ(g_Opcode20Value, c.file.empty() ? 0 : 5) << "only a missing file switches voices off";
        if (c.frames) {
            // Endless, it repeats what is there.
            std::vector<int16_t> left = ChannelOf(capture, 0);
            // Three copies are enough to show the repetition, and cutting there avoids an
            // unfinished one.
            left.resize(std::min(left.size(), 3 * c.frames));
            EXPECT_EQ(CheckRampCopies(left, c.frames, 3), "");
        } else {
            EXPECT_EQ(FirstSound(capture), capture.size());
        }
        EXPECT_EQ(!WaveEnds().empty(), c.ends);
        m_effects.Close();
    }
}

TEST_F(WaveOutPlayerTest, VoicesComeFromTheArchivesOfTheListByLineNumber) {
    std::vector<uint8_t> voice = Oggs().shortMono;
    std::vector<uint32_t> offsets;
    // Entry 0 is 300 bytes that are no Ogg and entry 1 is a real voice; `offsets` receives where
    // each of them starts, which is how OpenVoice is told what to read.
    std::vector<uint8_t> archive = MakeVoiceArchive({std::vector<uint8_t>(300, 0x41), voice}, &offsets);
    ASSERT_EQ(offsets.size(), 2u);
    WriteGameFile("VOICES/v02.sud", archive);
    // Line 1 is empty and still counts; line 3 names a file that is not there.
    WriteGameFile("VOICE.LST",
                  {'V', 'A', '\r', '\n', '\r', '\n', 'V',  'O',  'I', 'C', 'E', 'S', '\\', 'v',
                   '0', '2', '.',  's',  'u',  'd',  '\r', '\n', 'n', 'o', 'n', 'e', '\r', '\n'});
    // Init reads the list, so the file has to be written before it. The archive itself is opened
    // later, by OpenVoice.
    m_voice.Init(0);
    EXPECT_STREQ(m_voice.m_fnm[1], "");
    EXPECT_STREQ(m_voice.m_fnm[2], "VOICES\\v02.sud");
    struct Case {
        const char* what;
        int archive;
        uint32_t offset;
        // Error 1 stands for an archive or position that cannot be read, 2 for bytes that were
        // found but are no Ogg.
        int error;
        bool plays;
    } const cases[] = {
        {"an entry", 2, offsets[1], 0, true},
        {"the empty line", 1, 0, 1, false},
        {"a missing archive", 3, 0, 1, false},
        {"an entry that is no Ogg", 2, offsets[0], 2, false},
        {"past the archive's end", 2, static_cast<uint32_t>(archive.size()), 1, false},
        // Outside the list: an error, so that no one waits for a voice that never plays.
        {"archive 37", 37, 0, 1, false},
        {"archive -1", -1, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WaveEnds().clear();
        m_voice.OpenVoice(c.archive, c.offset);
        EXPECT_EQ(m_voice.m_error, c.error);
        EXPECT_EQ(m_voice.m_opened, c.plays ? 1 : 0);
        plat::StartAudioCapture();
        // Started even when the opening failed: the player must then stay silent and post no end.
        m_voice.Start(Window(), 1, 0);
        RunUntilWaveEnd(2000);
        Run(100);
        std::vector<int16_t> capture = plat::TakeAudioCapture();
        if (c.plays) {
            EXPECT_EQ(CheckSequence(capture, {Oggs().shortMonoPcm}, 1), "");
            ASSERT_FALSE(WaveEnds().empty());
            EXPECT_EQ(WaveEnds()[0].type, 0);
        } else {
            EXPECT_EQ(FirstSound(capture), capture.size());
            EXPECT_TRUE(WaveEnds().empty());
        }
        m_voice.Close();
        // Closing lets go of the archive as well, after a failed entry just as after a voice that
        // played.
        EXPECT_EQ(m_voice.m_archiveOpen[2], 0);
    }
}

TEST_F(WaveOutPlayerTest, ListLinesBeyondTheArchiveCountShowOneBoxEach) {
    std::string log = m_dir.path() + "/run.log";
    // Message boxes are written to this log, which is how the test counts them without anyone to
    // click them away.
    setenv("YOMITE_LOG", log.c_str(), 1);
    // There is room for 37 names, numbers 0 to 36. 38 lines are one too many and 40 lines three.
    struct Case {
        int lines;
        int boxes;
    } const cases[] = {{37, 0}, {38, 1}, {40, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        std::string list;
        for (int i = 0; i < c.lines; ++i) list += "VOICE\\V" + std::to_string(i) + ".SUD\r\n";
        WriteGameFile("VOICE.LST", std::vector<uint8_t>(list.begin(), list.end()));
        // The log is removed for each case, so boxes from the one before are not counted again.
        std::remove(log.c_str());
        m_voice.Init(0);
        std::string written = test::ReadFile(log);
        const std::string box = "box WaveOut.cpp: SUDファイルの個数がVOICE_FILE_CNTを超えました。";
        int boxes = 0;
        for (size_t at = written.find(box); at != std::string::npos; at = written.find(box, at + 1)) ++boxes;
        EXPECT_EQ(boxes, c.boxes);
        EXPECT_STREQ(m_voice.m_fnm[36], "VOICE\\V36.SUD");
    }
    unsetenv("YOMITE_LOG");
}

// ---- The sound manager on the players

class WaveOutRoutesTest : public WaveOutPlayerTest {
  protected:
    void SetUp() override {
        WaveOutPlayerTest::SetUp();
        // From here on the end messages go through MainWindowProc as well, which lets the tests
        // check what the engine does when a sound ends.
        ForwardToEngine() = true;
        m_savedWindow = g_MainWindow;
        // The global players post to the engine's main window; pointing it at the fixture's window
        // brings their messages to Proc.
        g_MainWindow = Window();
        g_SoundPrefix = "";
        WriteGameFile("MUS/M001.ogg", Oggs().longStereo);
        // 4410 frames are exactly 0.1 seconds, which the waiting test relies on.
        WriteGameFile("SND/W001.wav", RampWav(4410));
        std::vector<uint32_t> offsets;
        WriteGameFile("VOICES/v00.sud", MakeVoiceArchive({Oggs().shortMono}, &offsets));
        m_voiceOffset = static_cast<int32_t>(offsets[0]);
        // A single name without a line break after it, so archive 0 is the one archive that
        // exists.
        WriteGameFile("VOICE.LST", {'V', 'O', 'I', 'C', 'E', 'S', '\\', 'v', '0', '0', '.', 's', 'u', 'd'});
        std::snprintf(g_StringBuffer, sizeof g_StringBuffer, "Vxx01");
    }
    void TearDown() override {
        // These are the engine's own players, not the members closed by the base class, so they
        // have to be closed here.
        for (WaveOutPlayer* player : {&g_VoiceWavePlayer, &g_MusicWavePlayer, &g_EffectWavePlayer})
            player->Close();
        // The sound manager's state is global and would leak into the next test: a number left
        // over would make a new request for it look like a repeat.
        g_BgmNumber = g_BgmLoops = g_BgmRequest = g_BgmRequestLoops = g_SeNumber = g_SeLoops = 0;
        g_VoicePlaying = 0;
        g_WaveOutMode = 0;
        g_BgmMode = 1;
        g_SeOff = 0;
        ForwardToEngine() = false;
        // Undone in the reverse order of SetUp, before the base class takes the window away.
        g_MainWindow = m_savedWindow;
        WaveOutPlayerTest::TearDown();
    }
    // mode 1: the three players; 0 with no usable DirectSound: the shared player.
    void UsePlayers(int mode) {
        // Switches the manager to one of its two wave-out back ends. The first argument of
        // SetUpWaveOutPlayer picks the player, the second is the type its end messages carry. In
        // mode 0 the effect player serves everything and reports type 0, so its ends arrive as a
        // voice's.
        g_WaveOutMode = mode;
        g_DirectSoundStatus = mode ? 1 : 2;
        if (mode) {
            SetUpWaveOutPlayer(2, 2);
            SetUpWaveOutPlayer(1, 1);
            SetUpWaveOutPlayer(0, 0);
        } else {
            SetUpWaveOutPlayer(2, 0);
        }
    }
    plat::HWND m_savedWindow = nullptr;
    int32_t m_voiceOffset = 0;
};

TEST_F(WaveOutRoutesTest, EachKindPlaysOnItsPlayerAndItsEndClearsItsState) {
    UsePlayers(1);
    // Endless, so the music is still playing when the effect and the voice are over.
    PlayBgm(1, 255, 0);
    EXPECT_EQ(g_BgmNumber, 1);
    EXPECT_EQ(g_MusicWavePlayer.m_playing.load(), 1);
    PlaySoundEffect(1, 1, 0);
    EXPECT_EQ(g_SeNumber, 1);
    EXPECT_EQ(g_EffectWavePlayer.m_playing.load(), 1);
    PlayVoice(0, m_voiceOffset);
    EXPECT_EQ(g_VoicePlaying, 1);
    EXPECT_EQ(g_VoiceWavePlayer.m_opened, 1);
    // Runs the clock and pumps the messages; the two ends reach the engine in this time, and it
    // clears the numbers and closes the players.
    Run(1000);
    // The effect (0.1 s) and the voice (0.3 s) have ended and their players are closed; the music goes on.
    EXPECT_EQ(g_SeNumber, 0);
    EXPECT_EQ(g_EffectWavePlayer.m_opened, 0);
    EXPECT_EQ(g_VoicePlaying, 0);
    EXPECT_EQ(g_VoiceWavePlayer.m_opened, 0);
    EXPECT_EQ(g_BgmNumber, 1);
    EXPECT_EQ(g_MusicWavePlayer.m_playing.load(), 1);
    // The same number again only takes the new count; number 0 stops it.
    PlayBgm(1, 2, 0);
    EXPECT_EQ(g_BgmLoops, 2);
    EXPECT_EQ(g_MusicWavePlayer.m_opened, 1);
    // Asking for number 0 closes the player at once, without waiting for an end message.
    PlayBgm(0, 0, 0);
    EXPECT_EQ(g_BgmNumber, 0);
    EXPECT_EQ(g_MusicWavePlayer.m_opened, 0);
    // A voice stopped early.
    PlayVoice(0, m_voiceOffset);
    // Stopped before any time has passed, so the state must be cleared by the stop itself and not
    // by an end message.
    StopVoice();
    EXPECT_EQ(g_VoicePlaying, 0);
    EXPECT_EQ(g_VoiceWavePlayer.m_opened, 0);
}

TEST_F(WaveOutRoutesTest, WaitingRequestsReturnAfterTheSoundOnBothBackEnds) {
    for (int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        UsePlayers(mode);
        WaveEnds().clear();
        plat::StartAudioCapture();
        uint32_t start = plat::GetTimeMs();
        // The last argument asks for waiting: the call returns when the sound is over, so the
        // capture holds the whole effect without a run of the clock.
        PlaySoundEffect(1, 1, 1);
        uint32_t waited = plat::GetTimeMs() - start;
        std::vector<int16_t> capture = plat::TakeAudioCapture();
        // The effect lasts 100 ms. Less would mean that the call did not wait, and much more that
        // it missed the end.
        EXPECT_GE(waited, 100u);
        EXPECT_LT(waited, 400u);
        // After a waited request the number is cleared and the player closed in both modes, unlike
        // an effect on the shared player that nobody waits for, whose number stays.
        EXPECT_EQ(g_SeNumber, 0);
        EXPECT_EQ(g_EffectWavePlayer.m_opened, 0);
        EXPECT_EQ(CheckRampCopies(ChannelOf(capture, 0), 4410, 1), "");
    }
}

TEST_F(WaveOutRoutesTest, SharedPlayerPlaysOneKindAtATime) {
    UsePlayers(0);
    PlayBgm(1, 255, 0);
    EXPECT_EQ(g_BgmNumber, 1);
    // The shared player holds one file at a time, so its Ogg flag tells which sound has it: the
    // music is Ogg and the effect a plain wave file.
    EXPECT_EQ(g_EffectWavePlayer.m_isOgg, 1);
    PlaySoundEffect(1, 1, 0);
    EXPECT_EQ(g_SeNumber, 1);
    EXPECT_EQ(g_EffectWavePlayer.m_isOgg, 0) << "the effect took the player";
    Run(500);
    // Its end arrives as the voice's: the shared player stays open and the number stays.
    EXPECT_FALSE(WaveEnds().empty());
    EXPECT_EQ(WaveEnds()[0].type, 0);
    EXPECT_EQ(g_EffectWavePlayer.m_opened, 1);
    EXPECT_EQ(g_SeNumber, 1);
    PlayVoice(0, m_voiceOffset);
    // The voice takes the player over from the finished effect, whose loop count is reset. The end
    // that comes next has type 0, and this time it matches what is playing, so the voice's state
    // is cleared.
    EXPECT_EQ(g_VoicePlaying, 1);
    EXPECT_EQ(g_SeLoops, 0);
    Run(1000);
    EXPECT_EQ(g_VoicePlaying, 0);
}

TEST_F(WaveOutRoutesTest, MissingFilesPlayNothingAndSwitchedOffRequestsAreRecorded) {
    UsePlayers(1);
    PlayBgm(9, 255, 0);
    EXPECT_EQ(g_MusicWavePlayer.m_error, 1);
    EXPECT_EQ(g_BgmNumber, 0) << "music that cannot be played is over at once";
    EXPECT_EQ(g_BgmRequest, 0);
    PlaySoundEffect(9, 255, 0);
    EXPECT_EQ(g_SeNumber, 0);
    // Asks to wait for a file that does not exist. That the call returns at all is part of the
    // check.
    PlaySoundEffect(9, 1, 1);
    EXPECT_EQ(g_SeNumber, 0);
    // The list has a single line, so archive 5 has no name and the voice must not count as
    // playing.
    PlayVoice(5, m_voiceOffset);
    EXPECT_EQ(g_VoicePlaying, 0);
    Run(500);
    EXPECT_TRUE(WaveEnds().empty());
    PlayBgm(0, 0, 0);
    // Switches off music and effects. The files for numbers 4 and 5 do not exist, but the requests
    // below are not supposed to open them.
    g_BgmMode = 2;
    g_SeOff = 1;
    PlayBgm(4, 255, 0);
    PlaySoundEffect(5, 255, 0);
    // An endless request that nobody waits for is remembered by its number although it is silent.
    EXPECT_EQ(g_BgmNumber, 4);
    EXPECT_EQ(g_SeNumber, 5);
    // A limited count clears the music's number, and waiting clears the effect's even with an
    // endless count: the request is treated as already over, so nothing waits for a sound that is
    // switched off.
    PlayBgm(4, 2, 0);
    PlaySoundEffect(5, 255, 1);
    EXPECT_EQ(g_BgmNumber, 0);
    EXPECT_EQ(g_SeNumber, 0);
    EXPECT_EQ(g_MusicWavePlayer.m_opened, 0);
}

}  // namespace
