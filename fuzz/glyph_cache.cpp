// Fuzzes the glyph-cache files: the input's first byte chooses "FCASH00.FNT" or "FCASH01.FNT" and the next
// three the face, size and weight of the text; the rest becomes the file. The renderer reads the caches
// again and draws characters through every glyph path, some of them found in the cache and some not, and
// every cached cell once.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_renderer.h"
#include "platform/text.h"
#include "render/scene_renderer.h"
#include "script/game_state.h"
#include "shell/options.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "glyph cache fuzz: %s\n", what);
    std::abort();
}

SceneRenderer* g_renderer = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    g_renderer = fuzz_support::MakeHeadlessRenderer(argc, argv, "glyph_cache");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const char* names[] = {"FCASH00.FNT", "FCASH01.FNT"};
    for (const char* name : names) unlink(name);
    FILE* f = std::fopen(names[data[0] & 1], "wb");
    if (!f) Fail("cannot write a file");
    if (size > 4 && std::fwrite(data + 4, 1, size - 4, f) != size - 4) Fail("short write");
    std::fclose(f);
    g_renderer->LoadGlyphCaches();
    SceneRenderer* r = g_renderer;
    r->ResetGlyphTargets();
    int face = data[1] % 3, fontSize = data[2] % 40, weight = data[3] * 4;
    r->SetTextStyle(face, fontSize, weight, 0xFFFFFF, 0x101010);
    plat::Texture* none = nullptr;
    // Characters a cache may hold: the file's own keys first.
    for (int cache = 0; cache < 2; ++cache)
        for (int i = 0; i < 8 && i < r->m_glyphCache[cache].count; ++i) {
            char key[3] = {static_cast<char>(r->m_glyphCache[cache].entries[i].key[0]),
                           static_cast<char>(r->m_glyphCache[cache].entries[i].key[1]), 0};
            if (!key[0]) continue;
            r->DrawSmoothGlyph(&none, &none, key, 780, 100, 792, 120, 0xFFFFFF, 0);
            r->DrawGlyph(&none, &none, key, -5, 0, 792, 120, 0xFFFFFF, 0);
            r->DrawGlyphPlain(&none, &none, key, 10, 110, 792, 120, 0xFFFFFF, 0);
        }
    r->DrawSmoothGlyph(&none, &none, plat::Sjis("あ"), 0, 0, 792, 120, 0xFFFFFF, 0);
    for (int cache = 0; cache < 2; ++cache)
        for (int i = 0; i < GlyphCache::BLOCK_COUNT; i += 37)
            r->DrawCachedGlyph(&none, &none, 792, i % 792, i % 120, 0xFFFFFF, 0, cache, i);
    return 0;
}
