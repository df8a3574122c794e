#include "platform/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/text.h"

namespace {

// Face names are passed to SelectFont as Shift-JIS bytes, hence the conversion of the literal.
const char* Gothic() {
    return plat::Sjis("ＭＳ ゴシック");
}
const char* Mincho() {
    return plat::Sjis("ＭＳ 明朝");
}
const char A_HIRAGANA[] = "\x82\xa0";  // あ
// A double-byte code has the lead byte in the high half and the trail byte in the low half, so
// this must match the two bytes of the string above. A one-byte character is its own code.
constexpr unsigned A_HIRAGANA_CODE = 0x82a0;

// The side serves as width, height and row pitch of the square surface, so pixel (row, column) is
// at row * SIDE + column.
constexpr int SIDE = 80;

// The FreeType rasteriser with a font selected; every test starts from it and puts the font away.
class Font : public ::testing::Test {
protected:
    void SetUp() override {
        plat::SetGlyphRasteriser(nullptr);
        m_rasteriser = plat::GetGlyphRasteriser();
    }
    // The same rasteriser object is handed out each time, so a font left selected would carry over
    // into the next test.
    void TearDown() override { m_rasteriser->DeselectFont(); }

    // A failed ASSERT leaves only this helper; the calling test goes on with whatever is selected.
    void Select(int height, int weight = 400, const char* face = Gothic()) {
        ASSERT_TRUE(m_rasteriser->SelectFont(height, weight, face)) << height << " " << weight;
    }
    // EXPECT is used because GoogleTest's ASSERT macros cannot stand in a function that returns a
    // value.
    plat::TextMetrics Metrics() {
        plat::TextMetrics metrics;
        EXPECT_TRUE(m_rasteriser->GetTextMetrics(&metrics));
        return metrics;
    }
    // An 80 x 80 surface with the text drawn with its cell at the bottom left, as the glyph cache draws.
    std::vector<uint8_t> Draw(const char* bytes, int cell, uint8_t background = 0) {
        std::vector<uint8_t> surface(SIDE * SIDE, background);
        // For a cell of 24 the text starts at y 56 and covers rows 56 to 79 from the top, which
        // are memory rows 23 down to 0.
        m_rasteriser->TextOut(surface.data(), SIDE, SIDE, 0, SIDE - cell, bytes,
                              static_cast<int>(strlen(bytes)));
        return surface;
    }
    static int CountSet(const std::vector<uint8_t>& surface, uint8_t background = 0) {
        return static_cast<int>(
            std::count_if(surface.begin(), surface.end(), [&](uint8_t v) { return v != background; }));
    }

