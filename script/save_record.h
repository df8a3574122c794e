// The save record: one saved game, the thumbnail followed by the byte image of a fixed list of globals.
// Every field keeps its place and width: the record is the save files' format.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/system.h"

namespace plat {
class File;
}

constexpr int SAVE_THUMBNAIL_BYTES = 69120;
// The game state behind the thumbnail: date, title and the globals.
constexpr int SAVE_GAME_STATE_BYTES = 86443;
constexpr int SAVE_RECORD_BYTES = SAVE_THUMBNAIL_BYTES + SAVE_GAME_STATE_BYTES;  // 155563
// The five date words and the 24-byte title; a load starts behind them.
constexpr int SAVE_DATE_AND_TITLE_BYTES = 34;
// What a load reads: from the scene caption to the end of the record.
constexpr int SAVE_LOADED_STATE_BYTES = SAVE_GAME_STATE_BYTES - SAVE_DATE_AND_TITLE_BYTES;  // 86409

// Offsets within the record of the fields the save files and screens read directly.
constexpr int SAVE_OFFSET_YEAR = 69120;
constexpr int SAVE_OFFSET_MONTH = 69122;
constexpr int SAVE_OFFSET_TITLE = 69130;
constexpr int SAVE_OFFSET_CAPTION = 69154;
constexpr int SAVE_OFFSET_VARIABLES = 69320;

// Globals that only the record keeps (the settings opcodes set the opcode values).
extern int32_t g_Opcode142Value;
extern int32_t g_Opcode72Value1;
extern int32_t g_Opcode72Value2;
// The word of opcode 97: not saved; a restart and a load set it to 1.
extern int32_t g_Opcode97Value;
extern int32_t g_SaveReservedWords[2];
extern const uint8_t* g_ScriptAnchor;

// Writes one record at the current position of g_SaveFile: the thumbnail, the date of `time`, g_SlotTitle
// and the globals. A record whose size differs from g_SaveFileSize is reported and not written (nothing of
// it reaches the file). False when it was not written whole.
bool DataSave(const plat::SystemTime& time);

// Reads the game state from the current position of g_SaveFile (the record's start + g_ThumbnailSize + 34)
// and rebuilds the game. The whole state is read and checked first; a state that fails the check is
// refused with a message and nothing changes. True when the game was loaded.
bool DataLoad();

// Checks a loaded state (SAVE_LOADED_STATE_BYTES from the caption on) against the scenario and the fixed
// tables; null when it may be loaded, else what is wrong with it (for the log).
const char* CheckLoadedState(const uint8_t* state, size_t length);

// Reads the loaded state of the record at `recordStart` of `file` into `state` and checks it; true when
// DataLoad would take it.
bool ReadLoadableState(plat::File* file, int64_t recordStart, uint8_t* state);
