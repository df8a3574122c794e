#include "platform/movie.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/message.h"
#include "platform/window.h"
#include "test_support.h"
#include "tools/mkgame/movies.h"
#include "xorshift.h"

namespace {

constexpr uint32_t RED = 0xff0000, GREEN = 0x00ff00, BLUE = 0x0000ff;
// The codecs are lossy: a decoded pixel of a solid frame lies this close to its colour in every channel.
constexpr int COLOUR_TOLERANCE = 24;

bool Near(uint32_t argb, uint32_t rgb) {
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((argb >> shift) & 0xff) - static_cast<int>((rgb >> shift) & 0xff)) >
            COLOUR_TOLERANCE)
            return false;
    return true;
}

// Three colours of four frames each at 25 frames a second: red from 0 ms, green from 160 ms, blue from
// 320 ms to the end at 480 ms.
const char* kThreeColours = R"(
size 64 48
rate 25
nosound
frames 4 ff0000
frames 4 00ff00
frames 4 0000ff
)";

class MovieTest : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::ResetAudioForTests();
        ASSERT_TRUE(plat::OpenSoundOutput());
        plat::ResetMessageQueue();
        m_window = plat::CreateMainWindow("t", 0, 0, 800, 600);
        plat::PresentParameters parameters;
        parameters.backBufferWidth = 800;
        parameters.backBufferHeight = 600;
        m_device =
            plat::Device::Create(plat::D3DDEVTYPE_HAL, plat::D3DCREATE_SOFTWARE_VERTEXPROCESSING, parameters);
        ASSERT_NE(m_device, nullptr);
    }
    void TearDown() override {
        m_graph.reset();
        if (m_device) m_device->Release();
        plat::DestroyMainWindow();
        plat::ResetAudioForTests();
    }
    void Make(const std::string& name, const std::string& source) {
        std::string error;
        ASSERT_TRUE(BuildMovie(source, name, &error)) << error;
    }
    // A graph on the device, its file rendered and stretched over the whole back buffer.
    plat::MovieGraph& Open(const std::string& name, int* rendered = nullptr) {
        m_graph = std::make_unique<plat::MovieGraph>();
        EXPECT_EQ(m_graph->SetVideoClippingWindow(m_window, m_device), plat::S_OK);
        int result = m_graph->RenderFile(name.c_str());
        if (rendered) *rendered = result;
        int width = 0, height = 0;
        if (m_graph->GetNativeVideoSize(&width, &height) == plat::S_OK)
            m_graph->SetVideoPosition(plat::MovieRect{0, 0, width, height}, plat::MovieRect{0, 0, 800, 600});
        return *m_graph;
    }
    uint32_t Pixel(int x, int y) { return m_device->BackBuffer()[static_cast<size_t>(y) * 800 + x]; }
    // Plays until `ms` after `start`; true when the movie completed on the way.
    bool PlayUntil(plat::MovieGraph& graph, uint32_t start, uint32_t ms) {
        long code = 0;
        int32_t left = plat::TimeDiff(start + ms, plat::GetTimeMs());
        if (left <= 0) return false;
        graph.WaitForCompletion(static_cast<uint32_t>(left), &code);
        return code == plat::EC_COMPLETE;
    }
    // Plays to the end, for at most `limitMs`; the time it took, or -1 when it did not end.
    int PlayToEnd(plat::MovieGraph& graph, uint32_t start, uint32_t limitMs) {
        long code = 0;
        while (plat::TimeDiff(plat::GetTimeMs(), start) < static_cast<int32_t>(limitMs)) {
            graph.WaitForCompletion(100, &code);
            if (code == plat::EC_COMPLETE) return plat::TimeDiff(plat::GetTimeMs(), start);
        }
        return -1;
    }
    plat::HWND m_window = nullptr;
    plat::Device* m_device = nullptr;
    std::unique_ptr<plat::MovieGraph> m_graph;
    test::TempDir m_dir;
};

TEST_F(MovieTest, FramesAppearAtTheirPresentationTimesStretchedOverTheWindow) {
    Make("THREE.MPG", kThreeColours);
    plat::MovieGraph& graph = Open("three.mpg");
    int width = 0, height = 0;
    ASSERT_EQ(graph.GetNativeVideoSize(&width, &height), plat::S_OK);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    uint32_t start = plat::GetTimeMs();
    graph.Run();
    struct Step {
        uint32_t at;
        uint32_t colour;
        uint32_t frameTime;  // the presentation time of the frame on screen
    } const steps[] = {
        {0, RED, 0},       {39, RED, 0},     {150, RED, 120},  {160, GREEN, 160},
        {310, GREEN, 280}, {320, BLUE, 320}, {479, BLUE, 440},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at);
        EXPECT_FALSE(PlayUntil(graph, start, s.at));
        EXPECT_EQ(graph.LastFrameTime(), s.frameTime);
        // The 64 by 48 frame covers the whole 800 by 600 picture.
        for (auto [x, y] : {std::pair{0, 0}, {400, 300}, {799, 599}})
            EXPECT_TRUE(Near(Pixel(x, y), s.colour))
                << std::hex << Pixel(x, y) << " at " << std::dec << x << "," << y;
    }
    EXPECT_EQ(graph.PresentedFrames(), 12);
    // The end comes when the last frame's time is over.
    EXPECT_EQ(PlayToEnd(graph, start, 2000), 480);
    // Painting draws the last frame again.
    int presents = m_device->PresentCount();
    EXPECT_EQ(graph.RepaintVideo(), plat::S_OK);
    EXPECT_EQ(m_device->PresentCount(), presents + 1);
    EXPECT_TRUE(Near(Pixel(400, 300), BLUE));
}

