// The game builder's sound files: PCM and MS-ADPCM WAV files, format templates, voice archives and the
// sounds.txt builder, down to the demo game's sounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/codec.h"
#include "platform/vorbis.h"
#include "test_support.h"
#include "tools/mkgame/sounds.h"

namespace {

// Callers cast the result to int16_t when the field is signed, as uint32_t keeps 0xFFFF as 65535
// and not as -1.
uint32_t Le16(const uint8_t* p) {
    return p[0] | p[1] << 8;
}
// The top byte is widened before its shift, because a byte of 0x80 or more shifted by 24 does not
// fit a signed int.
uint32_t Le32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Offsets count from the start of the whole file, so file.data() + offset is the chunk's first
// data byte, past its id and size.
struct Chunk {
    size_t offset = 0;  // of the chunk's data
    uint32_t size = 0;
};

// The chunks of a RIFF WAVE file by id; empty when the file is not one or a chunk runs past its end.
std::map<std::string, Chunk> WaveChunks(const std::vector<uint8_t>& file) {
    std::map<std::string, Chunk> chunks;
    // The length test comes first: it keeps the header reads inside the buffer and size() - 8 from
    // wrapping below zero.
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) || std::memcmp(file.data() + 8, "WAVE", 4) ||
        Le32(file.data() + 4) != file.size() - 8)
        return {};
    // Eight bytes are a chunk's id and size; fewer than that left at the end finish the walk
    // without an error.
    for (size_t at = 12; at + 8 <= file.size();) {
        Chunk chunk{at + 8, Le32(file.data() + at + 4)};
        if (chunk.offset + chunk.size > file.size()) return {};
        // If an id occurs twice, the later chunk replaces the earlier one.
        chunks[std::string(reinterpret_cast<const char*>(file.data() + at), 4)] = chunk;
        // Chunks start on even offsets. Three bytes of data at 44 end at 47, so the next chunk is
        // looked for at 48. The size field does not count the pad, and a pad absent after the last
        // chunk passes here, which is why the PCM test checks the file size itself.
        at = chunk.offset + chunk.size + (chunk.size & 1);
    }
    return chunks;
}

// Works through iterators and not c_str(), so zero bytes inside a binary file read into a string
// are kept.
std::vector<uint8_t> Bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// The reference MS-ADPCM decoder: every block whole, interleaved 16-bit output.
std::vector<int16_t> DecodeMsAdpcm(const uint8_t* data, size_t size, int channels, int blockAlign,
                                   int samplesPerBlock) {
    // Predictor weights in 256ths for the previous sample and the one before it. They are the same
    // seven pairs that MsAdpcmFilesDescribeTheirBlocks expects in the fmt chunk, and both must
    // stay in this order, since a block names its pair by index.
    static const int kCoef[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                    {240, 0}, {460, -208}, {392, -232}};
    // Step factors in 256ths, indexed by the raw nibble and not the signed one. Small codes shrink
    // the step (230/256), large ones grow it: nibble 8, which stands for -8, triples it (768/256).
    static const int kAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                   768, 614, 512, 409, 307, 230, 230, 230};
    std::vector<int16_t> out;
    // Only whole blocks are decoded; a shorter tail is ignored.
    for (size_t block = 0; block + blockAlign <= size; block += blockAlign) {
        const uint8_t* p = data + block;
        int pred[2], delta[2], s1[2], s2[2];
        // An index above 6 would read past the coefficient table, so it is held to the last pair.
        for (int c = 0; c < channels; ++c) pred[c] = std::min<int>(p[c], 6);
        p += channels;
        // The header groups fields by kind, not by channel: all predictor bytes, then all steps,
        // then all newest samples, then all older ones. That makes 7 bytes a channel, and p must
        // pass through the loops in exactly this order.
        for (int c = 0; c < channels; ++c, p += 2) delta[c] = static_cast<int16_t>(Le16(p));
        for (int c = 0; c < channels; ++c, p += 2) s1[c] = static_cast<int16_t>(Le16(p));
        for (int c = 0; c < channels; ++c, p += 2) s2[c] = static_cast<int16_t>(Le16(p));
        // s2 is the older of the two header samples, so it goes out before s1.
        for (int c = 0; c < channels; ++c) out.push_back(static_cast<int16_t>(s2[c]));
        for (int c = 0; c < channels; ++c) out.push_back(static_cast<int16_t>(s1[c]));
        int c = 0;
        // Two samples a channel came from the header, the rest are nibbles. A mono block of 256
        // bytes has 249 bytes after its header, so 498 nibbles and 500 samples.
        for (int n = 0; n < (samplesPerBlock - 2) * channels; ++n) {
            // The high nibble comes first. As c alternates in stereo, the high nibble is then the
            // first channel's and the low nibble the second's.
            int nibble = n % 2 == 0 ? p[n / 2] >> 4 : p[n / 2] & 15;
            int signedNibble = nibble >= 8 ? nibble - 16 : nibble;
            // The division rounds toward zero, where a shift would round down: -1 / 256 is 0 but
            // -1 >> 8 is -1. The engine test compares sample for sample, so this rounding matters.
            int predicted = (s1[c] * kCoef[pred[c]][0] + s2[c] * kCoef[pred[c]][1]) / 256;
            int value = std::clamp(predicted + signedNibble * delta[c], -32768, 32767);
            // The history moves on before s1 is replaced; in the other order both samples would be
            // the new one.
            s2[c] = s1[c];
            s1[c] = value;
            // The step changes only after it has been used for this sample. The floor of 16 keeps
            // it from dying out: at 16 with nibble 0, 230 * 16 >> 8 is 14, which becomes 16 again.
            delta[c] = std::max(16, (kAdapt[nibble] * delta[c]) >> 8);
            out.push_back(static_cast<int16_t>(value));
            c = (c + 1) % channels;
        }
    }
    return out;
}

