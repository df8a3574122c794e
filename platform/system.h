// System services: the system message box, the C library's random generator, debug output.
#pragma once

namespace plat {

// Message box types and answers, with the values of the Windows message box.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Shows a modal system message box; text and caption are CP932, a null caption gives the system's
// default caption. Headless, or where no display exists, the box is logged and answered by the next
// queued answer or else by its first button. Every box is logged when YOMITE_LOG is set.
int ShowSystemMessageBox(const char* text, const char* caption, unsigned type);

// The C library's generator, 15 bits (0 to 32767), the same sequence on every run for the same seed.
void SeedRandom(unsigned seed);
int Random();
constexpr int RANDOM_MAX = 32767;

// Named mutexes for the single-instance guard: lock files named after the mutex in the user's runtime
// directory ($XDG_RUNTIME_DIR, else a folder of the user's own under /tmp), held while the process runs.
// MutexExists tells whether another process holds one; CreateInstanceMutex takes one for this process
// (false only when another process holds it).
bool MutexExists(const char* name);
bool CreateInstanceMutex(const char* name);
void CloseInstanceMutex();

// The processor: the identification instruction is always there on the machines this layer runs on.
bool IsCpuidAvailable();
bool CpuHasMmx();

// The version of Windows the engine is told it runs on: 6.2, platform NT.
struct OsVersion {
    int major = 6;
    int minor = 2;
    int build = 9200;
    int platform = 2;
};
OsVersion GetOsVersion();

// The screen saver is the desktop's business here: it reads as off and is never changed.
bool GetScreenSaverActive();

// A line of debug output (CP932), written to the standard error stream.
void DebugOutput(const char* text);

}  // namespace plat
