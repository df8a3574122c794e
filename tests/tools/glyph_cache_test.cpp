// The glyph-cache files the game builder writes: the list they come from, their layout, cells equal to what
// the engine computes on a miss, and the engine reading them back.
#include "tools/mkgame/glyph_cache.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "message/glyph_coverage.h"
#include "platform/font.h"
#include "platform/text.h"
#include "render/image_header.h"
#include "render/picture_files.h"
#include "render/render_fixture.h"
#include "render/scene_renderer.h"
#include "shell/menu_strings.h"
#include "test_support.h"

namespace {

// A rasteriser that draws every character as the same rectangle of its cell, and a grey outline box.
class RectangleRasteriser : public plat::GlyphRasteriser {
  public:
    // One SelectFont call as the code under test made it, so that a test can check which height,
    // weight and face were asked for.
    struct Font {
        int height, weight;
        std::string face;
    };
    // Every request in call order, refused ones included. A glyph may take two requests, one for
    // the outline and one for TextOut, so the tests look at the last.
    std::vector<Font> fonts;
    // The byte string of each TextOut call. It stays empty while glyphs come from outlines or from
    // a cache, which is how the tests prove that nothing was drawn.
    std::vector<std::string> drawn;
    // Makes SelectFont refuse, as for a face that is not installed.
    bool noFont = false;
    bool outlineFails = false;
    // Successful selections minus deselections. It must be back at 0 after each render, or a font
    // was left selected.
    int selected = 0;

    // Installs itself as the process-wide rasteriser and is removed by the destructor, so it has
    // to be constructed before any glyph is rendered and live until the last one is.
    RectangleRasteriser() { plat::SetGlyphRasteriser(this); }
    ~RectangleRasteriser() override { plat::SetGlyphRasteriser(nullptr); }

    // The rectangle, in pixels of a cell `height` high whose top left is (x, y), rows from the top.
    static void DrawRectangle(uint8_t* surface, int x, int y, int height) {
        // The bounds scale with the height. For 48 they give rows 6 to 35 and columns 13 to 29,
        // which leaves a blank margin on every side of the cell.
        for (int r = height / 8; r < height * 3 / 4; ++r)
            for (int c = height / 4 + 1; c < height * 5 / 8; ++c) {
                // The surface is stored bottom row first, so y + r = 0 lands in the last row of
                // memory. With y = GLYPH_SURFACE_SIZE - height the cell fills the first `height`
                // rows of memory.
                int row = GLYPH_SURFACE_SIZE - 1 - (y + r);
                int column = x + c;
                // Clips to the surface, so a cell placed partly outside it writes nothing out of
                // bounds.
                if (row >= 0 && row < GLYPH_SURFACE_SIZE && column >= 0 && column < GLYPH_SURFACE_SIZE)
                    surface[row * GLYPH_SURFACE_SIZE + column] = 255;
            }
    }
    // A grey level between empty and full, so that its conversion to alpha can be seen: 40 * 255
    // >> 6 is 159, neither 0 nor 255.
    static constexpr int OUTLINE_LEVEL = 40;

