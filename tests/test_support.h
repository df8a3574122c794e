// Helpers shared by the tests: a private current directory, whole-file reads and writes, the game builder.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace test {

// Makes a fresh temporary directory the current directory for the life of the object.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/yomite-test-XXXXXX";
        char* made = mkdtemp(pattern);
        m_path = made ? made : "/tmp";
        char old[4096];
        m_old = getcwd(old, sizeof old) ? old : "/";
        if (chdir(m_path.c_str()) != 0) std::perror("chdir");
    }
    ~TempDir() {
        if (chdir(m_old.c_str()) != 0) std::perror("chdir");
        std::string command = "rm -rf '" + m_path + "'";
        if (std::system(command.c_str()) != 0) std::perror("rm");
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    std::string m_old;
};

inline void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Runs the game builder with the given arguments (already quoted); returns its exit status.
inline int RunMkgame(const std::string& arguments) {
    std::string command = std::string(YOMITE_MKGAME) + " " + arguments + " 2>/dev/null";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Runs the engine headless in `folder` with its own runtime directory, the given run script (may be
// empty), a log file and extra environment ("NAME=value ..."); returns the exit status. Every frame the
// compositor composes by rectangles is checked against a whole compose (a difference aborts the run).
inline int RunYomite(const std::string& folder, const std::string& script, const std::string& log,
                     const std::string& environment = "") {
    std::string command = "cd " + Quote(folder) + " && XDG_RUNTIME_DIR=\"${XDG_RUNTIME_DIR_FOR_TEST:-$PWD}\"" +
                          " YOMITE_BACKEND=headless YOMITE_DEVICE_VERIFY_DAMAGE=1 YOMITE_LOG=" + Quote(log) +
                          (script.empty() ? std::string() : " YOMITE_SCRIPT=" + Quote(script)) + " " + environment +
                          " " + std::string(YOMITE_BINARY) + " > /dev/null 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Builds the demo game's folder at `path` with the game builder.
inline bool MakeDemoFolder(const std::string& path) {
    return RunMkgame("folder " + Quote(std::string(YOMITE_SOURCE_DIR) + "/demo") + " " + Quote(path)) == 0;
}

// The demo game's folder with a scenario that stops at once, so that the game is idle from the start.
inline bool MakeIdleDemoFolder(const std::string& path) {
    if (!MakeDemoFolder(path)) return false;
    WriteFile(path + "/SCENARIO.SNR", std::string(2, '\0'));
    return true;
}

}  // namespace test
