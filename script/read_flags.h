// The read-flag files: which pictures were seen and which endings reached ("SAVE\f_data.flg"), and which
// messages were read ("SAVE\f_mess.flg"), across all saved games.
#pragma once

#include <cstdint>

// The masks that select a flag's bit: picture-seen and ending flags, and the bit of a message id.
inline constexpr uint8_t READ_FLAG_MASKS[8] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
constexpr int PICTURE_FLAG_COUNT = 657;
constexpr int ENDING_FLAG_COUNT = 27;
constexpr int MESSAGE_READ_BYTES = 10240;
extern uint8_t g_PictureSeenFlags[PICTURE_FLAG_COUNT];
extern uint8_t g_EndingFlags[ENDING_FLAG_COUNT];
// One bit per message id: bit (id mod 8) of byte id / 8.
extern uint8_t g_MessageReadBits[MESSAGE_READ_BYTES];

void LoadReadFlags();
// Rewrites "SAVE\f_data.flg".
void SavePictureFlags();
// Rewrites "SAVE\f_mess.flg" (not from a disc).
void SaveMessageFlags();
// Marks a picture shown by the script as seen.
void MarkPictureSeen(const char* name);
