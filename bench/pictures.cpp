// Cross-fades and picture loads through the renderer.
//
// BM_CrossFade runs the engine's cross-fade from one 800x600 background with three 400x600 masked
// characters to another such scene (20 steps and the final frame, on the headless device and the virtual
// clock, so the waits cost nothing); the preparation of the back set is left out of the timing. Its rate
// counts one 800x600 frame per step, so the printed ratio is one step's time against a memcpy of one
// 800x600 ARGB frame in the same run (target: at most 25).
//
// BM_LoadFromArchive and BM_LoadFromCache load one character picture by name: from "CG\ST.CGF" with the
// cache emptied before every load, and from the packed-image cache; both unpack the picture.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/rate_reporter.h"
#include "platform/headless.h"
#include "platform/window.h"
#include "render/picture_files.h"
#include "render/scene_renderer.h"
#include "render/transition.h"
#include "script/game_state.h"
#include "shell/options.h"
#include "shell/startup.h"
#include "shell/window_state.h"
#include "tests/xorshift.h"
#include "tools/mkgame/pictures.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kSteps = 20;
constexpr double kTarget = 25;

// Two grainy backgrounds and six characters with soft edges, in a temporary game folder.
const char* const kSource = R"(
picture a 800 600
gradient 0 0 800 600 305080 A0C0E0
rect 0 400 800 200 406030
store iaf CG\BGA
picture b 800 600
gradient 0 0 800 600 804030 E0C0A0
store iaf CG\BGB
)";

std::string CharacterSource() {
    std::string source;
    for (int i = 0; i < 6; ++i) {
        char text[400];
        std::snprintf(text, sizeof text,
                      "picture c%d 400 600\nellipse 50 160 300 520 %02X80%02X\nellipse 130 40 140 160 E0C0B0\n"
                      "store stbase BASE%d\nstore st CH%dA\n",
                      i, 40 * i, 200 - 30 * i, i, i);
        source += text;
    }
    return source;
}

struct Game {
    std::string folder;
    SceneRenderer* renderer = nullptr;

    bool Build() {
        char pattern[] = "/tmp/yomite-bench-XXXXXX";
        if (!mkdtemp(pattern) || chdir(pattern) != 0) return false;
        folder = pattern;
        std::string error;
        if (!BuildPictures(std::string(kSource) + CharacterSource(), ".", ".", error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return false;
        }
        g_ClientWidth = kWidth;
        g_ClientHeight = kHeight;
        g_HardwareVertexProcessing = 1;
        g_TransitionTime = 100;
        g_AppActive = 1;
        g_MainWindow = plat::CreateMainWindow("bench", 0, 0, kWidth, kHeight);
        renderer = new SceneRenderer(g_MainWindow, kWidth, kHeight);
        g_SceneRenderer = renderer;
        if (!renderer->IsUsable()) return false;
        renderer->ResetScene(0);
        TransitionRecord now{};
        renderer->SetBackground("CG\\BGA", &now);
        return true;
    }

    // The next scene in the back set: the other background and three characters.
    void Prepare(int round) {
        TransitionRecord prepare{};
        prepare.time = -1;
        renderer->SetBackground(round % 2 ? "CG\\BGA" : "CG\\BGB", &prepare);
        for (int i = 0; i < 3; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "CG\\CH%dA", (round % 2) * 3 + i);
            LoadCurrentImage(renderer, name);
            Picture* picture = renderer->BackCharacter(i);
            picture->LoadNamed(g_Device, name, renderer->m_decodeBuffer.get(), IMAGE_BUFFER_SIZE, 200 * i - 100, 0, 0,
                               0);
            picture->m_zOrder = i + 1;
        }
    }

    ~Game() {
        delete renderer;
        g_SceneRenderer = nullptr;
        if (!folder.empty()) std::system(("rm -rf '" + folder + "'").c_str());
    }
};

Game& TheGame() {
    static Game game;
    static bool built = game.Build();
    if (!built) game.renderer = nullptr;
    return game;
}

void BM_CrossFade(benchmark::State& state) {
    Game& game = TheGame();
    if (!game.renderer) {
        state.SkipWithError("the game could not be built");
        return;
    }
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        game.Prepare(round++);
        state.ResumeTiming();
        TransitionRecord fade{};
        fade.time = kSteps / 2;
        game.renderer->CrossFadeScene(&fade);
        benchmark::DoNotOptimize(g_Device->BackBuffer().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSteps * kWidth * kHeight * 4);
}
BENCHMARK(BM_CrossFade)->Unit(benchmark::kMillisecond);

void BM_LoadFromArchive(benchmark::State& state) {
    Game& game = TheGame();
    if (!game.renderer) {
        state.SkipWithError("the game could not be built");
        return;
    }
    for (auto _ : state) {
        game.renderer->m_packedImageCache.count = 0;
        LoadCurrentImage(game.renderer, "CG\\CH0A");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoadFromArchive)->Unit(benchmark::kMicrosecond);

void BM_LoadFromCache(benchmark::State& state) {
    Game& game = TheGame();
    if (!game.renderer) {
        state.SkipWithError("the game could not be built");
        return;
    }
    LoadCurrentImage(game.renderer, "CG\\CH0A");
    for (auto _ : state) LoadCurrentImage(game.renderer, "CG\\CH0A");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoadFromCache)->Unit(benchmark::kMicrosecond);

void BM_Memcpy(benchmark::State& state) { CopyOneFrame(state, kWidth, kHeight); }
BENCHMARK(BM_Memcpy);

}  // namespace

int main(int argc, char** argv) {
    setenv("YOMITE_BACKEND", "headless", 0);
    plat::InitPlatform();
    return RunAgainstFrameCopy(argc, argv, "BM_CrossFade", "cross-fade step", kWidth * kHeight * 4.0, kTarget);
}
