/*
 * Builds a picture in memory from a base image and up to three parts. LoadComposedImage turns the
 * last component of the requested name into a CompositionRecord, trying sprite codes, then
 * close-up codes, then the renderer's table, and loads the name as it stands when none of them
 * answers. The base goes into the caller's destination; a part goes through the renderer's work
 * image before OverlayMaskedImage lays it on. A picture is a bottom-up 24-bit BMP, optionally
 * followed by an 8-bit mask BMP in which 0 is opaque and 255 transparent.
 */
#include "render/composition.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "render/bytes.h"
#include "render/image_cutting.h"
#include "render/image_header.h"
#include "render/picture_files.h"
#include "render/scene_renderer.h"
#include "render/transition.h"
#include "script/game_state.h"
#include "shell/utilities.h"

const CloseUpLayout CLOSE_UP_LAYOUT[7] = {
    {"", 0, 0, 800, 600},     {"C0M", 100, 0, 600, 700}, {"C1M", 100, 0, 600, 700}, {"C0U", -20, 0, 840, 700},
    {"C1U", -20, 0, 840, 700}, {"C2M", 240, 128, 320, 700}, {"C2U", 200, 160, 800, 700},
};

namespace {

// The characters of the sprite codes. Poses run from A, one per base letter; expression digits from 0
// to the limit; overlays from 1 to their count.
struct SpriteCharacter {
    const char* code;
    // One character per pose. A letter means the costume character of the code must equal it; '0'
    // means the costume is checked against neutral instead.
    const char* baseLetters;
    const char* variants;
    char digitLimit;
    const char* costumes;
    // Runs parallel to costumes, so both strings need the same length. For E01, "ABCDE" against
    // "0000E" lets a pose with base letter '0' take costumes A to D but not E.
    const char* neutral;
    int overlays;
};

constexpr SpriteCharacter SPRITE_CHARACTERS[] = {
    {"E01", "EEEEE0000", "01", '1', "ABCDE", "0000E", 0},
    {"E02", "EE00000", "0", '1', "ABCDE", "0000E", 0},
    {"E03", "AAAAAAAAAAB", "0", '2', "AB", "AB", 2},
    {"E04", "ABBCCCCCDDD", "01", '2', "ABCD", "ABCD", 3},
    {"E05", "0000000000", "0", '2', "0", "0", 4},
    {"E06", "AABBBAAAABB", "0", '5', "AB", "AB", 2},
    {"E07", "0000000000000", "01", '2', "0", "0", 0},
    {"E08", "00000", "0", '2', "0", "0", 7},
    {"E09", "ABBAAAAA", "0", '2', "AB", "AB", 0},
    {"E10", "AAAAAB", "0", '2', "AB", "AB", 3},
    {"E11", "0000000000", "0", '2', "0", "0", 0},
    {"E12", "AAAAAAAAB", "0", '2', "AB", "AB", 2},
    {"E13", "0000000000", "0", '2', "0", "0", 1},
    {"E14", "00000", "01", '2', "0", "0", 1},
    {"E15", "AABBBBCDEC", "0", '1', "ABCDE", "ABCDE", 0},
    {"E16", "0000000DDD", "0", '1', "ABCD", "000D", 2},
    {"E17", "000000000", "0", '2', "0", "0", 0},
    {"E18", "AAAABBBBCDDDDDDDDDD", "01", '1', "ABCD", "ABCD", 4},
    {"E19", "G00DD0", "0", '1', "ABCDEFG", "000D00G", 0},
    {"E20", "000000000000000000", "01", '2', "0", "0", 0},
    {"E21", "000000000000000", "0", '2', "0", "0", 3},
    {"E22", "ABBBBCCCDDDDABBBBCCCDDDD", "0", '1', "ABCD", "ABCD", 0},
    {"E23", "0000", "0", '0', "0", "0", 0},
    {"E24", "0B00CCCC", "0", '2', "ABC", "0BC", 1},
    {"E25", "ABBBBBBBBBBB", "0", '2', "AB", "AB", 0},
    {"E26", "ABCBBCDDDDD", "01", '1', "ABCD", "ABCD", 0},
    {"E27", "0000000000", "0", '2', "0", "0", 0},
    {"E28", "AAABCC", "0", '1', "ABC", "ABC", 0},
    {"E29", "ABBBBBCDDDDD", "0", '1', "ABCD", "ABCD", 4},
    {"E30", "DDDD00000", "0", '1', "ABCD", "000D", 0},
};

const char* const FRAME_IMAGE_NAMES[] = {"MSGDLG512", "MSGDLG", "WAKU00", "WAKU01", "WAKU10",    "WAKU11",
                                         "WAKU20",    "WAKU21", "WAKU_S", "BLOGWB", "BLOGWP", "WAKUB_BASE"};

// The position of `c` in the list, or -1 (the terminator is no letter).
int IndexIn(const char* list, char c) {
    if (c == '\0') return -1;
    const char* found = std::strchr(list, c);
    return found ? static_cast<int>(found - list) : -1;
}


// The two images of an in-memory picture, writable; false when the colour image is damaged. A picture
// without a mask image has a null mask.
struct MutableBmp {
    BmpView view;
    uint8_t* pixels = nullptr;
    uint8_t* mask = nullptr;
};

// Tries colour and mask together first, then colour alone, so an absent or unreadable mask is no
// failure. The pointers lead into bmp itself and hold only while that buffer keeps the picture.
bool ReadMutable(uint8_t* bmp, size_t size, MutableBmp* out) {
    if (ReadBmpView(bmp, size, true, &out->view)) {
        out->mask = const_cast<uint8_t*>(out->view.mask);
    } else if (!ReadBmpView(bmp, size, false, &out->view)) {
        return false;
    }
    out->pixels = const_cast<uint8_t*>(out->view.pixels);
    return true;
}

// The mask weighs the destination: m = 128, d = 200 and s = 100 give 100 + 49 = 149. The weights m
// and 255 - m add up to 255, so the sum fits a byte.
uint8_t Blend(uint8_t d, uint8_t s, unsigned m) {
    return static_cast<uint8_t>((d * m >> 8) + (s * (255 - m) >> 8));
}

// Lays `width` source pixels over the destination row through the mask row (null: opaque).
void OverlayRow(uint8_t* d, const uint8_t* s, const uint8_t* mask, int width) {
    for (int i = 0; i < width; ++i) {
        unsigned m = mask ? mask[i] : 0;
        // The two end values bypass Blend because it is not exact there: at m = 0 it would turn a
        // source value of 255 into 254.
        if (m == 255) continue;
        if (m == 0) {
            d[3 * i] = s[3 * i];
            d[3 * i + 1] = s[3 * i + 1];
            d[3 * i + 2] = s[3 * i + 2];
            continue;
        }
        for (int k = 0; k < 3; ++k) d[3 * i + k] = Blend(d[3 * i + k], s[3 * i + k], m);
    }
}

// The source's mask, or null; a mask of another size than its colour image in both dimensions is no
// usable source at all.
bool SourceMask(const BmpView& source, const uint8_t** mask) {
    *mask = nullptr;
    if (!source.mask) return true;
    if (source.maskWidth != source.width && source.maskHeight != source.height) return false;
    // One dimension differs here, for example a 600 by 600 mask on a 600 by 700 image: the mask is
    // ignored and the image counts as opaque.
    if (source.maskWidth != source.width || source.maskHeight != source.height) return true;  // opaque
    *mask = source.mask;
    return true;
}

bool ReadSource(const uint8_t* source, size_t size, BmpView* view) {
    return ReadBmpView(source, size, true, view) || ReadBmpView(source, size, false, view);
}

}  // namespace

