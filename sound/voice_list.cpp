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