    bool SelectFont(int height, int weight, const char* face) override {
        // Recorded before the refusal below, so a test also sees requests that got no font. A null
        // face is kept as an empty string.
        fonts.push_back({height, weight, face ? face : ""});
        if (noFont) return false;
        // TextOut, the metrics and the outline all take their size from the font selected last.
        m_height = height;
        ++selected;
        return true;
    }
    void DeselectFont() override { --selected; }
    // One eighth of the height lies below the baseline: a font of height 24 has ascent 21 and
    // descent 3.
    bool GetTextMetrics(plat::TextMetrics* metrics) override {
        metrics->height = m_height;
        metrics->ascent = m_height - m_height / 8;
        metrics->descent = m_height / 8;
        return true;
    }
    // The bytes are only recorded. The shape depends on position and height alone, so the test can
    // draw the expected glyph itself with DrawRectangle.
    void TextOut(uint8_t* surface, int width, int height, int x, int y, const char* bytes,
                 int length) override {
        drawn.emplace_back(bytes, static_cast<size_t>(length));
        EXPECT_EQ(width, GLYPH_SURFACE_SIZE);
        EXPECT_EQ(height, GLYPH_SURFACE_SIZE);
        DrawRectangle(surface, x, y, m_height);
    }
    // A box of level OUTLINE_LEVEL, 5 columns and 7 rows, 3 columns in and 4 rows below the top.
    uint32_t GetGlyphOutlineGray8(unsigned, plat::GlyphMetrics* metrics, uint8_t* buffer,
                                  uint32_t size) override {
        // Returned before the metrics are touched, so the caller has to turn to TextOut without
        // them.
        if (outlineFails) return plat::GDI_ERROR;
        metrics->blackBoxX = 5;
        metrics->blackBoxY = 7;
        metrics->originX = 3;
        // The origin is counted upwards from the baseline, so a box 4 rows below the top has
        // ascent - 4: 21 - 4 = 17 at height 24.
        metrics->originY = (m_height - m_height / 8) - 4;
        // Rows of a grey outline are padded to a multiple of four bytes, so 5 columns take 8 bytes
        // and 7 rows take 56.
        const uint32_t need = 8 * 7;
        // A call with no buffer, or one that is too small, just learns the size needed. The caller
        // can ask first and fetch the bitmap with a second call.
        if (buffer && size >= need) {
            std::memset(buffer, 0, need);
            for (int r = 0; r < 7; ++r) std::memset(buffer + r * 8, OUTLINE_LEVEL, 5);
        }
        return need;
    }

