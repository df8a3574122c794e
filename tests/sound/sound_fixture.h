// The common ground of the sound tests: a game folder with every format template as the current directory,
// a fresh sound output on the virtual clock, and a main window whose procedure records each
// SOUND_END_MESSAGE. Time passes only through Run and RunUntilEnd, which mix the sound and dispatch the
// messages as they come; StartAudioCapture and TakeAudioCapture give the exact PCM that was mixed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/message.h"
#include "platform/vorbis.h"
#include "shell/utilities.h"
#include "sound/sound_manager.h"
#include "sound/sound_messages.h"
#include "test_support.h"
#include "tools/mkgame/sounds.h"

namespace test {

// Every sample the decoder gives for an Ogg Vorbis stream, interleaved.
inline std::vector<int16_t> DecodeOgg(const std::vector<uint8_t>& ogg) {
    std::vector<int16_t> pcm;
    FILE* f = tmpfile();
    if (!f) return pcm;
    std::fwrite(ogg.data(), 1, ogg.size(), f);
    std::rewind(f);
    plat::VorbisFile file;
    if (file.Open(f) != 0) {
        std::fclose(f);
        return pcm;
    }
    char buffer[4096];
    int bitstream = 0;
    for (;;) {
        long got = file.Read(buffer, sizeof buffer, 0, 2, 1, &bitstream);
        if (got <= 0) break;
        size_t at = pcm.size();
        pcm.resize(at + static_cast<size_t>(got) / 2);
        std::memcpy(pcm.data() + at, buffer, static_cast<size_t>(got));
    }
    return pcm;
}

class SoundFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::ResetAudioForTests();
        ASSERT_TRUE(plat::OpenSoundOutput());
        std::string error;
        ASSERT_TRUE(WriteFormatTemplates(m_dir.path(), &error)) << error;
        plat::ResetMessageQueue();
        plat::SetWindowProc(Window(), &SoundFixture::WindowProc);
        Ends().clear();
        m_savedStatus = g_DirectSoundStatus;
        g_DirectSoundStatus = 1;
    }
    void TearDown() override {
        g_DirectSoundStatus = m_savedStatus;
        plat::SetWindowProc(nullptr, nullptr);
        plat::ResetAudioForTests();
    }

    // The main window as the channels know it; nothing behind it but the queue.
    static plat::HWND Window() { return reinterpret_cast<plat::HWND>(static_cast<uintptr_t>(0x50D0)); }

    // The channel (lParam) of every end message received, in order.
    static std::vector<int>& Ends() {
        static std::vector<int> ends;
        return ends;
    }
    static plat::LRESULT WindowProc(plat::HWND, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
        if (message == SOUND_END_MESSAGE && wParam == SOUND_END_TAG)
            Ends().push_back(static_cast<int>(lParam));
        return 0;
    }

    // Lets `ms` of virtual time pass.
    static void Run(uint32_t ms) {
        uint64_t target = plat::VirtualNow() + ms;
        while (plat::VirtualNow() < target) {
            plat::AdvanceVirtualClockUntilPosted(target);
            PumpMessages();
        }
        PumpMessages();
    }
    // Lets time pass until an end message arrives, at most `limitMs`; the milliseconds it took, or -1.
    static int RunUntilEnd(uint32_t limitMs) {
        size_t before = Ends().size();
        uint64_t start = plat::VirtualNow();
        while (Ends().size() == before && plat::VirtualNow() < start + limitMs) {
            plat::AdvanceVirtualClockUntilPosted(start + limitMs);
            PumpMessages();
        }
        return Ends().size() > before ? static_cast<int>(plat::VirtualNow() - start) : -1;
    }

    // Writes a file of the game folder; `name` uses "/" and its folders are made.
    void WriteGameFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::filesystem::path path = std::filesystem::path(m_dir.path()) / name;
        std::filesystem::create_directories(path.parent_path());
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr) << name;
        if (!bytes.empty()) {
            EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size()) << name;
        }
        std::fclose(f);
    }
    void RemoveGameFile(const std::string& name) {
        std::filesystem::remove(std::filesystem::path(m_dir.path()) / name);
    }

  public:
    // One channel of interleaved stereo frames.
    static std::vector<int16_t> ChannelOf(const std::vector<int16_t>& stereo, int channel) {
        std::vector<int16_t> out;
        out.reserve(stereo.size() / 2);
        for (size_t i = static_cast<size_t>(channel); i < stereo.size(); i += 2) out.push_back(stereo[i]);
        return out;
    }
    // The first frame at or after `from` whose sample is not 0; the size when there is none.
    static size_t FirstSound(const std::vector<int16_t>& samples, size_t from = 0) {
        while (from < samples.size() && samples[from] == 0) ++from;
        return from;
    }

  protected:
    TempDir m_dir;
    int m_savedStatus = 0;
};

}  // namespace test
