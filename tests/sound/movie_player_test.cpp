#include "sound/movie_player.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/headless.h"
#include "platform/message.h"
#include "render/render_fixture.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/picture_commands.h"
#include "script/script_reader.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "shell/utilities.h"
#include "sound/sound_state.h"
#include "test_support.h"
#include "tools/mkgame/assembler.h"
#include "tools/mkgame/movies.h"

namespace {

// What the paint handler left on screen while a movie played.
struct PaintSeen {
    int paints = 0;
    uint32_t centre = 0;
    int skipState = 0;
} g_paintSeen;
constexpr uintptr_t PAINT_TIMER = 77;

// The engine's handlers for input and painting; a test timer asks for a repaint.
plat::LRESULT MovieProc(plat::HWND window, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
    if (message == plat::WM_TIMER && wParam == PAINT_TIMER) {
        plat::KillTimer(window, PAINT_TIMER);
        plat::InvalidateWindow();
        return 0;
    }
    if (message == plat::WM_PAINT) {
        MainWindowProc(window, message, wParam, lParam);
        ++g_paintSeen.paints;
        g_paintSeen.centre = g_Device->BackBuffer()[300 * 800 + 400] & 0xffffff;
        g_paintSeen.skipState = g_MovieSkipState;
        return 0;
    }
    if ((message >= plat::WM_MOUSEFIRST && message <= plat::WM_MOUSELAST) ||
        (message >= plat::WM_KEYDOWN && message <= plat::WM_CHAR))
        return MainWindowProc(window, message, wParam, lParam);
    return plat::DefWindowProc(window, message, wParam, lParam);
}

bool IsRed(uint32_t rgb) {
    return ((rgb >> 16) & 0xff) > 200 && ((rgb >> 8) & 0xff) < 60 && (rgb & 0xff) < 60;
}

// A game waiting in play while the interpreter runs a movie: a renderer with a black background picture,
// the sound output, and the engine's input handlers.
class MoviePlayerTest : public RendererFixture {
  protected:
    void SetUp() override {
        RendererFixture::SetUp();
        plat::ResetAudioForTests();
        ASSERT_TRUE(plat::OpenSoundOutput());
        Pictures(R"(
picture black 800 600
fill 000000
store iaf CG\BLACK
picture bg 800 600
fill 203040
store iaf CG\BG01
)");
        ASSERT_TRUE(Make()->IsUsable());
        plat::SetWindowProc(g_MainWindow, MovieProc);
        g_paintSeen = PaintSeen{};
        g_Busy = 2;
        g_ScreenMode = 0;
        g_MovieSkipState = 0;
        g_MessageBoxFlag = 0;
        g_NoMovie = 0;
        g_MasterVolume = 100;
        ASSERT_EQ(mkdir("movie", 0755), 0);
        std::string error;
        // Five seconds of red with a tone.
        ASSERT_TRUE(BuildMovie("tone 440 0.5\nframes 125 ff0000\n", "movie/op.mpg", &error)) << error;
    }
    void TearDown() override {
        plat::LoadRunScript("", nullptr);
        delete g_MoviePlayer;
        g_MoviePlayer = nullptr;
        g_Busy = 0;
        g_MovieSkipState = 0;
        g_NoMovie = 0;
        SetScenarioImage(nullptr, 0);
        RendererFixture::TearDown();
        plat::ResetAudioForTests();
    }
    void Script(const std::string& events) {
        std::string error;
        ASSERT_TRUE(plat::LoadRunScript(events, &error)) << error;
    }
    // Plays the movie through a player as the movie opcode does; the virtual time it took.
    int Play(int skipDelay) {
        uint32_t start = plat::GetTimeMs();
        g_MoviePlayer = new MoviePlayer;
        EXPECT_EQ(g_MoviePlayer->Play("MOVIE\\OP.MPG", g_MainWindow, 0, 0, skipDelay), 1);
        delete g_MoviePlayer;
        g_MoviePlayer = nullptr;
        return plat::TimeDiff(plat::GetTimeMs(), start);
    }
    // Assembles the instructions and runs them one by one as the interpreter does.
    void Run(const std::string& source) {
        std::string error;
        ASSERT_TRUE(AssembleScenario(source, m_image, error)) << error;
        SetScenarioImage(m_image.data(), static_cast<uint32_t>(m_image.size()));
        while (ScriptOffset() < m_image.size() && !g_ScriptFault) DispatchOpcode(ReadScriptWord());
        EXPECT_EQ(ScriptOffset(), m_image.size());
    }
    std::vector<uint8_t> m_image;
};

TEST_F(MoviePlayerTest, TheSkipDelayDecidesWhenAClickEndsTheMovie) {
    struct Case {
        const char* what;
        int skipDelay;
        int clickAt;  // ms after the start; the run script's times are absolute
        const char* event;
        int endsFrom, endsBefore;
    } const cases[] = {
        {"no skip", 0, 500, "click 400 300", 5000, 5120},
        {"skip at once", 255, 500, "click 400 300", 500, 720},
        // Nothing pumps messages before the deadline: the click waits in the queue and ends the movie at
        // the first pass after it.
        {"click before the deadline", 30, 1000, "click 400 300", 3100, 3320},
        {"click after the deadline", 30, 3500, "click 400 300", 3500, 3720},
        // Only the left button's press asks for the skip: the other buttons, and a key's synthetic button-up,
        // are dispatched before the player looks for pending mouse messages.
        {"right button", 255, 500, "rclick 400 300", 5000, 5120},
        {"key", 255, 500, "key Enter", 5000, 5120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t start = plat::GetTimeMs();
        Script(std::to_string(start + c.clickAt) + " " + c.event + "\n");
        int took = Play(c.skipDelay);
        EXPECT_GE(took, c.endsFrom);
        EXPECT_LT(took, c.endsBefore);
        EXPECT_EQ(g_MovieSkipState, 0);
        plat::LoadRunScript("", nullptr);
        PumpMessages();
    }
}

TEST_F(MoviePlayerTest, PaintingWhileAMoviePlaysShowsTheVideoNotTheScene) {
    Script("");
    ShowBackgroundPicture("BG01", 0, 0, 800, 600, 0, 0);
    plat::SetTimer(g_MainWindow, PAINT_TIMER, 1000);
    EXPECT_GE(Play(255), 5000);
    ASSERT_EQ(g_paintSeen.paints, 1);
    EXPECT_NE(g_paintSeen.skipState, 0);
    EXPECT_TRUE(IsRed(g_paintSeen.centre)) << std::hex << g_paintSeen.centre;
    // Once the movie is over and the interpreter's run has ended, painting draws the scene again.
    g_Busy = 0;
    plat::InvalidateWindow();
    PumpMessages();
    EXPECT_EQ(g_paintSeen.paints, 2);
    EXPECT_EQ(g_paintSeen.centre, 0x203040u) << std::hex << g_paintSeen.centre;
}

TEST_F(MoviePlayerTest, TheMovieOpcodePlaysOverBlackUnlessNoMovieIsSetInTheActiveWindow) {
    struct Case {
        const char* what;
        const char* name;
        int noMovie, active;
        uint32_t shown;  // the frame's colour afterwards: the movie's last frame, black, or the scene
        int atLeastMs, atMostMs;
    } const cases[] = {
        {"plays", "MOVIE\\\\OP.MPG", 0, 1, 0xff0000, 5000, 5100},
        {"NOMOVIE in the active window", "MOVIE\\\\OP.MPG", 1, 1, 0x203040, 0, 0},
        {"NOMOVIE in an inactive window", "MOVIE\\\\OP.MPG", 1, 0, 0xff0000, 5000, 5100},
        {"missing file", "MOVIE\\\\NONE.MPG", 0, 1, 0x000000, 0, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShowBackgroundPicture("BG01", 0, 0, 800, 600, 0, 0);
        g_NoMovie = c.noMovie;
        g_AppActive = c.active;
        uint32_t start = plat::GetTimeMs();
        Run(std::string("play_movie \"") + c.name + "\" 0 0 0\n");
        int took = plat::TimeDiff(plat::GetTimeMs(), start);
        EXPECT_GE(took, c.atLeastMs);
        EXPECT_LE(took, c.atMostMs);
        uint32_t centre = Pixel(400, 300) & 0xffffff;
        if (c.shown == 0xff0000)
            EXPECT_TRUE(IsRed(centre)) << std::hex << centre;
        else
            EXPECT_EQ(centre, c.shown) << std::hex << centre;
        EXPECT_EQ(g_MoviePlayer, nullptr);
        EXPECT_EQ(g_MovieSkipState, 0);
    }
}

TEST_F(MoviePlayerTest, TheMovieSoundFollowsTheMasterVolume) {
    // Full scale 0.5 at -1500 (master 100) and -3000 (master 0) hundredths of a decibel.
    struct Case {
        int master;
        double peak;
    } const cases[] = {{100, 0.5 * 0.17783}, {0, 0.5 * 0.031623}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.master);
        g_MasterVolume = c.master;
        plat::StartAudioCapture();
        Play(0);
        std::vector<int16_t> pcm = plat::TakeAudioCapture();
        ASSERT_GT(pcm.size(), 44100u * 2);
        int peak = 0;
        for (size_t i = 44100; i < 88200; ++i) peak = std::max(peak, std::abs(static_cast<int>(pcm[i * 2])));
        EXPECT_NEAR(peak, c.peak * 32767, c.peak * 32767 * 0.15);
    }
}

}  // namespace
