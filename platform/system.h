// System services: the system message box, the C library's random generator, the instance lock, the
// registry of the sound scheme and the Windows directory, debug output.
#pragma once

#include <string>
#include <vector>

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

// The registry, as far as the engine uses it: keys below HKEY_CURRENT_USER and their default string
// values, kept in a small text file of the layer's own, $XDG_CONFIG_HOME/yomite/registry.txt (~/.config
// when the variable is unset or not absolute), one "key path = value" a line in UTF-8. The keys of the
// standard sound scheme ("AppEvents\Schemes\Apps\.Default\<event>\.current" for the system events,
// "AppEvents\Schemes\Apps\Explorer\EmptyRecycleBin\.current", and the keys above them) exist as they do
// on a desktop; any other key exists once it has been created. Key paths are CP932, separated by
// backslashes and matched without regard to case. Every change rewrites the file through a temporary
// file and a rename, so that a reader sees the old file or the new one. Window thread only.
struct RegistryKey;
using HKEY = RegistryKey*;
extern const HKEY HKEY_CURRENT_USER;
// Opens an existing key below `parent`; never creates one. False, with *key null, when it does not exist.
bool RegOpenKey(HKEY parent, const char* subKey, HKEY* key);
// Opens a key below `parent`, creating it when missing. False, with *key null, when the path is empty or
// holds what a line of the file cannot, or the file cannot be written.
bool RegCreateKey(HKEY parent, const char* subKey, HKEY* key);
// Sets the key's default value to a CP932 string; false when it holds a line break or the file cannot be
// written.
bool RegSetValue(HKEY key, const char* value);
// The key's default value in CP932 (empty when none was set); false when the key no longer exists.
bool RegQueryValue(HKEY key, std::string& value);
// Closes a key that an open or a create gave; the root key stays.
void RegCloseKey(HKEY key);
// The file the registry is kept in (UTF-8 path).
std::string RegistryFilePath();

// The Windows directory of the layer's own, $XDG_DATA_HOME/yomite/windows (~/.local/share when the
// variable is unset or not absolute), made together with its "Media" folder when missing. The path is
// CP932 and has no trailing separator, so that the engine can append "\Media\name.wav" to it. False when
// the folders cannot be made or the path has no CP932 form.
bool GetWindowsDirectory(std::string& path);
// Copies an engine file (a name as the path resolver takes it) to a file below the Windows directory,
// named by that directory's path followed by backslash-separated components. False when the source cannot
// be read, the target lies outside the Windows directory or in a folder that does not exist, it exists
// and `failIfExists` is set, or it cannot be written; the target is written through a temporary file.
bool CopyFileToWindowsDirectory(const char* source, const char* target, bool failIfExists);

// Opens files or web addresses (UTF-8 arguments) with the desktop's default application: runs xdg-open
// with the arguments as they are, without a shell, and does not wait for it. Headless, nothing is
// started and the arguments are only kept. False when nothing could be started.
bool OpenWithDefaultApplication(const std::vector<std::string>& args);
// The arguments of the last OpenWithDefaultApplication of the run (empty before the first).
std::vector<std::string> LastDefaultApplicationArguments();

// A line of debug output (CP932), written to the standard error stream.
void DebugOutput(const char* text);

// The local time as the save dates take it. Tests may fix it (null goes back to the clock).
struct SystemTime {
    uint16_t year, month, dayOfWeek, day, hour, minute, second, milliseconds;
};
SystemTime GetLocalTime();
void SetLocalTimeOverride(const SystemTime* time);

}  // namespace plat