    plat::GlyphRasteriser* m_rasteriser = nullptr;
};

TEST_F(Font, GreyBitmapOfAHiraganaLiesInItsCell) {
    Select(24);
    plat::TextMetrics metrics = Metrics();
    plat::GlyphMetrics glyph;
    // A null buffer asks only for the byte count and the glyph's metrics; callers size their
    // buffer from this first call.
    uint32_t size = m_rasteriser->GetGlyphOutlineGray8(A_HIRAGANA_CODE, &glyph, nullptr, 0);
    ASSERT_NE(size, plat::GDI_ERROR);
    ASSERT_GT(glyph.blackBoxX, 0u);
    ASSERT_GT(glyph.blackBoxY, 0u);
    // Each row is padded to a multiple of 4 bytes: a black box 21 wide has a pitch of 24.
    uint32_t pitch = (glyph.blackBoxX + 3) / 4 * 4;
    EXPECT_EQ(size, pitch * glyph.blackBoxY);

    EXPECT_GE(glyph.originX, 0);
    EXPECT_LE(glyph.originX + static_cast<int>(glyph.blackBoxX), 24 + 1);
    // originY is the height of the bitmap's top above the baseline, so ascent - originY is its
    // first row within the cell: ascent 20 and originY 18 would put it in row 2. The bounds of 24
    // + 1 allow one pixel for rounding.
    EXPECT_GE(metrics.ascent - glyph.originY, 0);
    EXPECT_LE(metrics.ascent - glyph.originY + static_cast<int>(glyph.blackBoxY), 24 + 1);
    EXPECT_GT(glyph.cellIncX, 12);  // a full-width character
    EXPECT_LE(glyph.cellIncX, 24);

    // A buffer too small is left alone; a big enough one gets levels 0 to 64 and zero padding.
    std::vector<uint8_t> buffer(size + 16, 0xEE);
    // One byte short still returns the full size needed, not an error, so the return value alone
    // does not say that the bitmap was written.
    EXPECT_EQ(m_rasteriser->GetGlyphOutlineGray8(A_HIRAGANA_CODE, &glyph, buffer.data(), size - 1), size);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t v) { return v == 0xEE; }));
    EXPECT_EQ(m_rasteriser->GetGlyphOutlineGray8(A_HIRAGANA_CODE, &glyph, buffer.data(), size), size);
    int full = 0, partial = 0;
    for (uint32_t r = 0; r < glyph.blackBoxY; ++r) {
        for (uint32_t c = 0; c < pitch; ++c) {
            uint8_t v = buffer[r * pitch + c];
            ASSERT_LE(v, 64) << r << "," << c;
            if (c >= glyph.blackBoxX) {
                EXPECT_EQ(v, 0) << "padding " << r << "," << c;
            }
            full += v == 64;
            partial += v > 0 && v < 64;
        }
    }
    EXPECT_GT(full, 10);
    EXPECT_GT(partial, 10);  // anti-aliased
    // Coverage reaches every edge of the black box.
    auto at = [&](uint32_t r, uint32_t c) { return buffer[r * pitch + c]; };
    bool top = false, bottom = false, left = false, right = false;
    for (uint32_t c = 0; c < glyph.blackBoxX; ++c) {
        // The black box must fit tightly: each of its four edges needs at least one pixel with
        // some coverage.
        top |= at(0, c) > 0;
        bottom |= at(glyph.blackBoxY - 1, c) > 0;
    }
    for (uint32_t r = 0; r < glyph.blackBoxY; ++r) {
        left |= at(r, 0) > 0;
        right |= at(r, glyph.blackBoxX - 1) > 0;
    }
    EXPECT_TRUE(top && bottom && left && right);
    EXPECT_EQ(buffer[size], 0xEE);
}

TEST_F(Font, TextOutDrawsOnlyInsideTheCell) {
    // The cell is put MARGIN pixels off the surface's bottom-left corner, so that a glyph overhanging it on
    // any side would show.
    constexpr int MARGIN = 8;
    // あ, a letter with a descender, and the full-width low line, the lowest glyph of the face.
    for (const char* text : {A_HIRAGANA, "g", "\x81\x51"}) {
        for (int height : {12, 24, 32}) {
            Select(height);
            // The background is neither 0 nor 255, so a rasteriser that cleared the cell or wrote
            // grey levels would be caught: TextOut may only set pixels to 255 and must leave the
            // others alone.
            std::vector<uint8_t> surface(SIDE * SIDE, 7);
            m_rasteriser->TextOut(surface.data(), SIDE, SIDE, MARGIN, SIDE - MARGIN - height, text,
                                  static_cast<int>(strlen(text)));
            int set = 0;
            for (int row = 0; row < SIDE; ++row) {  // memory rows, 0 at the bottom
                for (int column = 0; column < SIDE; ++column) {
                    uint8_t v = surface[row * SIDE + column];
                    ASSERT_TRUE(v == 7 || v == 255) << int(v);
                    if (v != 255) continue;
                    ++set;
                    // At height 24 the text is drawn at y 80 - 8 - 24 = 48, which puts the cell in
                    // memory rows 8 to 31. The height also bounds the columns, since a full-width
                    // character is no wider than its cell is high.
                    bool inside = row >= MARGIN && row < MARGIN + height && column >= MARGIN &&
                                  column < MARGIN + height;
                    EXPECT_TRUE(inside) << text << " at " << height << ": " << column << "," << row;
                }
            }
            // A blank surface would pass the check above, so some ink is required as well.
            EXPECT_GT(set, height / 2) << text << " " << height;
        }
    }
}