bool IsFrameImageName(const char* last) {
    for (const char* name : FRAME_IMAGE_NAMES)
        if (std::strcmp(last, name) == 0) return true;
    return false;
}

// Checks nine characters by position: three for the character, then pose, variant, a letter A to
// E, a digit, costume and overlay. Anything after the ninth is ignored. A rejected code leaves the
// record untouched, since it is cleared only after the last test.
int ComposeSpriteCode(const char* c, CompositionRecord* record) {
    if (std::strlen(c) < 9) return 0;
    const SpriteCharacter* ch = nullptr;
    for (const SpriteCharacter& candidate : SPRITE_CHARACTERS)
        if (std::strncmp(c, candidate.code, 3) == 0) ch = &candidate;
    if (!ch) return 0;
    int pose = c[3] - 'A';
    if (pose < 0 || pose >= static_cast<int>(std::strlen(ch->baseLetters))) return 0;
    if (c[6] < '0' || c[6] > ch->digitLimit) return 0;
    if (c[5] < 'A' || c[5] > 'E') return 0;
    if (IndexIn(ch->variants, c[4]) < 0) return 0;
    if (std::strcmp(ch->code, "E07") == 0 && (c[3] == 'K' || c[3] == 'L') && c[4] == '1') return 0;
    int costume = IndexIn(ch->costumes, c[7]);
    if (costume < 0) return 0;
    char b = ch->baseLetters[pose];
    // For E01, pose A has base letter 'E' and takes costume E alone, while pose F has '0' and
    // takes costumes A to D.
    if (b == '0' ? ch->neutral[costume] != '0' : c[7] != b) return 0;
    if (c[8] != '0' && (c[8] < '1' || c[8] > '0' + ch->overlays)) return 0;

    std::memset(record, 0, sizeof *record);
    std::snprintf(record->name, sizeof record->name, "%.9s", c);
    // "E03A0B1A2" gives the base "E03A000A0", the first part "E0300B1A0" and the overlay part
    // "E03000002".
    std::snprintf(record->base, sizeof record->base, "%.3s%c%c00%c0", c, c[3], c[4], b);
    std::snprintf(record->parts[0], sizeof record->parts[0], "%.3s0%c%c%c%c0", c, c[4], c[5], c[6], c[7]);
    record->partCount = 1;
    // A nonzero g_NoMovie leaves the overlay part out, but the code is still accepted and the
    // record's name keeps its overlay digit.
    if (c[8] != '0' && g_NoMovie == 0) {
        std::snprintf(record->parts[1], sizeof record->parts[1], "%.3s00000%c", c, c[8]);
        record->partCount = 2;
    }
    return 1;
}

