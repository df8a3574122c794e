// Movie playback in place of a DirectShow filter graph with a windowless video renderer: FFmpeg
// (libavformat, libavcodec, libswscale, libswresample) decodes the file; its frames go into a texture of the
// drawing device, stretched over the video rectangle and presented, and its sound into a buffer of the
// mixer. Everything runs on the calling thread: the graph moves on whenever it is waited for or serviced,
// so on the virtual clock every frame is presented at its presentation time and the sound is mixed in step.
//
// The file is outside input: a name that does not resolve, a file that is not a movie, or one damaged or cut
// short plays as far as it decodes (possibly nothing) and then reports completion like any other. Frame
// sizes, the time between frames and the whole length are bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/message.h"

namespace plat {

// Result codes: 0 success, negative failure.
constexpr int S_OK = 0;
constexpr int E_FAIL = -1;
constexpr int E_POINTER = -2;
constexpr int VFW_E_CANNOT_RENDER = -3;
constexpr int VFW_E_NOT_CONNECTED = -4;
constexpr int E_ABORT = -5;
// The event WaitForCompletion reports once the movie has played to its end.
constexpr long EC_COMPLETE = 1;

struct MovieRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// The longest a movie may run and the longest gap between two of its frames; later times are pulled in.
constexpr uint32_t kMaxMovieMs = 60u * 60u * 1000u;
constexpr uint32_t kMaxFrameGapMs = 5000;
// The largest video frame the graph decodes, each way.
constexpr int kMaxMovieSide = 4096;

class MoviePlayback;

// One movie: its file, its video renderer and its sound.
class MovieGraph {
  public:
    MovieGraph();
    ~MovieGraph();
    MovieGraph(const MovieGraph&) = delete;
    MovieGraph& operator=(const MovieGraph&) = delete;

    // The video renderer: frames are drawn on `device` for `window`. Without a device the movie plays
    // without picture (E_POINTER).
    int SetVideoClippingWindow(HWND window, Device* device);
    // Opens the file named by the engine (CP932, backslashes) and sets up its first video and first sound
    // stream; VFW_E_CANNOT_RENDER when it holds neither. A graph whose file cannot be rendered still runs
    // and completes at once.
    int RenderFile(const char* nameCp932);
    // The video's own size; VFW_E_NOT_CONNECTED without a video stream or a renderer.
    int GetNativeVideoSize(int* width, int* height) const;
    // Where the frames go: `source` of the frame (ignored beyond its size) stretched over `destination` in
    // back-buffer pixels, clipped to the back buffer.
    int SetVideoPosition(const MovieRect& source, const MovieRect& destination);
    // Draws the frame shown last again and presents it.
    int RepaintVideo();
    // -10000 to 0, hundredths of a decibel.
    int PutVolume(long volume);
    int Run();
    // Stops where it is; the sound stops and nothing more is presented.
    int Stop();
    // Moves playback on until the movie ends or `timeoutMs` has passed: S_OK with EC_COMPLETE in *eventCode
    // at the end, E_ABORT at the time-out (the clock has then moved on by `timeoutMs`).
    int WaitForCompletion(uint32_t timeoutMs, long* eventCode);
    // Presents the frame that is due and feeds the sound, without waiting; true once the movie has ended.
    bool Service();

    // For tests: frames presented so far and the presentation time (ms from the start) of the last one.
    int PresentedFrames() const;
    uint32_t LastFrameTime() const;
    // The length of what was decoded so far, in ms.
    uint32_t PlayedMs() const;

  private:
    MoviePlayback* m_playback;
};

// ---- Making movies (the game builder)

// A movie made of solid-colour frames and a sine tone: `colours` (0xRRGGBB) one a frame at `fps`
// frames a second, with a tone of `toneHz` (0 for none) at `amplitude` (0 to 1) as long as the frames,
// in 44100 Hz stereo. The container and codecs are the first of MPEG-1 system stream (MPEG-1 video, MP2
// sound) and AVI (MPEG-4 part 2, PCM) that libavcodec offers. False with a message when none can be made.
struct MovieSource {
    int width = 64;
    int height = 48;
    int fps = 25;
    std::vector<uint32_t> colours;
    double toneHz = 0;
    double amplitude = 0.5;
    bool sound = true;
    bool video = true;
};
bool EncodeMovie(const MovieSource& source, const std::string& path, std::string* error);

}  // namespace plat
