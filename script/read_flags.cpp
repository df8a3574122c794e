#include "script/read_flags.h"

#include <cstring>

#include "platform/files.h"
#include "script/game_state.h"
#include "shell/menu_strings.h"
#include "shell/shell_state.h"
#include "shell/utilities.h"

uint8_t g_PictureSeenFlags[PICTURE_FLAG_COUNT];
uint8_t g_EndingFlags[ENDING_FLAG_COUNT];
uint8_t g_MessageReadBits[MESSAGE_READ_BYTES];

namespace {

const char PICTURE_FLAG_FILE[] = "SAVE\\f_data.flg";
const char MESSAGE_FLAG_FILE[] = "SAVE\\f_mess.flg";
constexpr int PICTURE_FLAG_FILE_SIZE = 4096;
// A run of more equal neighbours than this in the flag region marks the file as damaged.
constexpr int LONGEST_PLAIN_RUN = 100;

int Clamp(int value, int limit) {
    return value < 0 ? 0 : value > limit ? limit : value;
}

// The counts of the menu-string file, held to what the arrays can take.
int PictureCount() {
    return Clamp(g_PictureNameCount, PICTURE_FLAG_COUNT);
}
int EndingCount() {
    return Clamp(g_EndingFlagCount, ENDING_FLAG_COUNT);
}

uint8_t PictureMask(int i) {
    return READ_FLAG_MASKS[i % 8];
}
uint8_t EndingMask(int k) {
    return READ_FLAG_MASKS[k % 7];
}

uint8_t RandomByte() {
    return static_cast<uint8_t>(GetRandomNumber(256));
}

// The longest run of equal neighbours (pairs, so one less than the bytes) in a block.
int LongestRun(const uint8_t* bytes, int count, int longest) {
    int run = 0;
    for (int i = 1; i < count; ++i) {
        run = bytes[i] == bytes[i - 1] ? run + 1 : 0;
        if (run > longest) longest = run;
    }
    return longest;
}

void ReadPictureFlags() {
    std::memset(g_PictureSeenFlags, 0, sizeof g_PictureSeenFlags);
    std::memset(g_EndingFlags, 0, sizeof g_EndingFlags);
    plat::File file;
    if (!file.Open(PICTURE_FLAG_FILE, plat::File::kRead, plat::File::kOpenExisting)) return;
    const int pictures = PictureCount(), endings = EndingCount();
    uint32_t done = 0;
    file.Read(g_PictureSeenFlags, static_cast<uint32_t>(pictures), &done);
    file.Read(g_EndingFlags, static_cast<uint32_t>(endings), &done);
    file.Close();
    int longest = LongestRun(g_PictureSeenFlags, pictures, 0);
    longest = LongestRun(g_EndingFlags, endings, longest);
    if (longest > LONGEST_PLAIN_RUN) {
        std::memset(g_PictureSeenFlags, 0, sizeof g_PictureSeenFlags);
        std::memset(g_EndingFlags, 0, sizeof g_EndingFlags);
        return;
    }
    for (int i = 0; i < pictures; ++i) g_PictureSeenFlags[i] &= PictureMask(i);
    for (int k = 0; k < endings; ++k) g_EndingFlags[k] &= EndingMask(k);
}

void ReadMessageFlags() {
    std::memset(g_MessageReadBits, 0, sizeof g_MessageReadBits);
    plat::File file;
    if (!file.Open(MESSAGE_FLAG_FILE, plat::File::kRead, plat::File::kOpenExisting)) return;
    uint32_t done = 0;
    file.Read(g_MessageReadBits, sizeof g_MessageReadBits, &done);
}

}  // namespace

void LoadReadFlags() {
    ReadPictureFlags();
    ReadMessageFlags();
}

void SavePictureFlags() {
    uint8_t block[PICTURE_FLAG_FILE_SIZE];
    const int pictures = PictureCount(), endings = EndingCount();
    int at = 0;
    // Every flag byte keeps its flag bit; the other bits are noise.
    for (int i = 0; i < pictures; ++i) {
        uint8_t mask = PictureMask(i);
        block[at++] = static_cast<uint8_t>(g_PictureSeenFlags[i] | (RandomByte() & ~mask));
    }
    for (int k = 0; k < endings; ++k) {
        uint8_t mask = EndingMask(k);
        block[at++] = static_cast<uint8_t>(g_EndingFlags[k] | (RandomByte() & ~mask));
    }
    while (at < PICTURE_FLAG_FILE_SIZE) block[at++] = RandomByte();
    // A file that cannot be written stays as it was; the flags go out with the next change.
    plat::WriteWholeFile(PICTURE_FLAG_FILE, block, sizeof block);
}

void SaveMessageFlags() {
    if (g_RunningFromDisc) return;
    plat::WriteWholeFile(MESSAGE_FLAG_FILE, g_MessageReadBits, sizeof g_MessageReadBits);
}

void MarkPictureSeen(const char* name) {
    if (g_SeenRecordingOff || !name) return;
    const int pictures = PictureCount();
    for (int i = 0; i < pictures; ++i) {
        if (!g_PictureNames[i] || std::strcmp(g_PictureNames[i], name) != 0) continue;
        if (g_PictureSeenFlags[i] != PictureMask(i)) {
            g_PictureSeenFlags[i] = PictureMask(i);
            SavePictureFlags();
        }
        return;
    }
}
