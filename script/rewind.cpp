#include "script/rewind.h"

int g_ReplayIndex = -2;

// The history itself comes with rewinding; until then nothing is kept.
void AppendRewindRecord(uint8_t, uint32_t, int32_t) {}
int32_t GetRewindVoiceCategory(int) { return 0; }
void ClearRewindHistory() { g_ReplayIndex = -2; }
