/*
 * Reads the list of voice archive names line by line through a callback, and finds one voice entry
 * inside an archive by its offset.
 */
#include "sound/voice_list.h"

#include <cstring>

#include "shell/text_file.h"

namespace {

constexpr int VOICE_LINE_BYTES = 260;

}  // namespace

void ReadVoiceListLines(const std::function<void(int index, const char* name)>& take) {
    TextFile list;
    if (!list.Open("VOICE.LST", 0)) return;
    char line[VOICE_LINE_BYTES + 1];
    for (int index = 0; list.ReadLine(line, VOICE_LINE_BYTES); ++index) {
        char* end = std::strchr(line, '\n');
        if (!end && line[0] == '\0') break;
        if (end) *end = '\0';
        take(index, line);
    }
    list.Close();
}

bool LocateVoiceEntry(FILE* archive, uint32_t offset, uint32_t* start, uint32_t* length) {
    uint8_t header[4];
    long size = -1;
    if (std::fseek(archive, 0, SEEK_END) == 0) size = std::ftell(archive);
    if (size < 4 || offset > static_cast<uint64_t>(size) - 4 ||
        std::fseek(archive, static_cast<long>(offset), SEEK_SET) != 0 ||
        std::fread(header, 1, 4, archive) != 4)
        return false;
    uint32_t stored = static_cast<uint32_t>(header[0]) | static_cast<uint32_t>(header[1]) << 8 |
                      static_cast<uint32_t>(header[2]) << 16 | static_cast<uint32_t>(header[3]) << 24;
    // At least the four length bytes fit, so this cannot go below zero. In a 100-byte archive an
    // entry at offset 90 leaves 6 bytes of data, and a stored length of 50 is cut to 6.
    uint64_t room = static_cast<uint64_t>(size) - offset - 4;
    *length = stored > room ? static_cast<uint32_t>(room) : stored;
    *start = offset + 4;
    return true;
}
