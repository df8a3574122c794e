/*
 * Stands in for the Windows system calls an engine makes outside drawing and sound: message boxes,
 * random numbers, opening documents, local time, a single-instance lock, a registry and a Windows
 * folder. Box texts and registry names and values come in as CP932 and are handled in UTF-8. A
 * registry handle holds nothing but a key path; opening, creating, setting and querying load the
 * text file afresh, and a change writes it back whole through a temporary file. The copy into the
 * Windows folder shares that writing step. In headless mode boxes are answered without a window
 * and documents are not opened, though both are still recorded.
 */
#include "platform/system.h"

#include <SDL.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/headless.h"
#include "platform/text.h"

namespace plat {
namespace {

// Starts at 1, the state the C library's generator has before any seeding, so an unseeded run
// repeats the same sequence.
std::atomic<unsigned> g_randomState{1};

// A variable that is set but empty counts as no display.
bool HasDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

// The answer given when nobody can press a button: yes where the box offers it, otherwise OK,
// which also covers OK/Cancel.
int FirstButton(unsigned type) {
    switch (type & 0xF) {
        case MB_YESNO:
        case MB_YESNOCANCEL: return IDYES;
        default: return IDOK;
    }
}

// Keeps a supplied answer from returning a button the box does not have: IDCANCEL passes for
// OK/Cancel but not for Yes/No. An unknown box type is treated as a plain OK box, as in
// ShowSdlBox.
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
    // Room for the largest set, Yes/No/Cancel; `add` does not check the bound, so a box type with
    // more buttons needs a larger array.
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
    // The icon is a field of four bits compared as a whole, not a set of flags to test one by one.
    if ((type & 0xF0) == MB_ICONERROR) flags = SDL_MESSAGEBOX_ERROR;
    if ((type & 0xF0) == MB_ICONWARNING) flags = SDL_MESSAGEBOX_WARNING;
    SDL_MessageBoxData data{flags, nullptr, caption.c_str(), text.c_str(), count, buttons, nullptr};
    // Stays -1 when the box is closed without a button, which is reported to the caller just like
    // a box that could not be shown.
    int pressed = -1;
    if (SDL_ShowMessageBox(&data, &pressed) != 0 || pressed < 0) return -1;
    return pressed;
}

}  // namespace

int ShowSystemMessageBox(const char* text, const char* caption, unsigned type) {
    std::string textUtf8 = Cp932ToUtf8(text ? text : "");
    // Only a null caption gets the default title; an empty one stays empty.
    std::string captionUtf8 = caption ? Cp932ToUtf8(caption) : std::string("エラー");
    LogMessageBox(captionUtf8, textUtf8);
    // The text also goes to stderr, so that a box the desktop cannot draw (no display, no fonts) still
    // tells its reason.
    if (!IsHeadless()) std::fprintf(stderr, "%s: %s\n", captionUtf8.c_str(), textUtf8.c_str());
    if (!IsHeadless() && HasDisplay()) {
        int answer = ShowSdlBox(textUtf8, captionUtf8, type);
        // A box that failed or was closed without a choice falls through to the answers below, so
        // the caller still gets a button of this box.
        if (answer > 0) return answer;
    }
    int answer = 0;
    if (TakeBoxAnswer(&answer) && Allowed(type, answer)) return answer;
    return FirstButton(type);
}

void SeedRandom(unsigned seed) { g_randomState.store(seed); }

int Random() {
    // The linear congruential generator of the Windows C library: the same contract (0 to 32767).
    unsigned state = g_randomState.load(std::memory_order_relaxed);
    // When another thread has moved the state on, the exchange fails and reloads `state`, so
    // `next` must be worked out again inside the loop. Each call thus takes a step of its own.
    unsigned next;
    do {
        next = state * 214013u + 2531011u;
    } while (!g_randomState.compare_exchange_weak(state, next, std::memory_order_relaxed));
    // The low 16 bits are dropped and 15 kept. From state 1 the next state is 214013 + 2531011 =
    // 2745024, and shifted right by 16 that gives 41.
    return static_cast<int>((next >> 16) & 0x7FFF);
}

namespace {
std::vector<std::string> g_lastOpenArguments;
}  // namespace

