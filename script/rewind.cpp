#include "script/rewind.h"

#include <cstring>

int g_ReplayIndex = -2;
RewindRecord g_RewindHistory[REWIND_RECORD_COUNT] = {};

// The history itself comes with rewinding; until then nothing is kept.
void AppendRewindRecord(uint8_t, uint32_t, int32_t) {}
int32_t GetRewindVoiceCategory(int) { return 0; }
void ClearRewindHistory() {
    std::memset(g_RewindHistory, 0, sizeof g_RewindHistory);
    g_ReplayIndex = -2;
}

uint8_t RewindRecordType(int index) {
    return index >= 0 && index < REWIND_RECORD_COUNT ? g_RewindHistory[index].type : 0;
}

void SetRewindRecordType(int index, uint8_t type) {
    if (index >= 0 && index < REWIND_RECORD_COUNT) g_RewindHistory[index].type = type;
}
