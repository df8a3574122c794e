// The headless renderer the fuzz targets that read picture and glyph files draw with: made once, in the
// target's private directory, with the settings the renderer reads.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>

#include "fuzz/private_directory.h"
#include "render/scene_renderer.h"
#include "script/game_state.h"
#include "shell/options.h"

namespace fuzz_support {

inline SceneRenderer* MakeHeadlessRenderer(int* argc, char*** argv, const char* name) {
    setenv("YOMITE_BACKEND", "headless", 1);
    unsetenv("YOMITE_LOG");
    EnterPrivateDirectory(argc, argv, name);
    g_ClientWidth = 800;
    g_ClientHeight = 600;
    g_HardwareVertexProcessing = 1;
    g_SceneRenderer = new SceneRenderer(nullptr, 800, 600);
    if (!g_SceneRenderer->IsUsable()) {
        std::fprintf(stderr, "%s fuzz: no device\n", name);
        std::abort();
    }
    return g_SceneRenderer;
}

}  // namespace fuzz_support
