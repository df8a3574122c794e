// Picture effects: the tint keywords, colour maps from ".AMP" files and the "CG\TCP.TPF" file, the effect
// table the script fills, and the background blurs.
#include "render/picture_effects.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "render/image_header.h"
#include "render/scene_record.h"
#include "render/scene_renderer.h"
#include "shell/utilities.h"

// Entries run from oldest to newest, and the order matters: for the channel and "ALL" keys
// FindEffectEntry takes the latest match.
EffectChannelEntry g_EffectTable[EFFECT_TABLE_SIZE];
int32_t g_EffectCount = 0;
// One state per channel during a parse: 0 not selected, 1 selected and waiting for a name, 2
// named.
int32_t g_EffectChannelState[4];

namespace {

// The renderer's map buffer the readers fill.
uint8_t g_ColourMap[COLOUR_MAP_SIZE];

// Compares only the first keyLength characters, so the key "ALL" with length 3 also matches a text
// that goes on after those letters. A negative length matches nothing, and one beyond the key
// field is cut to the field's size.
bool KeyMatches(const EffectChannelEntry& entry, const char* text) {
    int length = entry.keyLength;
    if (length < 0) return false;
    if (length > static_cast<int>(sizeof entry.key)) length = sizeof entry.key;
    return std::strncmp(entry.key, text, static_cast<size_t>(length)) == 0;
}

// Readers go through this clamp so that a count out of range cannot index outside the table.
int TableCount() {
    return std::clamp<int32_t>(g_EffectCount, 0, EFFECT_TABLE_SIZE);
}

// Copies at most EFFECT_NAME_LIMIT bytes of whole characters and terminates; the rest of the field is zero.
void CopyEffectName(char* destination, size_t capacity, const char* name) {
    std::memset(destination, 0, capacity);
    size_t limit = std::min<size_t>(capacity - 1, EFFECT_NAME_LIMIT);
    size_t n = 0;
    while (name[n]) {
        // A two-byte character is taken whole or not at all: with a limit of 8 and 7 bytes used,
        // it is left out. A lead byte right before the terminator counts as one byte, so the scan
        // cannot step past the end.
        size_t step = plat::IsLeadByte(static_cast<unsigned char>(name[n])) && name[n + 1] ? 2 : 1;
        if (n + step > limit) break;
        n += step;
    }
    std::memcpy(destination, name, n);
}

// Appends an entry; a full table first gives up the oldest entry with the same key (else its oldest), so
// that the new entry is always the latest of its key.
void AppendEntry(const char* key, const char* effect) {
    int count = TableCount();
    if (count == EFFECT_TABLE_SIZE) {
        int drop = 0;
        for (int i = 0; i < count; ++i) {
            if (std::strncmp(g_EffectTable[i].key, key, sizeof g_EffectTable[i].key) == 0) {
                drop = i;
                break;
            }
        }
        // Closes the gap while keeping the order of age. With 10 entries and drop 3, entries 4 to
        // 9 move down one place and the last place becomes free.
        std::memmove(&g_EffectTable[drop], &g_EffectTable[drop + 1],
                     sizeof(EffectChannelEntry) * static_cast<size_t>(count - drop - 1));
        --count;
    }
    EffectChannelEntry& entry = g_EffectTable[count];
    std::memset(&entry, 0, sizeof entry);
    std::snprintf(entry.key, sizeof entry.key, "%s", key);
    CopyEffectName(entry.effect, sizeof entry.effect, effect);
    // The keys passed in by NameChannels, "ALL" and "CH0" to "CH3", are three characters long.
    entry.keyLength = 3;
    g_EffectCount = count + 1;
}

bool IsGroupCharacter(char c) {
    return c == '/' || c == ':' || c == 'A' || (c >= '0' && c <= '4');
}

// The channel a selecting character picks, 4 for all of them, or -1.
int SelectedChannel(char c) {
    // The digits are rotated against the channel numbers: '1', '2' and '3' give channels 0, 1 and
    // 2, and '0' gives channel 3.
    if (c == '0') return 3;
    if (c >= '1' && c <= '3') return c - '1';
    if (c == '4' || c == 'A') return 4;
    return -1;
}

// A channel in state 2 is left alone, so within one text the first name given to a channel stays.
void Select(int channel) {
    if (g_EffectChannelState[channel] == 0) g_EffectChannelState[channel] = 1;
}

// Gives the name to the channels of the current group and writes the table entries.
void NameChannels(const char* name) {
    int selected = 0;
    for (int c = 0; c < 4; ++c) {
        if (g_EffectChannelState[c] != 1) continue;
        CopyEffectName(g_SceneRecord[c].requestedEffect, sizeof g_SceneRecord[c].requestedEffect, name);
        g_EffectChannelState[c] = 2;
        ++selected;
    }
    // Only a single group that selects all four channels at once is stored as "ALL". With "NULL"
    // or "NONE" such a group empties the whole table, including entries from earlier texts.
    if (selected == 4) {
        if (std::strcmp(name, "NULL") == 0 || std::strcmp(name, "NONE") == 0)
            g_EffectCount = 0;
        else
            AppendEntry("ALL", name);
        return;
    }
    // Covers the channels named so far, not just those of this group. "/1:SEPIA/2:MONO" appends
    // CH0 first and then CH0 and CH1, which the lookup tolerates because it takes the latest entry
    // of a channel key.
    for (int c = 0; c < 4; ++c) {
        if (g_EffectChannelState[c] != 2) continue;
        char key[8];
        std::snprintf(key, sizeof key, "CH%d", c);
        // One byte larger than the field and zeroed, so the copy is terminated even if the field
        // is full.
        char effect[sizeof g_SceneRecord[c].requestedEffect + 1] = {};
        std::memcpy(effect, g_SceneRecord[c].requestedEffect, sizeof g_SceneRecord[c].requestedEffect);
        AppendEntry(key, effect);
    }
}

// The map holds three tables of 256 bytes, and the pixel bytes use them in reverse order: a first
// byte of 10 is looked up at 522, a second at 266 and a third at 10.
void MapPixels(uint8_t* pixels, size_t count, const uint8_t* map) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t* p = pixels + i * 3;
        p[0] = map[512 + p[0]];
        p[1] = map[256 + p[1]];
        p[2] = map[p[2]];
    }
}

