// Movie playback: one MoviePlayer plays one movie file stretched over the main window's client area, with
// its sound at a level that follows the master volume, until it ends or the player skips it.
#pragma once

#include <cstdint>

#include "platform/message.h"
#include "platform/movie.h"

class MoviePlayer {
  public:
    // Makes the graph and adds the video renderer for the main window.
    MoviePlayer();
    ~MoviePlayer();
    MoviePlayer(const MoviePlayer&) = delete;
    MoviePlayer& operator=(const MoviePlayer&) = delete;

    // Sets up the windowless video renderer of `graph` for `window`: the graph itself once its frames have a
    // device to go to. E_POINTER for a null graph or out pointer.
    static int AddVideoRenderer(plat::HWND window, plat::MovieGraph* graph, plat::MovieGraph** windowless);
    // Plays `path` (the engine's name of the movie file) and returns when it has ended or been skipped: 1,
    // or 0 without a graph. A skip delay of 0 allows no skip, 255 a skip at once, others a skip after
    // that many tenths of a second.
    int Play(const char* path, plat::HWND window, int unused1, int unused2, int skipDelay);
    // The paint work while the movie plays: the video drawn again.
    void Paint(plat::HWND window);
    // 1 when a mouse message other than a move was pending (messages are pumped meanwhile).
    static int IsClickPending();

    // The movie's volume for a master volume in percent.
    static long MovieVolume(int masterVolume) { return masterVolume * 1500 / 100 - 3000; }
    plat::MovieGraph* Graph() const { return m_graph; }

  private:
    plat::MovieGraph* m_graph = nullptr;
    plat::MovieGraph* m_windowless = nullptr;  // null when the renderer cannot be set up
    plat::MovieRect m_videoRect;
};

// The player of the movie that plays now; null otherwise.
extern MoviePlayer* g_MoviePlayer;
