// Fuzzes the movie player's graph: the input is written as "MOVIE.MPG" in a private directory, rendered
// onto a headless device of the game's size and played on the virtual clock until it completes, which it
// must do within the longest movie allowed; its sound goes into the mixer.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>

#include "fuzz/private_directory.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/movie.h"

namespace {

plat::Device* g_device = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("YOMITE_BACKEND", "headless", 1);
    unsetenv("YOMITE_LOG");
    unsetenv("YOMITE_AUDIO_OUT");
    fuzz_support::EnterPrivateDirectory(argc, argv, "movie");
    if (!plat::OpenSoundOutput()) fuzz_support::Fail("movie fuzz", "no sound output");
    plat::PresentParameters parameters;
    parameters.backBufferWidth = 800;
    parameters.backBufferHeight = 600;
    g_device =
        plat::Device::Create(plat::D3DDEVTYPE_HAL, plat::D3DCREATE_SOFTWARE_VERTEXPROCESSING, parameters);
    if (!g_device) fuzz_support::Fail("movie fuzz", "no device");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::WriteFileOrFail("movie fuzz", "MOVIE.MPG", data, size);
    plat::MovieGraph graph;
    graph.SetVideoClippingWindow(nullptr, g_device);
    graph.RenderFile("MOVIE.MPG");
    int width = 0, height = 0;
    if (graph.GetNativeVideoSize(&width, &height) == plat::S_OK)
        graph.SetVideoPosition(plat::MovieRect{0, 0, width, height}, plat::MovieRect{0, 0, 800, 600});
    uint32_t start = plat::GetTimeMs();
    graph.Run();
    long code = 0;
    while (code != plat::EC_COMPLETE) {
        graph.WaitForCompletion(1000, &code);
        if (plat::TimeDiff(plat::GetTimeMs(), start) > static_cast<int32_t>(plat::kMaxMovieMs + 1000))
            fuzz_support::Fail("movie fuzz", "the movie never completed");
    }
    graph.RepaintVideo();
    return 0;
}
