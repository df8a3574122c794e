// Music and an effect played by the engine itself, headless, and heard in the mixed output it writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"
#include "tools/mkgame/sounds.h"

namespace {

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    test::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// The interleaved stereo samples of a 16-bit PCM WAV file (empty when it is not one).
std::vector<int16_t> ReadWavSamples(const std::string& path) {
    std::string file = test::ReadFile(path);
    std::vector<int16_t> samples;
    if (file.size() < 12 || file.compare(0, 4, "RIFF") != 0 || file.compare(8, 4, "WAVE") != 0)
        return samples;
    size_t at = 12;
    while (at + 8 <= file.size()) {
        uint32_t size;
        std::memcpy(&size, file.data() + at + 4, 4);
        if (file.compare(at, 4, "data") == 0) {
            size_t bytes = std::min<size_t>(size, file.size() - at - 8);
            samples.resize(bytes / 2);
            std::memcpy(samples.data(), file.data() + at + 8, samples.size() * 2);
            return samples;
        }
        at += 8 + size + (size & 1);
    }
    return samples;
}

// The loudest sample between two times of a 44100 Hz stereo mix.
int Peak(const std::vector<int16_t>& samples, double from, double to) {
    size_t a = static_cast<size_t>(from * 44100) * 2, b = static_cast<size_t>(to * 44100) * 2;
    int peak = 0;
    for (size_t i = a; i < b && i < samples.size(); ++i)
        peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    return peak;
}

}  // namespace

TEST(SoundEndToEnd, TheMixIsSilentUntilTheScenarioStartsTheMusic) {
    test::TempDir dir;
    std::string source = dir.path() + "/source";
    mkdir(source.c_str(), 0755);
    std::string demo = std::string(YOMITE_SOURCE_DIR) + "/demo/";
    test::WriteFile(source + "/ms.txt", test::ReadFile(demo + "ms.txt"));
    test::WriteFile(source + "/pictures.txt", test::ReadFile(demo + "pictures.txt"));
    // A second of quiet, the effect and the music, a second of music, the end of the script.
    test::WriteFile(source + "/scenario.txt",
                    "timed_effect_wait 0 0 0 0 800 600 0 0 10 0 v0\n"
                    "play_se 1 1 0\n"
                    "play_bgm 1 255 0\n"
                    "timed_effect_wait 0 0 0 0 800 600 0 0 10 0 v0\n"
                    "word 0\n");
    ASSERT_EQ(test::RunMkgame("folder " + test::Quote(source) + " game"), 0);
    // The sounds, under the demo's sound prefix "YD", and the format templates.
    std::string error;
    ASSERT_TRUE(WriteFormatTemplates("game", &error)) << error;
    mkdir("game/MUS", 0755);
    mkdir("game/SND", 0755);
    std::vector<uint8_t> music;
    ASSERT_TRUE(MakeOggVorbis(MakeTone(44100, 2, 440, 1.5), 0.3f, music, &error)) << error;
    WriteBytes("game/MUS/YDM001.ogg", music);
    WriteBytes("game/SND/YDW001.wav", MakePcmWav(MakeTone(22050, 1, 880, 0.2)));

    std::string out = dir.path() + "/out.wav";
    test::WriteFile("run.txt", "2600 end\n");
    ASSERT_EQ(test::RunYomite("game", dir.path() + "/run.txt", dir.path() + "/run.log",
                              "YOMITE_AUDIO_OUT=" + test::Quote(out)),
              0);
    std::vector<int16_t> mix = ReadWavSamples(out);
    ASSERT_GE(mix.size(), static_cast<size_t>(2.4 * 44100) * 2);
    // The script starts on the second tick, after 0.2 s, and waits a second before the sounds.
    EXPECT_EQ(Peak(mix, 0.0, 1.1), 0);
    EXPECT_GT(Peak(mix, 1.4, 2.2), 4000);
    EXPECT_EQ(test::ReadFile(dir.path() + "/run.log"), "");
}