  private:
    int m_height = 0;
};

// The sources spell characters in UTF-8, while glyph keys and face names are compared as code page
// 932 bytes. あ becomes the two bytes 82 A0.
std::string Cp932(const char* utf8) {
    return plat::Utf8ToCp932(utf8);
}

// Puts a little-endian value together byte by byte, whatever the host's order. The top byte is
// made unsigned before the shift, because 0x80 or more moved up by 24 does not fit an int. The
// caller keeps at + 3 inside the data.
uint32_t U32At(const std::vector<uint8_t>& data, size_t at) {
    return data[at] | data[at + 1] << 8 | data[at + 2] << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
}

// Where char is signed, bytes from 0x80 up would be negative and spoil the sums in U32At, hence
// the unsigned copy.
std::vector<uint8_t> Bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Directives stay in force until changed: weight 700 and the outline rule still apply after later
// face lines. Before any directive the face is 0 and the size 24. The list also mixes CRLF and LF
// line ends.
TEST(GlyphCacheList, ReadsFacesSizesWeightsAndCharactersInOrder) {
    std::vector<GlyphRequest> caches[2];
    std::string error;
    ASSERT_TRUE(
        ParseGlyphList("# a comment\n"
                       "weight 700\r\n"
                       "text あA い\n"
                       "size 20 16\n"
                       "text A\n"
                       "text あ\n"  // a repeat at size 24 is skipped, at 20 and 16 it is new
                       "face 2\n"
                       "rule outline\n"
                       "text 字\n"
                       "face 1\n"
                       "text 字x\n",  // face 1 shares cache 1 with face 2: 字 is a repeat
                       caches, error))
        << error;
    struct Expected {
        int face, size, weight;
        bool outline;
        const char* character;
    };
    // The order is by character first, then by size as listed: A at 20 and 16, then あ at 20 and
    // 16. The space in "あA い" makes no entry.
    const Expected zero[] = {{0, 24, 700, false, "あ"}, {0, 24, 700, false, "A"}, {0, 24, 700, false, "い"},
                             {0, 20, 700, false, "A"},  {0, 16, 700, false, "A"}, {0, 20, 700, false, "あ"},
                             {0, 16, 700, false, "あ"}};
    // Face 1 adds only x. 字 was already requested for this cache by face 2 at both sizes, and a
    // different face does not make it new.
    const Expected one[] = {
        {2, 20, 700, true, "字"}, {2, 16, 700, true, "字"}, {1, 20, 700, true, "x"}, {1, 16, 700, true, "x"}};
    // A lambda returning void, as ASSERT_EQ needs. A count mismatch ends the check before the loop
    // could index past the end of `got`.
    auto check = [](const std::vector<GlyphRequest>& got, const Expected* expected, size_t count) {
        ASSERT_EQ(got.size(), count);
        for (size_t i = 0; i < count; ++i) {
            const GlyphRequest& r = got[i];
            std::string key = Cp932(expected[i].character);
            EXPECT_EQ(r.face, expected[i].face) << i;
            EXPECT_EQ(r.size, expected[i].size) << i;
            EXPECT_EQ(r.weight, expected[i].weight) << i;
            EXPECT_EQ(r.outline, expected[i].outline) << i;
            // Compares exactly `length` bytes of the key, so both the length and the bytes must
            // match: two for あ, one for A.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.key), r.length), key) << i;
        }
    };
    check(caches[0], zero, std::size(zero));
    check(caches[1], one, std::size(one));
}

TEST(GlyphCacheList, RefusesWhatItCannotStore) {
    // Each character is multiplied by the number of sizes, so 32 sizes on one line reach the limit
    // of a cache with few characters.
    std::string tooMany = "size";
    for (int size = 1; size <= 32; ++size) tooMany += " " + std::to_string(size);
    tooMany += "\ntext ABCDEFGHIJKLMNOPQ\n";  // 17 x 32 = 544 entries
    // Sizes run from 1 to 32, faces from 0 to 2 and weights from 0 to 1000. The others lack a
    // value, have trailing letters, use an unknown word, or hold a four-byte UTF-8 character that
    // code page 932 cannot express.
    const char* const bad[] = {
        "size 33\n",
        "size 0\n",
        "size\n",
        "size 2x\n",
        "face 3\n",
        "face\n",
        "weight 1001\n",
        "weight -1\n",
        "rule smooth\n",
        "colour 1\n",
        "text \xF0\x9F\x98\x80\n",
    };
    std::vector<GlyphRequest> caches[2];
    std::string error;
    for (const char* source : bad) {
        error.clear();
        EXPECT_FALSE(ParseGlyphList(std::string("text a\n") + source, caches, error)) << source;
        EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << source << ": " << error;
    }
    EXPECT_FALSE(ParseGlyphList(tooMany, caches, error));
    // 16 x 32 = 512 entries fit.
    EXPECT_TRUE(
        ParseGlyphList(tooMany.substr(0, tooMany.find('\n')) + "\ntext ABCDEFGHIJKLMNOP\n", caches, error))
        << error;
    // The same vectors went through all the refused lists above, so exactly 512 also shows that
    // nothing of those is left in them.
    EXPECT_EQ(caches[0].size(), 512u);
}

TEST(GlyphCacheFile, HoldsTheEntriesLittleEndianThenTheBlocksInEntryOrder) {
    std::vector<GlyphCacheCell> cells(3);
    for (int i = 0; i < 3; ++i) {
        GlyphCacheCell& cell = cells[i];
        // Four different bytes, so a swapped byte order would show. For i = 2 the value is
        // 0x0306090C, which still fits an int.
        cell.hits = 0x01020304 * (i + 1);
        cell.size = 20 + i;
        // The middle cell is a single-byte character whose second key byte is 0; its neighbours
        // are double-byte.
        cell.length = i == 1 ? 1 : 2;
        cell.key[0] = static_cast<uint8_t>(0x81 + i);
        cell.key[1] = i == 1 ? 0 : static_cast<uint8_t>(0x40 + i);
        cell.block.assign(GlyphCache::BLOCK_SIZE, 0);
        // The i * 31 shift makes the three blocks differ, so blocks written in another order would
        // be noticed.
        for (int b = 0; b < GlyphCache::BLOCK_SIZE; ++b) cell.block[b] = static_cast<uint8_t>(b * 7 + i * 31);
    }
    std::vector<uint8_t> file = MakeGlyphCacheFile(cells);
    // 512 entries of 16 bytes make 8192, followed by 512 blocks of 1024 bytes. The size is fixed,
    // however few cells are given.
    ASSERT_EQ(file.size(), 8192u + 512u * 1024u);
    ASSERT_EQ(static_cast<int>(file.size()), GLYPH_CACHE_FILE_SIZE);
    // Entry 0 byte by byte, then the fields of the others.
    const uint8_t entry0[16] = {0x04, 0x03, 0x02, 0x01, 20, 0, 0, 0, 2, 0, 0, 0, 0x81, 0x40, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 16),
              std::vector<uint8_t>(entry0, entry0 + 16));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(U32At(file, 16 * i), static_cast<uint32_t>(cells[i].hits)) << i;
        EXPECT_EQ(U32At(file, 16 * i + 4), static_cast<uint32_t>(20 + i)) << i;
        EXPECT_EQ(U32At(file, 16 * i + 8), i == 1 ? 1u : 2u) << i;
        EXPECT_EQ(0, std::memcmp(file.data() + 16 * i + 12, cells[i].key, 4)) << i;
        EXPECT_EQ(0, std::memcmp(file.data() + 8192 + 1024 * i, cells[i].block.data(), 1024)) << i;
    }
    // The rest: zero entries with zero blocks.
    for (size_t at = 16 * 3; at < 8192; ++at) ASSERT_EQ(file[at], 0) << at;
    for (size_t at = 8192 + 1024 * 3; at < file.size(); ++at) ASSERT_EQ(file[at], 0) << at;
    // More than 512 cells: the first 512 are kept.
    std::vector<GlyphCacheCell> many(600, cells[0]);
    // The two cells on either side of the limit get different hits: index 511 is the last one
    // stored and 512 the first one dropped.
    many[511].hits = 7;
    many[512].hits = 9;
    file = MakeGlyphCacheFile(many);
    ASSERT_EQ(static_cast<int>(file.size()), GLYPH_CACHE_FILE_SIZE);
    EXPECT_EQ(U32At(file, 16 * 511), 7u);
}

