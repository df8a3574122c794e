// Save files.
#pragma once

#include "platform/files.h"

extern plat::File* g_SaveFile;
extern int g_SaveFileOpen;
// Picture-seen and message-read flags.
void LoadReadFlags();

#include <cstdint>

// The masks that select a flag's bit: picture-seen and ending flags, and the bit of a message id.
inline constexpr uint8_t READ_FLAG_MASKS[8] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
constexpr int ENDING_FLAG_COUNT = 27;
extern uint8_t g_EndingFlags[ENDING_FLAG_COUNT];
// Marks a picture shown by the script as seen.
void MarkPictureSeen(const char* name);
// Rewrites the picture read-flag file.
void SavePictureFlags();
