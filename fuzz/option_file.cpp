// Fuzzes the option-file reader: the input is written as the option file "DFUZZ" in a private directory
// and read with ReadOptionFile, which checks it, rewrites it and takes its settings.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/private_directory.h"
#include "shell/menu_strings.h"
#include "shell/options.h"

namespace {

[[noreturn]] void Fail(const char* what, long a) {
    std::fprintf(stderr, "option file fuzz: %s (%ld)\n", what, a);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("YOMITE_BACKEND", "headless", 1);
    unsetenv("YOMITE_LOG");
    fuzz_support::EnterPrivateDirectory(argc, argv, "option");
    g_OptionFileStem = "FUZZ";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen("DFUZZ", "wb");
    if (!f) Fail("cannot write DFUZZ", 0);
    if (size && std::fwrite(data, 1, size, f) != size) Fail("short write", long(size));
    if (std::fclose(f) != 0) Fail("cannot close DFUZZ", 0);

    if (ReadOptionFile() == 1) {
        // A file taken as valid holds every line, each starting with its key.
        size_t total = 0;
        for (int i = 0; i < OPTION_LINE_COUNT; ++i) {
            size_t length = std::strlen(g_OptionLines[i]);
            if (length >= OPTION_LINE_SIZE) Fail("line too long", i);
            if (std::strncmp(g_OptionLines[i], OPTION_KEY_FORMATS[i], g_OptionKeyLengths[i]) != 0)
                Fail("line without its key", i);
            total += std::strlen(OptionValueText(i));
        }
        // Keeps the measuring from being optimised away.
        asm volatile("" : : "r"(total));
        if (g_ClientWidth < 640 || g_ClientWidth > 800 || g_ClientHeight < 480 || g_ClientHeight > 600)
            Fail("client size out of range", g_ClientWidth);
        if (g_BackgroundSetting < 0 || g_BackgroundSetting > 6) Fail("background setting out of range", g_BackgroundSetting);
    }
    return 0;
}