TEST(GlyphCacheCells, EachCellIsTheEngineRuleOfTheDrawnGlyph) {
    RectangleRasteriser fake;
    // The three ways a drawn glyph becomes alpha: a double-size drawing reduced, a same-size
    // drawing with its edges softened, or the font's own grey outline.
    enum Rule { SUPERSAMPLED, EDGE_SMOOTHED, GREY };
    struct Case {
        int face, size, weight;
        bool outline, outlineFails;
        // What the last font request must contain. In the table, face 0 without an outline is
        // asked for at twice its size, and at sizes 24 and 32 with three fifths of the weight: 700
        // becomes 420 and 400 becomes 240. At size 20 the weight is unchanged.
        int height, givenWeight;
        const char* face932;
        Rule rule;
    } const cases[] = {
        {0, 24, 700, false, false, 48, 420, "ＭＳ ゴシック", SUPERSAMPLED},
        {0, 20, 700, false, false, 40, 700, "ＭＳ ゴシック", SUPERSAMPLED},
        {0, 32, 400, false, false, 64, 240, "ＭＳ ゴシック", SUPERSAMPLED},
        {1, 24, 700, false, false, 24, 700, "ＭＳ 明朝", EDGE_SMOOTHED},
        {2, 16, 500, false, false, 16, 500, "ＭＳ ゴシック", EDGE_SMOOTHED},
        {0, 24, 700, true, false, 24, 420, "ＭＳ ゴシック", GREY},
        {1, 20, 900, true, false, 20, 900, "ＭＳ 明朝", GREY},
        // An outline the font cannot give: the TextOut path, after the outline request's font.
        {0, 24, 700, true, true, 48, 420, "ＭＳ ゴシック", SUPERSAMPLED},
        {1, 24, 700, true, true, 24, 700, "ＭＳ 明朝", EDGE_SMOOTHED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.face) + " " + std::to_string(c.size) + (c.outline ? " outline" : ""));
        // The fake lives through the whole table, so its records are emptied for back() and
        // `drawn` to speak of this case alone.
        fake.fonts.clear();
        fake.drawn.clear();
        fake.outlineFails = c.outlineFails;
        GlyphRequest request;
        request.face = c.face;
        request.size = c.size;
        request.weight = c.weight;
        request.outline = c.outline;
        request.length = 2;
        std::string key = Cp932("あ");
        std::memcpy(request.key, key.data(), 2);
        // Filled with a value other than 0, so pixels that RenderGlyphCell does not write are
        // caught by the comparison and by the check outside the square.
        std::vector<uint8_t> cell(GlyphCache::BLOCK_SIZE, 0xEE);
        ASSERT_TRUE(RenderGlyphCell(request, cell.data()));
        EXPECT_EQ(fake.selected, 0);
        ASSERT_FALSE(fake.fonts.empty());
        // The last request is the one that counts: when the outline is refused, the request for it
        // comes first and the TextOut font follows.
        EXPECT_EQ(fake.fonts.back().height, c.height);
        EXPECT_EQ(fake.fonts.back().weight, c.givenWeight);
        EXPECT_EQ(fake.fonts.back().face, Cp932(c.face932));
        // A grey cell must come from the outline alone. The others draw the character exactly
        // once, also after a refused outline.
        EXPECT_EQ(fake.drawn, c.rule == GREY ? std::vector<std::string>{} : std::vector<std::string>{key});

        // The same glyph drawn here, turned into alpha by the engine's rule.
        std::vector<uint8_t> expected(GlyphCache::BLOCK_SIZE, 0);
        uint8_t surface[GLYPH_SURFACE_SIZE * GLYPH_SURFACE_SIZE] = {};
        // This y puts the top of the cell `height` rows above the bottom of the picture, that is,
        // in the first `height` rows of the bottom-up surface.
        RectangleRasteriser::DrawRectangle(surface, 0, GLYPH_SURFACE_SIZE - c.height, c.height);
        int inside = 0;  // a cell pixel well inside the glyph
        if (c.rule == SUPERSAMPLED) {
            SupersampledCoverage(surface, c.size, expected.data(), GlyphCache::BLOCK_SIDE);
            // For size 24 this is row 6, column 9. Doubled, that is rows 12 and 13, columns 18 and
            // 19, well within the rectangle's rows 6 to 35 and columns 13 to 29.
            inside = (c.size / 4) * 32 + c.size * 3 / 8;
        } else if (c.rule == EDGE_SMOOTHED) {
            EdgeSmoothedCoverage(surface, c.size, expected.data(), GlyphCache::BLOCK_SIDE);
            inside = (c.size / 4) * 32 + c.size * 3 / 8;
        } else {
            uint8_t bitmap[56] = {};
            for (int r = 0; r < 7; ++r) std::memset(bitmap + r * 8, RectangleRasteriser::OUTLINE_LEVEL, 5);
            // Origin and ascent together place the box: ascent minus originY is 4, so it starts in
            // row 4, and originX puts it in column 3.
            GreyCoverage(bitmap, sizeof bitmap, 5, 7, 3, c.height - c.height / 8 - 4, c.height - c.height / 8,
                         c.size, expected.data(), GlyphCache::BLOCK_SIDE);
            // Row 6, column 5 lies within the box's rows 4 to 10 and columns 3 to 7 at every size.
            inside = 6 * 32 + 5;
        }
        EXPECT_EQ(cell, expected);
        // Checked apart from `expected`, which comes from the engine's own functions: two empty
        // cells would be equal as well.
        EXPECT_EQ(cell[inside], c.rule == GREY ? RectangleRasteriser::OUTLINE_LEVEL * 255 >> 6 : 255);
        EXPECT_EQ(cell[0], 0);
        // Nothing outside the size x size square.
        for (int r = 0; r < 32; ++r) {
            for (int col = 0; col < 32; ++col) {
                // The cell keeps a stride of 32 for every size, so a 16-pixel glyph leaves the
                // right half and the lower half of the block at 0.
                if (r < c.size && col < c.size) continue;
                ASSERT_EQ(cell[r * 32 + col], 0) << r << "," << col;
            }
        }
    }
}

