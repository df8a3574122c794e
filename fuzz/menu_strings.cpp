// Fuzzes the menu-string reader.
//
// An input whose first byte is 0x08 or more is an unpacked text: it is parsed in place from a
// NUL-terminated heap copy. A first byte below 0x08 picks the file path instead: the rest is written as
// "ms.mhu" in a private directory, either as it is (0x00 to 0x03, 0x06, 0x07) or packed as a text the
// way the game builder packs it (0x04 run-length, 0x05 stored), and read with ReadMenuStringFile. LZSS
// blocks reach the reader only as they are: the decompressor has a fuzz target of its own, and packing
// LZSS here would cost more than all the rest.
//
// After either, every value the reader filled is walked and measured, so a value pointing outside the
// text, or into freed memory, is caught by AddressSanitizer.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/private_directory.h"
#include "shell/decompressor.h"
#include "shell/menu_strings.h"
// The packers live in the game builder's library, which the fuzz targets do not link.
#include "tools/mkgame/pack.cpp"

namespace {

// A larger unpacked size only costs time: the reader allocates and clears the whole of it.
constexpr uint32_t kMaxUnpacked = 1u << 20;

[[noreturn]] void Fail(const char* what, long a) {
    std::fprintf(stderr, "menu strings fuzz: %s (%ld)\n", what, a);
    std::abort();
}

// True when p lies in [begin, end] (a value may be the empty string at the text's terminator).
bool Inside(const char* p, const char* begin, const char* end) {
    return begin && p >= begin && p <= end;
}

// Measures every value; with a text given, every non-empty string must lie inside it.
void WalkValues(const char* begin, const char* end) {
    const char* const strings[] = {g_GameTitle,    g_GameStem,    g_ScenarioFileName, g_OptionFileStem,
                                   g_SaveIdentity, g_SoundPrefix, g_VoicePrefix};
    size_t total = 0;
    for (const char* s : strings) {
        if (!s) Fail("a string value is null", 0);
        size_t length = std::strlen(s);
        if (length && begin && !Inside(s, begin, end)) Fail("a string value lies outside the text", long(length));
        total += length;
    }
    if (std::strlen(g_MenuStringField11) > 16) Fail("field 11 too long", long(std::strlen(g_MenuStringField11)));
    if (std::strlen(g_MenuStringField12) > 16) Fail("field 12 too long", long(std::strlen(g_MenuStringField12)));
    for (const char* name : g_SpeakerNames) {
        if (!name) continue;
        if (begin && !Inside(name, begin, end)) Fail("a speaker name lies outside the text", 0);
        total += std::strlen(name);
    }
    if (g_PictureNameCount < 0 || g_PictureNameCount > PICTURE_NAME_COUNT)
        Fail("picture name count out of range", g_PictureNameCount);
    for (int i = 0; i < g_PictureNameCount; ++i) {
        const char* name = g_PictureNames[i];
        if (!name) Fail("a picture below the count has no name", i);
        if (*name && begin && !Inside(name, begin, end)) Fail("a picture name lies outside the text", i);
        total += std::strlen(name);
    }
    if (g_EndingFlagCount != 0 && g_EndingFlagCount != 27) Fail("odd ending flag count", g_EndingFlagCount);
    // Keeps the measuring from being optimised away.
    asm volatile("" : : "r"(total));
}

void FuzzText(const uint8_t* data, size_t size) {
    std::unique_ptr<char[]> text(new char[size + 1]);
    std::memcpy(text.get(), data, size);
    text[size] = '\0';
    ParseMenuStrings(text.get());
    WalkValues(text.get(), text.get() + size);
    FreeMenuStringText();
    WalkValues(nullptr, nullptr);
}

void WriteFile(const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen("ms.mhu", "wb");
    if (!f) Fail("cannot write ms.mhu", 0);
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) Fail("short write", 0);
    if (std::fclose(f) != 0) Fail("cannot close ms.mhu", 0);
}

void FuzzFile(uint8_t mode, const uint8_t* data, size_t size) {
    std::vector<uint8_t> file;
    if (mode == 4 || mode == 5) {
        file = WithSizeWord(mode == 4 ? PackRunLength(data, size) : PackStored(data, size));
    } else {
        file.assign(data, data + size);
        if (file.size() >= 4) {
            // Folds a size word within the reader's limit down to kMaxUnpacked; larger ones are kept, to
            // be refused.
            uint32_t word = file[0] | file[1] << 8 | file[2] << 16 | static_cast<uint32_t>(file[3]) << 24;
            uint32_t unpacked = Decompressor::UnpackedSize(static_cast<int32_t>(word));
            if (unpacked > kMaxUnpacked && unpacked <= MENU_STRING_MAX_SIZE) {
                uint32_t bits = word & (Decompressor::RUN_LENGTH_BIT | Decompressor::STORED_BIT);
                if (bits & Decompressor::RUN_LENGTH_BIT) bits = Decompressor::RUN_LENGTH_BIT;
                word = bits | unpacked % (kMaxUnpacked + 1);
                for (int i = 0; i < 4; ++i) file[i] = static_cast<uint8_t>(word >> (8 * i));
            }
        }
    }
    WriteFile(file);
    if (ReadMenuStringFile()) {
        if (!g_MenuStringText) Fail("read succeeded without a text", 0);
        uint32_t word = file[0] | file[1] << 8 | file[2] << 16 | static_cast<uint32_t>(file[3]) << 24;
        uint32_t unpacked = Decompressor::UnpackedSize(static_cast<int32_t>(word));
        WalkValues(g_MenuStringText, g_MenuStringText + unpacked);
    } else if (g_MenuStringText) {
        Fail("failed read kept its text", 0);
    }
    FreeMenuStringText();
    WalkValues(nullptr, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("YOMITE_BACKEND", "headless", 1);
    unsetenv("YOMITE_LOG");
    fuzz_support::EnterPrivateDirectory(argc, argv, "ms");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0 && data[0] < 0x08) {
        FuzzFile(data[0], data + 1, size - 1);
    } else {
        FuzzText(data, size);
    }
    return 0;
}
