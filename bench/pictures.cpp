// Cross-fades and picture loads through the renderer.
//
// BM_CrossFade runs the engine's cross-fade (SceneRenderer::CrossFadeScene) from the scene the player reads
// on (an 800x600 background, three 800x600 masked characters, the message window kept open with the
// speaker's name plate and a full page of Japanese text) to another such scene: 20 steps and the final
// frame, on the headless device and the virtual clock, so the waits cost nothing. The back set is loaded
// through the engine's loaders outside the timing. Its rate counts one 800x600 frame per step, so the
// printed ratio is one step's time against a memcpy of one 800x600 ARGB frame out of cache in the same run
// (target: at most 25).
//
// BM_LoadFromArchive and BM_LoadFromCache load one character picture by name: from "CG\ST.CGF" with the
// cache emptied before every load, and from the packed-image cache; both unpack the picture.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>

#include "bench/bench_game.h"
#include "bench/rate_reporter.h"
#include "platform/clock.h"
#include "platform/headless.h"
#include "script/interpreter.h"

namespace {

constexpr int kFrameBytes = BENCH_WIDTH * BENCH_HEIGHT * 4;
constexpr int kFadeTime = 10;  // tenths of a second: 20 steps at OVERLAP 100
constexpr double kTarget = 25;

// The reading scene, with the message window kept through scene changes.
SceneRenderer* TheRenderer() {
    static BenchGame game;
    static bool built = [] {
        if (!game.Build()) return false;
        ShowReadingScene("CG\\BGA", 0);
        g_KeepMessageWindow = 1;
        return ReadingSceneShown();
    }();
    return built ? g_SceneRenderer : nullptr;
}

// The next scene in the back set: the other background and the other three characters. The virtual clock
// starts again, so that no run of fades reaches the headless run's time limit.
void PrepareNextScene(SceneRenderer* r, int round) {
    plat::ResetVirtualClock();
    TransitionRecord prepare{};
    prepare.time = -1;
    r->SetBackground(round % 2 ? "CG\\BGA" : "CG\\BGB", &prepare);
    PrepareBackCharacters(round % 2 ? 0 : 3);
}

void BM_CrossFade(benchmark::State& state) {
    SceneRenderer* r = TheRenderer();
    if (!r) {
        state.SkipWithError("the game could not be built");
        return;
    }
    int round = 0;
    int64_t steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PrepareNextScene(r, round++);
        state.ResumeTiming();
        TransitionRecord fade{};
        fade.time = kFadeTime;
        r->CrossFadeScene(&fade);
        steps += 2 * fade.time;  // the fade gives back its step count
        benchmark::DoNotOptimize(g_Device->BackBuffer().data());
    }
    state.SetBytesProcessed(steps * kFrameBytes);
}
BENCHMARK(BM_CrossFade)->Unit(benchmark::kMillisecond);

void BM_LoadFromArchive(benchmark::State& state) {
    SceneRenderer* r = TheRenderer();
    if (!r) {
        state.SkipWithError("the game could not be built");
        return;
    }
    for (auto _ : state) {
        r->m_packedImageCache.count = 0;
        LoadCurrentImage(r, "CG\\CH0A");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoadFromArchive)->Unit(benchmark::kMicrosecond);

void BM_LoadFromCache(benchmark::State& state) {
    SceneRenderer* r = TheRenderer();
    if (!r) {
        state.SkipWithError("the game could not be built");
        return;
    }
    LoadCurrentImage(r, "CG\\CH0A");
    for (auto _ : state) LoadCurrentImage(r, "CG\\CH0A");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoadFromCache)->Unit(benchmark::kMicrosecond);

void BM_Memcpy(benchmark::State& state) {
    CopyOutOfCache(state, kFrameBytes);
}
BENCHMARK(BM_Memcpy);

}  // namespace

int main(int argc, char** argv) {
    setenv("YOMITE_BACKEND", "headless", 0);
    plat::InitPlatform();
    return RunAgainstCopy(argc, argv, kFrameBytes, {{"BM_CrossFade", "cross-fade step", kTarget}});
}
