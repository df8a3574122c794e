// The headless back end's switches: YOMITE_BACKEND=headless and the run log (YOMITE_LOG).
#pragma once

#include <string_view>

namespace plat {

// True when YOMITE_BACKEND is "headless": no window, virtual time, boxes answered from the run script.
bool IsHeadless();

// Appends one line (UTF-8, without its line end) to the file named by YOMITE_LOG, when it is set.
void WriteLogLine(std::string_view utf8);

// Logs a message box as "box CAPTION: TEXT", line breaks written as \n.
void LogMessageBox(std::string_view captionUtf8, std::string_view textUtf8);

// Answers for the system message boxes of a headless run, in the order they were given. TakeBoxAnswer
// returns false when none is waiting.
void QueueBoxAnswer(int answer);
bool TakeBoxAnswer(int* answer);

}  // namespace plat
