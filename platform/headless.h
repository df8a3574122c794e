// The headless back end: YOMITE_BACKEND=headless, the run script (YOMITE_SCRIPT), the run log
// (YOMITE_LOG) and the run's time limit (YOMITE_MAX_MS).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

// True when YOMITE_BACKEND is "headless": no window, virtual time, boxes answered from the run script.
bool IsHeadless();

// Sets the layer up before the engine starts: catches the termination signals (CatchEndSignals), and in a
// headless run reads the run script (a script error is logged and ends the process with status 2).
void InitPlatform();

// Appends one line (UTF-8, without its line end) to the file named by YOMITE_LOG, when it is set.
void WriteLogLine(std::string_view utf8);
// Logs a message box as "box CAPTION: TEXT", line breaks written as \n.
void LogMessageBox(std::string_view captionUtf8, std::string_view textUtf8);
// Logs a fatal error as "fatal TEXT".
void LogFatal(std::string_view utf8);

// Answers for the system message boxes of a headless run: the script's "answer" events in their order.
// TakeBoxAnswer returns false when none is left.
void QueueBoxAnswer(int answer);
bool TakeBoxAnswer(int* answer);

// Reads a run script from text; false with the line's number and reason on an error. Used by InitPlatform
// and by tests, which then start the headless event source themselves.
bool LoadRunScript(const std::string& text, std::string* error);
// Makes the headless run's events the source of input (the main window does this when it is created).
void StartHeadlessInput();
// The time limit of the run in virtual milliseconds.
uint64_t RunTimeLimit();

}  // namespace plat