TEST_F(Font, TextOutAgreesWithTheOutline) {
    // The monochrome glyph lies where the grey one says, within a pixel of rendering difference.
    struct Case {
        const char* text;
        unsigned code;
    } cases[] = {{A_HIRAGANA, A_HIRAGANA_CODE}, {"A", 'A'}, {"g", 'g'}, {"\x81\x51", 0x8151}};
    for (int height : {16, 24}) {
        Select(height);
        plat::TextMetrics metrics = Metrics();
        for (const Case& c : cases) {
            plat::GlyphMetrics glyph;
            ASSERT_NE(m_rasteriser->GetGlyphOutlineGray8(c.code, &glyph, nullptr, 0), plat::GDI_ERROR);
            std::vector<uint8_t> surface = Draw(c.text, height);
            // The limits start inside out; if nothing is drawn they stay at 80 and -1, and the
            // comparisons below fail.
            int minColumn = SIDE, maxColumn = -1, minRow = SIDE, maxRow = -1;  // rows from the cell top
            for (int row = 0; row < SIDE; ++row) {
                for (int column = 0; column < SIDE; ++column) {
                    if (!surface[row * SIDE + column]) continue;
                    // Turns a bottom-up memory row into a row counted from the cell top: at height
                    // 24, memory row 23 becomes 0 and memory row 0 becomes 23.
                    int cellRow = SIDE - 1 - row - (SIDE - height);
                    minColumn = std::min(minColumn, column);
                    maxColumn = std::max(maxColumn, column);
                    minRow = std::min(minRow, cellRow);
                    maxRow = std::max(maxRow, cellRow);
                }
            }
            SCOPED_TRACE(testing::Message() << c.text << " at " << height);
            EXPECT_NEAR(minColumn, glyph.originX, 1);
            // The highest column found is inclusive, while origin plus width is one past the end,
            // hence the + 1; the rows are treated alike.
            EXPECT_NEAR(maxColumn + 1, glyph.originX + static_cast<int>(glyph.blackBoxX), 1);
            EXPECT_NEAR(minRow, metrics.ascent - glyph.originY, 1);
            EXPECT_NEAR(maxRow + 1, metrics.ascent - glyph.originY + static_cast<int>(glyph.blackBoxY), 1);
        }
    }
}

TEST_F(Font, CellHeightIsAscentPlusDescent) {
    for (const char* face : {Gothic(), Mincho()}) {
        for (int height : {12, 20, 24, 32, 48}) {
            Select(height, 400, face);
            plat::TextMetrics metrics = Metrics();
            EXPECT_EQ(metrics.height, height);
            EXPECT_EQ(metrics.ascent + metrics.descent, height);
            EXPECT_GT(metrics.ascent, metrics.descent) << height;
            EXPECT_GT(metrics.descent, 0) << height;
            // The cell is taller than the em square (the faces' Windows descent is larger than their
            // design descent), so a full-width character is a little narrower than the height.
            plat::GlyphMetrics glyph;
            ASSERT_NE(m_rasteriser->GetGlyphOutlineGray8(A_HIRAGANA_CODE, &glyph, nullptr, 0),
                      plat::GDI_ERROR);
            EXPECT_LT(glyph.cellIncX, height);
            // The lower bound is in whole pixels: at height 12 it is 1020 / 100 = 10, so an
            // advance of 10 or 11 passes.
            EXPECT_GE(glyph.cellIncX, height * 85 / 100);
        }
    }
}

