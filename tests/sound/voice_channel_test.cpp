/*
 * These tests cover voices stored as length-prefixed Ogg entries inside archives, from reading a
 * single entry up to playing it. The first group checks that SubFileWindow makes part of an open
 * file look like a file of its own, so that the Vorbis decoder cannot run into the neighbouring
 * entries. The second group writes archives and a VOICE.LST, plays entries by archive index and
 * byte offset, and compares the capture with a direct decode. It also follows when the archive
 * file is opened and closed, which differs between voices held whole and streamed ones. Several
 * globals take part, among them the current window, the install flags and the ducking state, and
 * have to be put back after use.
 */
#include "sound/voice_channel.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/vorbis.h"
#include "script/game_state.h"
#include "shell/options.h"
#include "sound/sound_fixture.h"
#include "sound/sound_state.h"
#include "sound/sub_file_window.h"

namespace {

using test::DecodeOgg;
using test::SoundFixture;

std::vector<uint8_t> Ogg(int rate, int channels, double hz, double seconds, double amplitude) {
    std::vector<uint8_t> ogg;
    std::string error;
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void. On failure the test goes on with whatever `ogg` holds.
    EXPECT_TRUE(MakeOggVorbis(MakeTone(rate, channels, hz, seconds, amplitude), 0.4f, ogg, &error)) << error;
    return ogg;
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// "" when the capture starts with `sound` (interleaved, `channels` channels, at 44.1 kHz) and is silent
// after.
std::string CheckSound(const std::vector<int16_t>& capture, const std::vector<int16_t>& sound, int channels) {
    size_t frames = sound.size() / static_cast<size_t>(channels);
    // An empty reference would match any silent capture, so it counts as a failure of its own.
    if (frames == 0) return "the reference is empty";
    if (capture.size() / 2 < frames) return "only " + std::to_string(capture.size() / 2) + " frames mixed";
    for (size_t i = 0; i < frames; ++i) {
        int16_t left = sound[i * static_cast<size_t>(channels)];
        // For mono this is the left sample again, so both sides must carry the same sound.
        int16_t right = sound[i * static_cast<size_t>(channels) + static_cast<size_t>(channels - 1)];
        if (capture[2 * i] != left || capture[2 * i + 1] != right)
            return "frame " + std::to_string(i) + " differs: " + std::to_string(capture[2 * i]) + " for " +
                   std::to_string(left);
    }
    for (size_t i = 2 * frames; i < capture.size(); ++i)
        if (capture[i] != 0) return "sound after the end at frame " + std::to_string(i / 2);
    return "";
}

// Gives each test a fresh 28-byte archive in a temporary file: 4 + 10 for the first entry, 4 + 6
// for the second and 4 for the tail. The second entry's data therefore starts at 4 + 10 + 4 = 18.
class SubFileWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_file = tmpfile();
        ASSERT_NE(m_file, nullptr);
        // Two entries: 10 bytes "0123456789" at 4, 6 bytes "abcdef" at 18; a tail after them.
        std::string archive =
            std::string("\x0A\0\0\0", 4) + "0123456789" + std::string("\x06\0\0\0", 4) + "abcdef" + "TAIL";
        std::fwrite(archive.data(), 1, archive.size(), m_file);
        // The C library requires a reposition between writing and reading the same stream, and the
        // tests start from the beginning.
        std::rewind(m_file);
    }
    void TearDown() override {
        if (m_file) std::fclose(m_file);
        // The window is global state that refers to the file just closed, so it is cleared before
        // the next test can use it.
        g_SubFileWindowFile = nullptr;
    }
    FILE* m_file = nullptr;
};

