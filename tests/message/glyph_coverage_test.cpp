/*
 * Checks the functions that turn a drawn glyph into a square cell of alpha bytes, by comparing
 * text pictures. Each test prepares a bottom-up work surface or a grey bitmap, runs one rule into
 * a cell prefilled with a marker byte, and turns the cell back into characters through a legend of
 * alpha values. A mismatch therefore prints as two pictures, with '?' for an unexpected value. The
 * grey tests have a runner of their own because that rule takes a bitmap and a placement instead
 * of a surface.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "message/glyph_coverage.h"

namespace {

// Cells are written with a wider pitch than their size, so that a write past a row's end shows.
constexpr int PITCH = 40;
// No legend holds this value, so a cell byte that a rule skips shows as '?' and cannot pass for
// alpha 0.
constexpr uint8_t UNTOUCHED = 0xCD;

using Legend = std::map<int, char>;
using Rows = std::vector<std::string>;
using Rule = void (*)(const uint8_t*, int, uint8_t*, int);

const Legend HARD = {{0, '.'}, {255, '#'}};
// Steps of a third of 255: an empty inner corner rises to 85 and a softened outer corner falls to
// 170.
const Legend EDGE = {{0, '.'}, {85, '-'}, {170, '+'}, {255, '#'}};
// Quarters of 255 rounded down, by how many of a block's four pixels count: 1 gives 63, 2 gives
// 127 (from 127.5) and 3 gives 191.
const Legend SUPER = {{0, '.'}, {63, '1'}, {127, '2'}, {191, '3'}, {255, '#'}};
const Legend GREY = {{0, '.'}, {3, 'l'}, {127, 'h'}, {255, '#'}};

// An 80 x 80 bottom-up work surface with a glyph `height` rows high drawn at its bottom-left from picture
// rows: rows[0] is picture row `firstRow` (0 the glyph's top row, -1 the row above it). '#' draws byte 255,
// 'o' byte 1, anything else nothing.
std::vector<uint8_t> DrawSurface(int height, const Rows& rows, int firstRow = 0) {
    std::vector<uint8_t> surface(GLYPH_SURFACE_SIZE * GLYPH_SURFACE_SIZE, 0);
    for (size_t i = 0; i < rows.size(); ++i) {
        // Memory row 0 is the glyph's bottom row, so the picture is flipped. With height 4,
        // picture row 0 goes to memory row 3, and firstRow -1 puts the first string in memory row
        // 4, just above the glyph.
        const int memoryRow = height - 1 - (firstRow + static_cast<int>(i));
        for (size_t x = 0; x < rows[i].size(); ++x) {
            const char pixel = rows[i][x];
            if (pixel == '#' || pixel == 'o')
                surface.at(static_cast<size_t>(memoryRow) * GLYPH_SURFACE_SIZE + x) = pixel == '#' ? 255 : 1;
        }
    }
    return surface;
}

std::string Join(const Rows& rows) {
    std::string out;
    for (const std::string& row : rows) out += row + "\n";
    return out;
}

// The cell as picture rows, one character a pixel by `legend` ('?' for a value it lacks, such as a byte the
// rule never wrote); a row whose bytes past the cell were written is marked.
std::string ShowCell(const std::vector<uint8_t>& cell, int size, const Legend& legend) {
    std::string out;
    for (int r = 0; r < size; ++r) {
        for (int c = 0; c < size; ++c) {
            auto found = legend.find(cell[r * PITCH + c]);
            out += found == legend.end() ? '?' : found->second;
        }
        // The bytes from size to PITCH belong to no pixel and must still hold the marker; the
        // first changed one is enough to mark the row.
        for (int c = size; c < PITCH; ++c)
            if (cell[r * PITCH + c] != UNTOUCHED) {
                out += " <- wrote past the cell";
                break;
            }
        out += "\n";
    }
    return out;
}

std::string RunRule(Rule rule, const std::vector<uint8_t>& surface, int size, const Legend& legend) {
    std::vector<uint8_t> cell(static_cast<size_t>(size) * PITCH, UNTOUCHED);
    rule(surface.data(), size, cell.data(), PITCH);
    return ShowCell(cell, size, legend);
}

// Picture rows may be wider than size and firstRow may be negative, to place pixels just outside
// the cell. For the supersampled rule, size counts cell pixels while the picture is twice that in
// both directions.
struct PictureCase {
    const char* name;
    int size;
    Rows picture;  // picture rows, starting at firstRow
    Rows expected;
    int firstRow = 0;
};

// The last case has firstRow -1, so its first string is the row above the cell, and its fourth
// column lies to the right. Only the '#' that starts the third string, picture row 1, falls
// inside.
TEST(GlyphCoverage, HardRuleGivesEveryDrawnPixelFullAlpha) {
    const PictureCase cases[] = {
        {"nothing drawn", 3, {}, {"...", "...", "..."}},
        {"a single pixel cell", 1, {"#"}, {"#"}},
        {"any non-zero byte is drawn", 4, {"#...", ".o..", "..#.", "...o"}, {"#...", ".#..", "..#.", "...#"}},
        {"the bottom-left pixel is memory row 0",
         5,
         {".....", ".....", ".....", ".....", "#...."},
         {".....", ".....", ".....", ".....", "#...."}},
        {"pixels above and right of the cell are left out",
         3,
         {"####", "...#", "#..#", "...#"},
         {"...", "#..", "..."},
         -1},
    };
    for (const PictureCase& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(RunRule(HardCoverage, DrawSurface(test.size, test.picture, test.firstRow), test.size, HARD),
                  Join(test.expected));
    }
}

// Outer corners drop to two thirds and empty inner corners rise to one third, but strokes one
// pixel wide stay solid. The first column and bottom row have no neighbour on their outer side, so
// a block stays solid along them. The top and right edges do read the surface beyond the cell: the
// pixel in column 3 of a size 3 cell, together with the one at the bottom right, gives the empty
// pixel at row 1, column 2 its '-'.
TEST(GlyphCoverage, EdgeSmoothedRuleSoftensCornersOnly) {
    const PictureCase cases[] = {
        {"an isolated pixel stays solid", 3, {"...", ".#.", "..."}, {"...", ".#.", "..."}},
        {"a vertical stroke stays solid",
         5,
         {".....", "..#..", "..#..", "..#..", "....."},
         {".....", "..#..", "..#..", "..#..", "....."}},
        {"a horizontal stroke stays solid",
         5,
         {".....", ".....", ".###.", ".....", "....."},
         {".....", ".....", ".###.", ".....", "....."}},
        {"the outer corners of a block are softened",
         5,
         {".....", ".###.", ".###.", ".###.", "....."},
         {".....", ".+#+.", ".###.", ".+#+.", "....."}},
        {"the empty pixel in an inner corner is filled a third",
         5,
         {".....", ".#...", ".#...", ".###.", "....."},
         {".....", ".#...", ".#-..", ".+##.", "....."}},
        {"a block on the first column keeps that column solid",
         4,
         {"....", "##..", "##..", "...."},
         {"....", "#+..", "#+..", "...."}},
        {"a block on the last column is softened all round",
         4,
         {"....", "..##", "..##", "...."},
         {"....", "..++", "..++", "...."}},
        {"a block on the bottom row keeps that row solid",
         4,
         {"....", "....", ".##.", ".##."},
         {"....", "....", ".++.", ".##."}},
        {"a block on the top row is softened all round",
         4,
         {".##.", ".##.", "....", "...."},
         {".++.", ".++.", "....", "...."}},
        {"an isolated pixel in the bottom-left corner has no thin tests",
         3,
         {"...", "...", "#.."},
         {"...", "...", "+.."}},
        {"a pixel right of the cell is a neighbour", 3, {"...", "...#", "..#"}, {"...", "..-", "..#"}},
        {"a pixel above the cell is a neighbour", 3, {".#.", "#..", "...", "..."}, {"#-.", "...", "..."}, -1},
    };
    for (const PictureCase& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(RunRule(EdgeSmoothedCoverage, DrawSurface(test.size, test.picture, test.firstRow),
                          test.size, EDGE),
                  Join(test.expected));
    }
}

// Convex corner blocks lose a quarter, and empty or quarter-filled blocks in an inner corner gain
// one. The case on adjusted blocks fixes the order of work: its quarter block at row 2, column 2
// would gain, as in the earlier quarter block case, but the blocks above and to its left have
// already dropped to three quarters, so it stays at '1'. One-block strokes lose corners only where
// they lie on the top row or first column.
TEST(GlyphCoverage, SupersampledRuleReducesAndAdjustsBlocks) {
    // Pictures are the double-size glyph: each cell pixel covers two picture columns and two picture rows.
    const PictureCase cases[] = {
        {"partial blocks give their count in quarters",
         4,
         {"........", "........", "....o..#", "...#.##o", "........", "........", "........", "........"},
         {"....", ".123", "....", "...."}},
        {"every block of a 2 x 2 square is a convex corner",
         4,
         {"........", "........", "..####..", "..####..", "..####..", "..####..", "........", "........"},
         {"....", ".33.", ".33.", "...."}},
        {"a solid 3 x 3 square keeps its edges and interior",
         5,
         {"..........", "..........", "..######..", "..######..", "..######..", "..######..", "..######..",
          "..######..", "..........", ".........."},
         {".....", ".3#3.", ".###.", ".3#3.", "....."}},
        {"the empty block in an inner corner gains a quarter",
         4,
         {"........", "........", "..####..", "..####..", "..##....", "..##....", "........", "........"},
         {"....", ".3#.", ".#1.", "...."}},
        {"a quarter block in an inner corner gains a quarter",
         4,
         {"........", "........", "..####..", "..####..", "..##.#..", "..##....", "........", "........"},
         {"....", ".3#.", ".#2.", "...."}},
        {"half-covered neighbours leave an empty block empty",
         4,
         {"........", "........", "....#...", "....#...", "..##....", "........", "........", "........"},
         {"....", "..2.", ".2..", "...."}},
        {"a block sees the adjusted blocks above and to its left",
         4,
         {"....##..", "....##..", "..####..", "..####..", "####....", "#####...", "........", "........"},
         {".1#.", "133.", "#31.", "...."}},
        {"a one-block horizontal stroke stays solid",
         4,
         {"........", "........", "..####..", "..####..", "........", "........", "........", "........"},
         {"....", ".##.", "....", "...."}},
        {"the same stroke on the top row has no thin test",
         4,
         {"..####..", "..####..", "........", "........", "........", "........", "........", "........"},
         {".33.", "....", "....", "...."}},
        {"a one-block vertical stroke stays solid",
         3,
         {"..##..", "..##..", "..##..", "..##..", "..##..", "..##.."},
         {".#.", ".#.", ".#."}},
        {"the same stroke on the first column has no thin test",
         3,
         {"##....", "##....", "##....", "##....", "##....", "##...."},
         {"#..", "#..", "3.."}},
    };
    for (const PictureCase& test : cases) {
        SCOPED_TRACE(test.name);
        // The surface is drawn 2 * size rows high because each cell row covers two surface rows;
        // the plain size would flip the picture around the wrong row.
        EXPECT_EQ(RunRule(SupersampledCoverage, DrawSurface(2 * test.size, test.picture, test.firstRow),
                          test.size, SUPER),
                  Join(test.expected));
    }
}

TEST(GlyphCoverage, RulesCoverEveryCellSize) {
    const std::vector<uint8_t> blank(GLYPH_SURFACE_SIZE * GLYPH_SURFACE_SIZE, 0);
    const std::vector<uint8_t> full(GLYPH_SURFACE_SIZE * GLYPH_SURFACE_SIZE, 255);
    for (int size : {1, 2, 31, 32}) {
        SCOPED_TRACE(size);
        const std::string row(size, '#');
        Rows solid(size, row);
        EXPECT_EQ(RunRule(HardCoverage, full, size, HARD), Join(solid));
        // The full surface goes on past the cell, so this rule finds drawn neighbours above and to
        // the right and softens no corner.
        EXPECT_EQ(RunRule(EdgeSmoothedCoverage, full, size, EDGE), Join(solid));
        // Only the bottom-right block has an open corner: the cell ends below and to the right of it.
        solid.back().back() = '3';
        EXPECT_EQ(RunRule(SupersampledCoverage, full, size, SUPER), Join(solid));
        const Rows empty(size, std::string(size, '.'));
        for (Rule rule : {HardCoverage, EdgeSmoothedCoverage, SupersampledCoverage})
            EXPECT_EQ(RunRule(rule, blank, size, SUPER), Join(empty));
    }
}

// Places a grey bitmap in the cell: its left column is originX and its top row is ascent -
// originY. Ascent 3 and originY 2 start it on row 1.
struct GreyPlacement {
    int originX, originY, ascent;
};

// bitmapSize is passed apart from the vector so that a test can claim fewer bytes than it holds.
// Pixels the bitmap does not cover must come back as 0, not as the marker.
std::string RunGrey(const std::vector<uint8_t>& bitmap, uint32_t bitmapSize, int blackBoxX, int blackBoxY,
                    GreyPlacement at, int size, const Legend& legend) {
    std::vector<uint8_t> cell(static_cast<size_t>(size) * PITCH, UNTOUCHED);
    GreyCoverage(bitmap.data(), bitmapSize, blackBoxX, blackBoxY, at.originX, at.originY, at.ascent, size,
                 cell.data(), PITCH);
    return ShowCell(cell, size, legend);
}

// The expected alphas are level * 255 / 64 rounded down and held at 255: level 32 gives 8160 / 64
// = 127, and 65 gives no more than 64 does.
TEST(GlyphCoverage, GreyLevelsScaleToAlpha) {
    const struct {
        uint8_t level;
        int alpha;
    } cases[] = {{0, 0}, {1, 3}, {32, 127}, {63, 251}, {64, 255}, {65, 255}, {255, 255}};
    for (const auto& test : cases) {
        SCOPED_TRACE(static_cast<int>(test.level));
        const std::vector<uint8_t> bitmap = {test.level, 0, 0, 0};
        // The legend is made from the alpha under test, so a value off by one shows as '?'. For
        // level 0 both keys are 0, and the expected text relies on the '.' entry being kept.
        const Legend raw = {{0, '.'}, {test.alpha, '*'}};
        EXPECT_EQ(RunGrey(bitmap, 4, 1, 1, {0, 5, 5}, 2, raw), test.alpha ? "*.\n..\n" : "..\n..\n");
    }
}

TEST(GlyphCoverage, GreyBitmapIsPlacedByOriginAndAscentAndClipped) {
    // Three levels a row, each row padded to four bytes; the padding holds a level that must never show.
    const std::vector<uint8_t> bitmap = {64, 32, 1, 64, 32, 64, 0, 64};
    // In the top clipping case the bitmap starts on row 4 - 5 = -1, so only its second row is
    // seen, on cell row 0. In the two far end cases ascent - originY does not fit in an int, and
    // the cell must still come out blank.
    const struct {
        const char* name;
        GreyPlacement at;
        Rows expected;
    } cases[] = {
        {"at the top-left corner", {0, 3, 3}, {"#hl.", "h#..", "....", "...."}},
        {"one right and one down", {1, 2, 3}, {"....", ".#hl", ".h#.", "...."}},
        {"clipped on the left", {-1, 0, 0}, {"hl..", "#...", "....", "...."}},
        {"clipped on the right", {2, 1, 3}, {"....", "....", "..#h", "..h#"}},
        {"clipped at the top", {0, 5, 4}, {"h#..", "....", "....", "...."}},
        {"clipped at the bottom", {0, -3, 0}, {"....", "....", "....", "#hl."}},
        {"wholly right of the cell", {4, 0, 0}, {"....", "....", "....", "...."}},
        {"wholly left of the cell", {-3, 0, 0}, {"....", "....", "....", "...."}},
        {"wholly below the cell", {0, -4, 0}, {"....", "....", "....", "...."}},
        {"wholly above the cell", {0, 2, 0}, {"....", "....", "....", "...."}},
        {"at the far ends of the range", {INT_MIN, INT_MIN, INT_MAX}, {"....", "....", "....", "...."}},
        {"at the other far ends", {INT_MAX, INT_MAX, INT_MIN}, {"....", "....", "....", "...."}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(RunGrey(bitmap, bitmap.size(), 3, 2, test.at, 4, GREY), Join(test.expected));
    }
}

TEST(GlyphCoverage, GreyBitmapIsReadOnlyWithinItsSize) {
    // The rows claim far more than the bitmap holds; every byte of the buffer is full level, so any byte read
    // past bitmapSize would show.
    const std::vector<uint8_t> bitmap(256, 64);
    // Rows start every four bytes. Size 6 holds bytes 0 to 5: row 0 with its padding, then two
    // pixels of row 1, which starts at byte 4.
    const struct {
        uint32_t bitmapSize;
        Rows expected;
    } cases[] = {
        {0, {"....", "....", "....", "...."}},   {2, {"##..", "....", "....", "...."}},
        {6, {"###.", "##..", "....", "...."}},   {8, {"###.", "###.", "....", "...."}},
        {256, {"###.", "###.", "###.", "###."}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.bitmapSize);
        EXPECT_EQ(RunGrey(bitmap, test.bitmapSize, 3, 1000, {0, 0, 0}, 4, GREY), Join(test.expected));
    }
    // A zero or negative box width draws nothing, yet the cell must still be filled with zeros, or
    // it would read '?'.
    EXPECT_EQ(RunGrey(bitmap, 256, 0, 4, {0, 0, 0}, 4, GREY), Join({"....", "....", "....", "...."}));
    EXPECT_EQ(RunGrey(bitmap, 256, -3, 4, {0, 0, 0}, 4, GREY), Join({"....", "....", "....", "...."}));
}

}  // namespace
