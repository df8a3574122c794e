#include "render/picture_effects.h"
#include "shell/utilities.h"

#include <cstring>

EffectChannelEntry g_EffectTable[32];
int32_t g_EffectCount = 0;

namespace {


bool KeyMatches(const EffectChannelEntry& entry, const char* text) {
    int length = entry.keyLength;
    if (length < 0) return false;
    if (length > static_cast<int>(sizeof entry.key)) length = sizeof entry.key;
    return std::strncmp(entry.key, text, static_cast<size_t>(length)) == 0;
}

}  // namespace

int FindEffectEntry(const char* name, int channel) {
    const char* last = LastPathComponent(name);
    static const char* const CHANNEL_KEYS[4] = {"CH0", "CH1", "CH2", "CH3"};
    int all = -1;
    int byChannel[4] = {-1, -1, -1, -1};
    int count = g_EffectCount < 0 ? 0 : g_EffectCount > 32 ? 32 : g_EffectCount;
    for (int i = 0; i < count; ++i) {
        const EffectChannelEntry& entry = g_EffectTable[i];
        if (KeyMatches(entry, last)) return i;
        if (KeyMatches(entry, "ALL")) all = i;
        for (int c = 0; c < 4; ++c)
            if (KeyMatches(entry, CHANNEL_KEYS[c])) byChannel[c] = i;
    }
    if (channel >= 0 && channel < 4 && byChannel[channel] >= 0) return byChannel[channel];
    return all;
}

// The tints and colour maps come with the picture effects; until then a picture keeps its colours.
void ApplyPictureEffect(const char*, uint8_t*, size_t) {}

void BlurSceneImage() {}

void ParseEffectChannels(const char*) {}