// SEPIA's weights and factors are 32-bit floats; the products are taken in extended precision.
constexpr float SEPIA_WEIGHT_2 = 0.114477f;
constexpr float SEPIA_WEIGHT_0 = 0.298912f;
constexpr float SEPIA_WEIGHT_1 = 0.586611f;
constexpr float SEPIA_FACTOR_0 = 145.0f / 255.0f;
constexpr float SEPIA_FACTOR_1 = 200.0f / 255.0f;
constexpr float SEPIA_FACTOR_2 = 240.0f / 255.0f;

// The weights add up to 1, so l stays within the byte range and the factors below 1 keep the casts
// in range. The results are truncated: a grey of 100 becomes 56, 78 and 94.
void Sepia(uint8_t* p) {
    long double l = static_cast<long double>(p[2]) * SEPIA_WEIGHT_2 +
                    static_cast<long double>(p[0]) * SEPIA_WEIGHT_0 +
                    static_cast<long double>(p[1]) * SEPIA_WEIGHT_1;
    p[0] = static_cast<uint8_t>(static_cast<int>(l * SEPIA_FACTOR_0));
    p[1] = static_cast<uint8_t>(static_cast<int>(l * SEPIA_FACTOR_1));
    p[2] = static_cast<uint8_t>(static_cast<int>(l * SEPIA_FACTOR_2));
}

// A short read counts as failure, so callers never work on a partly filled buffer.
bool ReadFully(plat::File& file, void* buffer, uint32_t count) {
    uint32_t done = 0;
    return file.Read(buffer, count, &done) && done == count;
}