// A test sound of two sines per channel, a different pair on each channel.
PcmSound Chord(int rate, int channels, size_t frames) {
    PcmSound sound;
    sound.rate = rate;
    sound.channels = channels;
    for (size_t i = 0; i < frames; ++i) {
        double t = static_cast<double>(i) / rate;
        for (int c = 0; c < channels; ++c) {
            // The amplitudes add up to 0.7, so the peak stays below 22937 and nothing clips.
            // Channel 0 has 330 and 1250 Hz, channel 1 has 550 and 850 Hz, so swapped or mixed
            // channels show up as noise.
            double v = 0.4 * std::sin(2 * M_PI * (330 + 220 * c) * t) +
                       0.3 * std::sin(2 * M_PI * (1250 - 400 * c) * t);
            sound.samples.push_back(static_cast<int16_t>(std::lround(v * 32767)));
        }
    }
    return sound;
}

// Signal to noise of `decoded` against `original` in dB, over the original's length.
double SignalToNoise(const std::vector<int16_t>& original, const std::vector<int16_t>& decoded) {
    // `decoded` must be at least as long as `original`; anything after that, such as the padding
    // of the last block, does not count.
    double signal = 0, noise = 0;
    for (size_t i = 0; i < original.size(); ++i) {
        double d = static_cast<double>(original[i]) - decoded[i];
        signal += static_cast<double>(original[i]) * original[i];
        noise += d * d;
    }
    // The noise is held to at least 1 so that an exact match gives a large finite figure instead
    // of a division by zero. At 35 dB the noise has about 1/3000 of the signal's power.
    return 10 * std::log10(signal / std::max(noise, 1.0));
}

// Decodes an Ogg Vorbis file through the engine's decoder: its rate, channels and 16-bit samples.
bool DecodeOgg(const std::string& path, long* rate, int* channels, std::vector<int16_t>* samples) {
    // Samples are appended to what the caller's vector already holds, and the outputs are written
    // only once the file has opened.
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    plat::VorbisFile vorbis;
    if (vorbis.Open(file) != 0) {
        // When Open fails the FILE is still this function's to close; after a successful Open,
        // Clear is the only cleanup called.
        std::fclose(file);
        return false;
    }
    *rate = vorbis.Rate();
    *channels = vorbis.Channels();
    char buffer[4096];
    int bitstream = 0;
    // A negative result ends the loop just like the end of the stream, and the function still
    // returns true. Callers therefore have to check how many samples they got.
    for (long got; (got = vorbis.Read(buffer, sizeof buffer, 0, 2, 1, &bitstream)) > 0;) {
        // Bytes are joined low first. The low one goes through uint8_t, since a negative char
        // would be sign-extended and overwrite the high byte.
        for (long i = 0; i + 1 < got; i += 2)
            samples->push_back(static_cast<int16_t>(static_cast<uint8_t>(buffer[i]) | buffer[i + 1] << 8));
    }
    vorbis.Clear();
    return true;
}

