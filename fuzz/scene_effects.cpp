// Fuzzes the files the scene effects read: the input's first byte chooses what the rest of it becomes, an
// animation file ("CG\ANIM.IAF", its records played as frames) or a rule picture ("CG\RULE.IAF" or
// "CG\RULE.PNG", read by a mask transition); the second byte gives the frame count or the band.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_renderer.h"
#include "render/animations.h"
#include "render/scene_effects.h"
#include "render/scene_renderer.h"
#include "render/transition.h"
#include "script/game_state.h"
#include "shell/options.h"
#include "shell/window_state.h"

namespace {

SceneRenderer* g_renderer = nullptr;

const char* const FILES[] = {"CG/ANIM.IAF", "CG/RULE.IAF", "CG/RULE.PNG"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    g_renderer = fuzz_support::MakeHeadlessRenderer(argc, argv, "scene_effects");
    mkdir("CG", 0755);
    g_AppActive = 1;
    g_TransitionTime = 100;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    for (const char* file : FILES) unlink(file);
    const int choice = data[0] % 3;
    fuzz_support::WriteFileOrFail("scene effects fuzz", FILES[choice], data + 2, size - 2);
    g_renderer->m_packedImageCache.count = 0;
    if (choice == 0) {
        PlayIafAnimation("CG\\ANIM", data[1] % 8, 10, 1);
    } else {
        TransitionRecord record{};
        record.width = 800;
        record.height = 600;
        record.time = 2;
        MaskTransition("CG\\BLACK", "CG\\RULE", &record, 16, data[1], 0);
    }
    return 0;
}
