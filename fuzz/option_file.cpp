// Fuzzes the option-file reader: the input is written as the option file "DFUZZ" in a private directory
// and read with ReadOptionFile, which checks it, rewrites it and takes its settings.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shell/menu_strings.h"
#include "shell/options.h"

namespace {

std::string g_directory;

[[noreturn]] void Fail(const char* what, long a) {
    std::fprintf(stderr, "option file fuzz: %s (%ld)\n", what, a);
    std::abort();
}

void RemoveDirectory() {
    if (g_directory.empty()) return;
    if (DIR* dir = opendir(g_directory.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
            unlink((g_directory + "/" + entry->d_name).c_str());
        }
        closedir(dir);
    }
    rmdir(g_directory.c_str());
}

void EnterPrivateDirectory() {
    const char* base = std::getenv("TMPDIR");
    if (!base || !*base) base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/yomite-fuzz-option-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()) || chdir(buffer.data()) != 0) {
        std::perror("option file fuzz: private directory");
        std::exit(1);
    }
    g_directory = buffer.data();
    std::atexit(RemoveDirectory);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("YOMITE_BACKEND", "headless", 1);
    unsetenv("YOMITE_LOG");
    EnterPrivateDirectory();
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
