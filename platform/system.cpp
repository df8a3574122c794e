#include "platform/system.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/headless.h"
#include "platform/text.h"

namespace plat {
namespace {

std::atomic<unsigned> g_randomState{1};

bool HasDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

int FirstButton(unsigned type) {
    switch (type & 0xF) {
        case MB_YESNO:
        case MB_YESNOCANCEL: return IDYES;
        default: return IDOK;
    }
}

bool Allowed(unsigned type, int answer) {
    switch (type & 0xF) {
        case MB_OK: return answer == IDOK;
        case MB_OKCANCEL: return answer == IDOK || answer == IDCANCEL;
        case MB_YESNO: return answer == IDYES || answer == IDNO;
        case MB_YESNOCANCEL: return answer == IDYES || answer == IDNO || answer == IDCANCEL;
        default: return answer == IDOK;
    }
}

int ShowSdlBox(const std::string& text, const std::string& caption, unsigned type) {
    SDL_MessageBoxButtonData buttons[3];
    int count = 0;
    auto add = [&](int id, const char* label, Uint32 flags) { buttons[count++] = {flags, id, label}; };
    switch (type & 0xF) {
        case MB_OKCANCEL:
            add(IDOK, "OK", SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT);
            add(IDCANCEL, "キャンセル", SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
            break;
        case MB_YESNO:
            add(IDYES, "はい", SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT);
            add(IDNO, "いいえ", SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
            break;
        case MB_YESNOCANCEL:
            add(IDYES, "はい", SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT);
            add(IDNO, "いいえ", 0);
            add(IDCANCEL, "キャンセル", SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
            break;
        default: add(IDOK, "OK", SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
    }
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    if ((type & 0xF0) == MB_ICONERROR) flags = SDL_MESSAGEBOX_ERROR;
    if ((type & 0xF0) == MB_ICONWARNING) flags = SDL_MESSAGEBOX_WARNING;
    SDL_MessageBoxData data{flags, nullptr, caption.c_str(), text.c_str(), count, buttons, nullptr};
    int pressed = -1;
    if (SDL_ShowMessageBox(&data, &pressed) != 0 || pressed < 0) return -1;
    return pressed;
}

}  // namespace

int ShowSystemMessageBox(const char* text, const char* caption, unsigned type) {
    std::string textUtf8 = Cp932ToUtf8(text ? text : "");
    std::string captionUtf8 = caption ? Cp932ToUtf8(caption) : std::string("エラー");
    LogMessageBox(captionUtf8, textUtf8);
    if (!IsHeadless() && HasDisplay()) {
        int answer = ShowSdlBox(textUtf8, captionUtf8, type);
        if (answer > 0) return answer;
    }
    if (!IsHeadless()) std::fprintf(stderr, "%s: %s\n", captionUtf8.c_str(), textUtf8.c_str());
    int answer = 0;
    if (TakeBoxAnswer(&answer) && Allowed(type, answer)) return answer;
    return FirstButton(type);
}

void SeedRandom(unsigned seed) { g_randomState.store(seed); }

int Random() {
    // The linear congruential generator of the Windows C library: the same contract (0 to 32767).
    unsigned state = g_randomState.load(std::memory_order_relaxed);
    unsigned next;
    do {
        next = state * 214013u + 2531011u;
    } while (!g_randomState.compare_exchange_weak(state, next, std::memory_order_relaxed));
    return static_cast<int>((next >> 16) & 0x7FFF);
}

void DebugOutput(const char* text) { std::fprintf(stderr, "%s\n", Cp932ToUtf8(text ? text : "").c_str()); }

}  // namespace plat

namespace plat {
namespace {

int g_instanceLock = -1;

std::string LockPath(const char* name) {
    std::string dir;
    struct stat st;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) {
        dir = runtime;
    } else {
        dir = "/tmp/yomite-" + std::to_string(getuid());
        mkdir(dir.c_str(), 0700);
    }
    return dir + "/" + name + ".lock";
}

}  // namespace

bool MutexExists(const char* name) {
    int fd = open(LockPath(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return held;
}

bool CreateInstanceMutex(const char* name) {
    CloseInstanceMutex();
    int fd = open(LockPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return true;  // no place for the lock: run without the guard rather than not at all
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        bool held = errno == EWOULDBLOCK;
        close(fd);
        return !held;
    }
    g_instanceLock = fd;
    return true;
}

void CloseInstanceMutex() {
    if (g_instanceLock >= 0) close(g_instanceLock);
    g_instanceLock = -1;
}

bool IsCpuidAvailable() { return true; }

bool CpuHasMmx() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("mmx");
#else
    return true;
#endif
}

OsVersion GetOsVersion() { return OsVersion{}; }

bool GetScreenSaverActive() { return false; }

}  // namespace plat
