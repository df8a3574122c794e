// The rewind history: every opcode whose outcome a rewind must reproduce appends a record here.
#pragma once

#include <cstdint>

// Record types: 0 message page, 99 call, 97 return, 98 condition, 96 computed jump, 1 + n random draw,
// 100 + n counter read, 255 open choice.
constexpr uint8_t REWIND_CALL = 99;
constexpr uint8_t REWIND_RETURN = 97;
constexpr uint8_t REWIND_CONDITION = 98;
constexpr uint8_t REWIND_COMPUTED_JUMP = 96;

// -2 in normal play; otherwise the record being replayed.
extern int g_ReplayIndex;

// Appends a record of the given type with its script offset and outcome.
void AppendRewindRecord(uint8_t type, uint32_t offset, int32_t outcome);
// Outside replay: the current speaker and its voice category go into the newest record (a message page
// that is left).
void RecordSpeakerInHistory();
// The voice category (the speaker's name state) that a record keeps.
int32_t GetRewindVoiceCategory(int index);
// Empties the history.
void ClearRewindHistory();