TEST_F(MovieTest, SoundPlaysThroughTheMixerAtItsVolumeAndTheEndWaitsForIt) {
    Make("TONE.MPG", R"(
tone 1000 0.5
frames 10 808080
)");
    struct Case {
        long volume;
        double peak;  // of full scale
    } const cases[] = {{0, 0.5}, {-2000, 0.05}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        plat::MovieGraph& graph = Open("TONE.MPG");
        graph.PutVolume(c.volume);
        plat::StartAudioCapture();
        uint32_t start = plat::GetTimeMs();
        graph.Run();
        int took = PlayToEnd(graph, start, 3000);
        // The 400 ms of frames and the tone as long as them, with the sound codec's own padding.
        EXPECT_GE(took, 400);
        EXPECT_LT(took, 520);
        // Nothing plays once the movie has ended.
        plat::AdvanceVirtualClock(100);
        std::vector<int16_t> pcm = plat::TakeAudioCapture();
        ASSERT_GE(pcm.size(), static_cast<size_t>(44100 * 2 * 4 / 10));
        // The middle of the tone: its level and its pitch (two zero crossings a cycle).
        int peak = 0, crossings = 0;
        size_t from = 44100 / 10, to = 44100 * 3 / 10;
        for (size_t i = from; i < to; ++i) {
            peak = std::max(peak, std::abs(static_cast<int>(pcm[i * 2])));
            if ((pcm[i * 2] < 0) != (pcm[i * 2 + 2] < 0)) ++crossings;
        }
        EXPECT_NEAR(peak, c.peak * 32767, c.peak * 32767 * 0.15);
        EXPECT_NEAR(crossings, 400, 8);
        size_t tail = pcm.size() / 2 - 44100 / 20;
        for (size_t i = tail; i < pcm.size() / 2; ++i) ASSERT_EQ(pcm[i * 2], 0) << i;
    }
}

TEST_F(MovieTest, StopFreezesThePictureAndSilencesTheSound) {
    Make("TONE.MPG", R"(
tone 500 0.5
frames 4 ff0000
frames 8 0000ff
)");
    plat::MovieGraph& graph = Open("TONE.MPG");
    uint32_t start = plat::GetTimeMs();
    graph.Run();
    EXPECT_FALSE(PlayUntil(graph, start, 100));
    graph.Stop();
    int shown = graph.PresentedFrames();
    plat::StartAudioCapture();
    long code = 0;
    EXPECT_EQ(graph.WaitForCompletion(300, &code), plat::E_ABORT);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(graph.PresentedFrames(), shown);
    EXPECT_TRUE(Near(Pixel(400, 300), RED));
    for (int16_t s : plat::TakeAudioCapture()) ASSERT_EQ(s, 0);
}

TEST_F(MovieTest, DamagedOrMissingFilesCompleteWithoutHarm) {
    // Two seconds of picture and sound.
    Make("GOOD.MPG", R"(
tone 440 0.5
frames 25 ff0000
frames 25 00ff00
)");
    std::string good = test::ReadFile("GOOD.MPG");
    ASSERT_GT(good.size(), 20000u);
    Random random{12345};
    std::string garbled = good;
    for (size_t i = good.size() / 3; i < good.size() * 2 / 3; ++i)
        garbled[i] = static_cast<char>(random.Next());
    std::string headless = good;
    for (size_t i = 0; i < 64; ++i) headless[i] = static_cast<char>(random.Next());
    std::string noise(20000, '\0');
    for (char& c : noise) c = static_cast<char>(random.Next());
    struct Case {
        const char* what;
        const char* contents;  // null: no file
        std::string data;
        bool renders;
        int atMostMs;  // the movie completes within this
    } const cases[] = {
        {"missing", nullptr, "", false, 0},
        {"empty", "", "", false, 0},
        {"text", "this is not a movie\n", "", false, 0},
        {"noise", "x", noise, false, 0},
        {"cut short", "x", good.substr(0, good.size() / 2), true, 2100},
        {"garbled in the middle", "x", garbled, true, 2100 + 5000},
        {"garbled head", "x", headless, true, 2100 + 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove("BAD.MPG");
        if (c.contents) test::WriteFile("BAD.MPG", c.data.empty() ? std::string(c.contents) : c.data);
        int rendered = 0;
        plat::MovieGraph& graph = Open("BAD.MPG", &rendered);
        if (c.renders)
            EXPECT_EQ(rendered, plat::S_OK);
        else
            EXPECT_NE(rendered, plat::S_OK);
        uint32_t start = plat::GetTimeMs();
        graph.Run();
        int took = PlayToEnd(graph, start, 20000);
        EXPECT_GE(took, 0);
        EXPECT_LE(took, c.atMostMs);
    }
}

TEST_F(MovieTest, MovieSourcesAreCheckedLineByLine) {
    struct Case {
        const char* source;
        const char* error;  // empty: accepted
    } const cases[] = {
        {"frames 2 ff0000\n", ""},
        {"", "no frames"},
        {"frames 2 red\n", "line 1"},
        {"size 64\nframes 1 000000\n", "line 1"},
        {"frames 1 000000\nblink\n", "line 2"},
        {"tone 440 2\nframes 1 000000\n", "line 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        plat::MovieSource source;
        std::string error;
        bool ok = ParseMovieSource(c.source, source, &error);
        EXPECT_EQ(ok, std::string(c.error).empty()) << error;
        if (!ok) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
    // A frame rate or size the encoders cannot take is refused, not written.
    std::string error;
    EXPECT_FALSE(BuildMovie("rate 7\nframes 1 000000\n", "ODD.MPG", &error));
    EXPECT_FALSE(test::Exists("ODD.MPG"));
}

}  // namespace
