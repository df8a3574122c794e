/*
 * Checks the Vorbis encoder and decoder by round trips: sine tones are encoded to Ogg bytes in
 * memory, written to a file and decoded back to 16-bit samples. Vorbis is lossy, so a decoded tone
 * is held against its source only by length and level, while two decodes of the same bytes must
 * match exactly. The same stream is also read through callbacks that confine the decoder to part
 * of a larger file. The remaining tests cover refused input and who closes the source after a
 * failed or successful open.
 */
#include "platform/vorbis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Interleaved sine tones, one per channel, each with its own frequency and amplitude.
std::vector<int16_t> MakeTone(size_t frames, int channels, long rate) {
    std::vector<int16_t> pcm(frames * channels);
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            // Channel 0 is more than three times as loud as the others, so swapped or mixed
            // channels show up in the per-channel level check.
            double amplitude = c == 0 ? 10000 : 3000;
            double frequency = c == 0 ? 440 : 660;
            pcm[i * channels + c] = static_cast<int16_t>(
                amplitude * std::sin(2 * M_PI * frequency * static_cast<double>(i) / rate));
        }
    return pcm;
}

// Reads until a call returns zero or less. An error therefore ends the loop just as the end of the
// stream does, and callers notice it only through a short or different result.
std::vector<int16_t> DecodeAll(plat::VorbisFile& file) {
    std::vector<int16_t> pcm;
    char buffer[4096];
    int bitstream = 0;
    for (;;) {
        long got = file.Read(buffer, sizeof buffer, 0, 2, 1, &bitstream);
        if (got <= 0) break;
        size_t at = pcm.size();
        // The count is in bytes: a full buffer of 4096 adds 2048 samples, which is 1024 stereo
        // frames.
        pcm.resize(at + got / 2);
        std::memcpy(pcm.data() + at, buffer, got);
    }
    return pcm;
}

