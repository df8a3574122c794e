#include "platform/codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "test_support.h"
#include "xorshift.h"

namespace {

void Put16(std::string& s, uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}
void Put32(std::string& s, uint32_t v) {
    Put16(s, static_cast<uint16_t>(v & 0xFFFF));
    Put16(s, static_cast<uint16_t>(v >> 16));
}
uint16_t Get16(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}
uint32_t Get32(const std::string& s, size_t at) {
    return Get16(s, at) | static_cast<uint32_t>(Get16(s, at + 2)) << 16;
}

// A 16-bit PCM WAV: a sweep with some noise and a few loud stretches close to full scale, different per
// channel, so that the encoder uses every predictor. (Stretches that clip hard make the two decoders part
// far more; see MAX_DIFFERENCE.)
std::string MakeToneWav(int channels, uint32_t rate, uint32_t frames) {
    Random random{0x2545F491u + static_cast<uint32_t>(channels)};
    std::string data;
    double phase[2] = {0, 0};
    for (uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            double t = static_cast<double>(i) / rate;
            phase[c] += 2 * M_PI * (200 + 3000 * t + 150 * c) / rate;
            double loud = (i / 2000) % 5 == 3 ? 30000 : 9000;
            double v = loud * std::sin(phase[c]) + static_cast<int32_t>(random.Next() % 601) - 300;
            v = v > 32767 ? 32767 : v < -32768 ? -32768 : v;
            Put16(data, static_cast<uint16_t>(static_cast<int16_t>(v)));
        }
    std::string wav = "RIFF";
    Put32(wav, static_cast<uint32_t>(36 + data.size()));
    wav += "WAVEfmt ";
    Put32(wav, 16);
    Put16(wav, 1);
    Put16(wav, static_cast<uint16_t>(channels));
    Put32(wav, rate);
    Put32(wav, rate * channels * 2);
    Put16(wav, static_cast<uint16_t>(channels * 2));
    Put16(wav, 16);
    wav += "data";
    Put32(wav, static_cast<uint32_t>(data.size()));
    return wav + data;
}

// The "fmt " and "data" chunks of a WAV file.
struct Wav {
    std::string fmt;
    std::string data;
};

bool ParseWav(const std::string& file, Wav* wav) {
    if (file.size() < 12 || file.compare(0, 4, "RIFF") != 0 || file.compare(8, 4, "WAVE") != 0) return false;
    for (size_t at = 12; at + 8 <= file.size();) {
        uint32_t size = Get32(file, at + 4);
        if (at + 8 + size > file.size()) return false;
        if (file.compare(at, 4, "fmt ") == 0) wav->fmt = file.substr(at + 8, size);
        if (file.compare(at, 4, "data") == 0) wav->data = file.substr(at + 8, size);
        at += 8 + size + (size & 1);
    }
    return !wav->fmt.empty();
}

const uint8_t* Bytes(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

bool HaveSox() {
    return std::system("sox --version > /dev/null 2>&1") == 0;
}

// Converts through the stream as the sound channels do: a work block of 0x2c00 source bytes, the bytes
// a conversion left at its front and new bytes behind them, whole blocks into room for 0xb000 bytes, and
// a last conversion with the end flag.
std::string ConvertInChunks(plat::AcmStream* stream, const std::string& data) {
    const uint32_t CHUNK = 0x2c00, ROOM = 0xb000;
    std::vector<uint8_t> source(CHUNK), destination(ROOM);
    std::string pcm;
    size_t read = 0;
    uint32_t held = 0;
    for (;;) {
        uint32_t fresh = static_cast<uint32_t>(std::min<size_t>(CHUNK - held, data.size() - read));
        std::memcpy(source.data() + held, data.data() + read, fresh);
        read += fresh;
        held += fresh;
        bool last = read == data.size();
        plat::AcmStreamHeader header;
        header.source = source.data();
        header.sourceLength = held;
        header.destination = destination.data();
        header.destinationLength = ROOM;
        EXPECT_TRUE(plat::AcmStreamPrepareHeader(stream, &header));
        EXPECT_TRUE(plat::AcmStreamConvert(
            stream, &header, last ? plat::ACM_STREAMCONVERTF_END : plat::ACM_STREAMCONVERTF_BLOCKALIGN));
        EXPECT_TRUE(plat::AcmStreamUnprepareHeader(stream, &header));
        EXPECT_LE(header.sourceLengthUsed, held);
        pcm.append(reinterpret_cast<const char*>(destination.data()), header.destinationLengthUsed);
        std::memmove(source.data(), source.data() + header.sourceLengthUsed, held - header.sourceLengthUsed);
        held -= header.sourceLengthUsed;
        if (last) break;
        if (header.sourceLengthUsed == 0) {
            ADD_FAILURE() << "no progress";
            break;
        }
    }
    return pcm;
}

plat::AcmStream* OpenFor(const std::string& fmt) {
    plat::WaveFormatEx pcm;
    if (!plat::AcmSuggestPcm(Bytes(fmt), fmt.size(), &pcm)) return nullptr;
    return plat::AcmStreamOpen(Bytes(fmt), fmt.size(), pcm);
}

// libavcodec rounds each prediction toward zero where sox rounds it down. Each block starts exact from
// its headers, but the difference of one that a prediction may take carries on through the predictor to
// the block's end, so the two decoders part by an amount that depends on the signal and the block length,
// not by a fixed one or two. On the signals below (sox 14.4.2) the worst difference is 89, at an SNR of
// 52 dB or better; a full-scale stretch that clips hard instead lets them part by thousands within a
// block. MAX_DIFFERENCE leaves twice the measured room. Every fault in the handling of the blocks (a
// block decoded into another's place, the channels swapped, the nibbles of a byte taken the other way
// round, a short last block dropped or padded) puts samples of the ±9000 sweep where other samples or
// silence belong: differences of thousands and an SNR near 0 dB.
constexpr double MIN_SNR_DB = 40;
constexpr int MAX_DIFFERENCE = 180;

// The SNR in dB of channel `ch` of `ours` against `theirs` (interleaved 16-bit PCM of equal size), and the
// largest difference of a sample.
void Compare(const std::string& ours, const std::string& theirs, int channels, int ch, double* snr,
             int* worst) {
    double signal = 0, noise = 0;
    *worst = 0;
    for (size_t at = static_cast<size_t>(ch) * 2; at + 1 < ours.size(); at += 2 * channels) {
        int a = static_cast<int16_t>(Get16(ours, at));
        int b = static_cast<int16_t>(Get16(theirs, at));
        signal += static_cast<double>(b) * b;
        noise += static_cast<double>(a - b) * (a - b);
        *worst = std::max(*worst, std::abs(a - b));
    }
    *snr = noise == 0 ? std::numeric_limits<double>::infinity() : 10 * std::log10(signal / noise);
}

TEST(MsAdpcm, DecodesWhatSoxMadeAsSoxDoes) {
    if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
    struct Case {
        int channels;
        uint32_t rate;
        uint32_t frames;
        uint32_t cut;  // bytes taken off the end of the data, so that the last block is short
    };
    // sox fills the last block up; the cuts leave a short one (each of its bytes gives two samples). One
    // case is long enough for several work blocks.
    const Case cases[] = {{1, 22050, 40000, 0}, {2, 44100, 60001, 101}, {1, 11025, 300, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.channels << " channels at " << c.rate << ", " << c.cut << " bytes cut");
        test::TempDir dir;
        test::WriteFile("in.wav", MakeToneWav(c.channels, c.rate, c.frames));
        ASSERT_EQ(std::system("sox -V1 -D in.wav -e ms-adpcm out_adpcm.wav && "
                              "sox -V1 out_adpcm.wav -e signed-integer -b 16 ref.wav"),
                  0);
        Wav adpcm, ref;
        ASSERT_TRUE(ParseWav(test::ReadFile("out_adpcm.wav"), &adpcm));
        ASSERT_TRUE(ParseWav(test::ReadFile("ref.wav"), &ref));
        ASSERT_EQ(Get16(adpcm.fmt, 0), plat::WAVE_FORMAT_ADPCM);
        ASSERT_GE(ref.data.size(), c.frames * c.channels * 2u);
        const uint16_t blockAlign = Get16(adpcm.fmt, 12);
        ASSERT_GT(adpcm.data.size(), c.cut);
        const std::string data = adpcm.data.substr(0, adpcm.data.size() - c.cut);
        ASSERT_TRUE(c.cut == 0 || data.size() % blockAlign >= 7u * c.channels);
        const std::string expected = ref.data.substr(0, ref.data.size() - 4 * c.cut);

        plat::WaveFormatEx pcm;
        ASSERT_TRUE(plat::AcmSuggestPcm(Bytes(adpcm.fmt), adpcm.fmt.size(), &pcm));
        EXPECT_EQ(pcm.formatTag, plat::WAVE_FORMAT_PCM);
        EXPECT_EQ(pcm.channels, c.channels);
        EXPECT_EQ(pcm.samplesPerSec, c.rate);
        EXPECT_EQ(pcm.bitsPerSample, 16);
        EXPECT_EQ(pcm.blockAlign, c.channels * 2);
        plat::AcmStream* stream = plat::AcmStreamOpen(Bytes(adpcm.fmt), adpcm.fmt.size(), pcm);
        ASSERT_NE(stream, nullptr);
        uint32_t size = 0;
        ASSERT_TRUE(plat::AcmStreamSize(stream, static_cast<uint32_t>(data.size()), &size));
        EXPECT_EQ(size, expected.size());

        std::string decoded = ConvertInChunks(stream, data);
        plat::AcmStreamClose(stream);
        ASSERT_EQ(decoded.size(), expected.size());
        for (int ch = 0; ch < c.channels; ++ch) {
            SCOPED_TRACE(testing::Message() << "channel " << ch);
            double snr = 0;
            int worst = 0;
            Compare(decoded, expected, c.channels, ch, &snr, &worst);
            EXPECT_GE(snr, MIN_SNR_DB);
            EXPECT_LE(worst, MAX_DIFFERENCE);
        }
    }
}

// The fmt chunk of a standard MS-ADPCM file, as the tools of the time wrote it.
std::string MakeAdpcmFmt(uint16_t channels, uint16_t blockAlign) {
    std::string fmt;
    Put16(fmt, plat::WAVE_FORMAT_ADPCM);
    Put16(fmt, channels);
    Put32(fmt, 22050);
    Put32(fmt, 11155);
    Put16(fmt, blockAlign);
    Put16(fmt, 4);
    Put16(fmt, 32);
    Put16(fmt, static_cast<uint16_t>((blockAlign - 7 * channels) * 2 / channels + 2));
    Put16(fmt, 7);
    const int16_t pairs[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                 {240, 0}, {460, -208}, {392, -232}};
    for (const auto& p : pairs) {
        Put16(fmt, static_cast<uint16_t>(p[0]));
        Put16(fmt, static_cast<uint16_t>(p[1]));
    }
    return fmt;
}

void Set16(std::string& s, size_t at, uint16_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}

TEST(MsAdpcm, RefusesWhatIsNotStandardMsAdpcm) {
    const std::string good = MakeAdpcmFmt(2, 512);
    plat::AcmStream* opened = OpenFor(good);
    ASSERT_NE(opened, nullptr) << "the well-formed format must open";
    plat::AcmStreamClose(opened);

    struct Case {
        const char* what;
        std::string fmt;
    };
    std::vector<Case> cases;
    auto with = [&](const char* what, size_t at, uint16_t value) {
        std::string fmt = good;
        Set16(fmt, at, value);
        cases.push_back({what, fmt});
    };
    with("PCM tag", 0, plat::WAVE_FORMAT_PCM);
    with("IMA ADPCM tag", 0, 0x11);
    with("no channels", 2, 0);
    with("three channels", 2, 3);
    with("block smaller than its headers", 12, 13);
    with("block over 8192 bytes", 12, 8194);
    with("samples per block one too many", 18, 501);
    with("samples per block one too few", 18, 499);
    with("six coefficient pairs", 20, 6);
    with("extra size under 32", 16, 30);
    with("extra size beyond the chunk", 16, 34);
    with("second pair changed", 26, 500);
    with("last pair changed", 48, static_cast<uint16_t>(-230));
    with("no sample rate", 4, 0);
    cases.push_back({"cut short", good.substr(0, 40)});
    cases.push_back({"only the leading fields", good.substr(0, 16)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::WaveFormatEx pcm = {};
        pcm.formatTag = plat::WAVE_FORMAT_PCM;
        pcm.channels = 2;
        pcm.samplesPerSec = 22050;
        pcm.bitsPerSample = 16;
        plat::AcmStream* stream = plat::AcmStreamOpen(Bytes(c.fmt), c.fmt.size(), pcm);
        EXPECT_EQ(stream, nullptr);
        plat::AcmStreamClose(stream);
    }
}

TEST(MsAdpcm, RefusesATargetThatIsNotTheSourcesPcm) {
    const std::string fmt = MakeAdpcmFmt(1, 256);
    plat::WaveFormatEx suggested;
    ASSERT_TRUE(plat::AcmSuggestPcm(Bytes(fmt), fmt.size(), &suggested));
    struct Case {
        const char* what;
        void (*change)(plat::WaveFormatEx&);
    };
    const Case cases[] = {
        {"8 bits", [](plat::WaveFormatEx& f) { f.bitsPerSample = 8; }},
        {"stereo", [](plat::WaveFormatEx& f) { f.channels = 2; }},
        {"another rate", [](plat::WaveFormatEx& f) { f.samplesPerSec = 44100; }},
        {"not PCM", [](plat::WaveFormatEx& f) { f.formatTag = plat::WAVE_FORMAT_ADPCM; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::WaveFormatEx pcm = suggested;
        c.change(pcm);
        EXPECT_EQ(plat::AcmStreamOpen(Bytes(fmt), fmt.size(), pcm), nullptr);
    }
}

// Random blocks (valid headers, any nibbles) decoded whole, then cut short.
std::string RandomBlocks(uint16_t channels, uint16_t blockAlign, int blocks, uint32_t seed) {
    Random random{seed};
    std::string data;
    for (int b = 0; b < blocks; ++b) {
        for (int c = 0; c < channels; ++c) data += static_cast<char>(random.Next() % 7);
        for (int c = 0; c < channels; ++c) Put16(data, static_cast<uint16_t>(16 + random.Next() % 1000));
        for (int i = 0; i < 2 * channels; ++i) Put16(data, static_cast<uint16_t>(random.Next()));
        while (data.size() % blockAlign) data += static_cast<char>(random.Next());
    }
    return data;
}

TEST(MsAdpcm, ShortLastBlockDecodesAsFarAsItGoes) {
    for (uint16_t channels : {1, 2}) {
        SCOPED_TRACE(testing::Message() << channels << " channels");
        const uint16_t blockAlign = 256;
        const uint32_t blockBytes = ((blockAlign - 7 * channels) * 2 / channels + 2) * channels * 2;
        plat::AcmStream* stream = OpenFor(MakeAdpcmFmt(channels, blockAlign));
        ASSERT_NE(stream, nullptr);
        std::string data = RandomBlocks(channels, blockAlign, 3, 77 + channels);
        std::vector<uint8_t> whole(3 * blockBytes), cut(3 * blockBytes);

        plat::AcmStreamHeader header;
        header.source = reinterpret_cast<uint8_t*>(data.data());
        header.sourceLength = static_cast<uint32_t>(data.size());
        header.destination = whole.data();
        header.destinationLength = static_cast<uint32_t>(whole.size());
        ASSERT_TRUE(plat::AcmStreamPrepareHeader(stream, &header));
        ASSERT_TRUE(plat::AcmStreamConvert(stream, &header, plat::ACM_STREAMCONVERTF_BLOCKALIGN));
        EXPECT_EQ(header.sourceLengthUsed, data.size());
        EXPECT_EQ(header.destinationLengthUsed, whole.size());
        ASSERT_TRUE(plat::AcmStreamUnprepareHeader(stream, &header));

        // Two blocks and part of the third: the third's headers and some of its nibbles.
        struct Cut {
            uint32_t bytes;  // of the third block
            uint32_t flags;
            uint32_t usedBytes;  // of the third block
        };
        const Cut cuts[] = {
            {100, plat::ACM_STREAMCONVERTF_BLOCKALIGN, 0},
            {100, plat::ACM_STREAMCONVERTF_END, 100},
            {100, 0, 100},
            {101, plat::ACM_STREAMCONVERTF_BLOCKALIGN | plat::ACM_STREAMCONVERTF_END, 101},
            {7u * channels, 0, 7u * channels},  // the headers alone: their two samples
            {7u * channels - 1, 0, 0},          // not even the headers
            {blockAlign - 1u, 0, blockAlign - 1u},
        };
        for (const Cut& k : cuts) {
            SCOPED_TRACE(testing::Message() << k.bytes << " bytes, flags " << k.flags);
            std::string part = data.substr(0, 2 * blockAlign + k.bytes);
            uint32_t size = 0;
            ASSERT_TRUE(plat::AcmStreamSize(stream, static_cast<uint32_t>(part.size()), &size));
            uint32_t samples = k.bytes >= 7u * channels ? 2 + (k.bytes - 7 * channels) * 2 / channels : 0;
            EXPECT_EQ(size, 2 * blockBytes + samples * channels * 2);

            std::fill(cut.begin(), cut.end(), 0x55);
            plat::AcmStreamHeader h;
            h.source = reinterpret_cast<uint8_t*>(part.data());
            h.sourceLength = static_cast<uint32_t>(part.size());
            h.destination = cut.data();
            h.destinationLength = static_cast<uint32_t>(cut.size());
            ASSERT_TRUE(plat::AcmStreamPrepareHeader(stream, &h));
            ASSERT_TRUE(plat::AcmStreamConvert(stream, &h, k.flags));
            ASSERT_TRUE(plat::AcmStreamUnprepareHeader(stream, &h));
            EXPECT_EQ(h.sourceLengthUsed, 2 * blockAlign + k.usedBytes);
            uint32_t made = 2 * blockBytes + (k.usedBytes ? samples * channels * 2 : 0);
            ASSERT_EQ(h.destinationLengthUsed, made);
            // The short block gives the start of what the whole block gives.
            EXPECT_EQ(std::memcmp(cut.data(), whole.data(), made), 0);
            EXPECT_EQ(cut[made], 0x55) << "wrote beyond what it reported";
        }
        plat::AcmStreamClose(stream);
    }
}

TEST(MsAdpcm, TakesOnlyTheBlocksTheDestinationHasRoomFor) {
    const uint16_t blockAlign = 512;
    plat::AcmStream* stream = OpenFor(MakeAdpcmFmt(2, blockAlign));
    ASSERT_NE(stream, nullptr);
    const uint32_t blockBytes = 500 * 4;
    std::string data = RandomBlocks(2, blockAlign, 4, 9);
    std::vector<uint8_t> out(3 * blockBytes - 1);
    plat::AcmStreamHeader h;
    h.source = reinterpret_cast<uint8_t*>(data.data());
    h.sourceLength = static_cast<uint32_t>(data.size());
    h.destination = out.data();
    h.destinationLength = static_cast<uint32_t>(out.size());
    // Not prepared: refused.
    EXPECT_FALSE(plat::AcmStreamConvert(stream, &h, 0));
    ASSERT_TRUE(plat::AcmStreamPrepareHeader(stream, &h));
    ASSERT_TRUE(plat::AcmStreamConvert(stream, &h, plat::ACM_STREAMCONVERTF_END));
    EXPECT_EQ(h.sourceLengthUsed, 2u * blockAlign);
    EXPECT_EQ(h.destinationLengthUsed, 2 * blockBytes);
    ASSERT_TRUE(plat::AcmStreamUnprepareHeader(stream, &h));
    EXPECT_FALSE(plat::AcmStreamUnprepareHeader(stream, &h));
    plat::AcmStreamClose(stream);
}

TEST(MsAdpcm, DamagedBlocksDecodeToSomethingOfTheRightLength) {
    const uint16_t blockAlign = 256;
    plat::AcmStream* stream = OpenFor(MakeAdpcmFmt(1, blockAlign));
    ASSERT_NE(stream, nullptr);
    Random random{1234};
    // Any bytes at all: predictor numbers beyond the table, zero and negative step sizes.
    std::string data(blockAlign * 8 + 50, '\0');
    for (char& b : data) b = static_cast<char>(random.Next());
    data[0] = 7;
    data[blockAlign] = static_cast<char>(0xFF);
    std::vector<uint8_t> out(9 * 500 * 2);
    plat::AcmStreamHeader h;
    h.source = reinterpret_cast<uint8_t*>(data.data());
    h.sourceLength = static_cast<uint32_t>(data.size());
    h.destination = out.data();
    h.destinationLength = static_cast<uint32_t>(out.size());
    ASSERT_TRUE(plat::AcmStreamPrepareHeader(stream, &h));
    ASSERT_TRUE(plat::AcmStreamConvert(stream, &h, 0));
    EXPECT_EQ(h.sourceLengthUsed, data.size());
    EXPECT_EQ(h.destinationLengthUsed, 8 * 500 * 2 + (2 + (50 - 7) * 2) * 2);
    plat::AcmStreamClose(stream);
}

TEST(MsAdpcm, SizeOfAWholeFileCountsEveryBlock) {
    plat::AcmStream* stream = OpenFor(MakeAdpcmFmt(2, 2048));
    ASSERT_NE(stream, nullptr);
    // 2048-byte stereo blocks hold 2036 frames.
    uint32_t size = 0;
    ASSERT_TRUE(plat::AcmStreamSize(stream, 2048 * 1000, &size));
    EXPECT_EQ(size, 2036u * 4 * 1000);
    ASSERT_TRUE(plat::AcmStreamSize(stream, 13, &size));
    EXPECT_EQ(size, 0u);
    // More than 32 bits of PCM cannot be told.
    EXPECT_FALSE(plat::AcmStreamSize(stream, 0xFFFFFFFF, &size));
    plat::AcmStreamClose(stream);
    EXPECT_NE(plat::AcmGetVersion(), 0u);
    EXPECT_GE(plat::AcmLargestPcmFormatSize(), 16u);
}

}  // namespace
