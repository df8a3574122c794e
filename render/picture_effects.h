// Picture effects: named tints and colour maps applied to a picture's colour image after it is composed,
// chosen per channel (3 the background, 0 to 2 the character slots) by the effect table.
#pragma once

#include <cstddef>
#include <cstdint>

struct EffectChannelEntry {
    char key[8];      // "ALL", "CH0" to "CH3", or the leading characters of a picture name
    char effect[36];  // effect keyword or colour-map name
    int32_t keyLength;
};
static_assert(sizeof(EffectChannelEntry) == 48);

extern EffectChannelEntry g_EffectTable[32];
extern int32_t g_EffectCount;

// The entry to apply to the picture in the channel, or -1.
int FindEffectEntry(const char* name, int channel);
void ApplyPictureEffect(const char* effect, uint8_t* picture, size_t size);
// Fills the effect table and the requested effects of the scene record from a script string.
void ParseEffectChannels(const char* spec);
// Blurs the renderer's decode buffer by the background entry's blur values.
void BlurSceneImage();
