// A private working directory for fuzz targets whose code reads and writes files by name in the current
// directory. EnterPrivateDirectory, called from LLVMFuzzerInitialize, makes a fresh directory (under
// $TMPDIR, else /dev/shm, else /tmp), changes into it once and removes it at exit.
//
// Since the fuzzer reads its command line only after LLVMFuzzerInitialize, every relative path on it
// (corpus folders, input files, artifact and dictionary paths) is first made absolute against the
// directory the fuzzer was started in, and crash artifacts go there as well unless an artifact prefix
// is given: nothing the fuzzer keeps ends up in the private directory.
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace fuzz_support {

inline std::string& PrivateDirectory() {
    static std::string path;
    return path;
}

inline void RemovePrivateDirectory() {
    const std::string& path = PrivateDirectory();
    if (path.empty()) return;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
            unlink((path + "/" + entry->d_name).c_str());
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

inline std::string Absolute(const std::string& start, const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    return start + "/" + path;
}

// The command line with every relative path made absolute against `start`.
inline std::vector<std::string> AbsoluteArguments(int argc, char** argv, const std::string& start) {
    static const char* const kPathFlags[] = {"artifact_prefix", "exact_artifact_path", "dict",
                                             "features_dir",    "mutation_graph_file", "merge_control_file",
                                             "data_flow_trace", "seed_inputs",         "stop_file"};
    std::vector<std::string> out;
    bool hasArtifactPrefix = false;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (i == 0 || arg.empty()) {
            out.push_back(arg);
            continue;
        }
        if (arg[0] != '-') {
            out.push_back(Absolute(start, arg));
            continue;
        }
        size_t equals = arg.find('=');
        size_t nameStart = arg.find_first_not_of('-');
        std::string name = equals == std::string::npos || nameStart == std::string::npos
                               ? std::string()
                               : arg.substr(nameStart, equals - nameStart);
        bool isPath = false;
        for (const char* flag : kPathFlags) isPath = isPath || name == flag;
        if (!isPath) {
            out.push_back(arg);
            continue;
        }
        if (name == "artifact_prefix") hasArtifactPrefix = true;
        std::string value = arg.substr(equals + 1);
        std::string fixed;
        if (name == "seed_inputs") {
            // A comma-separated list of files, or "@" and a file listing them.
            if (!value.empty() && value[0] == '@') {
                fixed = "@" + Absolute(start, value.substr(1));
            } else {
                size_t begin = 0;
                while (begin <= value.size()) {
                    size_t comma = value.find(',', begin);
                    if (comma == std::string::npos) comma = value.size();
                    if (!fixed.empty()) fixed += ',';
                    fixed += Absolute(start, value.substr(begin, comma - begin));
                    begin = comma + 1;
                }
            }
        } else {
            fixed = Absolute(start, value);
        }
        out.push_back(arg.substr(0, equals + 1) + fixed);
    }
    if (!hasArtifactPrefix) out.push_back("-artifact_prefix=" + start + "/");
    return out;
}

// `name` tells the directory apart ("yomite-fuzz-<name>-XXXXXX").
inline void EnterPrivateDirectory(int* argc, char*** argv, const char* name) {
    char startBuffer[4096];
    if (!getcwd(startBuffer, sizeof startBuffer)) {
        std::perror("fuzz: current directory");
        std::exit(1);
    }
    std::string start = startBuffer;

    // The rewritten command line lives as long as the process.
    static std::vector<std::string> arguments;
    static std::vector<char*> pointers;
    arguments = AbsoluteArguments(*argc, *argv, start);
    pointers.clear();
    for (std::string& arg : arguments) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    *argc = static_cast<int>(arguments.size());
    *argv = pointers.data();

    const char* base = std::getenv("TMPDIR");
    if (!base || !*base) base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/yomite-fuzz-" + name + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()) || chdir(buffer.data()) != 0) {
        std::perror("fuzz: private directory");
        std::exit(1);
    }
    PrivateDirectory() = buffer.data();
    std::atexit(RemovePrivateDirectory);
}

// Ends the run with the target's name and what went wrong (not a finding: the harness itself failed).
[[noreturn]] inline void Fail(const char* target, const char* what) {
    std::fprintf(stderr, "%s: %s\n", target, what);
    std::abort();
}

// Writes a whole file in the private directory, or fails the run.
inline void WriteFileOrFail(const char* target, const char* name, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(name, "wb");
    if (!f) Fail(target, "cannot write a file");
    if (size && std::fwrite(data, 1, size, f) != size) Fail(target, "short write");
    if (std::fclose(f) != 0) Fail(target, "cannot close a file");
}

}  // namespace fuzz_support
