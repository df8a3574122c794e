// Fuzzes the picture files: the input's first byte chooses the file that the rest of it becomes (a loose
// ".IAF" picture, "CG\ST.CGF", "CG\EV.CGF", "CG\EVB.CGF", "CG\EVINFO.BIN" or a ".PNG" picture); the
// renderer then opens the archives again and loads plain, archive, composed and PNG pictures by name, and
// makes textures of what it got.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_renderer.h"
#include "platform/window.h"
#include "render/picture_files.h"
#include "render/scene_renderer.h"
#include "script/game_state.h"
#include "shell/options.h"
#include "shell/startup.h"

namespace {

void Write(const char* name, const uint8_t* data, size_t size) {
    fuzz_support::WriteFileOrFail("pictures fuzz", name, data, size);
}

const char* const FILES[] = {"CG/PIC.IAF", "CG/ST.CGF", "CG/EV.CGF", "CG/EVB.CGF", "CG/EVINFO.BIN", "CG/PIC.PNG"};

SceneRenderer* g_renderer = nullptr;

void LoadAndShow(const char* name) {
    LoadCurrentImage(g_renderer, name);
    const uint8_t* image = g_renderer->m_decodeBuffer.get();
    g_renderer->m_backgroundLayers[1].LoadBmp(g_Device, image, IMAGE_BUFFER_SIZE);
    g_renderer->m_characterPictures[5].LoadMaskedBmp(g_Device, image, IMAGE_BUFFER_SIZE);
}

// The names of the first entries of a directory of `entrySize`-byte entries with `nameSize`-byte names.
void LoadDirectoryNames(const PictureArchive& archive, size_t entrySize, size_t nameSize, const char* suffix) {
    for (uint32_t i = 0; i < archive.count && i < 4; ++i) {
        std::string name(reinterpret_cast<const char*>(archive.directory.data() + i * entrySize), nameSize);
        name = "CG\\" + name.substr(0, strnlen(name.c_str(), nameSize));
        if (suffix && name.size() > 4 && name.compare(name.size() - 4, 4, suffix) == 0) name.resize(name.size() - 4);
        LoadAndShow(name.c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    g_renderer = fuzz_support::MakeHeadlessRenderer(argc, argv, "pictures");
    mkdir("CG", 0755);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    for (const char* file : FILES) unlink(file);
    Write(FILES[data[0] % 6], data + 1, size - 1);
    g_renderer->m_packedImageCache.count = 0;
    g_renderer->OpenArchives();
    for (const char* name : {"CG\\PIC", "CG\\E04B0A1B2", "CG\\C1UB1D", "CG\\EV01", "CG\\MISSING"}) LoadAndShow(name);
    LoadDirectoryNames(g_renderer->m_stArchive, 32, 28, nullptr);
    LoadDirectoryNames(g_renderer->m_evArchive, 32, 28, nullptr);
    LoadDirectoryNames(g_renderer->m_evbArchive, 20, 16, ".IAF");
    for (uint32_t i = 0; i < g_renderer->m_compositionCount && i < 4; ++i) {
        const char* record = reinterpret_cast<const char*>(g_renderer->m_compositionTable.get()) + i * 84;
        LoadAndShow(("CG\\" + std::string(record, strnlen(record, 16))).c_str());
    }
    // The same again from the cache.
    LoadAndShow("CG\\PIC");
    return 0;
}