TEST_F(Font, HeavyWeightsAreEmboldened) {
    struct Case {
        int height;
        const char* face;
    } cases[] = {{24, Gothic()}, {24, Mincho()}, {16, Gothic()}, {32, Mincho()}};
    for (const Case& c : cases) {
        Select(c.height, 400, c.face);
        int normal = CountSet(Draw(A_HIRAGANA, c.height));
        Select(c.height, 500, c.face);
        // Weight 500 must draw as many pixels as 400, and 700 and 900 must each add more. Where
        // the thickening begins between 500 and 700 is left open.
        EXPECT_EQ(CountSet(Draw(A_HIRAGANA, c.height)), normal) << c.height;  // drawn as it is
        Select(c.height, 700, c.face);
        int bold = CountSet(Draw(A_HIRAGANA, c.height));
        Select(c.height, 900, c.face);
        int black = CountSet(Draw(A_HIRAGANA, c.height));
        EXPECT_GT(bold, normal) << c.height;
        EXPECT_GT(black, bold) << c.height;
    }
}

TEST_F(Font, FacesAreMappedAndUnknownOnesAreGothic) {
    Select(24, 400, Gothic());
    std::vector<uint8_t> gothic = Draw(A_HIRAGANA, 24);
    Select(24, 400, Mincho());
    std::vector<uint8_t> mincho = Draw(A_HIRAGANA, 24);
    // The two faces must draw differently first; otherwise the comparisons with gothic below would
    // hold whichever face was picked.
    EXPECT_NE(gothic, mincho);
    for (const char* unknown : {"Arial", "", "\x82\xa0\x82\xa2"}) {
        Select(24, 400, unknown);
        EXPECT_EQ(Draw(A_HIRAGANA, 24), gothic) << unknown;
    }
    EXPECT_TRUE(m_rasteriser->SelectFont(24, 400, nullptr));
    EXPECT_EQ(Draw(A_HIRAGANA, 24), gothic);
}

TEST_F(Font, CharactersWithoutAGlyphFail) {
    Select(24);
    plat::GlyphMetrics glyph;
    // A roomy buffer is passed so that a failure can only come from the character code.
    uint8_t buffer[4096];
    for (unsigned code : {0x8540u,             // unassigned double-byte code
                          0x8120u,             // lead byte with a trail byte out of range
                          0x82u,               // a lead byte alone
                          0x41u << 8 | 0x41u,  // not a lead byte
                          0x10000u, plat::GDI_ERROR, 0u}) {
        EXPECT_EQ(m_rasteriser->GetGlyphOutlineGray8(code, &glyph, buffer, sizeof buffer), plat::GDI_ERROR)
            << std::hex << code;
    }
}

TEST_F(Font, OneByteCharactersAndSpaces) {
    Select(24);
    plat::GlyphMetrics glyph;
    uint32_t size = m_rasteriser->GetGlyphOutlineGray8('A', &glyph, nullptr, 0);
    ASSERT_NE(size, plat::GDI_ERROR);
    EXPECT_GT(size, 0u);
    EXPECT_GT(glyph.cellIncX, 4);
    // Half of 24 is 12, with one pixel allowed for rounding.
    EXPECT_LE(glyph.cellIncX, 13);  // half width
    plat::GlyphMetrics katakana;    // ｱ, a half-width katakana byte
    EXPECT_NE(m_rasteriser->GetGlyphOutlineGray8(0xB1, &katakana, nullptr, 0), plat::GDI_ERROR);
    EXPECT_GT(katakana.blackBoxX, 0u);

    plat::GlyphMetrics space;
    // The fields are preset to 99 so that the zeros expected below must have been written by the
    // call.
    space.blackBoxX = space.blackBoxY = 99;
    // A size of 0 is a success: the character has no ink but still has an advance. Callers must
    // keep it apart from GDI_ERROR, which means there is no glyph.
    EXPECT_EQ(m_rasteriser->GetGlyphOutlineGray8(' ', &space, nullptr, 0), 0u);
    EXPECT_EQ(space.blackBoxX, 0u);
    EXPECT_EQ(space.blackBoxY, 0u);
    EXPECT_GT(space.cellIncX, 0);
    EXPECT_EQ(CountSet(Draw(" ", 24)), 0);
    EXPECT_GT(CountSet(Draw("A", 24)), 20);
}

