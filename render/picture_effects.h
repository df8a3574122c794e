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

constexpr int EFFECT_TABLE_SIZE = 32;
// The longest effect name kept (in the scene record, in the table and when applied).
constexpr int EFFECT_NAME_LIMIT = 32;
constexpr size_t COLOUR_MAP_SIZE = 768;

extern EffectChannelEntry g_EffectTable[EFFECT_TABLE_SIZE];
extern int32_t g_EffectCount;
// Per channel while a script string is parsed: 0 not selected, 1 selected by the current group, 2 named.
extern int32_t g_EffectChannelState[4];

// The entry to apply to the picture in the channel, or -1.
int FindEffectEntry(const char* name, int channel);
// Applies an effect keyword or colour map to the colour image of an in-memory picture; the mask is kept.
void ApplyPictureEffect(const char* effect, uint8_t* picture, size_t size);
// Fills the effect table and the requested effects of the scene record from a script string.
void ParseEffectChannels(const char* text);
// Blurs the renderer's decode buffer by the background entry's blur values.
void BlurSceneImage();

// Colour maps: three 256-byte curves, for colour byte 2 (red), byte 1 (green) and byte 0 (blue).
// Reads "CG\<name>.AMP" into the map; returns the bytes read (0 when the file is missing). A short file
// leaves the rest of the map zero.
int ReadAmpColourMap(const char* name, uint8_t map[COLOUR_MAP_SIZE]);
// Looks the name up in "CG\TCP.TPF"; 1 with the map filled when found, else 0.
int ReadTpfColourMap(const char* name, uint8_t map[COLOUR_MAP_SIZE]);

// The colour-map file's layout: a head with the identity, the negated map count, the scrambled names
// (every non-zero byte complemented), then one map per name slot.
constexpr char TPF_IDENTITY[] = "TAVEN_TCPAC_IDENT";
constexpr int TPF_IDENTITY_SIZE = 18;  // with the terminator
constexpr int TPF_HEAD_SIZE = 20;
constexpr int TPF_NAME_SLOTS = 64;
constexpr int TPF_NAME_SIZE = 20;
constexpr int TPF_MAX_MAPS = 63;
constexpr size_t TPF_MAPS_OFFSET = TPF_HEAD_SIZE + 4 + TPF_NAME_SLOTS * TPF_NAME_SIZE;
static_assert(sizeof TPF_IDENTITY == TPF_IDENTITY_SIZE);

// The stored form of a name byte, and back: non-zero bytes complemented, zero bytes kept.
inline uint8_t ScrambleTpfByte(uint8_t byte) {
    return byte ? static_cast<uint8_t>(~byte) : 0;
}
