// Message text: a full page of double-byte text drawn into the message window's two images.
//
// A page is four lines of 27 Japanese characters at size 24 in the Gothic face, each character through
// SceneRenderer::DrawMessageChar as the message output draws it (no redraw after a character, no upload
// of single cells: the textures are left out), with font smoothing on, so every character goes through the
// glyph caches with the real FreeType rasteriser. BM_PageUncached empties both glyph caches before every
// page (every character rasterised, repeats on the page found in the cache); BM_PageCached draws the page
// again with the caches warm. Their rates count the two 792 x 120 ARGB images once per page, and so does
// BM_Memcpy, which copies two such images out of cache; the printed ratios are one page's time against
// that copy (targets: cached at most 5, uncached at most 40).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>

#include "bench/bench_game.h"
#include "bench/rate_reporter.h"
#include "platform/headless.h"

namespace {

constexpr int kSize = 24;
constexpr int kImageBytes = SceneRenderer::MESSAGE_TEXT_WIDTH * SceneRenderer::MESSAGE_TEXT_HEIGHT * 4;
constexpr double kCachedTarget = 5;
constexpr double kUncachedTarget = 40;

SceneRenderer* TheRenderer() {
    static BenchGame game;
    static bool built = game.Build();
    if (!built) return nullptr;
    g_FontSmoothing = 1;
    g_GlyphBatchMode = 99;
    g_SceneRenderer->ResetGlyphTargets();
    g_SceneRenderer->SetTextStyle(0, kSize, 400, g_TextColour, g_TextShadowColour);
    return g_SceneRenderer;
}

// The page at the places the message output gives its characters: a cell of size + 2 for each.
void DrawPage(SceneRenderer* r) {
    for (int slot = 0; slot < 4; ++slot) {
        const char* line = BenchPageLine(slot);
        int x = 0, y = slot * (kSize + 2);
        for (int i = 0; line[i];
             i += plat::IsLeadByte(static_cast<unsigned char>(line[i])) && line[i + 1] ? 2 : 1) {
            r->DrawMessageChar(-2, x, y, line + i);
            x += kSize + 2;
        }
    }
}

void EmptyGlyphCaches(SceneRenderer* r) {
    for (GlyphCache& cache : r->m_glyphCache) cache.count = 0;
}

// False when the page left no ink in the text image (no font found).
bool PageHasInk(SceneRenderer* r) {
    const uint8_t* pixels = r->m_messageTextImages[0].get() + DDS_HEADER_SIZE;
    int inked = 0;
    for (int i = 0; i < kImageBytes; i += 4) inked += pixels[i + 3] != 0;
    return inked > kImageBytes / 4 / 20;
}

bool Ready(benchmark::State& state, SceneRenderer* r) {
    if (!r) {
        state.SkipWithError("the game could not be built");
        return false;
    }
    EmptyGlyphCaches(r);
    DrawPage(r);
    if (!PageHasInk(r)) {
        state.SkipWithError("the page drew no glyphs (are the IPA fonts installed?)");
        return false;
    }
    return true;
}

void BM_PageUncached(benchmark::State& state) {
    SceneRenderer* r = TheRenderer();
    if (!Ready(state, r)) return;
    for (auto _ : state) {
        EmptyGlyphCaches(r);
        DrawPage(r);
        benchmark::DoNotOptimize(r->m_messageTextImages[0].get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kImageBytes);
}
BENCHMARK(BM_PageUncached)->Unit(benchmark::kMicrosecond);

void BM_PageCached(benchmark::State& state) {
    SceneRenderer* r = TheRenderer();
    if (!Ready(state, r)) return;
    for (auto _ : state) {
        DrawPage(r);
        benchmark::DoNotOptimize(r->m_messageTextImages[0].get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kImageBytes);
}
BENCHMARK(BM_PageCached)->Unit(benchmark::kMicrosecond);

void BM_Memcpy(benchmark::State& state) {
    CopyOutOfCache(state, kImageBytes, 2);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("YOMITE_BACKEND", "headless", 0);
    plat::InitPlatform();
    return RunAgainstCopy(argc, argv, 2.0 * kImageBytes,
                          {{"BM_PageCached", "cached page", kCachedTarget},
                           {"BM_PageUncached", "uncached page", kUncachedTarget}});
}