int ComposeCloseUpCode(const char* c, CompositionRecord* record) {
    if (std::strlen(c) < 6 || c[0] != 'C' || c[1] < '0' || c[1] > '2') return 0;
    static const char* const POSES[3] = {"ABC", "ABC", "AB"};
    static const char* const EXPRESSIONS[3] = {"ABCDEFGHIJKLMN", "ABCDEFGHI", "ABCDEFGHIJ"};
    int who = c[1] - '0';
    if ((c[2] != 'M' && c[2] != 'U') || IndexIn(POSES[who], c[3]) < 0 || (c[4] != '0' && c[4] != '1') ||
        IndexIn(EXPRESSIONS[who], c[5]) < 0)
        return 0;
    std::memset(record, 0, sizeof *record);
    std::snprintf(record->name, sizeof record->name, "%.6s", c);
    // "C0MA0B" gives the base "C0M00B" and the part "C0MA00": the last letter selects the base,
    // the pose letter the part.
    std::snprintf(record->base, sizeof record->base, "%.2s%c0%c%c", c, c[2], c[4], c[5]);
    std::snprintf(record->parts[0], sizeof record->parts[0], "%.2s%c%c00", c, c[2], c[3]);
    record->partCount = 1;
    return 1;
}

void OverlayMaskedImage(uint8_t* destination, size_t destinationSize, const uint8_t* source, size_t sourceSize, int x,
                        int y) {
    MutableBmp d;
    BmpView s;
    const uint8_t* mask = nullptr;
    if (!ReadMutable(destination, destinationSize, &d) || !ReadSource(source, sourceSize, &s) || !SourceMask(s, &mask))
        return;
    // Both limits are source columns. A source 840 wide at x = -20 over a destination 800 wide
    // gives first = 20 and last = 820, so 800 columns are drawn.
    int first = x < 0 ? -x : 0;
    int last = d.view.width - x < s.width ? d.view.width - x : s.width;
    if (last <= first) return;
    for (int row = 0; row < s.height; ++row) {
        int dy = y + row;
        if (dy < 0 || dy >= d.view.height) continue;
        size_t sourceRow = static_cast<size_t>(s.height - 1 - row);
        uint8_t* dRow = d.pixels + static_cast<size_t>(d.view.height - 1 - dy) * d.view.width * 3;
        OverlayRow(dRow + static_cast<size_t>(x + first) * 3, s.pixels + (sourceRow * s.width + first) * 3,
                   mask ? mask + sourceRow * s.width + first : nullptr, last - first);
    }
}