// Checks each header field against the sound, then every sample. The cases take in an empty sound
// and two odd data sizes: 3 mono frames at 8 bits are 3 data bytes and one pad byte, 48 bytes in
// all.
TEST(Sounds, PcmWavFilesHoldTheirSamples) {
    struct Case {
        int rate, channels, bits;
        size_t frames;
    };
    for (const Case& c : {Case{22050, 1, 16, 100}, Case{44100, 2, 16, 37}, Case{11025, 1, 8, 3},
                          Case{48000, 2, 8, 0}, Case{22050, 2, 8, 501}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch, " << c.bits << " bits");
        // A step of 257 changes both bytes of the sample from frame to frame, so swapped or
        // dropped bytes cannot go unnoticed. Over 501 frames the ramp also runs past 32767 and
        // wraps.
        PcmSound sound = MakeRamp(c.rate, c.channels, c.frames, -300, 257);
        std::vector<uint8_t> file = MakePcmWav(sound, c.bits);
        auto chunks = WaveChunks(file);
        ASSERT_EQ(chunks.count("fmt "), 1u);
        ASSERT_EQ(chunks.count("data"), 1u);
        const uint8_t* fmt = file.data() + chunks["fmt "].offset;
        // Bytes in one frame over all channels: stereo at 16 bits gives 4, and so 176400 bytes a
        // second at 44100 Hz.
        int blockAlign = c.channels * c.bits / 8;
        EXPECT_EQ(chunks["fmt "].size, 16u);
        EXPECT_EQ(Le16(fmt), 1u);
        EXPECT_EQ(Le16(fmt + 2), static_cast<uint32_t>(c.channels));
        EXPECT_EQ(Le32(fmt + 4), static_cast<uint32_t>(c.rate));
        EXPECT_EQ(Le32(fmt + 8), static_cast<uint32_t>(c.rate * blockAlign));
        EXPECT_EQ(Le16(fmt + 12), static_cast<uint32_t>(blockAlign));
        EXPECT_EQ(Le16(fmt + 14), static_cast<uint32_t>(c.bits));
        ASSERT_EQ(chunks["data"].size, c.frames * blockAlign);
        // An odd data chunk is followed by its pad byte, which the RIFF size counts.
        EXPECT_EQ(file.size(), 12 + 8 + 16 + 8 + c.frames * blockAlign + (c.frames * blockAlign & 1));
        const uint8_t* data = file.data() + chunks["data"].offset;
        for (size_t i = 0; i < sound.samples.size(); ++i) {
            int16_t s = sound.samples[i];
            if (c.bits == 16) {
                ASSERT_EQ(static_cast<int16_t>(Le16(data + 2 * i)), s) << i;
            } else {
                // 8-bit WAV samples are unsigned with silence at 128. The low byte is cut off, not
                // rounded: -300 >> 8 is -2, stored as 126.
                ASSERT_EQ(data[i], static_cast<uint8_t>((s >> 8) + 128)) << i;
            }
        }
    }
}

// Pins down the two generators, since other tests take their output as given. The ramp puts the
// same value on every channel of a frame and wraps from 32767 to -32768.
TEST(Sounds, TonesAndRampsAreWhatTheySay) {
    PcmSound ramp = MakeRamp(22050, 2, 4, 32766, 1);
    EXPECT_EQ(ramp.samples,
              (std::vector<int16_t>{32766, 32766, 32767, 32767, -32768, -32768, -32767, -32767}));
    // 0.01 seconds at 8000 Hz are 80 frames, and 1000 Hz gives 8 samples a period, so sample 2 is
    // the crest and sample 6 the trough. Half of full scale rounds to 16384 on both sides.
    PcmSound tone = MakeTone(8000, 1, 1000, 0.01, 0.5);
    ASSERT_EQ(tone.Frames(), 80u);
    EXPECT_EQ(tone.samples[0], 0);
    EXPECT_EQ(tone.samples[2], 16384);  // a quarter period in
    EXPECT_EQ(tone.samples[6], -16384);
}

// Checks the extended fmt chunk, the fact chunk and the block count. The expected samples per
// block follow from the layout: two header samples plus two nibbles a byte after 7 header bytes a
// channel. A stereo block of 1024 bytes has 1010 coded bytes, so 1010 + 2 = 1012 samples a
// channel.
TEST(Sounds, MsAdpcmFilesDescribeTheirBlocks) {
    struct Case {
        int channels, blockAlign, samplesPerBlock;
        size_t frames;
    };
    // A block size of 0 asks for the default. The frame counts cover an exact fit, one frame over,
    // fewer than a block, a single frame and none.
    for (const Case& c : {Case{1, 0, 500, 1000}, Case{2, 0, 500, 1001}, Case{1, 64, 116, 7},
                          Case{2, 1024, 1012, 1}, Case{1, 0, 500, 0}}) {
        SCOPED_TRACE(testing::Message() << c.channels << " ch, block " << c.blockAlign << ", " << c.frames);
        std::vector<uint8_t> file = MakeMsAdpcmWav(Chord(22050, c.channels, c.frames), c.blockAlign);
        auto chunks = WaveChunks(file);
        ASSERT_EQ(chunks.count("fmt "), 1u);
        ASSERT_EQ(chunks.count("data"), 1u);
        ASSERT_EQ(chunks.count("fact"), 1u);
        // 50 bytes are the 16 common ones, the 2-byte size of the extension and its 32 bytes:
        // samples per block, number of pairs and seven pairs of 4 bytes.
        ASSERT_EQ(chunks["fmt "].size, 50u);
        const uint8_t* fmt = file.data() + chunks["fmt "].offset;
        int blockAlign = c.blockAlign ? c.blockAlign : 256 * c.channels;
        EXPECT_EQ(Le16(fmt), 2u);
        EXPECT_EQ(Le16(fmt + 2), static_cast<uint32_t>(c.channels));
        EXPECT_EQ(Le32(fmt + 4), 22050u);
        // The average byte rate is rounded down: 22050 * 256 / 500 is 11289.6 and is stored as
        // 11289.
        EXPECT_EQ(Le32(fmt + 8), static_cast<uint32_t>(22050 * blockAlign / c.samplesPerBlock));
        EXPECT_EQ(Le16(fmt + 12), static_cast<uint32_t>(blockAlign));
        EXPECT_EQ(Le16(fmt + 14), 4u);
        EXPECT_EQ(Le16(fmt + 16), 32u);
        EXPECT_EQ(Le16(fmt + 18), static_cast<uint32_t>(c.samplesPerBlock));
        EXPECT_EQ(Le16(fmt + 20), 7u);
        const int16_t pairs[14] = {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232};
        for (int i = 0; i < 14; ++i) EXPECT_EQ(static_cast<int16_t>(Le16(fmt + 22 + 2 * i)), pairs[i]) << i;
        // The fact chunk has the true length in frames. It is what tells a reader where the sound
        // ends, as the data is filled up to a whole block.
        EXPECT_EQ(Le32(file.data() + chunks["fact"].offset), c.frames);
        // Rounds up to whole blocks: 1000 frames at 500 a block take 2, 1001 take 3 and none take
        // 0.
        size_t blocks = (c.frames + c.samplesPerBlock - 1) / c.samplesPerBlock;
        EXPECT_EQ(chunks["data"].size, blocks * blockAlign);
    }
    // An empty result is the sign of refusal, unlike a sound of no frames, which still gets a
    // complete file. Refused are a third channel, a mono block of 7 bytes, which is all header,
    // and a stereo block of 15 bytes, one more than its header.
    EXPECT_TRUE(MakeMsAdpcmWav(Chord(22050, 3, 10)).empty());
    EXPECT_TRUE(MakeMsAdpcmWav(Chord(22050, 1, 10), 7).empty());
    EXPECT_TRUE(MakeMsAdpcmWav(Chord(22050, 2, 10), 15).empty());
}

// Runs the coder's output through the reference decoder above and asks for a least quality, so the
// coder may change its choices as long as the sound stays close.
TEST(Sounds, MsAdpcmDecodesCloseToTheInput) {
    struct Case {
        int channels, blockAlign;
        PcmSound sound;
        double decibels;  // the least signal to noise
    };
    // A square wave that jumps between -9000 and 12000 every 50 samples. Only the rate is set
    // here, so the default channel count of PcmSound has to agree with the 1 channel of its case.
    PcmSound steps;  // hard edges, for the coder's step adaptation
    steps.rate = 22050;
    for (int i = 0; i < 3000; ++i)
        steps.samples.push_back(static_cast<int16_t>((i / 50) % 2 ? 12000 : -9000));
    // The square wave needs only 15 dB, because the step size takes a few samples to catch up with
    // a jump of 21000.
    for (const Case& c : {Case{1, 0, Chord(22050, 1, 4000), 35}, Case{2, 0, Chord(22050, 2, 4000), 35},
                          Case{2, 128, Chord(44100, 2, 999), 35}, Case{1, 0, steps, 15}}) {
        SCOPED_TRACE(testing::Message() << c.channels << " ch, block " << c.blockAlign);
        std::vector<uint8_t> file = MakeMsAdpcmWav(c.sound, c.blockAlign);
        auto chunks = WaveChunks(file);
        ASSERT_EQ(chunks.count("data"), 1u);
        const uint8_t* fmt = file.data() + chunks["fmt "].offset;
        // Block size and samples per block are read from the file, so a header that does not fit
        // its data fails here too.
        std::vector<int16_t> decoded = DecodeMsAdpcm(file.data() + chunks["data"].offset, chunks["data"].size,
                                                     c.channels, Le16(fmt + 12), Le16(fmt + 18));
        // The decoder puts out whole blocks, so it can return more samples than went in.
        ASSERT_GE(decoded.size(), c.sound.samples.size());
        // The two header samples of each block are exact; the rest come near.
        int samplesPerBlock = Le16(fmt + 18);
        // Each block starts with two frames stored uncoded. The second bound on k is for a last
        // block that has a single frame of real input left.
        for (size_t f = 0; f < c.sound.Frames(); f += samplesPerBlock)
            for (size_t k = 0;
                 k < 2 * static_cast<size_t>(c.channels) && f * c.channels + k < c.sound.samples.size(); ++k)
                ASSERT_EQ(decoded[f * c.channels + k], c.sound.samples[f * c.channels + k]) << f;
        EXPECT_GT(SignalToNoise(c.sound.samples, decoded), c.decibels);
    }
}

// The engine decodes what the builder codes sample for sample: the coder's own reconstruction is what the
// engine's MS-ADPCM conversion gives back.
TEST(Sounds, MsAdpcmDecodesTheSameInTheEngine) {
    // Takes the steps of a player: the raw fmt chunk gives the PCM format to convert to, a stream
    // is opened between the two, and the whole data chunk goes through in one call.
    for (int channels : {1, 2}) {
        PcmSound sound = Chord(22050, channels, 2345);
        std::vector<uint8_t> file = MakeMsAdpcmWav(sound);
        auto chunks = WaveChunks(file);
        std::vector<uint8_t> fmt(file.begin() + chunks["fmt "].offset,
                                 file.begin() + chunks["fmt "].offset + chunks["fmt "].size);
        plat::WaveFormatEx pcm;
        ASSERT_TRUE(plat::AcmSuggestPcm(fmt.data(), fmt.size(), &pcm));
        plat::AcmStream* stream = plat::AcmStreamOpen(fmt.data(), fmt.size(), pcm);
        ASSERT_NE(stream, nullptr) << channels;
        std::vector<uint8_t> source(file.begin() + chunks["data"].offset,
                                    file.begin() + chunks["data"].offset + chunks["data"].size);
        // Room to spare: a mono block of 256 bytes becomes 500 samples or 1000 bytes, a little
        // under four times its size.
        std::vector<uint8_t> decoded(source.size() * 8);
        plat::AcmStreamHeader header;
        header.source = source.data();
        header.sourceLength = static_cast<uint32_t>(source.size());
        header.destination = decoded.data();
        header.destinationLength = static_cast<uint32_t>(decoded.size());
        // The header's buffers and lengths have to be filled in before it is prepared. It is
        // prepared before the conversion and released before its stream is closed.
        ASSERT_TRUE(plat::AcmStreamPrepareHeader(stream, &header));
        ASSERT_TRUE(plat::AcmStreamConvert(stream, &header, plat::ACM_STREAMCONVERTF_END));
        plat::AcmStreamUnprepareHeader(stream, &header);
        plat::AcmStreamClose(stream);
        // 256 bytes a channel and 500 samples a block are the defaults MakeMsAdpcmWav uses when no
        // block size is given.
        std::vector<int16_t> ours = DecodeMsAdpcm(file.data() + chunks["data"].offset, chunks["data"].size,
                                                  channels, 256 * channels, 500);
        // 2345 frames take five blocks, or 2500 frames. Only the sound's own length is compared,
        // since the rest is filling.
        ASSERT_GE(header.destinationLengthUsed / 2, sound.samples.size()) << channels;
        for (size_t i = 0; i < sound.samples.size(); ++i) {
            int16_t s = static_cast<int16_t>(decoded[2 * i] | decoded[2 * i + 1] << 8);
            ASSERT_EQ(s, ours[i]) << channels << " ch, sample " << i;
        }
    }
}

// The name is vA, the rate in whole kHz, then bytes per sample and channels in two digits each:
// 44100 Hz, 16 bits and mono give 44, 02 and 01.
TEST(Sounds, FormatTemplatesAreNamedByRateBytesAndChannels) {
    struct Case {
        int rate, bits, channels;
        const char* name;
    };
    for (const Case& c : {Case{44100, 16, 1, "vA440201.wav"}, Case{44100, 16, 2, "vA440202.wav"},
                          Case{22050, 8, 1, "vA220101.wav"}, Case{11025, 16, 2, "vA110202.wav"},
                          Case{48000, 8, 2, "vA480102.wav"}})
        EXPECT_EQ(FormatTemplateName(c.rate, c.bits, c.channels), c.name);

    test::TempDir dir;
    std::string error;
    ASSERT_TRUE(WriteFormatTemplates("game", &error)) << error;
    // Four rates, two sample sizes and two channel counts make 16 templates, and each must be on
    // disk under the folder's VOICES.
    for (int rate : {44100, 22050, 11025, 48000}) {
        for (int bits : {8, 16}) {
            for (int channels : {1, 2}) {
                std::string name = "game/VOICES/" + FormatTemplateName(rate, bits, channels);
                std::vector<uint8_t> file = Bytes(test::ReadFile(name));
                auto chunks = WaveChunks(file);
                ASSERT_EQ(chunks.count("fmt "), 1u) << name;
                ASSERT_EQ(chunks.count("data"), 1u) << name;
                // A template carries a format and no sound, so its data chunk has to be there but
                // empty.
                EXPECT_EQ(chunks["data"].size, 0u) << name;
                EXPECT_EQ(file, MakeFormatTemplate(rate, bits, channels)) << name;
                const uint8_t* fmt = file.data() + chunks["fmt "].offset;
                EXPECT_EQ(Le16(fmt), 1u) << name;
                EXPECT_EQ(Le16(fmt + 2), static_cast<uint32_t>(channels)) << name;
                EXPECT_EQ(Le32(fmt + 4), static_cast<uint32_t>(rate)) << name;
                EXPECT_EQ(Le16(fmt + 14), static_cast<uint32_t>(bits)) << name;
            }
        }
    }
}

// An entry is a 4-byte length and then its bytes, with no padding between entries. Lengths 0, 3
// and 300 start at 0, 4 and 11, and the archive ends at 315.
TEST(Sounds, VoiceArchiveEntriesFollowOneAnother) {
    std::vector<std::vector<uint8_t>> entries = {{}, {1, 2, 3}, std::vector<uint8_t>(300, 7)};
    std::vector<uint32_t> offsets = {99};  // appended to
    std::vector<uint8_t> archive = MakeVoiceArchive(entries, &offsets);
    EXPECT_EQ(offsets, (std::vector<uint32_t>{99, 0, 4, 11}));
    ASSERT_EQ(archive.size(), 4u + 7u + 304u);
    for (size_t i = 0; i < entries.size(); ++i) {
        // The offsets vector began with one value of its own, so entry i is found at i + 1.
        const uint8_t* at = archive.data() + offsets[i + 1];
        ASSERT_EQ(Le32(at), entries[i].size());
        EXPECT_EQ(std::vector<uint8_t>(at + 4, at + 4 + entries[i].size()), entries[i]);
    }
    EXPECT_EQ(Le32(archive.data() + 11), 300u);  // the length word is little-endian: 0x2c 0x01 0 0
}

// A raw string, so the backslashes in archive names are literal. A voice belongs to the voices
// line above it, and archive 2 comes before archive 0 with 1 left out, so that the order and gaps
// of VOICE.LST are tested. The | in music 12 parts melodies that sound together: at 240 beats a
// minute half a beat lasts 0.125 seconds, and the expected length is that of one note, not two.
const char kSmallSource[] = R"(# a few tiny sounds
music 1 melody "C5:0.5 E5:0.5" 240 square
music 12 melody "G4:0.5 | C3:0.5" 240 triangle loop "A4:0.5" rate=11025 channels=2
effect 1 tone 880 0.05 bits=8
effect 2 adpcm chirp 900 300 0.05 channels=2
effect 3 noise 0.02 rate=44100
voices 2 "VOICES\v02.sud"
voice hello "a i" pitch=180
voice bye "o:2 - e" at=8000
voice after "u"
voices 0 "VOICES\sub\v00.sud"
voice yes "e"
)";