TEST_F(SubFileWindowTest, ReadsOnlyInsideItsEntry) {
    // As with fread, the result counts whole items, and the end of the window cuts it short. From
    // position 1 of the 6-byte entry 5 bytes remain, so 2-byte items give two, "bcde"; from
    // position 5 a single byte remains and gives none. In the last case 7 bytes remain and items
    // of 3 give "345678".
    struct Case {
        uint32_t start, length;
        long seekTo;  // position before the read, inside the window
        size_t size, count;
        std::string expect;
    } cases[] = {
        {4, 10, 0, 1, 4, "0123"},     {4, 10, 8, 1, 4, "89"},     {4, 10, 10, 1, 4, ""},
        {18, 6, 0, 1, 100, "abcdef"}, {18, 6, 2, 2, 2, "cdef"},   {18, 6, 1, 2, 3, "bcde"},
        {18, 6, 5, 2, 1, ""},         {4, 10, 3, 3, 5, "345678"},
    };
    for (const Case& c : cases) {
        SubFileWindow window;
        window.Set(m_file, c.start, c.length);
        // Seek, Read and Tell are static and get just the file, so they depend on Set having made
        // this window the current one.
        ASSERT_EQ(SubFileWindow::Seek(m_file, c.seekTo, SEEK_SET), 0);
        char buffer[128] = {};
        size_t got = SubFileWindow::Read(buffer, c.size, c.count, m_file);
        EXPECT_EQ(std::string(buffer, got * c.size), c.expect) << c.start << " at " << c.seekTo;
        // The position moves by the whole items delivered; the leftover bytes of an incomplete
        // item are not consumed.
        EXPECT_EQ(SubFileWindow::Tell(m_file), c.seekTo + static_cast<long>(got * c.size));
    }
}

TEST_F(SubFileWindowTest, SeeksAndTellsRelativeToItsEntry) {
    SubFileWindow window;
    window.Set(m_file, 18, 6);
    // The steps build on each other: after the seek to 1, moving by 2 gives 3, and moving by -3
    // gives 0 again.
    struct Step {
        int64_t offset;
        int whence;
        long tell;
    } steps[] = {{0, SEEK_END, 6}, {-2, SEEK_END, 4}, {1, SEEK_SET, 1}, {2, SEEK_CUR, 3}, {-3, SEEK_CUR, 0}};
    for (const Step& s : steps) {
        EXPECT_EQ(SubFileWindow::Seek(m_file, s.offset, s.whence), 0);
        EXPECT_EQ(SubFileWindow::Tell(m_file), s.tell) << s.offset << " " << s.whence;
    }
    // Window position 0 is byte 18 of the real file, where the entry's data starts.
    EXPECT_EQ(std::ftell(m_file), 18);
    // Without a window the calls are those of the file itself.
    g_SubFileWindowFile = nullptr;
    EXPECT_EQ(SubFileWindow::Seek(m_file, 0, SEEK_END), 0);
    // The whole archive is visible now, all 28 bytes instead of the 6 of the entry.
    EXPECT_EQ(SubFileWindow::Tell(m_file), 28);
    EXPECT_EQ(SubFileWindow::Seek(m_file, 14, SEEK_SET), 0);
    char buffer[16] = {};
    // From byte 14, 14 of the 28 bytes are left, fewer than the 16 asked for. The first four are
    // the length field of the second entry, which the window had hidden.
    EXPECT_EQ(SubFileWindow::Read(buffer, 1, 16, m_file), 14u);
    EXPECT_EQ(std::string(buffer, 4), "\x06" + std::string(3, '\0'));
}

TEST_F(SubFileWindowTest, DecodesAnEntryAsAStreamOfItsOwn) {
    std::vector<uint8_t> ogg = Ogg(44100, 1, 440, 0.3, 0.5);
    std::vector<uint32_t> offsets;
    std::vector<uint8_t> archive =
        MakeVoiceArchive({Bytes("not a stream"), ogg, Bytes("trailing")}, &offsets);
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    std::fwrite(archive.data(), 1, archive.size(), f);
    // Skips the 4-byte length, so the file stands on the first byte of the stream when the decoder
    // opens it.
    std::fseek(f, offsets[1] + 4, SEEK_SET);
    SubFileWindow window;
    window.Set(f, offsets[1] + 4, static_cast<uint32_t>(ogg.size()));
    plat::VorbisFile stream;
    ASSERT_EQ(stream.OpenCallbacks(f, SubFileWindow::Callbacks()), 0);
    std::vector<int16_t> reference = DecodeOgg(ogg);
    // Room for 4096 bytes more than the sound, prefilled with a value other than zero, so that the
    // clearing of the unused part can be seen.
    std::vector<uint8_t> pcm(reference.size() * 2 + 4096, 0xEE);
    int ended = 0;
    uint32_t got = window.DecodeOggToBuffer(&stream, pcm.data(), static_cast<uint32_t>(pcm.size()), &ended);
    EXPECT_EQ(ended, 1);
    ASSERT_EQ(got, reference.size() * 2);
    EXPECT_EQ(std::memcmp(pcm.data(), reference.data(), got), 0);
    EXPECT_EQ(pcm[got], 0);  // the rest is zeroed
    // A shorter request stops at its length, without the end flag.
    ASSERT_EQ(stream.RawSeek(0), 0);
    got = window.DecodeOggToBuffer(&stream, pcm.data(), 5000, &ended);
    EXPECT_EQ(got, 5000u);
    EXPECT_EQ(ended, 0);
    stream.Clear();  // closes the file through the window
    // Closing the stream must also drop the window, or later calls would refer to a closed file.
    // For the same reason this test does not close `f` itself.
    EXPECT_EQ(g_SubFileWindowFile, nullptr);
}