TEST(GlyphCacheCells, CharactersWithoutAFontAreLeftOutAndTheRestRankedByOrder) {
    RectangleRasteriser fake;
    std::vector<GlyphRequest> caches[2];
    std::string error;
    ASSERT_TRUE(ParseGlyphList("text abc\n", caches, error)) << error;
    // Starts at an impossible count, so the 0 below must have been written by RenderGlyphCells.
    int undrawn = -1;
    std::vector<GlyphCacheCell> cells = RenderGlyphCells(caches[0], &undrawn);
    EXPECT_EQ(undrawn, 0);
    ASSERT_EQ(cells.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // Hits fall in list order, 3, 2, 1 for three cells, so the characters listed first rank
        // highest.
        EXPECT_EQ(cells[i].hits, 3 - i);
        EXPECT_EQ(cells[i].key[0], 'a' + i);
        EXPECT_EQ(cells[i].length, 1);
        EXPECT_EQ(cells[i].size, 24);
    }
    fake.noFont = true;
    cells = RenderGlyphCells(caches[0], &undrawn);
    EXPECT_EQ(undrawn, 3);
    EXPECT_TRUE(cells.empty());
    // A refused SelectFont must not be followed by DeselectFont, or the count would drop below 0.
    EXPECT_EQ(fake.selected, 0);
    std::string warning;
    test::TempDir dir;
    // Missing glyphs give a warning and not an error: the build succeeds and still writes a file
    // of full size, with every entry empty.
    ASSERT_TRUE(BuildGlyphCacheFiles("text abc\n", "out", error, warning)) << error;
    EXPECT_NE(warning.find("FCASH00.FNT: 3 characters"), std::string::npos) << warning;
    EXPECT_EQ(test::ReadFile("out/FCASH00.FNT"), std::string(GLYPH_CACHE_FILE_SIZE, '\0'));
}