TEST_F(Font, AStringAdvancesByEachCharacter) {
    Select(24);
    plat::GlyphMetrics glyph;
    ASSERT_NE(m_rasteriser->GetGlyphOutlineGray8('A', &glyph, nullptr, 0), plat::GDI_ERROR);
    std::vector<uint8_t> one = Draw("A", 24);
    std::vector<uint8_t> two = Draw("AA", 24);
    ASSERT_GT(CountSet(one), 0);
    // The second A is the first one moved right by the advance.
    std::vector<uint8_t> expected = one;
    for (int row = 0; row < SIDE; ++row) {
        // The bound keeps the shifted pixel in its own row: with an advance of 12, column 5 goes
        // to column 17, and columns from 68 on are skipped.
        for (int column = 0; column + glyph.cellIncX < SIDE; ++column) {
            if (one[row * SIDE + column]) expected[row * SIDE + column + glyph.cellIncX] = 255;
        }
    }
    EXPECT_EQ(two, expected);
    // A double-byte character followed by a one-byte one.
    std::vector<uint8_t> mixed = Draw(
        "\x82\xa0"
        "A",
        24);
    EXPECT_GT(CountSet(mixed), CountSet(Draw(A_HIRAGANA, 24)));
}

TEST_F(Font, TextOutIsClippedToTheSurface) {
    Select(32, 900);
    constexpr int GUARD = 256;
    // The points cut the text at each side and corner, and x = -1000 puts it wholly outside. At x
    // = -31 the first character is almost gone while the second still reaches the surface.
    const std::pair<int, int> points[] = {{-10, -10}, {-31, 20}, {70, 70},  {60, -20},
                                          {20, 79},   {79, 0},   {-1000, 5}};
    for (auto [x, y] : points) {
        // The surface lies between two guards of 256 bytes filled with 0x55, so a write before its
        // start or past its end shows up.
        std::vector<uint8_t> memory(GUARD + SIDE * SIDE + GUARD, 0x55);
        uint8_t* surface = memory.data() + GUARD;
        std::fill(surface, surface + SIDE * SIDE, 0);
        m_rasteriser->TextOut(surface, SIDE, SIDE, x, y, "\x82\xa0\x82\xa0", 4);
        for (int i = 0; i < GUARD; ++i) {
            ASSERT_EQ(memory[i], 0x55) << x << "," << y;
            ASSERT_EQ(memory[GUARD + SIDE * SIDE + i], 0x55) << x << "," << y;
        }
    }
    // A narrow surface is clipped on its own width, not on a guessed one.
    std::vector<uint8_t> narrow(10 * 40 + GUARD, 0);
    m_rasteriser->TextOut(narrow.data(), 10, 40, 0, 0, "\x82\xa0\x82\xa0", 4);
    // The narrow surface is 10 by 40, or 400 bytes; bytes beyond that belong to the guard and must
    // stay 0. The check that follows asks for some ink inside, so refusing to draw at all does not
    // pass as clipping.
    EXPECT_TRUE(std::all_of(narrow.begin() + 400, narrow.end(), [](uint8_t v) { return v == 0; }));
    EXPECT_GT(std::count(narrow.begin(), narrow.begin() + 400, 255), 0);
}