bool OpenWithDefaultApplication(const std::vector<std::string>& args) {
    // Recorded before the headless check, so the arguments can be read back even when nothing is
    // started.
    g_lastOpenArguments = args;
    if (IsHeadless()) return true;
    // The argument vector is made before the fork: the child only calls exec and _exit.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("xdg-open"));
    // The pointers borrow the strings in `args`, which outlive the fork; exec then copies them
    // into the new program.
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        // A grandchild runs the program, so that nobody has to wait for it.
        pid_t runner = fork();
        if (runner == 0) {
            execvp(argv[0], argv.data());
            // Reached only when exec fails. _exit skips the exit handlers and stdio buffers
            // inherited from the parent, which would otherwise run or be written twice.
            _exit(127);
        }
        _exit(runner < 0 ? 1 : 0);
    }
    int status = 0;
    // A signal can interrupt the wait; without the retry the child would stay unreaped and its
    // status unread.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // True means that the second fork worked. Whether the program was found or could open the
    // document is not known here.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> LastDefaultApplicationArguments() { return g_lastOpenArguments; }

void DebugOutput(const char* text) { std::fprintf(stderr, "%s\n", Cp932ToUtf8(text ? text : "").c_str()); }

namespace {
bool g_localTimeFixed = false;
SystemTime g_fixedLocalTime{};
}  // namespace

SystemTime GetLocalTime() {
    if (g_localTimeFixed) return g_fixedLocalTime;
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local {};
    localtime_r(&now.tv_sec, &local);
    SystemTime time{};
    // struct tm counts years from 1900 and months from 0, while SystemTime holds the full year and
    // months from 1.
    time.year = static_cast<uint16_t>(local.tm_year + 1900);
    time.month = static_cast<uint16_t>(local.tm_mon + 1);
    time.dayOfWeek = static_cast<uint16_t>(local.tm_wday);
    time.day = static_cast<uint16_t>(local.tm_mday);
    time.hour = static_cast<uint16_t>(local.tm_hour);
    time.minute = static_cast<uint16_t>(local.tm_min);
    time.second = static_cast<uint16_t>(local.tm_sec);
    time.milliseconds = static_cast<uint16_t>(now.tv_nsec / 1000000);
    return time;
}

void SetLocalTimeOverride(const SystemTime* time) {
    // Null goes back to the real clock. A given time is returned unchanged by every GetLocalTime
    // until the next call here; it does not advance.
    g_localTimeFixed = time != nullptr;
    if (time) g_fixedLocalTime = *time;
}

}  // namespace plat

namespace plat {
namespace {

// The descriptor that holds the instance lock, or -1. The lock lasts as long as this stays open,
// so the kernel drops it even after a crash, and a leftover lock file alone does not mean that an
// instance is running.
int g_instanceLock = -1;

std::string LockPath(const char* name) {
    std::string dir;
    struct stat st;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) {
        dir = runtime;
    } else {
        // With no usable runtime folder each user gets a separate one: for user id 1000 and name
        // "x" the path is /tmp/yomite-1000/x.lock.
        dir = "/tmp/yomite-" + std::to_string(getuid());
        mkdir(dir.c_str(), 0700);
    }
    return dir + "/" + name + ".lock";
}

}  // namespace

