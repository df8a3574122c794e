// The voice list "VOICE.LST": the file name of each voice archive, one a line, by line number.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

// Calls `take` with each line's number (from 0) and text, its line end taken off; nothing when the list
// cannot be opened. What follows the last line end is no line of its own.
void ReadVoiceListLines(const std::function<void(int index, const char* name)>& take);

// The entry of a voice archive at `offset`: a 4-byte little-endian length, then the Ogg data. Gives where the
// data starts and its length, cut to what the file holds; false when the archive has no entry there.
bool LocateVoiceEntry(FILE* archive, uint32_t offset, uint32_t* start, uint32_t* length);