// A rectangle of the stored picture in picture rows counted from the top, clipped to the picture.
struct BlurArea {
    uint8_t* pixels;  // the picture's stored rows, bottom row first
    int imageWidth;
    int imageHeight;
    int x;
    int y;
    int width;
    int height;
    uint8_t* At(int row, int column) const {
        // Turns a row counted from the top into a stored row: with 600 image rows and y 100, row 0
        // of the area is stored row 499. Pixels within a row are contiguous, so whole rows can be
        // copied with memcpy.
        size_t stored = static_cast<size_t>(imageHeight - 1 - (y + row));
        return pixels + (stored * static_cast<size_t>(imageWidth) + static_cast<size_t>(x + column)) * 3;
    }
};

// Replaces each inner pixel by the mean of its 3 x 3 neighbourhood. The results go to work,
// because writing in place would feed blurred values into the neighbours still to come. An area
// less than 3 pixels wide or high comes out unchanged.
void BoxPass(const BlurArea& a, uint8_t* work) {
    size_t rowBytes = static_cast<size_t>(a.width) * 3;
    // The outermost rows and columns keep their values.
    for (int r = 0; r < a.height; ++r) std::memcpy(work + r * rowBytes, a.At(r, 0), rowBytes);
    for (int r = 1; r + 1 < a.height; ++r) {
        for (int c = 1; c + 1 < a.width; ++c) {
            for (int k = 0; k < 3; ++k) {
                int sum = 0;
                for (int dr = -1; dr <= 1; ++dr)
                    for (int dc = -1; dc <= 1; ++dc) sum += a.At(r + dr, c + dc)[k];
                // Adding 4 before dividing by 9 rounds to the nearest value: a sum of 13 gives 1
                // and a sum of 14 gives 2.
                work[r * rowBytes + static_cast<size_t>(c) * 3 + k] = static_cast<uint8_t>((sum + 4) / 9);
            }
        }
    }
}

// The segments run from n / 2 pixels before the pixel to the rest after it, cut at the rectangle's edges;
// the vertical sums slide down the rectangle and the horizontal ones along each row.
void CrossPass(const BlurArea& a, int size, uint8_t* work) {
    // Averages a horizontal and a vertical segment through each pixel using running sums, so the
    // work per pixel hardly depends on size. The size must be at least 1, or the segments would be
    // empty and the division below would be by zero.
    size_t rowBytes = static_cast<size_t>(a.width) * 3;
    // An even size reaches one pixel further before than after: size 4 takes 2 before and 1 after,
    // size 5 takes 2 on either side.
    int before = size / 2;
    int after = size - 1 - before;
    std::vector<uint32_t> column(rowBytes, 0);
    int top = 0, bottom = -1;  // the rows summed in `column`, inclusive
    for (int r = 0; r < a.height; ++r) {
        int wantTop = std::max(0, r - before);
        int wantBottom = std::min(a.height - 1, r + after);
        while (bottom < wantBottom) {
            ++bottom;
            const uint8_t* row = a.At(bottom, 0);
            for (size_t i = 0; i < rowBytes; ++i) column[i] += row[i];
        }
        // Only rows that were added earlier are subtracted, so the unsigned sums cannot wrap below
        // zero.
        while (top < wantTop) {
            const uint8_t* row = a.At(top, 0);
            for (size_t i = 0; i < rowBytes; ++i) column[i] -= row[i];
            ++top;
        }
        uint32_t verticalCount = static_cast<uint32_t>(bottom - top + 1);
        const uint8_t* row = a.At(r, 0);
        uint32_t across[3] = {0, 0, 0};
        int left = 0, right = -1;
        for (int c = 0; c < a.width; ++c) {
            int wantLeft = std::max(0, c - before);
            int wantRight = std::min(a.width - 1, c + after);
            while (right < wantRight) {
                ++right;
                for (int k = 0; k < 3; ++k) across[k] += row[right * 3 + k];
            }
            while (left < wantLeft) {
                for (int k = 0; k < 3; ++k) across[k] -= row[left * 3 + k];
                ++left;
            }
            // The centre pixel belongs to both segments and is counted twice. Size 3 gives a count
            // of 6 inside the area and 4 in its corners, where the segments are cut.
            uint32_t count = verticalCount + static_cast<uint32_t>(right - left + 1);
            for (int k = 0; k < 3; ++k) {
                uint32_t sum = across[k] + column[static_cast<size_t>(c) * 3 + k];
                work[r * rowBytes + static_cast<size_t>(c) * 3 + k] =
                    static_cast<uint8_t>((sum + count / 2) / count);
            }
        }
    }
}