void OverlayMaskedRect(uint8_t* destination, size_t destinationSize, const uint8_t* source, size_t sourceSize,
                       const TransitionRecord* record) {
    MutableBmp d;
    BmpView s;
    const uint8_t* mask = nullptr;
    if (!ReadMutable(destination, destinationSize, &d) || !ReadSource(source, sourceSize, &s) || !SourceMask(s, &mask))
        return;
    int sx = record->x, sy = record->y, width = record->width, height = record->height;
    int dx = record->word6, dy = record->word7;
    if (sx < 0 || sy < 0 || sx >= s.width || sy >= s.height) return;
    if (dx >= d.view.width || dy >= d.view.height) return;
    // A destination left of or below the image is clipped there, moving the source start with it.
    if (dx < 0) {
        // With sx = 5, width = 50 and dx = -10 the copy becomes sx = 15, width = 40, dx = 0. The
        // new start may lie past the source; the limits below then bring the width to zero or less
        // and nothing is drawn.
        sx -= dx;
        width += dx;
        dx = 0;
    }
    if (dy < 0) {
        sy -= dy;
        height += dy;
        dy = 0;
    }
    if (width > s.width - sx) width = s.width - sx;
    if (height > s.height - sy) height = s.height - sy;
    if (width > d.view.width - dx) width = d.view.width - dx;
    if (height > d.view.height - dy) height = d.view.height - dy;
    if (width <= 0 || height <= 0) return;
    for (int row = 0; row < height; ++row) {
        size_t sourceIndex = static_cast<size_t>(sy + row) * s.width + sx;
        OverlayRow(d.pixels + (static_cast<size_t>(dy + row) * d.view.width + dx) * 3, s.pixels + sourceIndex * 3,
                   mask ? mask + sourceIndex : nullptr, width);
    }
}

// The masks are matched by byte index, not by coordinates, so they line up only at equal width;
// LoadComposedImage compares the picture sizes before it calls this. A destination without a mask
// is left alone.
void CombineMasks(uint8_t* destination, size_t destinationSize, const uint8_t* part, size_t partSize) {
    MutableBmp d;
    BmpView p;
    if (!ReadMutable(destination, destinationSize, &d) || !d.mask || !ReadSource(part, partSize, &p)) return;
    size_t count = static_cast<size_t>(d.view.maskWidth) * d.view.maskHeight;
    size_t partCount = p.mask ? static_cast<size_t>(p.maskWidth) * p.maskHeight : 0;
    for (size_t i = 0; i < count; ++i) {
        // A part without a mask (or past its end) is opaque.
        uint8_t pv = i < partCount ? p.mask[i] : 0;
        uint8_t& dv = d.mask[i];
        // Opaque on either side wins. A transparent destination takes the part's value, a
        // transparent part keeps the destination's, and two partial values become opaque: 100 with
        // 60 gives 0, while 100 with 255 stays 100.
        if (pv == 0) {
            dv = 0;
        } else if (dv == 255) {
            dv = pv;
        } else if (dv != 0 && pv != 255) {
            dv = 0;
        }
    }
}