bool MutexExists(const char* name) {
    int fd = open(LockPath(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Probes by trying to take the lock; closing the descriptor gives it back. flock ties a lock
    // to one opening of the file, so a lock held by this same process is seen as well.
    bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return held;
}

bool CreateInstanceMutex(const char* name) {
    // An earlier lock of this process must go first, or it would conflict with the new descriptor
    // and look like another instance.
    CloseInstanceMutex();
    int fd = open(LockPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return true;  // no place for the lock: run without the guard rather than not at all
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is read before close can change it. Only EWOULDBLOCK means another holder and
        // returns false; on other errors the program runs without the guard.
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

namespace plat {

struct RegistryKey {
    std::string path;  // UTF-8, components joined by single backslashes; empty for the root
};

namespace {

// The root key, with an empty path. It is a static object, so RegCloseKey must not delete it.
RegistryKey g_currentUserRoot;

// The standard sound scheme: every event key of a desktop's scheme.
constexpr const char* SCHEME_EVENT_KEYS[] = {
    "AppEvents\\Schemes\\Apps\\.Default\\SystemStart\\.current",
    "AppEvents\\Schemes\\Apps\\.Default\\SystemExit\\.current",
    "AppEvents\\Schemes\\Apps\\.Default\\AppGPFault\\.current",
    "AppEvents\\Schemes\\Apps\\.Default\\Open\\.current",
    "AppEvents\\Schemes\\Apps\\.Default\\Close\\.current",
    "AppEvents\\Schemes\\Apps\\.Default\\SystemHand\\.current",
    "AppEvents\\Schemes\\Apps\\.Default\\SystemExclamation\\.current",
    "AppEvents\\Schemes\\Apps\\.Default\\SystemAsterisk\\.current",
    "AppEvents\\Schemes\\Apps\\.Default\\SystemQuestion\\.current",
    "AppEvents\\Schemes\\Apps\\.Default\\MenuCommand\\.current",
    "AppEvents\\Schemes\\Apps\\.Default\\MenuPopup\\.current",
    "AppEvents\\Schemes\\Apps\\.Default\\.Default\\.current",
    "AppEvents\\Schemes\\Apps\\.Default\\RestoreUp\\.current",
    "AppEvents\\Schemes\\Apps\\.Default\\RestoreDown\\.current",
    "AppEvents\\Schemes\\Apps\\.Default\\Minimize\\.current",
    "AppEvents\\Schemes\\Apps\\.Default\\Maximize\\.current",
    "AppEvents\\Schemes\\Apps\\.Default\\MailBeep\\.current",
    "AppEvents\\Schemes\\Apps\\Explorer\\EmptyRecycleBin\\.current",
};

// LoadRegistry skips this separator by its length of 3, so the two must change together.
constexpr const char* KEY_VALUE_SEPARATOR = " = ";

// One line of the file. A key has a single value, and keys above it need no entry of their own.
struct RegistryEntry {
    std::string key;    // UTF-8
    std::string value;  // UTF-8
};

std::string HomeDirectory() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    if (struct passwd* pw = getpwuid(getuid())) {
        if (pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
    }
    return "/tmp";
}

// An XDG base directory: the variable when it names an absolute path, else the fallback under the home.
std::string BaseDirectory(const char* variable, const char* fallback) {
    // A relative value is ignored, as the XDG rules ask.
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return value;
    return HomeDirectory() + "/" + fallback;
}

// Makes a folder and the folders above it; true when it exists afterwards.
bool MakeDirectories(const std::string& path) {
    // The search starts at 1 to skip the leading slash. For "/a/b" it makes "/a", then the whole
    // path once no slash is left. EEXIST is accepted even for a plain file, which is why the
    // result is checked with stat at the end.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Writes a file through a temporary file beside it and a rename.
bool WriteReplacing(const std::string& path, const std::string& data, mode_t mode) {
    // The temporary file is in the target's own folder, because rename replaces a file in one step
    // only within a file system. Readers see either the old content or the new one. The folder
    // must already exist.
    std::string temp = path + ".tmp-XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // mkostemp creates the file readable by its owner only, so the wanted mode is set explicitly.
    fchmod(fd, mode);
    bool ok = true;
    for (size_t done = 0; ok && done < data.size();) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    // The data is flushed before the rename, so that the final name does not come to stand for
    // content that never reached the disk.
    ok = ok && fsync(fd) == 0;
    // close comes first in the expression so that the descriptor is released even after a failed
    // write.
    ok = close(fd) == 0 && ok;
    ok = ok && rename(name.data(), path.c_str()) == 0;
    if (!ok) unlink(name.data());
    return ok;
}

// Only A to Z change. The bytes of a multi-byte UTF-8 character are all 0x80 or above, so Japanese
// names pass through intact.
std::string FoldAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// A key path in its one form: UTF-8, no empty components, single backslashes. False when the path holds
// a line break or the separator of the file's lines.
bool NormaliseKeyPath(const std::string& parent, const char* subKey, std::string& path) {
    // Converted before splitting, because the second byte of a CP932 character can be 0x5C, the
    // backslash; in UTF-8 it cannot. With parent "A", the subkey "\B\\C\" gives "A\B\C", and a
    // null or empty one gives the parent itself.
    std::string utf8;
    Cp932ToUtf8(subKey ? subKey : "", utf8);
    path = parent;
    size_t start = 0;
    while (start <= utf8.size()) {
        size_t end = utf8.find('\\', start);
        if (end == std::string::npos) end = utf8.size();
        if (end > start) {
            if (!path.empty()) path += '\\';
            path.append(utf8, start, end - start);
        }
        start = end + 1;
    }
    return path.find_first_of("\r\n") == std::string::npos &&
           path.find(KEY_VALUE_SEPARATOR) == std::string::npos;
}

// True when `key` is `path` or one of the keys above it.
bool IsKeyOrAncestor(const std::string& key, const std::string& path) {
    // Tests whether `key` starts with `path` and the match ends at a component boundary: for path
    // "A\B" the keys "A\B" and "a\b\C" match, "A\BC" does not.
    std::string k = FoldAscii(key), p = FoldAscii(path);
    return k.size() >= p.size() && k.compare(0, p.size(), p) == 0 &&
           (k.size() == p.size() || k[p.size()] == '\\');
}

std::vector<RegistryEntry> LoadRegistry() {
    std::vector<RegistryEntry> entries;
    FILE* file = std::fopen(RegistryFilePath().c_str(), "rb");
    // A file that cannot be opened reads as an empty registry.
    if (!file) return entries;
    std::string line;
    for (int c = std::fgetc(file);; c = std::fgetc(file)) {
        // The end of the file also ends a line, so a last line without a line break still counts.
        if (c == EOF || c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            size_t at = line.find(KEY_VALUE_SEPARATOR);
            if (at != std::string::npos) {
                // The first separator splits the line, so a value may contain it: "A = x = y" is
                // key "A" with value "x = y".
                entries.push_back({line.substr(0, at), line.substr(at + 3)});
            } else if (line.size() >= 2 && line.compare(line.size() - 2, 2, " =") == 0) {
                // An empty value whose trailing space is gone. Lines that fit neither form are
                // skipped, and so vanish at the next save.
                entries.push_back({line.substr(0, line.size() - 2), std::string()});
            }
            line.clear();
            if (c == EOF) break;
        } else {
            line += static_cast<char>(c);
        }
    }
    std::fclose(file);
    return entries;
}

bool SaveRegistry(const std::vector<RegistryEntry>& entries) {
    std::string path = RegistryFilePath();
    std::string dir = path.substr(0, path.rfind('/'));
    if (!MakeDirectories(dir)) return false;
    std::string text;
    for (const RegistryEntry& e : entries) text += e.key + KEY_VALUE_SEPARATOR + e.value + "\n";
    return WriteReplacing(path, text, 0600);
}

// Matches without regard to ASCII case; the first of several equal keys wins. The pointer goes
// into the vector and is invalid once an entry is added.
RegistryEntry* FindEntry(std::vector<RegistryEntry>& entries, const std::string& key) {
    std::string wanted = FoldAscii(key);
    for (RegistryEntry& e : entries)
        if (FoldAscii(e.key) == wanted) return &e;
    return nullptr;
}

bool KeyExists(const std::vector<RegistryEntry>& entries, const std::string& path) {
    // A key exists if it is the root, or if it or a key below it is in the standard scheme or the
    // file. An entry "A\B\C" makes "A" and "A\B" exist too.
    if (path.empty()) return true;
    for (const char* standard : SCHEME_EVENT_KEYS)
        if (IsKeyOrAncestor(standard, path)) return true;
    for (const RegistryEntry& e : entries)
        if (IsKeyOrAncestor(e.key, path)) return true;
    return false;
}

const std::string& PathOf(HKEY key) {
    return key ? key->path : g_currentUserRoot.path;
}

}  // namespace

const HKEY HKEY_CURRENT_USER = &g_currentUserRoot;

std::string RegistryFilePath() {
    return BaseDirectory("XDG_CONFIG_HOME", ".config") + "/yomite/registry.txt";
}

bool RegOpenKey(HKEY parent, const char* subKey, HKEY* key) {
    *key = nullptr;
    std::string path;
    // On failure the caller is left with a null handle; on success the new handle is the caller's
    // to release with RegCloseKey.
    if (!NormaliseKeyPath(PathOf(parent), subKey, path) || !KeyExists(LoadRegistry(), path)) return false;
    *key = new RegistryKey{path};
    return true;
}

bool RegCreateKey(HKEY parent, const char* subKey, HKEY* key) {
    *key = nullptr;
    std::string path;
    if (!NormaliseKeyPath(PathOf(parent), subKey, path) || path.empty()) return false;
    std::vector<RegistryEntry> entries = LoadRegistry();
    if (!KeyExists(entries, path)) {
        // A new key is stored at once with an empty value, so that later opens find it. An
        // existing key is left as it is, and its value survives.
        entries.push_back({path, std::string()});
        if (!SaveRegistry(entries)) return false;
    }
    *key = new RegistryKey{path};
    return true;
}

bool RegSetValue(HKEY key, const char* value) {
    if (!key || key == HKEY_CURRENT_USER) return false;
    std::string utf8;
    Cp932ToUtf8(value ? value : "", utf8);
    // A line break in the value would split the entry into two lines of the file.
    if (utf8.find_first_of("\r\n") != std::string::npos) return false;
    std::vector<RegistryEntry> entries = LoadRegistry();
    if (RegistryEntry* e = FindEntry(entries, key->path)) {
        e->value = utf8;
    } else {
        // Reached for a key that exists without an entry, such as one of the standard scheme.
        entries.push_back({key->path, utf8});
    }
    return SaveRegistry(entries);
}

bool RegQueryValue(HKEY key, std::string& value) {
    value.clear();
    std::vector<RegistryEntry> entries = LoadRegistry();
    const std::string& path = PathOf(key);
    if (!KeyExists(entries, path)) return false;
    // A key without an entry still succeeds, with the value left empty; false is kept for a key
    // that does not exist.
    if (RegistryEntry* e = FindEntry(entries, path)) Utf8ToCp932(e->value, value);
    return true;
}

void RegCloseKey(HKEY key) {
    if (key != HKEY_CURRENT_USER) delete key;
}

namespace {

std::string WindowsDirectoryUtf8() {
    return BaseDirectory("XDG_DATA_HOME", ".local/share") + "/yomite/windows";
}

}  // namespace

bool GetWindowsDirectory(std::string& path) {
    path.clear();
    std::string dir = WindowsDirectoryUtf8();
    // The Media folder is made here, which also makes the Windows folder above it.
    if (!MakeDirectories(dir + "/Media")) return false;
    return Utf8ToCp932(dir, path);
}

bool CopyFileToWindowsDirectory(const char* source, const char* target, bool failIfExists) {
    std::string dir = WindowsDirectoryUtf8();
    std::string name;
    if (!target || !Cp932ToUtf8(target, name)) return false;
    // The target must lie below the Windows folder. The separator check after the prefix refuses a
    // sibling such as ".../windows2/a.wav", and the length check refuses the folder itself.
    if (name.compare(0, dir.size(), dir) != 0 || name.size() <= dir.size() ||
        (name[dir.size()] != '\\' && name[dir.size()] != '/'))
        return false;
    // The components below the directory; in UTF-8 a backslash byte is always a separator.
    std::string path = dir;
    size_t start = dir.size() + 1;
    bool any = false;
    while (start <= name.size()) {
        size_t end = name.find_first_of("\\/", start);
        if (end == std::string::npos) end = name.size();
        std::string part = name.substr(start, end - start);
        // A parent step is refused outright, while empty and "." components are dropped. The rest
        // are joined with slashes, so "\Media\\a.wav" after the folder becomes "/Media/a.wav".
        if (part == "..") return false;
        if (!part.empty() && part != ".") {
            path += "/" + part;
            any = true;
        }
        start = end + 1;
    }
    if (!any) return false;
    struct stat st;
    // An existing file is replaced unless the caller forbids it; a folder of that name is refused
    // either way.
    if (stat(path.c_str(), &st) == 0 && (failIfExists || S_ISDIR(st.st_mode))) return false;
    std::string data;
    // The source is read completely before the target is touched, so a failed read leaves an
    // existing target unchanged.
    if (!ReadWholeFile(source, data)) return false;
    return WriteReplacing(path, data, 0644);
}

}  // namespace plat
