#include "message/glyph_coverage.h"

#include <algorithm>
#include <cstring>

namespace {

void ZeroCell(int size, uint8_t* alpha, int pitch) {
    for (int r = 0; r < size; ++r) std::memset(alpha + r * pitch, 0, size);
}

// Whether the surface pixel at column x, memory row `row` is drawn; nothing outside the surface is.
bool IsDrawn(const uint8_t* surface, int x, int row) {
    if (x < 0 || row < 0 || x >= GLYPH_SURFACE_SIZE || row >= GLYPH_SURFACE_SIZE) return false;
    return surface[row * GLYPH_SURFACE_SIZE + x] != 0;
}

// The same, addressed by picture row r of a glyph `height` rows high whose bottom row is memory row 0. Row -1
// (the row above the glyph) and columns past its right edge are ordinary surface pixels.
bool IsGlyphPixelDrawn(const uint8_t* surface, int height, int c, int r) {
    return IsDrawn(surface, c, height - 1 - r);
}

// Three levels from a pixel and its four neighbours. The row below the bottom row and the column left of the
// first column do not exist: a test that needs one of them fails, whether it asks for set or unset pixels.
uint8_t EdgeSmoothedAlpha(const uint8_t* surface, int size, int c, int r) {
    const bool hasLeft = c > 0;
    const bool hasBelow = r < size - 1;
    const bool left = hasLeft && IsGlyphPixelDrawn(surface, size, c - 1, r);
    const bool below = hasBelow && IsGlyphPixelDrawn(surface, size, c, r + 1);
    const bool right = IsGlyphPixelDrawn(surface, size, c + 1, r);
    const bool above = IsGlyphPixelDrawn(surface, size, c, r - 1);

    if (IsGlyphPixelDrawn(surface, size, c, r)) {
        const bool openCorner = (hasBelow && hasLeft && !below && !left) || (!above && !right) ||
                                (hasLeft && !above && !left) || (hasBelow && !below && !right);
        const bool verticallyThin = hasBelow && !above && !below;
        const bool horizontallyThin = hasLeft && !left && !right;
        return openCorner && !verticallyThin && !horizontallyThin ? 170 : 255;
    }
    // `left` and `below` are already false where they do not exist.
    const bool filledCorner = (below && left) || (below && right) || (above && right) || (above && left);
    return filledCorner ? 85 : 0;
}

// The number of drawn pixels (0 to 4) in the 2 x 2 block of the double-size glyph under cell pixel (c, r).
uint8_t CountBlock(const uint8_t* surface, int size, int c, int r) {
    const int height = 2 * size;
    return static_cast<uint8_t>(IsGlyphPixelDrawn(surface, height, 2 * c, 2 * r) +
                                IsGlyphPixelDrawn(surface, height, 2 * c + 1, 2 * r) +
                                IsGlyphPixelDrawn(surface, height, 2 * c, 2 * r + 1) +
                                IsGlyphPixelDrawn(surface, height, 2 * c + 1, 2 * r + 1));
}

// The adjusted count of cell pixel (c, r) from the counts held in the cell. The pixels above and to the left
// hold adjusted counts already, those to the right and below still the plain ones; right and below outside
// the cell count 0, while left and above outside it are absent and fail every test that needs them.
uint8_t AdjustCount(const uint8_t* counts, int pitch, int size, int c, int r) {
    const auto countAt = [&](int x, int y) -> int {
        return x < size && y < size ? counts[y * pitch + x] : 0;
    };
    const bool hasLeft = c > 0;
    const bool hasAbove = r > 0;
    const int n = countAt(c, r);
    const int left = hasLeft ? countAt(c - 1, r) : 0;
    const int above = hasAbove ? countAt(c, r - 1) : 0;
    const int right = countAt(c + 1, r);
    const int below = countAt(c, r + 1);

    if (n == 4) {
        const auto sparse = [](int a, int b) { return a < 2 && b < 2; };
        if (hasAbove && sparse(above, below)) return 4;  // a one-block horizontal stroke stays solid
        const bool openCorner = (hasAbove && hasLeft && sparse(above, left)) || sparse(below, right) ||
                                (hasLeft && sparse(below, left)) || (hasAbove && sparse(above, right));
        const bool horizontallyThin = hasLeft && sparse(left, right);
        return openCorner && !horizontallyThin ? 3 : 4;
    }
    if (n < 2) {
        const auto dense = [n](int a, int b) { return a > n + 2 && b > n + 2; };
        const bool filledCorner = (hasAbove && hasLeft && dense(above, left)) ||
                                  (hasAbove && dense(above, right)) || dense(below, right) ||
                                  (hasLeft && dense(below, left));
        if (filledCorner) return static_cast<uint8_t>(n + 1);
    }
    return static_cast<uint8_t>(n);
}

void ConvertCountRow(uint8_t* row, int size) {
    for (int c = 0; c < size; ++c) row[c] = static_cast<uint8_t>(row[c] * 255 / 4);
}

uint8_t GreyAlpha(uint8_t level) {
    return static_cast<uint8_t>(std::min<int>(level, 64) * 255 >> 6);
}

}  // namespace

void HardCoverage(const uint8_t* surface, int size, uint8_t* alpha, int pitch) {
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c)
            alpha[r * pitch + c] = IsGlyphPixelDrawn(surface, size, c, r) ? 255 : 0;
}

void EdgeSmoothedCoverage(const uint8_t* surface, int size, uint8_t* alpha, int pitch) {
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c) alpha[r * pitch + c] = EdgeSmoothedAlpha(surface, size, c, r);
}

void SupersampledCoverage(const uint8_t* surface, int size, uint8_t* alpha, int pitch) {
    // The cell itself holds the block counts while they are adjusted. A row is turned into alpha once the row
    // below it has been adjusted, since nothing reads it after that.
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c) alpha[r * pitch + c] = CountBlock(surface, size, c, r);
    for (int r = 0; r < size; ++r) {
        for (int c = 0; c < size; ++c) alpha[r * pitch + c] = AdjustCount(alpha, pitch, size, c, r);
        if (r > 0) ConvertCountRow(alpha + (r - 1) * pitch, size);
    }
    if (size > 0) ConvertCountRow(alpha + (size - 1) * pitch, size);
}

void GreyCoverage(const uint8_t* bitmap, uint32_t bitmapSize, int blackBoxX, int blackBoxY, int originX,
                  int originY, int ascent, int size, uint8_t* alpha, int pitch) {
    ZeroCell(size, alpha, pitch);
    if (blackBoxX <= 0 || blackBoxY <= 0 || size <= 0) return;
    // Wide arithmetic: the metrics come from the font and may be anything.
    const int64_t rowBytes = (static_cast<int64_t>(blackBoxX) + 3) / 4 * 4;
    const int64_t left = originX;
    const int64_t top = static_cast<int64_t>(ascent) - originY;
    // The bitmap rows and columns that land inside the cell.
    const int64_t firstRow = std::max<int64_t>(0, -top);
    const int64_t endRow = std::min<int64_t>(blackBoxY, size - top);
    const int64_t firstColumn = std::max<int64_t>(0, -left);
    const int64_t endColumn = std::min<int64_t>(blackBoxX, size - left);
    for (int64_t r = firstRow; r < endRow; ++r) {
        uint8_t* out = alpha + (top + r) * pitch;
        for (int64_t c = firstColumn; c < endColumn; ++c) {
            const int64_t at = r * rowBytes + c;
            if (at >= bitmapSize) return;  // every later pixel lies further on
            out[left + c] = GreyAlpha(bitmap[at]);
        }
    }
}