TEST(Sounds, BuildsEveryFileOfASource) {
    test::TempDir dir;
    std::string error;
    ASSERT_TRUE(BuildSounds(kSmallSource, "out", "PF", &error)) << error;
    // Music: Ogg Vorbis at the rate and channels asked, the loop part beside its piece.
    struct Ogg {
        const char* path;
        long rate;
        int channels;
        double seconds;
    };
    for (const Ogg& o :
         {Ogg{"out/MUS/PFM001.ogg", 22050, 1, 0.25}, Ogg{"out/MUS/PFM012.ogg", 11025, 2, 0.125},
          Ogg{"out/MUS/PFM012L.ogg", 11025, 2, 0.125}}) {
        long rate = 0;
        int channels = 0;
        std::vector<int16_t> samples;
        ASSERT_TRUE(DecodeOgg(o.path, &rate, &channels, &samples)) << o.path;
        EXPECT_EQ(rate, o.rate) << o.path;
        EXPECT_EQ(channels, o.channels) << o.path;
        EXPECT_NEAR(samples.size() / static_cast<double>(channels * rate), o.seconds, 0.01) << o.path;
    }
    // Music 1 has no loop part in the source, so no L file may appear.
    EXPECT_FALSE(test::Exists("out/MUS/PFM001L.ogg"));
    // Effects: PCM at the bits asked, and MS-ADPCM.
    struct Wav {
        const char* path;
        uint32_t tag, channels, rate, bits;
    };
    // Effects 1 and 3 show the defaults as well: 22050 Hz where no rate is given and 16 bits where
    // no size is. MS-ADPCM has tag 2 and 4 bits a sample.
    for (const Wav& w : {Wav{"out/SND/PFW001.wav", 1, 1, 22050, 8}, Wav{"out/SND/PFW002.wav", 2, 2, 22050, 4},
                         Wav{"out/SND/PFW003.wav", 1, 1, 44100, 16}}) {
        std::vector<uint8_t> file = Bytes(test::ReadFile(w.path));
        auto chunks = WaveChunks(file);
        ASSERT_EQ(chunks.count("fmt "), 1u) << w.path;
        const uint8_t* fmt = file.data() + chunks["fmt "].offset;
        EXPECT_EQ(Le16(fmt), w.tag) << w.path;
        EXPECT_EQ(Le16(fmt + 2), w.channels) << w.path;
        EXPECT_EQ(Le32(fmt + 4), w.rate) << w.path;
        EXPECT_EQ(Le16(fmt + 14), w.bits) << w.path;
    }
    EXPECT_TRUE(test::Exists("out/VOICES/vA440201.wav"));
    EXPECT_TRUE(test::Exists("out/VOICES/vA480102.wav"));
    // The list: line i names archive i, an unused index an empty line.
    EXPECT_EQ(test::ReadFile("out/VOICE.LST"), "VOICES\\sub\\v00.sud\r\n\r\nVOICES\\v02.sud\r\n");
    // The listing gives each voice's entry, which starts with its length and then its Ogg stream.
    std::istringstream listing(test::ReadFile("out/voices.txt"));
    std::string line;
    // Maps a voice name to its archive number, its offset and the length of its Ogg stream, in the
    // order of the listing's fields.
    std::map<std::string, std::vector<uint32_t>> voices;
    while (std::getline(listing, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name;
        uint32_t archive = 0, offset = 0, length = 0;
        ASSERT_TRUE(fields >> name >> archive >> offset >> length) << line;
        voices[name] = {archive, offset, length};
    }
    ASSERT_EQ(voices.size(), 4u);
    EXPECT_EQ(voices["hello"][1], 0u);
    // at= fixes the start of an entry; the gap behind the voice before it is part of the archive.
    EXPECT_EQ(voices["bye"][1], 8000u);
    // A voice without at= follows directly on the one before: its offset is that of `bye` plus the
    // 4 length bytes and the stream.
    EXPECT_EQ(voices["after"][1], 8000u + 4u + voices["bye"][2]);
    EXPECT_EQ(voices["yes"][0], 0u);
    // Offsets start again at 0 in each archive.
    EXPECT_EQ(voices["yes"][1], 0u);
    std::vector<uint8_t> archive2 = Bytes(test::ReadFile("out/VOICES/v02.sud"));
    // Nothing comes after the last entry, so its end is the size of the file.
    EXPECT_EQ(archive2.size(), voices["after"][1] + 4u + voices["after"][2]);
    for (const char* name : {"hello", "bye", "after"}) {
        const std::vector<uint32_t>& v = voices[name];
        EXPECT_EQ(v[0], 2u) << name;
        // This bound has to hold before the reads below, which go straight into the buffer.
        ASSERT_LE(v[1] + 4u + v[2], archive2.size()) << name;
        EXPECT_EQ(Le32(archive2.data() + v[1]), v[2]) << name;
        EXPECT_EQ(std::memcmp(archive2.data() + v[1] + 4, "OggS", 4), 0) << name;
        // The entry alone decodes as a voice.
        std::string entry(archive2.begin() + v[1] + 4, archive2.begin() + v[1] + 4 + v[2]);
        test::WriteFile("entry.ogg", entry);
        long rate = 0;
        int channels = 0;
        std::vector<int16_t> samples;
        ASSERT_TRUE(DecodeOgg("entry.ogg", &rate, &channels, &samples)) << name;
        EXPECT_EQ(rate, 22050) << name;
        // 2205 samples, a tenth of a second for one channel, to be sure the voice has real sound
        // and not just a valid header.
        EXPECT_GT(samples.size(), 22050u / 10) << name;
    }
    // The backslashes of the source name become folders on disk, while VOICE.LST keeps them as
    // written.
    EXPECT_TRUE(test::Exists("out/VOICES/sub/v00.sud"));
    // The same source gives the same bytes.
    ASSERT_TRUE(BuildSounds(kSmallSource, "again", "PF", &error)) << error;
    // Anything random in the output would break this, such as a stream serial number drawn anew
    // for each Ogg file.
    for (const char* path : {"MUS/PFM012L.ogg", "SND/PFW002.wav", "VOICES/v02.sud", "voices.txt"})
        EXPECT_EQ(test::ReadFile(std::string("out/") + path), test::ReadFile(std::string("again/") + path))
            << path;
}

// Each case is a source that must fail, with a part of the message it must give. The line number
// in a message counts blank lines too, as the case with a leading newline shows.
TEST(Sounds, RefusesWhatTheEngineCouldNotPlay) {
    struct Case {
        const char* source;
        const char* message;
    };
    for (const Case& c : {
             // Whether a loop part is needed depends on the music number: 1 must not have one and
             // 11 must. In the overlap case voice a is placed at 0 and its entry is longer than 10
             // bytes, so b cannot start at 10.
             Case{"music 1 melody \"C4\" 120 sine loop \"D4\"", "line 1: music 1 has no loop part"},
             Case{"music 11 melody \"C4\" 120 sine", "line 1: music 11 is played with a loop part"},
             Case{"\nmusic 2 melody \"H4\" 120 sine", "line 2: not a note: H4"},
             Case{"music 2 melody \"C4\" 120 organ", "the wave is sine"},
             Case{"effect 1 tone 440 0.1 rate=32000", "the rate must be"},
             Case{"effect 1 tone 440 0.1 bits=12", "bits must be 8 or 16"},
             Case{"effect 1 adpcm tone 440 0.1 bits=8", "takes no bits="},
             Case{"effect 1 buzz 1", "the effect is"},
             Case{"voice a \"a\"", "after a voices line"},
             Case{"voices 37 \"v.sud\"", "out of range: 37"},
             Case{"voices 0 \"..\\v.sud\"", "plain relative name"},
             Case{"voices 0 \"v.sud\"\nvoices 0 \"w.sud\"", "line 2: archive 0 is given twice"},
             Case{"voices 0 \"v.sud\"\nvoice a \"a\"\nvoice b \"a\" at=10", "line 3: voice b at 10 overlaps"},
             Case{"voices 0 \"v.sud\"\nvoice a \"a\"\nvoice a \"i\"", "voice a is given twice"},
             Case{"voices 0 \"v.sud\"\nvoice a \"x\"", "not a syllable: x"},
             Case{"sing 1", "unknown command: sing"},
             Case{"effect 1 tone 440 0.1 colour=red", "unknown option: colour=red"},
         }) {
        // Every case gets its own folder, so files from one cannot affect the next.
        test::TempDir dir;
        std::string error;
        EXPECT_FALSE(BuildSounds(c.source, "out", &error)) << c.source;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.source << " gave: " << error;
    }
}

// The last argument is the file name prefix and may be left out: XY gives XYW007.wav, none gives
// W007.wav. Format templates are written even for a source without voices, and a bad source ends
// with status 1.
TEST(Sounds, TheBuilderCommandTakesASourceFile) {
    test::TempDir dir;
    test::WriteFile("sounds.txt", "effect 7 tone 440 0.01\n");
    ASSERT_EQ(test::RunMkgame("sounds sounds.txt out XY"), 0);
    EXPECT_TRUE(test::Exists("out/SND/XYW007.wav"));
    EXPECT_TRUE(test::Exists("out/VOICES/vA220201.wav"));
    EXPECT_FALSE(test::Exists("out/VOICE.LST"));  // no voices, no list
    ASSERT_EQ(test::RunMkgame("sounds sounds.txt plain"), 0);
    EXPECT_TRUE(test::Exists("plain/SND/W007.wav"));
    test::WriteFile("bad.txt", "effect 7 hum\n");
    EXPECT_EQ(test::RunMkgame("sounds bad.txt out"), 1);
}

// Checks the demo from end to end: its sounds exist in both WAV codings, and the scenario, the
// listing and the option file agree with each other.
TEST(Sounds, TheDemoGameHasMusicEffectsAndVoices) {
    test::TempDir dir;
    ASSERT_TRUE(test::MakeDemoFolder("game"));
    // Music 11 with its loop part, a few seconds each.
    for (const char* path : {"game/MUS/YDM011.ogg", "game/MUS/YDM011L.ogg"}) {
        long rate = 0;
        int channels = 0;
        std::vector<int16_t> samples;
        ASSERT_TRUE(DecodeOgg(path, &rate, &channels, &samples)) << path;
        // The samples are interleaved, so the count is divided by channels as well as rate. The
        // limits are loose so that the tune can be edited freely.
        double seconds = samples.size() / static_cast<double>(channels * rate);
        EXPECT_GT(seconds, 1.5) << path;
        EXPECT_LT(seconds, 10.0) << path;
    }
    std::vector<uint8_t> pcm = Bytes(test::ReadFile("game/SND/YDW001.wav"));
    std::vector<uint8_t> adpcm = Bytes(test::ReadFile("game/SND/YDW002.wav"));
    ASSERT_EQ(WaveChunks(pcm).count("fmt "), 1u);
    ASSERT_EQ(WaveChunks(adpcm).count("fmt "), 1u);
    EXPECT_EQ(Le16(pcm.data() + WaveChunks(pcm)["fmt "].offset), 1u);
    EXPECT_EQ(Le16(adpcm.data() + WaveChunks(adpcm)["fmt "].offset), 2u);
    EXPECT_TRUE(test::Exists("game/VOICES/vA440202.wav"));
    // Every voice item of the scenario names an entry the builder wrote.
    std::string listing = test::ReadFile("game/voices.txt");
    std::string scenario = test::ReadFile(std::string(YOMITE_SOURCE_DIR) + "/demo/scenario.txt");
    // A voice item is a quoted text starting with V or v, followed by its archive number and its
    // offset, the same form the scenario assembler reads in a message.
    std::regex item("\"[Vv][^\"]*\"\\s+(\\d+)\\s+(\\d+)");
    int items = 0;
    for (auto it = std::sregex_iterator(scenario.begin(), scenario.end(), item); it != std::sregex_iterator();
         ++it) {
        ++items;
        // Looks for a whole listing line with this archive and offset under any name and length.
        // The offsets in the scenario are typed by hand, so a change in the length of an earlier
        // voice makes this fail. The leading newline means the entry needs a line before it.
        std::regex entry("\n\\w+ " + (*it)[1].str() + " " + (*it)[2].str() + " \\d+\n");
        EXPECT_TRUE(std::regex_search(listing, entry)) << it->str();
    }
    // Without this count a pattern that matches nothing would pass. It has to be changed along
    // with the number of voices in the demo scenario.
    EXPECT_EQ(items, 2);
    std::string list = test::ReadFile("game/VOICE.LST");
    EXPECT_EQ(list.substr(list.size() - 2), "\r\n");
    // Voices play only where the option file says they are installed.
    std::string options = test::ReadFile("game/DYOMITE.INI");
    // The line ends on both sides make this match a complete line, so VOICE1=10 would not do.
    EXPECT_NE(options.find("\r\nVOICE1=1\r\n"), std::string::npos);
    EXPECT_NE(options.find("\r\nVOICE2=1\r\n"), std::string::npos);
}

}  // namespace
