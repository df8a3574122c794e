/*
 * These tests write sound files into a game directory, play them through a StreamChannel and
 * compare the captured mix with a known reference, sample for sample. Small writers build WAVE
 * files byte by byte, including deliberately wrong ones, and the Check functions return an empty
 * string on a match or a description of the first difference. The capture has to start before Play
 * for the comparison to begin at frame 0. Ends() collects the end messages in state shared by a
 * whole test, so loops over cases clear it before each round. Sounds are chosen on both sides of
 * the size where the channel stops holding a sound whole and streams it instead.
 */
#include "sound/stream_channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/codec.h"
#include "platform/vorbis.h"
#include "sound/sound_fixture.h"

namespace {

using test::DecodeOgg;
using test::SoundFixture;

// Writes the low byte first, as RIFF needs: 0x1234 becomes 34 12. Bits above the sixteenth are
// dropped by the casts.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
// The low half goes first, so 44100 (0xAC44) becomes 44 AC 00 00.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
// Reads exactly four characters, so a shorter identifier has to be padded with blanks, as in "fmt
// ".
void PutTag(std::vector<uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

// A "fmt " chunk body: tag, channels, rate, bits, and for the extensible tag the sub-format's first word.
std::vector<uint8_t> FmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                             uint16_t subFormat = 1) {
    std::vector<uint8_t> fmt;
    // Bytes per frame, rounded down by the integer division: 16-bit mono gives 2 and 24-bit mono
    // gives 3, but 4-bit mono gives 0. The byte rate below is derived from it, 44100 * 2 = 88200
    // for 16-bit mono.
    uint16_t align = static_cast<uint16_t>(channels * bits / 8);
    Put16(fmt, tag);
    Put16(fmt, channels);
    Put32(fmt, rate);
    Put32(fmt, rate * align);
    Put16(fmt, align);
    Put16(fmt, bits);
    // The plain body ends after 16 bytes. The extensible form adds a 2-byte size field and the 22
    // bytes it announces: 2 for the valid bits, 4 for the speaker mask and 16 for the sub-format
    // identifier, 40 bytes in total.
    if (tag == 0xFFFE) {
        static const uint8_t GUID_TAIL[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        Put16(fmt, 22);
        Put16(fmt, bits);
        // The speaker mask: 3 is front left plus front right, and 4 is the front centre for a
        // single channel.
        Put32(fmt, channels == 2 ? 3 : 4);
        // The sub-format word and the 14 fixed bytes after it form one 16-byte identifier, so
        // changing the word alone switches between PCM (1) and float (3).
        Put16(fmt, subFormat);
        fmt.insert(fmt.end(), GUID_TAIL, GUID_TAIL + 14);
    }
    return fmt;
}

// A RIFF WAVE file from chunk bodies; `dataClaim` overrides the size the data chunk states.
std::vector<uint8_t> Wave(const std::vector<uint8_t>& fmt, const std::vector<uint8_t>& data,
                          uint32_t dataClaim = 0, const char* form = "WAVE") {
    std::vector<uint8_t> out;
    PutTag(out, "RIFF");
    // The RIFF size counts everything after its own field: the form, the fmt header and body, and
    // the data header and body. A 16-byte fmt with 6000 data bytes gives 4 + 8 + 16 + 8 + 6000 =
    // 6036 in a file of 6044 bytes. A larger claim is counted here too, so the two size fields
    // agree with each other even when the file is shorter.
    Put32(out, static_cast<uint32_t>(4 + 8 + fmt.size() + 8 + std::max<size_t>(data.size(), dataClaim)));
    PutTag(out, form);
    PutTag(out, "fmt ");
    Put32(out, static_cast<uint32_t>(fmt.size()));
    out.insert(out.end(), fmt.begin(), fmt.end());
    PutTag(out, "data");
    // A claim of 0 means that the true size is written, so an empty data chunk comes from empty
    // data and not from the claim.
    Put32(out, dataClaim ? dataClaim : static_cast<uint32_t>(data.size()));
    // No pad byte follows data of odd length; the file simply ends there.
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The 16-bit data of a ramp of `frames` frames.
std::vector<uint8_t> RampData(int channels, size_t frames) {
    std::vector<uint8_t> data;
    for (int16_t s : MakeRamp(44100, channels, frames).samples) Put16(data, static_cast<uint16_t>(s));
    return data;
}

// The sample of frame `i` of a ramp (frame i holds i + 1, wrapped to 16 bits).
int16_t RampAt(size_t i) {
    // The sum is cut to 16 unsigned bits before it becomes signed: frame 32767 holds -32768 and
    // frame 65535 holds 0. Frame 0 holds 1, so the start of a ramp can be told from silence.
    return static_cast<int16_t>(static_cast<uint16_t>(i + 1));
}

// "" when `samples` hold `copies` back-to-back copies of a ramp of `frames` frames from frame 0, then only
// silence; else where and how they differ.
std::string CheckRampCopies(const std::vector<int16_t>& samples, size_t frames, size_t copies) {
    size_t total = frames * copies;
    // Checked first because the loop below indexes up to `total`; a capture that is too short gets
    // a message instead of a read past the end.
    if (samples.size() < total) return "only " + std::to_string(samples.size()) + " frames mixed";
    for (size_t i = 0; i < total; ++i)
        if (samples[i] != RampAt(i % frames))
            return "frame " + std::to_string(i) + " (copy " + std::to_string(i / frames) + ") is " +
                   std::to_string(samples[i]) + ", not " + std::to_string(RampAt(i % frames));
    // The rest must be exact silence, which catches an extra pass or stale buffer contents played
    // after the last copy.
    for (size_t i = total; i < samples.size(); ++i)
        if (samples[i] != 0) return "sound after the last copy at frame " + std::to_string(i);
    return "";
}

// The same ramp check over both channels of a capture.
std::string CheckCapture(const std::vector<int16_t>& capture, size_t frames, size_t copies) {
    // Both channels are compared with the same ramp: a mono sound has to reach both sides, and a
    // stereo ramp carries the same values in each. `left` holds the result of whichever channel is
    // being checked.
    for (int c = 0; c < 2; ++c) {
        std::string left = CheckRampCopies(SoundFixture::ChannelOf(capture, c), frames, copies);
        if (!left.empty()) return (c ? "right: " : "left: ") + left;
    }
    return "";
}

// The chunk `id` of a RIFF file: its offset and size, or false.
bool FindChunk(const std::vector<uint8_t>& wav, const char* id, size_t* at, uint32_t* size) {
    // Chunks start after the 12 bytes of "RIFF", size and form. The condition makes sure that a
    // full 8-byte chunk header is there before it is read.
    for (size_t p = 12; p + 8 <= wav.size();) {
        uint32_t n =
            wav[p + 4] | wav[p + 5] << 8 | wav[p + 6] << 16 | static_cast<uint32_t>(wav[p + 7]) << 24;
        if (std::memcmp(&wav[p], id, 4) == 0) {
            *at = p + 8;
            *size = n;
            // The size is handed out as the file states it, without comparing it with the end of
            // the file. DecodeAdpcm copies that many bytes, so it has to be given a complete file.
            return true;
        }
        // Chunk bodies are padded to an even length and the size leaves the pad out: a body of 7
        // bytes moves on by 8 + 7 + 1 = 16.
        p += 8 + n + (n & 1);
    }
    return false;
}

// An MS-ADPCM file decoded in one go by the codec, interleaved.
std::vector<int16_t> DecodeAdpcm(const std::vector<uint8_t>& wav) {
    // Each early return hands back this empty vector, so callers have to check for emptiness
    // before they use the result as a reference.
    std::vector<int16_t> pcm;
    size_t fmtAt = 0, dataAt = 0;
    uint32_t fmtSize = 0, dataSize = 0;
    if (!FindChunk(wav, "fmt ", &fmtAt, &fmtSize) || !FindChunk(wav, "data", &dataAt, &dataSize)) return pcm;
    plat::WaveFormatEx target;
    if (!plat::AcmSuggestPcm(&wav[fmtAt], fmtSize, &target)) return pcm;
    plat::AcmStream* stream = plat::AcmStreamOpen(&wav[fmtAt], fmtSize, target);
    if (!stream) return pcm;
    // The codec turns the source size into the room needed for the output. This sizes the buffer;
    // the length really produced comes back in the header after the conversion.
    uint32_t room = 0;
    plat::AcmStreamSize(stream, dataSize, &room);
    std::vector<uint8_t> source(wav.begin() + static_cast<long>(dataAt),
                                wav.begin() + static_cast<long>(dataAt + dataSize));
    std::vector<uint8_t> out(room);
    plat::AcmStreamHeader header;
    header.source = source.data();
    header.sourceLength = dataSize;
    header.destination = out.data();
    header.destinationLength = room;
    plat::AcmStreamPrepareHeader(stream, &header);
    // The whole data chunk goes through in one call, so the reference does not depend on how a
    // player would cut the sound into pieces. The end flag marks this as the last input of the
    // stream.
    plat::AcmStreamConvert(stream, &header, plat::ACM_STREAMCONVERTF_END);
    // Trimmed to the bytes really written, two per sample; using `room` could leave trailing zeros
    // that count as part of the sound.
    pcm.resize(header.destinationLengthUsed / 2);
    std::memcpy(pcm.data(), out.data(), pcm.size() * 2);
    // The header has to be released while its stream is still open, hence this order.
    plat::AcmStreamUnprepareHeader(stream, &header);
    plat::AcmStreamClose(stream);
    return pcm;
}

// "" when the capture holds `copies` copies of `sound` (interleaved, `channels` channels) then silence.
std::string CheckSoundCopies(const std::vector<int16_t>& capture, const std::vector<int16_t>& sound,
                             int channels, size_t copies) {
    size_t frames = sound.size() / static_cast<size_t>(channels);
    // With no frames the loops would have nothing to compare, and a broken reference would pass as
    // a match.
    if (frames == 0) return "the reference is empty";
    size_t captured = capture.size() / 2;
    if (captured < frames * copies) return "only " + std::to_string(captured) + " frames mixed";
    for (size_t i = 0; i < frames * copies; ++i) {
        size_t f = i % frames;
        int16_t left = sound[f * static_cast<size_t>(channels)];
        // The last channel of the frame: index 0 for mono, so both sides expect the same sample,
        // and index 1 for stereo.
        int16_t right = sound[f * static_cast<size_t>(channels) + static_cast<size_t>(channels - 1)];
        if (capture[2 * i] != left || capture[2 * i + 1] != right)
            return "frame " + std::to_string(i) + " differs: " + std::to_string(capture[2 * i]) + " for " +
                   std::to_string(left);
    }
    // From here `i` counts samples and not frames, hence the factor 2 in the start and the
    // division by 2 in the message.
    for (size_t i = frames * copies * 2; i < capture.size(); ++i)
        if (capture[i] != 0) return "sound after the end at frame " + std::to_string(i / 2);
    return "";
}

// The milliseconds a number of frames last at 44.1 kHz.
uint32_t DurationMs(size_t frames) {
    // Rounded down: 3000 frames give 68 ms. Callers add 2000 ms of slack, so the lost fraction
    // does not matter.
    return static_cast<uint32_t>(frames * 1000 / 44100);
}

// Bundles the usual life of one sound, from a fresh channel to the finished capture, on top of the
// window, files and message list of SoundFixture.
class StreamChannelTest : public SoundFixture {
  protected:
    // Plays `name` on a new effect channel, captures everything until the end message (or `limitMs`) plus
    // 300 ms more, stops the channel and returns the capture.
    std::vector<int16_t> PlayToEnd(const char* name, int count, uint32_t limitMs, int* started = nullptr) {
        // The last argument is the number that the tests expect back in the end message, which is
        // why Ends() is compared with {1}.
        StreamChannel channel(nullptr, Window(), 1);
        plat::StartAudioCapture();
        int result = channel.Play(name, count, 0);
        if (started) *started = result;
        // A refused sound sends no end message, so waiting for one would just use up the whole
        // limit.
        if (result) {
            RunUntilEnd(limitMs);
            // The extra time gives a late sound or a second end message the chance to show up, so
            // that the checks for silence and for a single message have something to catch.
            Run(300);
        }
        channel.Stop();
        return plat::TakeAudioCapture();
    }
};

TEST_F(StreamChannelTest, HeldRampPlaysItsCountOfCopiesThenEndsOnce) {
    // Copies that all fit in the first half, copies cut at the halves, a sound that fills almost the buffer.
    struct Case {
        // A sound of 7000 frames repeated 9 times is 63000 frames, or 1428 ms, so this case waits
        // at most 3428 ms for its end.
        size_t frames;
        int count;
    } cases[] = {{3000, 1}, {3000, 2}, {3000, 3}, {7000, 9}, {30000, 1}, {30000, 2}, {30000, 3}, {45000, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE("frames " + std::to_string(c.frames) + " count " + std::to_string(c.count));
        WriteGameFile("SND/RAMP.wav", MakePcmWav(MakeRamp(44100, 1, c.frames)));
        Ends().clear();
        int started = 0;
        std::vector<int16_t> capture =
            PlayToEnd("SND\\RAMP.wav", c.count, DurationMs(c.frames * c.count) + 2000, &started);
        EXPECT_EQ(started, 1);
        EXPECT_EQ(CheckCapture(capture, c.frames, static_cast<size_t>(c.count)), "");
        // Comparing the whole list catches a missing message as well as a repeated one.
        EXPECT_EQ(Ends(), std::vector<int>({1}));
    }
}

TEST_F(StreamChannelTest, EndlessSoundsRepeatUntilStopped) {
    struct Case {
        int channels;
        size_t frames;
    } cases[] = {{1, 3000}, {1, 30000}, {1, 100000}, {2, 30000}};
    for (const Case& c : cases) {
        SCOPED_TRACE("frames " + std::to_string(c.frames));
        WriteGameFile("SND/RAMP.wav", MakePcmWav(MakeRamp(44100, c.channels, c.frames)));
        Ends().clear();
        StreamChannel channel(nullptr, Window(), 1);
        plat::StartAudioCapture();
        ASSERT_EQ(channel.Play("SND\\RAMP.wav", 255, 0), 1);
        // At least 3 seconds, or four lengths of the sound when that is longer. For 30000 frames,
        // 4 * 680 = 2720 ms is raised to 3000; for 100000 frames it is 4 * 2267 = 9068 ms.
        uint32_t ms = std::max<uint32_t>(3000, DurationMs(c.frames) * 4);
        Run(ms);
        EXPECT_TRUE(Ends().empty());
        std::vector<int16_t> capture = plat::TakeAudioCapture();
        std::vector<int16_t> left = ChannelOf(capture, 0);
        // The run ends in the middle of a pass, so only whole copies are compared. The rounding
        // explains the minimum of 3: 9068 ms is about 399900 frames, just short of four passes of
        // 100000.
        size_t copies = left.size() / c.frames;
        EXPECT_GE(copies, 3u);
        left.resize(copies * c.frames);
        EXPECT_EQ(CheckRampCopies(left, c.frames, copies), "");
        channel.Stop();
        EXPECT_EQ(channel.m_thread, nullptr);
        // Stopping may or may not produce an end message, but it must not produce two.
        EXPECT_LE(Ends().size(), 1u);
    }
}

TEST_F(StreamChannelTest, StreamedRampPlaysExactlyItsPassesThenEndsOnce) {
    // These sounds are larger than the held ones above: at 16 bits, 45000 mono frames take 90000
    // bytes there, while the smallest here, 23000 stereo frames, takes 92000. Counts above 1 also
    // make the worker go back to the start of the file in the middle of streaming.
    struct Case {
        int channels;
        size_t frames;
        int count;
    } cases[] = {{1, 100000, 1}, {1, 100000, 2}, {1, 60000, 3}, {2, 40000, 1}, {2, 23000, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE("channels " + std::to_string(c.channels) + " frames " + std::to_string(c.frames) +
                     " count " + std::to_string(c.count));
        WriteGameFile("SND/RAMP.wav", MakePcmWav(MakeRamp(44100, c.channels, c.frames)));
        Ends().clear();
        std::vector<int16_t> capture =
            PlayToEnd("SND\\RAMP.wav", c.count, DurationMs(c.frames * c.count) + 2000);
        EXPECT_EQ(CheckCapture(capture, c.frames, static_cast<size_t>(c.count)), "");
        EXPECT_EQ(Ends(), std::vector<int>({1}));
    }
}

TEST_F(StreamChannelTest, CountZeroPreparesWithoutPlayingUntilStopped) {
    // One length that is held whole and one that streams, since each prepares its buffer in its
    // own way.
    for (size_t frames : {3000u, 100000u}) {
        WriteGameFile("SND/RAMP.wav", MakePcmWav(MakeRamp(44100, 1, frames)));
        Ends().clear();
        StreamChannel channel(nullptr, Window(), 1);
        plat::StartAudioCapture();
        ASSERT_EQ(channel.Play("SND\\RAMP.wav", 0, 0), 1);
        Run(1500);
        std::vector<int16_t> capture = plat::TakeAudioCapture();
        // FirstSound equal to the size of the capture is how these tests say that nothing was
        // heard.
        EXPECT_EQ(FirstSound(capture), capture.size()) << frames;
        EXPECT_TRUE(Ends().empty()) << frames;
        // The worker stays alive while the sound waits, and it is Stop that has to end it and
        // clear both thread fields.
        EXPECT_NE(channel.m_thread, nullptr) << frames;
        channel.Stop();
        EXPECT_EQ(channel.m_thread, nullptr) << frames;
        EXPECT_EQ(channel.m_threadId, 0u) << frames;
    }
}

TEST_F(StreamChannelTest, OggSoundsPlayTheirPassesThenEndOnce) {
    struct Case {
        double seconds;
        int channels;
        int count;
    } cases[] = {{0.2, 1, 1}, {0.2, 1, 3}, {0.8, 1, 1}, {0.8, 1, 2}, {0.4, 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.seconds) + " s, count " + std::to_string(c.count));
        std::vector<uint8_t> ogg;
        std::string error;
        // Vorbis is lossy, so the generated tone cannot serve as the reference. The capture is
        // compared with a decode of the very same file bytes instead.
        ASSERT_TRUE(MakeOggVorbis(MakeTone(44100, c.channels, 440, c.seconds, 0.4), 0.4f, ogg, &error))
            << error;
        WriteGameFile("SND/TONE.ogg", ogg);
        Ends().clear();
        std::vector<int16_t> capture =
            PlayToEnd("SND\\TONE.ogg", c.count, static_cast<uint32_t>(c.seconds * 1000 * c.count) + 2000);
        EXPECT_EQ(CheckSoundCopies(capture, DecodeOgg(ogg), c.channels, static_cast<size_t>(c.count)), "");
        EXPECT_EQ(Ends(), std::vector<int>({1}));
    }
}

TEST_F(StreamChannelTest, MusicPlaysItsLoopPartAfterTheFirstPartAndRepeatsIt) {
    // A first part held whole (its loop part laid right behind it) and one that streams.
    for (double firstSeconds : {0.2, 0.8}) {
        SCOPED_TRACE(firstSeconds);
        std::vector<uint8_t> first, loop;
        std::string error;
        ASSERT_TRUE(MakeOggVorbis(MakeTone(44100, 1, 440, firstSeconds, 0.5), 0.4f, first, &error)) << error;
        // The loop part differs from the first part in pitch and loudness, so a wrong order or a
        // cut in the wrong place shows up in the comparison.
        ASSERT_TRUE(MakeOggVorbis(MakeTone(44100, 1, 660, 0.3, 0.1), 0.4f, loop, &error)) << error;
        WriteGameFile("MUS/M011.ogg", first);
        WriteGameFile("MUS/M011L.ogg", loop);
        std::vector<int16_t> a = DecodeOgg(first), l = DecodeOgg(loop);
        Ends().clear();
        // This global has to be set before Play, which works out the path of the loop part. It is
        // cleared again below because it outlives the channel.
        g_BgmLoopPart = 1;
        StreamChannel channel(nullptr, Window(), 0);
        plat::StartAudioCapture();
        // Although the count is 1, the music does not end after one pass: the loop part follows
        // and repeats until Stop.
        ASSERT_EQ(channel.Play("MUS\\M011.ogg", 1, 0), 1);
        EXPECT_STREQ(channel.m_loopPartPath, "MUS\\M011L.ogg");
        Run(static_cast<uint32_t>(firstSeconds * 1000) + 1500);
        std::vector<int16_t> left = ChannelOf(plat::TakeAudioCapture(), 0);
        channel.Stop();
        g_BgmLoopPart = 0;
        EXPECT_TRUE(Ends().size() <= 1);
        // A, then L again and again, sample for sample.
        std::vector<int16_t> expected = a;
        while (expected.size() < left.size()) expected.insert(expected.end(), l.begin(), l.end());
        // Whole loop parts are appended until the capture is covered, then the surplus is cut off,
        // so a capture that ends in mid-loop can still be compared in full.
        expected.resize(left.size());
        // Ensures that the capture reaches into a third pass of the loop part; a shorter one would
        // match without showing that it repeats. With a first part of 0.2 s, about 1.7 s are
        // captured and 0.8 s are needed.
        ASSERT_GT(left.size(), a.size() + 2 * l.size());
        size_t differ = 0;
        while (differ < left.size() && left[differ] == expected[differ]) ++differ;
        EXPECT_EQ(differ, left.size()) << "first difference at frame " << differ << " (A has " << a.size()
                                       << " frames, L " << l.size() << ")";
    }
}

TEST_F(StreamChannelTest, MsAdpcmPlaysWhole) {
    // A count of 2 checks that the second pass decodes exactly like the first, so no decoder state
    // may leak from the end of the sound into its repeat.
    struct Case {
        int channels;
        double seconds;
        int count;
    } cases[] = {{1, 0.3, 1}, {1, 0.3, 2}, {2, 0.2, 1}, {1, 2.0, 1}, {1, 1.2, 2}, {2, 1.5, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.seconds) + " s, count " +
                     std::to_string(c.count));
        std::vector<uint8_t> wav = MakeMsAdpcmWav(MakeTone(44100, c.channels, 300, c.seconds, 0.5));
        std::vector<int16_t> reference = DecodeAdpcm(wav);
        // DecodeAdpcm reports failure by returning nothing, so this tells a broken reference apart
        // from a broken channel.
        ASSERT_FALSE(reference.empty());
        WriteGameFile("SND/ADPCM.wav", wav);
        Ends().clear();
        int started = 0;
        std::vector<int16_t> capture = PlayToEnd(
            "SND\\ADPCM.wav", c.count, static_cast<uint32_t>(c.seconds * 1000 * c.count) + 2000, &started);
        EXPECT_EQ(started, 1);
        EXPECT_EQ(CheckSoundCopies(capture, reference, c.channels, static_cast<size_t>(c.count)), "");
        EXPECT_EQ(Ends(), std::vector<int>({1}));
    }
}

TEST_F(StreamChannelTest, OnlyPcmAndMsAdpcmArePlayed) {
    struct Case {
        const char* what;
        std::vector<uint8_t> fmt;
        int started;
    } cases[] = {
        {"PCM", FmtBody(1, 1, 44100, 16), 1},
        {"extensible PCM", FmtBody(0xFFFE, 1, 44100, 16, 1), 1},
        {"float", FmtBody(3, 1, 44100, 32), 0},
        {"extensible float", FmtBody(0xFFFE, 1, 44100, 32, 3), 0},
        {"MPEG layer 3", FmtBody(0x55, 1, 44100, 16), 0},
        {"24-bit PCM", FmtBody(1, 1, 44100, 24), 0},
        {"MS-ADPCM without its coefficients", FmtBody(2, 1, 44100, 4), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The data is the same 16-bit ramp in every case, so acceptance has to come from the fmt
        // chunk alone.
        WriteGameFile("SND/FORMAT.wav", Wave(c.fmt, RampData(1, 3000)));
        Ends().clear();
        // PlayToEnd overwrites this with 0 or 1; -1 would show that no result was stored.
        int started = -1;
        std::vector<int16_t> capture = PlayToEnd("SND\\FORMAT.wav", 1, 2000, &started);
        EXPECT_EQ(started, c.started);
        if (c.started) {
            EXPECT_EQ(CheckCapture(capture, 3000, 1), "");
            EXPECT_EQ(Ends(), std::vector<int>({1}));
        } else {
            EXPECT_EQ(FirstSound(capture), capture.size());
            EXPECT_TRUE(Ends().empty());
        }
    }
}

TEST_F(StreamChannelTest, FormatWithoutTemplateIsRefusedAndTheChannelRecovers) {
    // Without this template there is nothing to make a buffer for 22050 Hz stereo from, while
    // 44100 Hz mono still has its own.
    RemoveGameFile("VOICES/vA220202.wav");
    WriteGameFile("SND/WIDE.wav", MakePcmWav(MakeRamp(22050, 2, 3000)));
    WriteGameFile("SND/RAMP.wav", MakePcmWav(MakeRamp(44100, 1, 3000)));
    StreamChannel channel(nullptr, Window(), 1);
    EXPECT_EQ(channel.Play("SND\\WIDE.wav", 1, 0), 0);
    EXPECT_EQ(channel.m_buffer, nullptr);
    EXPECT_EQ(channel.m_thread, nullptr);
    // Stop has to cope with a channel whose last Play failed and left neither buffer nor thread.
    // The Play that follows on the same object shows that it recovers.
    channel.Stop();
    plat::StartAudioCapture();
    ASSERT_EQ(channel.Play("SND\\RAMP.wav", 1, 0), 1);
    RunUntilEnd(2000);
    channel.Stop();
    EXPECT_EQ(CheckCapture(plat::TakeAudioCapture(), 3000, 1), "");
    EXPECT_EQ(Ends(), std::vector<int>({1}));
}

TEST_F(StreamChannelTest, ChannelWithoutItsTemplateRefusesEverySoundOfThatFormat) {
    RemoveGameFile("VOICES/vA440201.wav");
    WriteGameFile("SND/RAMP.wav", MakePcmWav(MakeRamp(44100, 1, 3000)));
    StreamChannel channel(nullptr, Window(), 1);
    // Checked before any Play: the buffer is already missing after construction, because the
    // removed template is the one the channel starts with.
    EXPECT_EQ(channel.m_buffer, nullptr);
    EXPECT_EQ(channel.Play("SND\\RAMP.wav", 1, 0), 0);
    channel.Stop();
    EXPECT_EQ(channel.m_thread, nullptr);
    EXPECT_TRUE(Ends().empty());
}

TEST_F(StreamChannelTest, VolumeIsClampedBeforeItReachesTheBuffer) {
    // DirectSound volumes run from 0, full level, down to -10000, silence, in hundredths of a
    // decibel. A volume of 500 is lowered to 0 and -20000 is raised to -10000.
    struct Case {
        int volume;
        int32_t applied;
    } cases[] = {{500, 0}, {0, 0}, {-20000, -10000}};
    WriteGameFile("SND/RAMP.wav", MakePcmWav(MakeRamp(44100, 1, 3000)));
    for (const Case& c : cases) {
        StreamChannel channel(nullptr, Window(), 1);
        plat::StartAudioCapture();
        ASSERT_EQ(channel.Play("SND\\RAMP.wav", 1, c.volume), 1);
        EXPECT_EQ(channel.m_buffer->GetVolume(), c.applied) << c.volume;
        RunUntilEnd(2000);
        channel.Stop();
        std::vector<int16_t> capture = plat::TakeAudioCapture();
        if (c.applied == 0) {
            EXPECT_EQ(CheckCapture(capture, 3000, 1), "") << c.volume;
        } else {
            // At the lowest volume the ramp still runs through the buffer, but nothing of it may
            // reach the mix.
            EXPECT_EQ(FirstSound(capture), capture.size()) << c.volume;
        }
    }
}

TEST_F(StreamChannelTest, StopSilencesAtOnceAndReturnsWithTheWorkerEnded) {
    std::vector<uint8_t> ogg;
    std::string error;
    ASSERT_TRUE(MakeOggVorbis(MakeTone(44100, 1, 440, 2.0, 0.5), 0.4f, ogg, &error)) << error;
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    } cases[] = {
        {"SND\\HELD.wav", MakePcmWav(MakeRamp(44100, 1, 3000))},
        {"SND\\LONG.wav", MakePcmWav(MakeRamp(44100, 2, 100000))},
        {"SND\\TONE.ogg", ogg},
        {"SND\\ADPCM.wav", MakeMsAdpcmWav(MakeTone(44100, 1, 300, 2.0, 0.5))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = c.name;
        // The channel is given a path with a backslash, while the file is written under a forward
        // slash. Each name has just one separator, so a single replacement is enough.
        path.replace(path.find('\\'), 1, "/");
        WriteGameFile(path, c.file);
        Ends().clear();
        StreamChannel channel(nullptr, Window(), 1);
        ASSERT_EQ(channel.Play(c.name, 255, 0), 1);
        Run(700);
        // Capturing starts right before Stop, so even one frame mixed after the call fails the
        // silence check.
        plat::StartAudioCapture();
        channel.Stop();
        EXPECT_EQ(channel.m_thread, nullptr);
        EXPECT_EQ(channel.m_threadId, 0u);
        EXPECT_EQ(channel.m_buffer->GetStatus() & plat::DSBSTATUS_PLAYING, 0u);
        Run(300);
        std::vector<int16_t> after = plat::TakeAudioCapture();
        // 300 ms of stereo at a little over 44 frames per ms is more than 26400 samples. Without
        // this, an empty capture would pass as silence.
        EXPECT_GT(after.size(), 2u * 44 * 300);
        EXPECT_EQ(FirstSound(after), after.size());
        EXPECT_LE(Ends().size(), 1u);
    }
}

TEST_F(StreamChannelTest, SoundThatEndsWhileStartingStillSendsItsEndMessage) {
    WriteGameFile("SND/EMPTY.wav", Wave(FmtBody(1, 1, 44100, 16), {}));
    for (int count : {1, 3, 255}) {
        Ends().clear();
        StreamChannel channel(nullptr, Window(), 1);
        ASSERT_EQ(channel.Play("SND\\EMPTY.wav", count, 0), 1) << count;
        // Messages are pumped without letting time pass, so the end message must already be
        // waiting when Play returns. The 500 ms and the Stop that follow must not add a second
        // one, even for the endless count 255.
        PumpMessages();
        EXPECT_EQ(Ends(), std::vector<int>({1})) << count;
        Run(500);
        channel.Stop();
        EXPECT_EQ(Ends(), std::vector<int>({1})) << count;
    }
}

TEST_F(StreamChannelTest, PlayingOverAPlayingSoundEndsTheOldOneFirst) {
    WriteGameFile("SND/LONG.wav", MakePcmWav(MakeRamp(44100, 1, 100000)));
    WriteGameFile("SND/RAMP.wav", MakePcmWav(MakeRamp(44100, 1, 3000)));
    StreamChannel channel(nullptr, Window(), 1);
    ASSERT_EQ(channel.Play("SND\\LONG.wav", 255, 0), 1);
    Run(500);
    EXPECT_TRUE(Ends().empty());
    plat::StartAudioCapture();
    ASSERT_EQ(channel.Play("SND\\RAMP.wav", 2, 0), 1);
    // The old sound's end message came before the new sound started.
    EXPECT_EQ(Ends(), std::vector<int>({1}));
    RunUntilEnd(2000);
    Run(200);
    channel.Stop();
    std::vector<int16_t> capture = plat::TakeAudioCapture();
    // The length of the silence before the new sound is not fixed, so the capture is trimmed to
    // its first audible frame. Remains of the old ramp would become that first frame and fail the
    // comparison, which expects 1.
    size_t start = FirstSound(ChannelOf(capture, 0));
    ASSERT_LT(start, capture.size() / 2);
    capture.erase(capture.begin(), capture.begin() + static_cast<long>(2 * start));
    EXPECT_EQ(CheckCapture(capture, 3000, 2), "");
    // One message for each sound; both carry 1 because they come from the same channel.
    EXPECT_EQ(Ends(), std::vector<int>({1, 1}));
}

TEST_F(StreamChannelTest, DamagedWavesPlayWhatIsThereOrAreRefused) {
    std::vector<uint8_t> fmt = FmtBody(1, 1, 44100, 16);
    std::vector<uint8_t> ramp = RampData(1, 3000);
    std::vector<uint8_t> oddRamp = ramp;
    // The extra byte makes 6001 bytes. Half a sample has to be dropped, or the second copy would
    // start one byte off and turn to noise.
    oddRamp.push_back(0x7F);
    std::vector<uint8_t> longRamp = RampData(1, 70000);
    // Half of the 16 bytes: tag, channels and rate remain, while byte rate, block align and bits
    // are cut off.
    std::vector<uint8_t> shortFmt(fmt.begin(), fmt.begin() + 8);
    std::vector<uint8_t> noChannels = FmtBody(1, 0, 44100, 16);
    std::vector<uint8_t> riffOnly = Wave(fmt, ramp);
    riffOnly.resize(12);
    std::vector<uint8_t> noData = Wave(fmt, {});
    // Removes the 8-byte header of the empty data chunk, which leaves a file that ends after its
    // fmt chunk.
    noData.resize(noData.size() - 8);
    std::vector<uint8_t> hugeRiff = Wave(fmt, ramp);
    // Bytes 4 to 7 are the RIFF size field; the chunks behind it stay intact and must still be
    // found.
    hugeRiff[4] = hugeRiff[5] = hugeRiff[6] = hugeRiff[7] = 0xFF;
    std::vector<uint8_t> garbage(5000);
    // A fixed pattern, 11, 48, 85 and so on modulo 256, so a failure repeats identically on every
    // run.
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 37 + 11);
    std::vector<uint8_t> truncatedAdpcm = MakeMsAdpcmWav(MakeTone(44100, 1, 300, 2.0, 0.5));
    // The data chunk still states its full size, so the file ends before the data does, possibly
    // within a compressed block.
    truncatedAdpcm.resize(truncatedAdpcm.size() / 2);
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        int count;
        int started;
        size_t frames;  // of the ramp heard, for PCM that plays
    } cases[] = {
        {"empty file", {}, 1, 0, 0},
        {"garbage", garbage, 1, 0, 0},
        {"RIFF header only", riffOnly, 1, 0, 0},
        {"not a WAVE form", Wave(fmt, ramp, 0, "AVI "), 1, 0, 0},
        {"truncated fmt chunk", Wave(shortFmt, ramp), 1, 0, 0},
        {"no channels", Wave(noChannels, ramp), 1, 0, 0},
        {"no data chunk", noData, 1, 0, 0},
        {"data chunk longer than the file", Wave(fmt, ramp, 1000000), 1, 1, 3000},
        {"streamed data chunk longer than the file", Wave(fmt, longRamp, 400000), 1, 1, 70000},
        {"odd data length", Wave(fmt, oddRamp), 2, 1, 3000},
        {"RIFF size beyond the file", hugeRiff, 1, 1, 3000},
        {"empty data, repeated", Wave(fmt, {}), 3, 1, 0},
        {"truncated MS-ADPCM", truncatedAdpcm, 2, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteGameFile("SND/DAMAGED.wav", c.file);
        Ends().clear();
        int started = -1;
        std::vector<int16_t> capture = PlayToEnd("SND\\DAMAGED.wav", c.count, 6000, &started);
        EXPECT_EQ(started, c.started);
        if (!c.started) {
            EXPECT_TRUE(Ends().empty());
            EXPECT_EQ(FirstSound(capture), capture.size());
            continue;
        }
        EXPECT_EQ(Ends(), std::vector<int>({1}));
        // A value of 0 leaves the heard samples unchecked: the empty and the truncated MS-ADPCM
        // cases only have to start and to end once.
        if (c.frames) {
            EXPECT_EQ(CheckCapture(capture, c.frames, static_cast<size_t>(c.count)), "");
        }
    }
}

TEST_F(StreamChannelTest, DeviceMakesThePrimaryBufferFromItsTemplate) {
    {
        SoundDevice device(Window());
        EXPECT_TRUE(device.m_directSound);
        EXPECT_NE(device.m_primaryBuffer, nullptr);
        EXPECT_EQ(device.m_primaryCaps.format.samplesPerSec, 44100u);
        EXPECT_EQ(device.m_primaryCaps.format.channels, 2u);
        EXPECT_EQ(device.m_driverKind, -1);
        EXPECT_NE(device.m_caps.flags & plat::DSCAPS_SECONDARY16BIT, 0u);
    }
    RemoveGameFile("VOICES/vA440202.wav");
    SoundDevice device(Window());
    EXPECT_TRUE(device.m_directSound);
    // Losing the template costs the primary buffer but not DirectSound itself, which still opens.
    EXPECT_EQ(device.m_primaryBuffer, nullptr);
}

}  // namespace
