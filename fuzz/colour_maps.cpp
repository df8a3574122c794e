// Fuzzes the colour-map readers and the effect-table parser. The first byte chooses what the rest is: 0 an
// ".AMP" file, 1 the map file "CG\TCP.TPF", 2 a script string for the effect table. A map file is written
// in a private directory and applied by name to a small picture, whose size and mask must stay as they are.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/private_directory.h"
#include "render/image_header.h"
#include "render/picture_effects.h"
#include "render/scene_record.h"

namespace {

[[noreturn]] void Fail(const char* what, long a) {
    std::fprintf(stderr, "colour map fuzz: %s (%ld)\n", what, a);
    std::abort();
}

void WriteInput(const char* path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path, "wb");
    if (!f) Fail("cannot write the input file", 0);
    if (size && std::fwrite(data, 1, size, f) != size) Fail("short write", long(size));
    if (std::fclose(f) != 0) Fail("cannot close the input file", 0);
}

// A 4 x 2 picture with a mask: a BMP of 24-bit rows, then an 8-bit BMP with its colour table.
std::vector<uint8_t> SmallPicture() {
    auto header = [](std::vector<uint8_t>& out, int bits, uint32_t palette, uint32_t data) {
        uint32_t offset = 54 + palette * 4;
        uint32_t values[] = {offset + data, 0, offset, 40, 4, 2};
        out.push_back('B');
        out.push_back('M');
        for (uint32_t v : values)
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        out.insert(out.end(), {1, 0, static_cast<uint8_t>(bits), 0});
        for (int i = 0; i < 24; ++i) out.push_back(0);
        for (uint32_t i = 0; i < palette; ++i) out.insert(out.end(), {uint8_t(i), uint8_t(i), uint8_t(i), 0});
    };
    std::vector<uint8_t> out;
    header(out, 24, 0, 24);
    for (int i = 0; i < 24; ++i) out.push_back(static_cast<uint8_t>(i * 37));
    header(out, 8, 256, 8);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(i * 31));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("YOMITE_BACKEND", "headless", 1);
    unsetenv("YOMITE_LOG");
    fuzz_support::EnterPrivateDirectory(argc, argv, "colour_maps");
    mkdir("CG", 0755);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    uint8_t choice = data[0] % 3;
    ++data;
    --size;
    if (choice == 2) {
        std::string text(reinterpret_cast<const char*>(data), size);
        std::memset(g_SceneRecord, 0, sizeof g_SceneRecord);
        ParseEffectChannels(text.c_str());
        if (g_EffectCount < 0 || g_EffectCount > EFFECT_TABLE_SIZE) Fail("effect count", g_EffectCount);
        for (int i = 0; i < g_EffectCount; ++i)
            if (strnlen(g_EffectTable[i].effect, sizeof g_EffectTable[i].effect) > EFFECT_NAME_LIMIT)
                Fail("effect name too long", i);
        for (const SceneRecordEntry& entry : g_SceneRecord)
            if (strnlen(entry.requestedEffect, sizeof entry.requestedEffect) == sizeof entry.requestedEffect)
                Fail("requested effect without its terminator", 0);
        for (int channel = -1; channel < 5; ++channel) {
            int found = FindEffectEntry("CG\\BG01", channel);
            if (found < -1 || found >= g_EffectCount) Fail("entry out of the table", found);
        }
        return 0;
    }
    std::remove("CG/FUZZ.AMP");
    std::remove("CG/TCP.TPF");
    WriteInput(choice == 0 ? "CG/FUZZ.AMP" : "CG/TCP.TPF", data, size);
    uint8_t map[COLOUR_MAP_SIZE];
    if (choice == 0) {
        int read = ReadAmpColourMap("FUZZ", map);
        if (read < 0 || static_cast<size_t>(read) > COLOUR_MAP_SIZE || static_cast<size_t>(read) > size)
            Fail("bytes read", read);
    } else {
        // The names of the first slots, as a map file built for the test would hold them.
        for (const char* name : {"FUZZ", "A", "", "SEPIA2", "NAME_OF_TWENTY_BYTES"}) {
            int found = ReadTpfColourMap(name, map);
            if (found != 0 && found != 1) Fail("found", found);
        }
    }
    std::vector<uint8_t> picture = SmallPicture();
    std::vector<uint8_t> kept = picture;
    ApplyPictureEffect("FUZZ", picture.data(), picture.size());
    BmpView before, after;
    if (!ReadBmpView(kept.data(), kept.size(), true, &before) ||
        !ReadBmpView(picture.data(), picture.size(), true, &after))
        Fail("picture no longer readable", 0);
    if (std::memcmp(kept.data(), picture.data(), 54) != 0) Fail("picture header changed", 0);
    size_t maskAt = static_cast<size_t>(before.mask - kept.data());
    if (std::memcmp(kept.data() + before.fileSize, picture.data() + before.fileSize,
                    kept.size() - before.fileSize) != 0)
        Fail("mask changed", long(maskAt));
    return 0;
}
