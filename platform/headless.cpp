#include "platform/headless.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

namespace plat {
namespace {

std::mutex g_logMutex;
std::deque<int> g_boxAnswers;

}  // namespace

bool IsHeadless() {
    const char* backend = std::getenv("YOMITE_BACKEND");
    return backend && std::strcmp(backend, "headless") == 0;
}

void WriteLogLine(std::string_view utf8) {
    const char* name = std::getenv("YOMITE_LOG");
    if (!name || !*name) return;
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (FILE* f = std::fopen(name, "ab")) {
        std::fwrite(utf8.data(), 1, utf8.size(), f);
        std::fputc('\n', f);
        std::fclose(f);
    }
}

void LogMessageBox(std::string_view caption, std::string_view text) {
    std::string line = "box ";
    line.append(caption);
    line += ": ";
    for (char c : text) {
        if (c == '\n') {
            line += "\\n";
        } else if (c != '\r') {
            line += c;
        }
    }
    WriteLogLine(line);
}

void QueueBoxAnswer(int answer) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_boxAnswers.push_back(answer);
}

bool TakeBoxAnswer(int* answer) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (g_boxAnswers.empty()) return false;
    *answer = g_boxAnswers.front();
    g_boxAnswers.pop_front();
    return true;
}

}  // namespace plat