// Adds a log file for counting message boxes, and saves and restores the two globals that a
// missing archive reads or changes.
class VoiceChannelTest : public SoundFixture {
  protected:
    void SetUp() override {
        SoundFixture::SetUp();
        m_savedInstall = g_InstallFlags[3];
        m_savedOpcode20 = g_Opcode20Value;
        m_log = m_dir.path() + "/run.log";
        // Points the log into this test's own directory; CountBoxes reads it back from there.
        setenv("YOMITE_LOG", m_log.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("YOMITE_LOG");
        g_InstallFlags[3] = m_savedInstall;
        g_Opcode20Value = m_savedOpcode20;
        SoundFixture::TearDown();
    }
    // The number of VOICE_FILE_CNT boxes logged.
    int CountBoxes() {
        std::string log = test::ReadFile(m_log);
        // The text says that the number of SUD files exceeded VOICE_FILE_CNT. It has to match the
        // logged line byte for byte, or the count stays at 0.
        std::string line = "box DirVSnd.cpp: SUDファイルの個数がVOICE_FILE_CNTを超えました。";
        int n = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        return n;
    }
    // Plays a voice to its end (or `limitMs`) on `channel`, capturing it; stops the channel after.
    std::vector<int16_t> PlayVoiceToEnd(VoiceChannel& channel, int archive, uint32_t offset, int* started,
                                        uint32_t limitMs = 3000) {
        plat::StartAudioCapture();
        *started = channel.Play(archive, offset, 1, 0);
        if (*started) {
            RunUntilEnd(limitMs);
            // Leaves time for sound after the end or a second end message to appear before the
            // channel is stopped.
            Run(200);
        }
        // Runs after a refused Play as well, so the channel goes through the same ending in both
        // cases.
        channel.Stop();
        return plat::TakeAudioCapture();
    }
    uint8_t m_savedInstall = 0;
    int m_savedOpcode20 = 0;
    std::string m_log;
};

TEST_F(VoiceChannelTest, ListKeepsTheNumberingOfEmptyLines) {
    // Play selects an archive by its line number, so an empty line has to keep its slot: skipping
    // it would move C.SUD from index 2 to 1. The last line has no line end and still counts, and
    // index 6, past the list, stays empty.
    WriteGameFile("VOICE.LST", Bytes("VOICE\\A.SUD\r\n\r\nVOICE\\C.SUD\r\n\r\n\r\nVOICE\\F.SUD"));
    VoiceChannel channel(nullptr, Window(), 2);
    const char* expected[] = {"VOICE\\A.SUD", "", "VOICE\\C.SUD", "", "", "VOICE\\F.SUD", ""};
    for (int i = 0; i < 7; ++i) EXPECT_STREQ(channel.m_archiveNames[i], expected[i]) << i;
    EXPECT_EQ(CountBoxes(), 0);
}

TEST_F(VoiceChannelTest, LinesBeyondTheCountShowOneBoxEach) {
    // There is room for 37 names, so 38 lines give one box and 40 give three. A line end after the
    // 37th name does not open a 38th line, hence no box there.
    struct Case {
        int lines;
        bool finalLineEnd;
        int boxes;
    } cases[] = {{37, true, 0}, {37, false, 0}, {38, false, 1}, {38, true, 1}, {40, true, 3}};
    for (const Case& c : cases) {
        std::string list;
        for (int i = 0; i < c.lines; ++i) {
            list += "VOICE\\V" + std::to_string(i) + ".SUD";
            if (i + 1 < c.lines || c.finalLineEnd) list += "\r\n";
        }
        WriteGameFile("VOICE.LST", Bytes(list));
        // The log is removed for each case; otherwise boxes of earlier cases would be counted
        // again.
        std::remove(m_log.c_str());
        VoiceChannel channel(nullptr, Window(), 2);
        EXPECT_EQ(CountBoxes(), c.boxes) << c.lines << " lines";
        // The surplus lines must not overwrite the last slot, index 36.
        EXPECT_STREQ(channel.m_archiveNames[36], "VOICE\\V36.SUD");
    }
}

TEST_F(VoiceChannelTest, TwoVoicesInARowFromOneArchiveBothPlay) {
    std::vector<uint8_t> first = Ogg(44100, 1, 440, 0.4, 0.5), second = Ogg(44100, 1, 660, 0.2, 0.3);
    std::vector<uint32_t> offsets;
    WriteGameFile("VOICE/CH1.SUD", MakeVoiceArchive({first, second}, &offsets));
    WriteGameFile("VOICE.LST", Bytes("VOICE\\CH1.SUD\r\n"));
    VoiceChannel channel(nullptr, Window(), 2);
    // Going back to the first voice after the second shows that each Play finds its entry by the
    // offset and not by where the last one left the archive.
    for (int i : {0, 1, 0}) {
        SCOPED_TRACE(i);
        Ends().clear();
        int started = 0;
        std::vector<int16_t> capture = PlayVoiceToEnd(channel, 0, offsets[i], &started);
        EXPECT_EQ(started, 1);
        EXPECT_EQ(CheckSound(capture, DecodeOgg(i ? second : first), 1), "");
        EXPECT_EQ(Ends(), std::vector<int>({2}));
        // -1 means that no archive is in use any more.
        EXPECT_EQ(channel.m_archiveIndex, -1);
    }
}

TEST_F(VoiceChannelTest, StreamedVoicePlaysWholeAndClosesItsArchiveWhenStopped) {
    // Longer than a half of the voice buffer: refilled while it plays.
    std::vector<uint8_t> voice = Ogg(44100, 1, 440, 2.5, 0.5);
    std::vector<uint32_t> offsets;
    WriteGameFile("VOICE/CH1.SUD", MakeVoiceArchive({voice}, &offsets));
    WriteGameFile("VOICE.LST", Bytes("VOICE\\CH1.SUD\r\n"));
    VoiceChannel channel(nullptr, Window(), 2);
    plat::StartAudioCapture();
    ASSERT_EQ(channel.Play(0, offsets[0], 1, 0), 1);
    EXPECT_EQ(channel.m_streaming, 1);
    EXPECT_EQ(channel.m_archiveIndex, 0);
    // A streamed voice needs its archive open while it plays, because the worker keeps decoding
    // from it. Stop is what closes it, as the checks further down confirm.
    EXPECT_NE(channel.m_archiveFiles[0], nullptr);
    // The voice lasts 2500 ms, so an end message before that would mean the sound was cut off.
    EXPECT_GE(RunUntilEnd(5000), 2500);
    Run(200);
    channel.Stop();
    EXPECT_EQ(CheckSound(plat::TakeAudioCapture(), DecodeOgg(voice), 1), "");
    EXPECT_EQ(Ends(), std::vector<int>({2}));
    EXPECT_EQ(channel.m_archiveIndex, -1);
    EXPECT_EQ(channel.m_archiveFiles[0], nullptr);
    EXPECT_EQ(channel.m_thread, nullptr);
}

TEST_F(VoiceChannelTest, VoiceHeldWholeClosesItsArchiveAtOnce) {
    std::vector<uint8_t> voice = Ogg(44100, 1, 440, 0.3, 0.5);
    std::vector<uint32_t> offsets;
    WriteGameFile("VOICE/CH1.SUD", MakeVoiceArchive({voice}, &offsets));
    WriteGameFile("VOICE.LST", Bytes("VOICE\\CH1.SUD\r\n"));
    VoiceChannel channel(nullptr, Window(), 2);
    ASSERT_EQ(channel.Play(0, offsets[0], 1, 0), 1);
    EXPECT_EQ(channel.m_streaming, 0);
    // A short voice is decoded completely during Play, so the archive is already closed when Play
    // returns. The buffer is still playing at that moment, as the status check below shows.
    EXPECT_EQ(channel.m_archiveIndex, -1);
    for (int i = 0; i < VOICE_FILE_CNT; ++i) {
        EXPECT_EQ(channel.m_archiveFiles[i], nullptr);
        EXPECT_EQ(channel.m_archiveOpen[i], 0);
    }
    EXPECT_NE(channel.m_buffer->GetStatus() & plat::DSBSTATUS_PLAYING, 0u);
    RunUntilEnd(2000);
    channel.Stop();
    EXPECT_EQ(Ends(), std::vector<int>({2}));
}

TEST_F(VoiceChannelTest, RefusesWhatItCannotPlay) {
    std::vector<uint8_t> voice = Ogg(44100, 1, 440, 0.3, 0.5);
    std::vector<uint32_t> offsets;
    std::vector<uint8_t> archive = MakeVoiceArchive({Bytes("no stream here"), voice}, &offsets);
    // An entry whose length claims more than the archive holds: the short read is its end.
    std::vector<uint8_t> overlong = archive;
    uint32_t at = offsets[1];
    // The little-endian length becomes 0x7FFFFFFF, the largest positive signed 32-bit value. The
    // data is untouched, so offsets[1] is valid in both archives.
    overlong[at] = overlong[at + 1] = overlong[at + 2] = 0xFF;
    overlong[at + 3] = 0x7F;
    WriteGameFile("VOICE/CH1.SUD", archive);
    WriteGameFile("VOICE/LONG.SUD", overlong);
    // This fixes the indices used below: 0 is the good archive, 1 an empty name, 2 a file that
    // does not exist and 3 the archive with the overlong entry.
    WriteGameFile("VOICE.LST", Bytes("VOICE\\CH1.SUD\r\n\r\nVOICE\\NONE.SUD\r\nVOICE\\LONG.SUD\r\n"));
    // One channel serves all cases, so the good entry at the end also shows that the refused ones
    // left nothing behind.
    VoiceChannel channel(nullptr, Window(), 2);
    struct Case {
        const char* what;
        int archive;
        uint32_t offset;
        int started;
    } cases[] = {
        {"index -1", -1, offsets[1], 0},
        {"index 37", 37, offsets[1], 0},
        {"index 100", 100, offsets[1], 0},
        {"archive without a name", 1, 0, 0},
        {"missing archive", 2, 0, 0},
        {"entry that is no Ogg stream", 0, offsets[0], 0},
        {"offset beyond the archive", 0, 1000000, 0},
        {"offset in the last three bytes", 0, static_cast<uint32_t>(archive.size() - 3), 0},
        {"offset 0xFFFFFFFF", 0, 0xFFFFFFFF, 0},
        {"entry length beyond the archive", 3, offsets[1], 1},
        {"a good entry after all that", 0, offsets[1], 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ends().clear();
        int started = -1;
        std::vector<int16_t> capture = PlayVoiceToEnd(channel, c.archive, c.offset, &started);
        EXPECT_EQ(started, c.started);
        if (c.started) {
            EXPECT_EQ(CheckSound(capture, DecodeOgg(voice), 1), "");
            EXPECT_EQ(Ends(), std::vector<int>({2}));
        } else {
            EXPECT_EQ(FirstSound(capture), capture.size());
            EXPECT_TRUE(Ends().empty());
        }
        EXPECT_EQ(channel.m_archiveIndex, -1);
    }
}

TEST_F(VoiceChannelTest, MissingArchiveSwitchesVoicesOffOnlyWhenNotInstalled) {
    WriteGameFile("VOICE.LST", Bytes("VOICE\\NONE.SUD\r\n"));
    VoiceChannel channel(nullptr, Window(), 2);
    for (uint8_t installed : {1, 0}) {
        // With the flag set, a missing archive leaves the value at 5; with the flag clear, the
        // failed Play sets it to 0. The value is set anew each round, so the rounds do not affect
        // each other.
        g_InstallFlags[3] = installed;
        g_Opcode20Value = 5;
        EXPECT_EQ(channel.Play(0, 0, 1, 0), 0);
        EXPECT_EQ(g_Opcode20Value, installed ? 5 : 0) << int(installed);
    }
}

TEST_F(VoiceChannelTest, VoiceOfAnotherFormatUsesItsTemplate) {
    std::vector<uint8_t> voice = Ogg(22050, 2, 440, 0.3, 0.5);
    std::vector<uint32_t> offsets;
    WriteGameFile("VOICE/CH1.SUD", MakeVoiceArchive({voice}, &offsets));
    WriteGameFile("VOICE.LST", Bytes("VOICE\\CH1.SUD\r\n"));
    {
        VoiceChannel channel(nullptr, Window(), 2);
        ASSERT_EQ(channel.Play(0, offsets[0], 1, 0), 1);
        // Whole kilohertz, rounded down: 22050 / 1000 gives 22.
        EXPECT_EQ(channel.m_kHz, 22u);
        EXPECT_EQ(channel.m_bytesPerSample, 2u);
        EXPECT_EQ(channel.m_channels, 2u);
        EXPECT_EQ(channel.m_buffer->Format().samplesPerSec, 22050u);
        EXPECT_EQ(channel.m_buffer->Format().channels, 2u);
        // The size in bytes stays the same for any format, so the buffer's playing time changes
        // with the format.
        EXPECT_EQ(channel.m_buffer->Size(), VOICE_BUFFER_BYTES);
        // The voice lasts 300 ms; the bound of 250 leaves some tolerance while still catching an
        // early end.
        EXPECT_GE(RunUntilEnd(2000), 250);
        channel.Stop();
    }
    RemoveGameFile("VOICES/vA220202.wav");
    VoiceChannel channel(nullptr, Window(), 2);
    // A new channel still starts without this template, but it refuses the voice and keeps no
    // buffer.
    EXPECT_EQ(channel.Play(0, offsets[0], 1, 0), 0);
    EXPECT_EQ(channel.m_buffer, nullptr);
}

TEST_F(VoiceChannelTest, StopEndsTheDuckingAndSilencesAtOnce) {
    std::vector<uint8_t> voice = Ogg(44100, 1, 440, 2.0, 0.5);
    std::vector<uint32_t> offsets;
    WriteGameFile("VOICE/CH1.SUD", MakeVoiceArchive({voice}, &offsets));
    WriteGameFile("VOICE.LST", Bytes("VOICE\\CH1.SUD\r\n"));
    uint8_t savedEnabled = g_BgmDuckEnabled;
    int32_t savedPercent = g_BgmDuckPercent;
    // Stop clears the ducked state only when ducking is enabled and the percentage is not 100: 1
    // with 50 gives 0, while 1 with 100 and 0 with 50 leave the 1 in place.
    struct Case {
        uint8_t enabled;
        int32_t percent;
        int ducked;  // after the stop
    } cases[] = {{1, 50, 0}, {1, 100, 1}, {0, 50, 1}};
    for (const Case& c : cases) {
        g_BgmDuckEnabled = c.enabled;
        g_BgmDuckPercent = c.percent;
        // Set by hand before each case, so the test does not depend on what would normally start
        // the ducking.
        g_BgmDucked = 1;
        VoiceChannel channel(nullptr, Window(), 2);
        ASSERT_EQ(channel.Play(0, offsets[0], 1, 0), 1);
        Run(600);
        plat::StartAudioCapture();
        channel.Stop();
        EXPECT_EQ(channel.m_thread, nullptr);
        Run(200);
        std::vector<int16_t> after = plat::TakeAudioCapture();
        EXPECT_EQ(FirstSound(after), after.size());
        EXPECT_EQ(g_BgmDucked, c.ducked) << int(c.enabled) << " " << c.percent;
    }
    // These globals outlive the channels and are not restored by the fixture, so the test puts
    // them back itself.
    g_BgmDucked = 0;
    g_BgmDuckEnabled = savedEnabled;
    g_BgmDuckPercent = savedPercent;
}

}  // namespace