class GlyphCacheEngineTest : public RendererFixture {};

TEST_F(GlyphCacheEngineTest, TheEngineReadsTheFilesAndDrawsTheirCellsWithoutTheRasteriser) {
    RectangleRasteriser fake;
    std::string error, warning;
    // The files go into the current directory before Make(), because the renderer loads them when
    // it is created. Faces 0 and 1 fill one cache file each.
    ASSERT_TRUE(BuildGlyphCacheFiles("text あA\nface 1\nsize 16\ntext A\n", ".", error, warning)) << error;
    EXPECT_EQ(warning, "");
    std::vector<uint8_t> zero = Bytes(test::ReadFile("FCASH00.FNT"));
    std::vector<uint8_t> one = Bytes(test::ReadFile("FCASH01.FNT"));
    ASSERT_EQ(static_cast<int>(zero.size()), GLYPH_CACHE_FILE_SIZE);
    ASSERT_EQ(static_cast<int>(one.size()), GLYPH_CACHE_FILE_SIZE);
    // A double-byte character, then a single-byte one; then zero entries.
    std::string a = Cp932("あ");
    // Two cells were stored, so the first has 2 hits and the second, 16 bytes further on, has 1.
    EXPECT_EQ(U32At(zero, 0), 2u);
    EXPECT_EQ(U32At(zero, 4), 24u);
    EXPECT_EQ(U32At(zero, 8), 2u);
    EXPECT_EQ(zero[12], static_cast<uint8_t>(a[0]));
    EXPECT_EQ(zero[13], static_cast<uint8_t>(a[1]));
    EXPECT_EQ(U32At(zero, 16), 1u);
    EXPECT_EQ(U32At(zero, 24), 1u);
    EXPECT_EQ(zero[28], 'A');
    // The length field of the third entry, at 2 * 16 + 8; 0 marks it as unused.
    EXPECT_EQ(U32At(zero, 40), 0u);
    EXPECT_EQ(U32At(one, 4), 16u);
    EXPECT_EQ(U32At(one, 8), 1u);

    // The engine preloads them, finds the characters and draws their cells without drawing glyphs.
    fake.drawn.clear();
    SceneRenderer* r = Make();
    ASSERT_NE(r, nullptr);
    for (int k = 0; k < 2; ++k) {
        // The count is the whole table although only one or two entries hold a character, since
        // the file always carries all of them.
        ASSERT_EQ(r->m_glyphCache[k].count, GlyphCache::BLOCK_COUNT);
        const std::vector<uint8_t>& file = k == 0 ? zero : one;
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(0, std::memcmp(r->m_glyphCache[k].blocks[i], file.data() + 8192 + 1024 * i, 1024))
                << k << i;
    }
    r->SetTextStyle(0, 24, 700, 0xFFFFFF, 0);
    EXPECT_EQ(r->FindCachedGlyph(0, a.data(), 2), 0);
    EXPECT_EQ(r->FindCachedGlyph(0, "A", 1), 1);
    plat::Texture* none = nullptr;
    r->DrawGlyph(&none, &none, a.data(), 0, 0, SceneRenderer::MESSAGE_TEXT_WIDTH,
                 SceneRenderer::MESSAGE_TEXT_HEIGHT, 0xFFFFFF, 0);
    EXPECT_TRUE(fake.drawn.empty());
    // The entry came from the file with 2 hits. One lookup and one draw of あ together add a single
    // hit.
    EXPECT_EQ(r->m_glyphCache[0].entries[0].hits, 3);
    r->SetTextStyle(2, 16, 400, 0xFFFFFF, 0);
    // Stored for face 1, found for face 2. Both faces share cache 1, and an entry records neither
    // face nor weight, only size and character.
    EXPECT_EQ(r->FindCachedGlyph(1, "A", 1), 0);
}

