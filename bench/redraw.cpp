// The whole-frame redraw against a memcpy of one frame.
//
// Each iteration is one RedrawScreen of the frame the player reads on: an 800x600 background, three
// 800x600 characters with masks (left, centre, right), and the message window open with the speaker's name
// plate and a full four-line page of Japanese text with its shadow; every picture loaded and every line
// printed through the engine's own calls, on the headless device. The background moves by one pixel and
// back from frame to frame, so that every frame is composed whole (the device composes only what changed).
// After the runs the ratio of the frame's time to a memcpy of one 800x600 ARGB frame out of cache is
// printed with its target: at most 20.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>

#include "bench/bench_game.h"
#include "bench/rate_reporter.h"
#include "platform/headless.h"
#include "render/layer.h"
#include "render/scene_renderer.h"

namespace {

constexpr int kFrameBytes = BENCH_WIDTH * BENCH_HEIGHT * 4;
constexpr double kTarget = 20;

bool BuildScene() {
    static BenchGame game;
    if (!game.Build()) return false;
    ShowReadingScene("CG\\BGA", 0);
    return ReadingSceneShown();
}

void BM_Redraw(benchmark::State& state) {
    static bool built = BuildScene();
    if (!built) {
        state.SkipWithError("the scene could not be built");
        return;
    }
    int frame = 0;
    for (auto _ : state) {
        g_SceneRenderer->FrontBackground()->SetPosition(++frame & 1, 0);
        RedrawScreen();
        benchmark::DoNotOptimize(g_Device->BackBuffer().data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
}
BENCHMARK(BM_Redraw);

void BM_Memcpy(benchmark::State& state) {
    CopyOutOfCache(state, kFrameBytes);
}
BENCHMARK(BM_Memcpy);

}  // namespace

int main(int argc, char** argv) {
    setenv("YOMITE_BACKEND", "headless", 0);
    plat::InitPlatform();
    return RunAgainstCopy(argc, argv, kFrameBytes, {{"BM_Redraw", "frame", kTarget}});
}