TEST_F(Font, NothingIsDrawnWithoutAFont) {
    Select(24);
    m_rasteriser->DeselectFont();
    plat::TextMetrics metrics;
    EXPECT_FALSE(m_rasteriser->GetTextMetrics(&metrics));
    plat::GlyphMetrics glyph;
    EXPECT_EQ(m_rasteriser->GetGlyphOutlineGray8(A_HIRAGANA_CODE, &glyph, nullptr, 0), plat::GDI_ERROR);
    // Drawing without a font does nothing and must not crash, since TextOut returns no error.
    EXPECT_EQ(CountSet(Draw(A_HIRAGANA, 24)), 0);
    for (int height : {0, -24, 100000}) {
        // SelectFont is called directly because the Select helper asserts success. A refused
        // height must leave no font selected, so the surface stays blank.
        EXPECT_FALSE(m_rasteriser->SelectFont(height, 400, Gothic())) << height;
        EXPECT_EQ(CountSet(Draw(A_HIRAGANA, 24)), 0) << height;
    }
}

TEST_F(Font, SelectingAgainReusesTheOpenFaces) {
    Select(24, 400, Gothic());
    Select(24, 400, Mincho());
    plat::FontCacheCounts before = plat::CountCachedFonts();
    // One or two files are accepted, which leaves room for both faces to come from the same file.
    EXPECT_GE(before.files, 1);
    EXPECT_LE(before.files, 2);
    for (int i = 0; i < 1000; ++i) {
        // Both fonts are already cached, so a thousand alternating selections must leave the file
        // and size counts where they were. Deselecting lets go of the selection, not of the open
        // face.
        Select(24, 400, i % 2 ? Gothic() : Mincho());
        m_rasteriser->DeselectFont();
    }
    plat::FontCacheCounts after = plat::CountCachedFonts();
    EXPECT_EQ(after.files, before.files);
    EXPECT_EQ(after.sizes, before.sizes);
    Select(25, 400, Gothic());
    // A new height needs a new size but no new file.
    EXPECT_EQ(plat::CountCachedFonts().files, before.files);

    // Many sizes in turn: the kept ones are let go now and then, and every selection still draws.
    std::vector<uint8_t> expected = Draw(A_HIRAGANA, 24);
    for (int height = 1; height <= 600; ++height) Select(height, height % 2 ? 400 : 700, Mincho());
    Select(25, 400, Gothic());
    EXPECT_EQ(Draw(A_HIRAGANA, 24), expected);
    EXPECT_EQ(Metrics().height, 25);
    // Only the file count is compared here, because the number of kept sizes changes as old ones
    // are let go.
    EXPECT_EQ(plat::CountCachedFonts().files, before.files);
}

// Does nothing and needs no font. Its outline size of 42 is a marker that tells its answers from
// those of the real rasteriser.
class FontStandIn : public plat::GlyphRasteriser {
public:
    bool SelectFont(int, int, const char*) override { return true; }
    void DeselectFont() override {}
    bool GetTextMetrics(plat::TextMetrics*) override { return false; }
    void TextOut(uint8_t*, int, int, int, int, const char*, int) override {}
    uint32_t GetGlyphOutlineGray8(unsigned, plat::GlyphMetrics*, uint8_t*, uint32_t) override { return 42; }
};

TEST(FontRasteriser, ATestMayPutAnotherInPlace) {
    plat::GlyphRasteriser* freeType = plat::GetGlyphRasteriser();
    FontStandIn standIn;
    plat::SetGlyphRasteriser(&standIn);
    EXPECT_EQ(plat::GetGlyphRasteriser(), &standIn);
    plat::SetGlyphRasteriser(nullptr);
    // The very same object comes back, so pointers fetched before the swap still hold.
    EXPECT_EQ(plat::GetGlyphRasteriser(), freeType);
    ASSERT_TRUE(freeType->SelectFont(20, 400, Gothic()));
    plat::GlyphMetrics glyph;
    EXPECT_NE(freeType->GetGlyphOutlineGray8('A', &glyph, nullptr, 0), 42u);
    // This test runs without the fixture, so it has to put the font away itself.
    freeType->DeselectFont();
}

}  // namespace