void HalveImageColours(uint8_t* image, size_t size) {
    if (size < 54 || image[0] != 'B' || image[1] != 'M') return;
    uint32_t fileSize = ReadU32(image + 2);
    uint32_t dataOffset = ReadU32(image + 10);
    int bits = image[28] | image[29] << 8;
    if (bits > 8) {
        if (fileSize > size || dataOffset > fileSize) return;
        // Halving runs over whole groups of eight bytes, so a remainder of up to seven keeps its
        // values. The range ends at the file size in the header, which leaves a mask BMP behind it
        // alone.
        size_t blocks = (fileSize - dataOffset) / 8;
        uint8_t* p = image + dataOffset;
        for (size_t i = 0; i < blocks * 8; ++i) p[i] >>= 1;
    } else if (bits == 8) {
        uint32_t used = ReadU32(image + 46);
        // A BMP colour count of 0 stands for the full table of 256 entries.
        if (used == 0 || used > 256) used = 256;
        size_t tableEnd = 54 + static_cast<size_t>(used) * 4;
        if (tableEnd > size || tableEnd > dataOffset) return;
        for (uint32_t i = 0; i < used; ++i)
            for (int k = 0; k < 3; ++k) image[54 + i * 4 + k] >>= 1;
    }
}

int FindCloseUpLayout(const char* name) {
    for (int i = 1; i < 7; ++i)
        if (std::strncmp(name, CLOSE_UP_LAYOUT[i].code, 3) == 0) return i;
    return 0;
}

// The destination must not be the renderer's work image: parts are loaded there and would
// overwrite the base. For the same reason, composing a picture with parts destroys a cut still
// held in the work image.
int LoadComposedImage(SceneRenderer* r, const char* name, uint8_t* destination, size_t capacity,
                      PictureHeader* header) {
    // The remembered name lets CutImageRectWithEnds reuse the decode buffer. A load under another
    // name may replace that buffer's picture, so the name is dropped first.
    if (std::strcmp(name, g_LastComposedName) != 0) ForgetLastComposedImage();
    const char* last = LastPathComponent(name);
    g_FrameImageFlag = IsFrameImageName(last) ? 1 : 0;
    std::string folder(name, static_cast<size_t>(last - name));
    CompositionRecord& scratch = r->m_compositionScratch;
    std::memset(&scratch, 0, sizeof scratch);
    bool closeUp = false;
    bool found = ComposeSpriteCode(last, &scratch) != 0;
    if (!found) {
        std::memset(&scratch, 0, sizeof scratch);
        closeUp = found = ComposeCloseUpCode(last, &scratch) != 0;
    }
    if (!found) {
        uint32_t count = r->m_compositionCount;
        for (uint32_t i = 0; i < count && !found; ++i) {
            const uint8_t* at = r->m_compositionTable.get() + static_cast<size_t>(i) * COMPOSITION_RECORD_SIZE;
            // The length test proves that the name ends within its 16 bytes before strcmp reads
            // it.
            if (strnlen(reinterpret_cast<const char*>(at), 16) < 16 && std::strcmp(reinterpret_cast<const char*>(at), last) == 0) {
                std::memcpy(&scratch, at, sizeof scratch);
                found = true;
            }
        }
    }
    if (!found) return LoadImageByName(r, name, destination, capacity, header);

    // Names from the table are cut within their fields.
    auto fieldText = [](const char (&field)[16]) { return std::string(field, strnlen(field, sizeof field)); };
    int result = LoadImageByName(r, (folder + fieldText(scratch.base)).c_str(), destination, capacity, header);
    BmpView base;
    bool baseOk = ReadSource(destination, capacity, &base);
    // The count can come from table data, so it is held to the three entries that parts has.
    int parts = scratch.partCount < 0 ? 0 : scratch.partCount > 3 ? 3 : scratch.partCount;
    for (int i = 0; i < parts && baseOk; ++i) {
        PictureHeader partHeader;
        uint8_t* work = r->m_workImage.get();
        LoadImageByName(r, (folder + fieldText(scratch.parts[i])).c_str(), work, IMAGE_BUFFER_SIZE, &partHeader);
        if (closeUp) {
            // A close-up part covers the whole base; one of another size is left out.
            BmpView part;
            if (!ReadSource(work, IMAGE_BUFFER_SIZE, &part) || part.width != base.width || part.height != base.height)
                continue;
            CombineMasks(destination, capacity, work, IMAGE_BUFFER_SIZE);
        }
        // The difference of the two header positions places the part within the base: a part at x
        // = 300 over a base at x = 250 starts in column 50.
        OverlayMaskedImage(destination, capacity, work, IMAGE_BUFFER_SIZE, partHeader.x - header->x,
                           partHeader.y - header->y);
    }
    return result;
}