TEST_F(GlyphCacheEngineTest, TheDemoFolderHasGlyphCachesAFrameAndAClickWaitIcon) {
    // Has to come before Make(), which reads the glyph caches from the current directory.
    ASSERT_TRUE(test::MakeDemoFolder("."));
    // The glyph caches: the text's characters with the real font, ASCII under one byte, the speakers' names
    // at the name plate's size in cache 0 only.
    SceneRenderer* r = Make();
    ASSERT_NE(r, nullptr);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(static_cast<int>(test::ReadFile("FCASH0" + std::to_string(k) + ".FNT").size()),
                  GLYPH_CACHE_FILE_SIZE);
        ASSERT_EQ(r->m_glyphCache[k].count, GlyphCache::BLOCK_COUNT);
    }
    struct Case {
        int face, size;
        const char* character;
        bool present;
    } const cases[] = {
        {0, 24, "天", true},  {0, 24, "ゆ", true}, {0, 20, "ゆ", true}, {0, 20, "け", true},
        {0, 24, "A", true},   {0, 24, "7", true},  {1, 24, "丘", true}, {2, 24, "z", true},
        {1, 20, "ゆ", false}, {0, 16, "A", false},
    };
    for (const Case& c : cases) {
        r->SetTextStyle(c.face, c.size, 400, 0xFFFFFF, 0);
        std::string key = Cp932(c.character);
        int cache = GlyphCacheOf(c.face);
        int entry = r->FindCachedGlyph(cache, key.data(), static_cast<int>(key.size()));
        // A miss is reported as an index that is not below BLOCK_COUNT, so it must not be used on
        // `entries`; the loop moves on before doing so.
        ASSERT_EQ(entry < GlyphCache::BLOCK_COUNT, c.present) << c.character << " " << c.size;
        if (!c.present) continue;
        EXPECT_EQ(r->m_glyphCache[cache].entries[entry].length, static_cast<int>(key.size()));
        int drawn = 0;
        for (int b = 0; b < GlyphCache::BLOCK_SIZE; ++b)
            drawn += r->m_glyphCache[cache].blocks[entry][b] != 0;
        // Guards against a blank cell stored under a valid key: a size 24 character needs more
        // than 24 pixels that are not 0.
        EXPECT_GT(drawn, c.size) << c.character << ": the cell holds a glyph";
    }

    // The frame picture: the window's size from the menu strings, and its mask.
    ASSERT_TRUE(ReadMenuStringFile());
    const int width = g_WindowWidth, height = g_WindowHeight;
    FreeMenuStringText();
    PictureHeader header;
    // This picture and all the icons below pass through the same decode buffer, so each one is
    // examined before the next load overwrites it.
    int size = LoadImageByName(r, "CG\\WAKU10", r->m_decodeBuffer.get(), IMAGE_BUFFER_SIZE, &header);
    BmpView view;
    ASSERT_TRUE(ReadBmpView(r->m_decodeBuffer.get(), static_cast<size_t>(size), true, &view));
    ASSERT_NE(view.mask, nullptr);
    EXPECT_EQ(view.width, width);
    EXPECT_EQ(view.height, height);
    // Takes y from the top, while mask rows are stored from the bottom: in a mask 24 high, y = 0
    // reads row 23.
    auto maskAt = [&](const BmpView& v, int x, int y) {
        return v.mask[static_cast<size_t>(v.maskHeight - 1 - y) * v.maskWidth + x];
    };
    EXPECT_EQ(maskAt(view, 0, 0), 255);  // outside the rounded corner
    EXPECT_EQ(maskAt(view, width - 1, height - 1), 255);
    EXPECT_EQ(maskAt(view, 1, height / 2), 0);  // the border
    EXPECT_EQ(maskAt(view, width / 2, 1), 0);
    EXPECT_EQ(maskAt(view, width / 2, height / 2), 1);  // the translucent body
    EXPECT_EQ(maskAt(view, 20, 20), 1);

    // Twelve small masked icon frames, each unlike the one before.
    std::string previous;
    for (int i = 0; i < 12; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "CG\\CLICK_%02d", i);
        size = LoadImageByName(r, name, r->m_decodeBuffer.get(), IMAGE_BUFFER_SIZE, &header);
        BmpView icon;
        ASSERT_TRUE(ReadBmpView(r->m_decodeBuffer.get(), static_cast<size_t>(size), true, &icon)) << name;
        ASSERT_NE(icon.mask, nullptr) << name;
        EXPECT_EQ(icon.width, 24);
        EXPECT_EQ(icon.height, 24);
        EXPECT_EQ(maskAt(icon, 0, 0), 255) << name;
        // A copy, because the decode buffer is filled again in the next round while `previous` is
        // still needed.
        std::string mask(reinterpret_cast<const char*>(icon.mask),
                         static_cast<size_t>(icon.maskWidth) * icon.maskHeight);
        // For the first icon `previous` is still empty, so the comparison has meaning from the
        // second one on.
        EXPECT_NE(mask, previous) << name;
        // 255 is the value found outside the frame's rounded corner, so a mask of nothing else
        // would be an icon without a shape.
        EXPECT_NE(mask, std::string(mask.size(), '\xFF')) << name;
        previous = mask;
    }
}

}  // namespace