// A pass count from a damaged save cannot keep the renderer busy for long.
constexpr int32_t BLUR_PASS_LIMIT = 64;

}  // namespace

// An entry whose key matches the start of the file name wins at once, and the first such entry is
// taken. Otherwise the latest entry for the channel is preferred to the latest "ALL" entry; -1
// means that none applies.
int FindEffectEntry(const char* name, int channel) {
    const char* last = LastPathComponent(name);
    static const char* const CHANNEL_KEYS[4] = {"CH0", "CH1", "CH2", "CH3"};
    int all = -1;
    int byChannel[4] = {-1, -1, -1, -1};
    int count = TableCount();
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

// Returns the number of bytes read, 0 if the file cannot be opened. A file shorter than the map
// still counts, and the rest of the map stays zero.
int ReadAmpColourMap(const char* name, uint8_t map[COLOUR_MAP_SIZE]) {
    std::memset(map, 0, COLOUR_MAP_SIZE);
    char path[EFFECT_NAME_LIMIT + 16];
    std::snprintf(path, sizeof path, "CG\\%s.AMP", name);
    plat::File file;
    if (!file.Open(path, plat::File::kRead, plat::File::kOpenExisting)) return 0;
    uint32_t total = 0;
    while (total < COLOUR_MAP_SIZE) {
        uint32_t done = 0;
        if (!file.Read(map + total, static_cast<uint32_t>(COLOUR_MAP_SIZE - total), &done) || done == 0)
            break;
        total += done;
    }
    return static_cast<int>(total);
}

int ReadTpfColourMap(const char* name, uint8_t map[COLOUR_MAP_SIZE]) {
    plat::File file;
    if (!file.Open("CG\\TCP.TPF", plat::File::kRead, plat::File::kOpenExisting)) return 0;
    uint8_t head[TPF_HEAD_SIZE];
    if (!ReadFully(file, head, sizeof head) || std::memcmp(head, TPF_IDENTITY, TPF_IDENTITY_SIZE) != 0)
        return 0;
    uint8_t word[4];
    if (!ReadFully(file, word, sizeof word)) return 0;
    int32_t stored =
        static_cast<int32_t>(word[0] | word[1] << 8 | word[2] << 16 | static_cast<uint32_t>(word[3]) << 24);
    // The count is stored negated: the bytes FE FF FF FF read as -2 and mean 2 maps. Negating in
    // 64 bits keeps the lowest 32-bit value from overflowing.
    int64_t count = -static_cast<int64_t>(stored);
    if (count < 0 || count > TPF_MAX_MAPS) return 0;
    int found = -1;
    for (int i = 0; i < count && found < 0; ++i) {
        char slot[TPF_NAME_SIZE];
        if (!ReadFully(file, slot, sizeof slot)) return 0;
        // The names are stored scrambled, so a slot must be converted before it is compared. The
        // bounded comparison also handles a name that fills its slot without a terminator.
        for (char& c : slot) c = static_cast<char>(ScrambleTpfByte(static_cast<uint8_t>(c)));
        if (std::strncmp(slot, name, TPF_NAME_SIZE) == 0) found = i;
    }
    if (found < 0) return 0;
    // The maps start at a fixed offset and follow the order of the names, so the slot index alone
    // gives the place.
    int64_t at = static_cast<int64_t>(TPF_MAPS_OFFSET) + static_cast<int64_t>(found) * COLOUR_MAP_SIZE;
    // A map cut short by the end of the file is not taken.
    uint8_t read[COLOUR_MAP_SIZE];
    if (file.Seek(at, plat::File::kBegin) != at || !ReadFully(file, read, sizeof read)) return 0;
    // The caller's map is written only after the whole map has been read, so a failure leaves it
    // unchanged.
    std::memcpy(map, read, COLOUR_MAP_SIZE);
    return 1;
}

void ApplyPictureEffect(const char* effect, uint8_t* picture, size_t size) {
    if (!effect) return;
    BmpView view;
    if (!ReadBmpView(picture, size, false, &view)) return;
    // The view hands out const pointers; its offset is applied to the writable picture so that the
    // effect can work in place.
    uint8_t* pixels = picture + (view.pixels - picture);
    size_t count = static_cast<size_t>(view.width) * static_cast<size_t>(view.height);
    char name[EFFECT_NAME_LIMIT + 1];
    CopyEffectName(name, sizeof name, effect);
    if (std::strcmp(name, "NONE") == 0 || std::strcmp(name, "NULL") == 0) return;
    if (std::strcmp(name, "MONO") == 0) {
        for (size_t i = 0; i < count; ++i) {
            uint8_t* p = pixels + i * 3;
            // Adding 1 before dividing by 3 rounds to the nearest value: a sum of 5 gives 2 and a
            // sum of 4 gives 1.
            uint8_t g = static_cast<uint8_t>((p[0] + p[1] + p[2] + 1) / 3);
            p[0] = p[1] = p[2] = g;
        }
    } else if (std::strcmp(name, "REVMONO") == 0) {
        for (size_t i = 0; i < count; ++i) {
            uint8_t* p = pixels + i * 3;
            // The three products are truncated separately, so white adds up to 75 + 149 + 29 = 253
            // and becomes 2, not 0.
            int g = p[0] * 298 / 1000 + p[1] * 587 / 1000 + p[2] * 114 / 1000;
            p[0] = p[1] = p[2] = static_cast<uint8_t>(255 - g);
        }
    } else if (std::strcmp(name, "TDOWN") == 0) {
        for (size_t i = 0; i < count * 3; ++i) pixels[i] >>= 1;
    } else if (std::strcmp(name, "SEPIA") == 0) {
        for (size_t i = 0; i < count; ++i) Sepia(pixels + i * 3);
    } else if (std::strcmp(name, "BLACK") == 0) {
        std::memset(pixels, 0, count * 3);
    } else if (std::strcmp(name, "WHITE") == 0) {
        std::memset(pixels, 255, count * 3);
    } else if (std::strcmp(name, "NEGA") == 0) {
        for (size_t i = 0; i < count * 3; ++i) pixels[i] = static_cast<uint8_t>(255 - pixels[i]);
    } else if (ReadAmpColourMap(name, g_ColourMap) > 0 || ReadTpfColourMap(name, g_ColourMap)) {
        // The .AMP file is tried first, and the shared file only if that gave no bytes. A name
        // found in neither leaves the picture as it is.
        MapPixels(pixels, count, g_ColourMap);
    }
}

// Runs through states: 0 before the first "/", 1 while channels are selected, 2 after ":" where a
// name is expected, -1 at the end. "/12:SEPIA/3:MONO" gives SEPIA to channels 0 and 1 and MONO to
// channel 2.
void ParseEffectChannels(const char* text) {
    std::memset(g_EffectChannelState, 0, sizeof g_EffectChannelState);
    int state = 0;
    const char* p = text ? text : "";
    while (state != -1) {
        char c = *p;
        if (c == '\0') break;
        if (state == 2) {
            // Selecting characters right after ":" are skipped, so a name begins at the first
            // other character. As "/" and ":" are among them, a name has at least one character
            // and the loop always moves on.
            if (IsGroupCharacter(c)) {
                ++p;
                continue;
            }
            // A name runs to the next "/", ":" or the end; what lies past the longest name is dropped.
            const char* start = p;
            while (*p && *p != '/' && *p != ':')
                p += plat::IsLeadByte(static_cast<unsigned char>(*p)) && p[1] ? 2 : 1;
            std::string name(start, static_cast<size_t>(p - start));
            NameChannels(name.c_str());
            if (*p == '/') {
                state = 1;
                ++p;
            } else if (*p == ':') {
                ++p;
            } else {
                state = -1;
            }
            continue;
        }
        if (c == '/') {
            // A "/" met while selecting changes nothing, so "/1/2:MONO" names channels 0 and 1
            // together.
            if (state == 0) state = 1;
        } else if (c == ':') {
            state = 2;
        } else if (state == 1) {
            int channel = SelectedChannel(c);
            if (channel == 4)
                for (int k = 0; k < 4; ++k) Select(k);
            else if (channel >= 0)
                Select(channel);
        }
        p += plat::IsLeadByte(static_cast<unsigned char>(c)) && p[1] ? 2 : 1;
    }
    // Entries that already hold a name keep it; only empty ones get "NULL".
    for (SceneRecordEntry& entry : g_SceneRecord)
        if (entry.requestedEffect[0] == '\0')
            CopyStringBounded(entry.requestedEffect, sizeof entry.requestedEffect, "NULL");
}

void BlurSceneImage() {
    if (!g_SceneRenderer) return;
    const SceneRecordEntry& entry = g_SceneRecord[SCENE_BACKGROUND_ENTRY];
    uint8_t* picture = g_SceneRenderer->m_decodeBuffer.get();
    uint8_t* work = g_SceneRenderer->m_workImage.get();
    BmpView view;
    if (!picture || !work || !ReadBmpView(picture, IMAGE_BUFFER_SIZE, false, &view)) return;
    // Clips the rectangle to the picture, with 64-bit sums so that large stored values cannot
    // overflow. A start of -20 with width 100 leaves columns 0 to 79.
    int64_t x0 = std::max<int64_t>(entry.wordA, 0);
    int64_t y0 = std::max<int64_t>(entry.wordB, 0);
    int64_t x1 = std::min<int64_t>(static_cast<int64_t>(entry.wordA) + entry.wordC, view.width);
    int64_t y1 = std::min<int64_t>(static_cast<int64_t>(entry.wordB) + entry.wordD, view.height);
    if (x1 <= x0 || y1 <= y0) return;
    BlurArea area{picture + (view.pixels - picture),
                  view.width,
                  view.height,
                  static_cast<int>(x0),
                  static_cast<int>(y0),
                  static_cast<int>(x1 - x0),
                  static_cast<int>(y1 - y0)};
    bool box = entry.wordF == 1;
    // The cross blur needs a positive size because of its division; the box blur does not use the
    // size.
    if (!box && entry.wordH <= 0) return;
    // The size is capped at width plus height, so an 800 x 600 area allows at most 1400.
    int size =
        static_cast<int>(std::min<int64_t>(entry.wordH, static_cast<int64_t>(area.width) + area.height));
    size_t rowBytes = static_cast<size_t>(area.width) * 3;
    int32_t passes = std::min(entry.wordG, BLUR_PASS_LIMIT);
    for (int32_t pass = 0; pass < passes; ++pass) {
        if (box)
            BoxPass(area, work);
        else
            CrossPass(area, size, work);
        // The result goes back into the picture after each pass, so that the next pass blurs it
        // further. A pass count of 0 or less leaves the picture unchanged.
        for (int r = 0; r < area.height; ++r) std::memcpy(area.At(r, 0), work + r * rowBytes, rowBytes);
    }
}
