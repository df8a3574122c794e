// The voice list "VOICE.LST": the file name of each voice archive, one a line, by line number.
#pragma once

#include <functional>

// Calls `take` with each line's number (from 0) and text, its line end taken off; nothing when the list
// cannot be opened. What follows the last line end is no line of its own.
void ReadVoiceListLines(const std::function<void(int index, const char* name)>& take);