// The range counts frames, not samples, and excludes `to`. It must not be empty, since the sum is
// divided by its length.
double Rms(const std::vector<int16_t>& pcm, int channels, int channel, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(pcm[i * channels + channel]) * pcm[i * channels + channel];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// A failure is recorded without stopping the test, because gtest's ASSERT macros need a void
// function; the caller then gets whatever `ogg` holds.
std::vector<uint8_t> Encode(const std::vector<int16_t>& pcm, int channels, long rate) {
    std::vector<uint8_t> ogg;
    std::string error;
    EXPECT_TRUE(plat::EncodeVorbis(pcm.data(), pcm.size() / channels, channels, rate, 0.4f, ogg, &error))
        << error;
    return ogg;
}

// Writes the three parts back to back; an empty one adds nothing. A failed ASSERT here leaves only
// this helper, not the calling test.
void WriteBytes(const char* path, const std::vector<uint8_t>& before, const std::vector<uint8_t>& data,
                const std::vector<uint8_t>& after) {
    FILE* f = std::fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(before.data(), 1, before.size(), f);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fwrite(after.data(), 1, after.size(), f);
    std::fclose(f);
}

TEST(VorbisCodec, EncodedToneDecodesWithItsLengthFormatAndLevel) {
    struct Case {
        int channels;
        long rate;
        size_t frames;
    };
    // The first two cases last 1.5 seconds (33075 / 22050); the third is a very short stream of
    // about 91 ms.
    const Case cases[] = {{1, 22050, 33075}, {2, 44100, 66150}, {2, 11025, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels at " << c.rate);
        test::TempDir dir;
        std::vector<int16_t> tone = MakeTone(c.frames, c.channels, c.rate);
        std::vector<uint8_t> ogg = Encode(tone, c.channels, c.rate);
        ASSERT_GT(ogg.size(), 4u);
        EXPECT_EQ(std::memcmp(ogg.data(), "OggS", 4), 0);
        // The same PCM always gives the same bytes.
        EXPECT_EQ(Encode(tone, c.channels, c.rate), ogg);

        WriteBytes("tone.ogg", {}, ogg, {});
        FILE* f = std::fopen("tone.ogg", "rb");
        ASSERT_NE(f, nullptr);
        plat::VorbisFile file;
        ASSERT_EQ(file.Open(f), 0);
        EXPECT_TRUE(file.IsOpen());
        EXPECT_EQ(file.Channels(), c.channels);
        EXPECT_EQ(file.Rate(), c.rate);
        std::vector<int16_t> pcm = DecodeAll(file);
        // Must stop the test on a mismatch, since the level check below indexes `pcm` by the
        // tone's frame numbers.
        ASSERT_EQ(pcm.size(), tone.size());
        // Away from the edges, each channel keeps its level (a sine's RMS is its amplitude / sqrt 2).
        size_t from = c.frames / 4, to = c.frames * 3 / 4;
        // Channel 0 should measure about 7071 and channel 1 about 2121, each within 10 percent.
        for (int ch = 0; ch < c.channels; ++ch) {
            double expected = Rms(tone, c.channels, ch, from, to);
            EXPECT_NEAR(Rms(pcm, c.channels, ch, from, to), expected, expected * 0.1) << "channel " << ch;
        }

        // Back at the start, the stream decodes the same again.
        ASSERT_EQ(file.RawSeek(0), 0);
        EXPECT_EQ(DecodeAll(file), pcm);
        EXPECT_EQ(file.Clear(), 0);
        EXPECT_FALSE(file.IsOpen());
        // Clearing twice is allowed and still reports success.
        EXPECT_EQ(file.Clear(), 0);
        EXPECT_EQ(file.Channels(), 0);
    }
}

TEST(VorbisCodec, EncoderRefusesAFormatWithoutChannelsOrRate) {
    int16_t samples[4] = {};
    std::vector<uint8_t> ogg;
    EXPECT_FALSE(plat::EncodeVorbis(samples, 2, 0, 44100, 0.4f, ogg, nullptr));
    EXPECT_FALSE(plat::EncodeVorbis(samples, 2, 2, 0, 0.4f, ogg, nullptr));
    std::string error;
    // A Vorbis header stores the channel count in one byte, so 300 cannot be written. The refusal
    // must also come before the samples are read: two such frames would need 600, and the array
    // has 4.
    EXPECT_FALSE(plat::EncodeVorbis(samples, 2, 300, 44100, 0.4f, ogg, &error));
    EXPECT_FALSE(error.empty());
}

// A window over part of a FILE, as an archive entry is read.
struct Window {
    FILE* file = nullptr;
    long start = 0;
    long length = 0;
    int closes = 0;
};

// Returns whole items, as fread does, and never reads past the window. With start 100, length 50
// and the file at 140, 10 bytes are left, so a request for items of 4 bytes is cut to 2.
size_t ReadWindow(void* ptr, size_t size, size_t count, void* source) {
    Window* w = static_cast<Window*>(source);
    long left = w->start + w->length - std::ftell(w->file);
    if (size == 0 || left <= 0) return 0;
    if (count * size > static_cast<size_t>(left)) count = static_cast<size_t>(left) / size;
    return std::fread(ptr, size, count, w->file);
}

// Offsets from the start or end are moved into the window: with start 100, SEEK_SET 0 goes to file
// position 100. A relative seek needs no shift.
int SeekWindow(void* source, int64_t offset, int whence) {
    Window* w = static_cast<Window*>(source);
    if (whence == SEEK_SET) return std::fseek(w->file, static_cast<long>(w->start + offset), SEEK_SET);
    if (whence == SEEK_END)
        return std::fseek(w->file, static_cast<long>(w->start + w->length + offset), SEEK_SET);
    return std::fseek(w->file, static_cast<long>(offset), SEEK_CUR);
}

int CloseWindow(void* source) {
    Window* w = static_cast<Window*>(source);
    ++w->closes;
    return std::fclose(w->file);
}

// Positions are relative to the window, matching SeekWindow: file position 100 with start 100 is
// reported as 0.
long TellWindow(void* source) {
    Window* w = static_cast<Window*>(source);
    return std::ftell(w->file) - w->start;
}

TEST(VorbisCodec, StreamInsideABiggerFileReadsThroughCallbacks) {
    test::TempDir dir;
    std::vector<int16_t> tone = MakeTone(20000, 2, 44100);
    std::vector<uint8_t> ogg = Encode(tone, 2, 44100);
    WriteBytes("alone.ogg", {}, ogg, {});
    // Another Ogg stream behind the entry: reading past the window's end would chain it on.
    std::vector<uint8_t> other = Encode(MakeTone(5000, 1, 22050), 1, 22050);
    WriteBytes("archive.bin", std::vector<uint8_t>(100, 0x5A), ogg, other);

    FILE* alone = std::fopen("alone.ogg", "rb");
    ASSERT_NE(alone, nullptr);
    plat::VorbisFile reference;
    ASSERT_EQ(reference.Open(alone), 0);
    // Decoding the stream from its own file gives the exact samples to expect from the window.
    std::vector<int16_t> expected = DecodeAll(reference);

    plat::VorbisCallbacks callbacks;
    callbacks.read = ReadWindow;
    callbacks.seek = SeekWindow;
    callbacks.close = CloseWindow;
    callbacks.tell = TellWindow;
    Window window;
    window.file = std::fopen("archive.bin", "rb");
    ASSERT_NE(window.file, nullptr);
    window.start = 100;
    window.length = static_cast<long>(ogg.size());
    // The decoder starts reading where the source stands.
    std::fseek(window.file, window.start, SEEK_SET);
    {
        // The inner block destroys `file` before the close count is checked again.
        plat::VorbisFile file;
        ASSERT_EQ(file.OpenCallbacks(&window, callbacks), 0);
        EXPECT_EQ(file.Channels(), 2);
        EXPECT_EQ(file.Rate(), 44100);
        EXPECT_EQ(DecodeAll(file), expected);
        ASSERT_EQ(file.RawSeek(0), 0);
        EXPECT_EQ(DecodeAll(file), expected);
        EXPECT_EQ(window.closes, 0);
    }
    // The stream closed its source when it went away.
    EXPECT_EQ(window.closes, 1);
}

TEST(VorbisCodec, FileThatIsNotOggStaysTheCallers) {
    test::TempDir dir;
    std::string text = "RIFF\x24\x00\x00\x00WAVEfmt this is no Ogg stream at all";
    text += std::string(5000, 'x');
    test::WriteFile("sound.wav", text);
    FILE* f = std::fopen("sound.wav", "rb");
    ASSERT_NE(f, nullptr);
    plat::VorbisFile file;
    EXPECT_NE(file.Open(f), 0);
    EXPECT_FALSE(file.IsOpen());
    // Clearing after the failed open must leave `f` alone; the position check and the read below
    // depend on it.
    EXPECT_EQ(file.Clear(), 0);
    // Still open, and at the start.
    EXPECT_EQ(std::ftell(f), 0);
    std::string back(text.size(), '\0');
    ASSERT_EQ(std::fread(back.data(), 1, back.size(), f), text.size());
    EXPECT_EQ(back, text);
    EXPECT_EQ(std::fclose(f), 0);

    plat::VorbisCallbacks none;
    EXPECT_NE(file.OpenCallbacks(nullptr, none), 0);
}

}  // namespace
