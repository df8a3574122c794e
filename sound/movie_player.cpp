/*
 * Plays a movie on the calling thread, drawn over the client area of the main window. The
 * constructor makes the graph, and m_windowless points to it only when the video renderer could be
 * set up; Play places a picture only then. Play alternates a short wait for completion with slices
 * that look for a skip, and g_MovieSkipState carries the outcome between them: at 0 the loop
 * returns.
 */
#include "sound/movie_player.h"

#include "platform/clock.h"
#include "platform/window.h"
#include "render/image_header.h"
#include "script/game_state.h"
#include "shell/startup.h"
#include "shell/utilities.h"
#include "sound/sound_state.h"

MoviePlayer* g_MoviePlayer = nullptr;

namespace {

constexpr int NO_SKIP = 0;
constexpr int SKIP_AT_ONCE = 255;
constexpr uint32_t COMPLETION_WAIT_MS = 100;
constexpr uint32_t SKIP_SLICE_MS = 200;

}  // namespace

MoviePlayer::MoviePlayer() {
    m_graph = new plat::MovieGraph;
    AddVideoRenderer(g_MainWindow, m_graph, &m_windowless);
}

MoviePlayer::~MoviePlayer() {
    // This is the same object as m_graph, not a second one, so it is only cleared and the graph is
    // deleted once.
    m_windowless = nullptr;
    delete m_graph;
    m_graph = nullptr;
}

int MoviePlayer::AddVideoRenderer(plat::HWND window, plat::MovieGraph* graph, plat::MovieGraph** windowless) {
    if (!graph || !windowless) return plat::E_POINTER;
    int result = graph->SetVideoClippingWindow(window, g_Device);
    if (result == plat::S_OK) *windowless = graph;
    return result;
}

int MoviePlayer::Play(const char* path, plat::HWND, int, int, int skipDelay) {
    if (!m_graph) return 0;
    g_MovieSkipState = 1;
    // A file that cannot be rendered is not reported: nothing is placed, and the graph completes.
    m_graph->RenderFile(path);
    int width = 0, height = 0;
    if (m_windowless && m_windowless->GetNativeVideoSize(&width, &height) == plat::S_OK) {
        m_videoRect = plat::MovieRect{0, 0, width, height};
        int clientWidth = 0, clientHeight = 0;
        plat::GetClientSize(&clientWidth, &clientHeight);
        m_windowless->SetVideoPosition(m_videoRect, plat::MovieRect{0, 0, clientWidth, clientHeight});
    }
    m_graph->PutVolume(MovieVolume(g_MasterVolume));
    m_graph->Run();

    bool skipAllowedAtOnce = skipDelay == SKIP_AT_ONCE;
    // The delay counts tenths of a second: 5 opens the skip 500 ms from now. For 255 the deadline
    // has no effect, since skipAllowedAtOnce is tested before it.
    uint32_t deadline = plat::GetTimeMs() + static_cast<uint32_t>(skipDelay) * 100;
    g_MovieSkipState = 1;
    for (;;) {
        long code = 0;
        m_graph->WaitForCompletion(COMPLETION_WAIT_MS, &code);
        if (code == plat::EC_COMPLETE) break;
        if (skipDelay != NO_SKIP) {
            uint32_t sliceEnd = plat::GetTimeMs() + SKIP_SLICE_MS;
            while (plat::TimeDiff(plat::GetTimeMs(), sliceEnd) < 0) {
                if (skipAllowedAtOnce || plat::TimeDiff(plat::GetTimeMs(), deadline) >= 0) {
                    // The click test stands first, so the mouse messages are drained even when the
                    // state is already 0. The state test keeps Stop from being called twice, as
                    // the slice runs on to its end after a skip.
                    if ((IsClickPending() || g_MovieSkipState == 3) && g_MovieSkipState != 0) {
                        g_MovieSkipState = 0;
                        m_graph->Stop();
                    }
                }
                // The frames go on while the slice is spent.
                m_graph->Service();
                plat::SleepMs(1);
            }
            if (g_MovieSkipState == 1) g_MovieSkipState = 2;
        }
        if (g_MovieSkipState == 0) return 1;
    }
    g_MovieSkipState = 0;
    return 1;
}

void MoviePlayer::Paint(plat::HWND) {
    // The video covers the whole client area, so nothing lies outside it to fill.
    if (m_windowless) m_windowless->RepaintVideo();
    plat::ValidateWindow();
}

int MoviePlayer::IsClickPending() {
    PumpMessages();
    int result = 0;
    plat::Msg msg;
    while (plat::PeekMessage(&msg, plat::WM_MOUSEFIRST, plat::WM_MBUTTONDBLCLK, true)) {
        if (msg.message != plat::WM_MOUSEMOVE) result = 1;
        PumpMessages();
    }
    return result;
}
