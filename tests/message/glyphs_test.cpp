/*
 * Tests how the renderer draws message characters into its text and shadow images, caches their
 * cells and uploads them to textures. Most tests make a renderer with emptied caches, install the
 * fake rasteriser so that font requests and drawn blocks are predictable, set a text style and
 * draw. They then read the image bytes, the cache entries or the recorded requests. The batching
 * and skipping settings are globals, so tests set them and put them back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_rasteriser.h"
#include "message/text_layer.h"
#include "platform/text.h"
#include "render/render_fixture.h"
#include "render/scene_renderer.h"

namespace {

// The fake takes effect only when a test calls Install, so a test that does not call it draws with
// the real font. Its destructor removes it again after TearDown.
class GlyphTest : public RendererFixture {
  protected:
    void SetUp() override {
        RendererFixture::SetUp();
        g_GlyphBatchMode = -1;
        g_FontSmoothing = 1;
    }
    void TearDown() override {
        g_GlyphBatchMode = -1;
        RendererFixture::TearDown();
    }
    SceneRenderer* Renderer() {
        SceneRenderer* r = Make();
        // Make can load cache files, so the counts are zeroed to make the first draw of a
        // character a miss.
        for (GlyphCache& cache : r->m_glyphCache) cache.count = 0;
        return r;
    }
    // The text target's pixel (x, y) as blue, green, red, alpha.
    const uint8_t* TextPixel(int x, int y, int which = 0) {
        return g_SceneRenderer->m_glyphTargets[which] + DDS_HEADER_SIZE +
               (static_cast<size_t>(y) * SceneRenderer::MESSAGE_TEXT_WIDTH + x) * 4;
    }
    int CountAlpha(int which, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = 0; y < SceneRenderer::MESSAGE_TEXT_HEIGHT; ++y)
            for (int x = 0; x < SceneRenderer::MESSAGE_TEXT_WIDTH; ++x)
                if (x >= x0 && x < x1 && y >= y0 && y < y1 && TextPixel(x, y, which)[3] != 0) ++n;
        return n;
    }
    int CountAlphaOutside(int which, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = 0; y < SceneRenderer::MESSAGE_TEXT_HEIGHT; ++y)
            for (int x = 0; x < SceneRenderer::MESSAGE_TEXT_WIDTH; ++x)
                if (!(x >= x0 && x < x1 && y >= y0 && y < y1) && TextPixel(x, y, which)[3] != 0) ++n;
        return n;
    }
    FakeRasteriser m_fake;
};

const char* A() {
    return plat::Sjis("あ");
}

enum Path { GLYPH, PLAIN, SMOOTH, UNCACHED };

// For face 0 the glyph and uncached paths ask for twice the size (20 gives 40), while the plain
// and smooth paths ask for the size itself. Face 0 weights are cut to 0.6 at sizes 16 and 24 and
// in the uncached case: 700 becomes 420 and 900 becomes 540. Faces 1 and 2 keep both values,
// except that size 40 is held to 32.
TEST_F(GlyphTest, EachPathAsksForItsFontHeightAndWeight) {
    SceneRenderer* r = Renderer();
    m_fake.Install();
    struct Case {
        Path path;
        int face, size, weight;
        int height, givenWeight;
    } const cases[] = {
        {GLYPH, 0, 24, 700, 48, 420},    {GLYPH, 0, 20, 700, 40, 700},    {GLYPH, 1, 24, 700, 24, 700},
        {GLYPH, 2, 16, 500, 16, 500},    {PLAIN, 0, 16, 700, 16, 420},    {PLAIN, 1, 16, 700, 16, 700},
        {SMOOTH, 0, 24, 700, 24, 420},   {SMOOTH, 0, 20, 700, 20, 700},   {SMOOTH, 1, 24, 900, 24, 900},
        {UNCACHED, 0, 20, 900, 40, 540}, {UNCACHED, 1, 20, 900, 20, 900}, {GLYPH, 1, 40, 400, 32, 400},
    };
    plat::Texture* none = nullptr;
    for (const Case& c : cases) {
        // A hit renders nothing, so a cell left by an earlier case could keep the expected font
        // request from being made.
        for (GlyphCache& cache : r->m_glyphCache) cache.count = 0;
        m_fake.fonts.clear();
        r->SetTextStyle(c.face, c.size, c.weight, 0xFFFFFF, 0);
        switch (c.path) {
            case GLYPH:
                r->DrawGlyph(&none, &none, A(), 0, 0, 792, 120, 0xFFFFFF, 0);
                break;
            case PLAIN:
                r->DrawGlyphPlain(&none, &none, A(), 0, 0, 792, 120, 0xFFFFFF, 0);
                break;
            case SMOOTH:
                r->DrawSmoothGlyph(&none, &none, A(), 0, 0, 792, 120, 0xFFFFFF, 0);
                break;
            case UNCACHED:
                r->DrawGlyphUncached(nullptr, nullptr, A(), 0, 0, 100, 30, 0xFFFFFF, 0);
                break;
        }
        SCOPED_TRACE(testing::Message() << "path " << c.path << " face " << c.face << " size " << c.size);
        ASSERT_EQ(m_fake.fonts.size(), 1u);
        EXPECT_EQ(m_fake.fonts[0].height, c.height);
        EXPECT_EQ(m_fake.fonts[0].weight, c.givenWeight);
        EXPECT_EQ(m_fake.fonts[0].face, plat::Sjis(c.face == 1 ? "ＭＳ 明朝" : "ＭＳ ゴシック"));
        EXPECT_EQ(m_fake.selected, 0) << "every font is put away";
    }
}

TEST_F(GlyphTest, TheCacheKeysOnCacheSizeAndBytes) {
    SceneRenderer* r = Renderer();
    m_fake.Install();
    plat::Texture* none = nullptr;
    auto draw = [&](int face, int size, int weight, const char* bytes) {
        r->SetTextStyle(face, size, weight, 0xFFFFFF, 0);
        r->DrawGlyph(&none, &none, bytes, 0, 0, 792, 120, 0xFFFFFF, 0);
    };
    draw(1, 24, 400, A());
    GlyphCache& one = r->m_glyphCache[1];
    ASSERT_EQ(one.count, 1);
    EXPECT_EQ(one.entries[0].length, 2);
    EXPECT_EQ(one.entries[0].size, 24);
    EXPECT_EQ(one.entries[0].key[0], 0x82);
    EXPECT_EQ(one.entries[0].key[1], 0xA0);
    draw(1, 24, 400, "A");
    EXPECT_EQ(one.entries[1].length, 1);
    EXPECT_EQ(one.entries[1].key[0], 'A');
    EXPECT_EQ(one.entries[1].key[1], 0);
    draw(1, 20, 400, A());  // another size is another entry
    EXPECT_EQ(one.count, 3);
    size_t rendered = m_fake.drawn.size();
    draw(2, 24, 900, A());  // faces 1 and 2 share their cells, whatever the weight
    draw(1, 24, 400, A());
    EXPECT_EQ(m_fake.drawn.size(), rendered);
    EXPECT_EQ(one.count, 3);
    // The entry was made with no hits and only later draws count: one through face 2 and one
    // through face 1.
    EXPECT_EQ(one.entries[0].hits, 2);
    draw(0, 24, 400, A());  // face 0 has its own cache
    draw(0, 24, 900, A());
    EXPECT_EQ(r->m_glyphCache[0].count, 1);
    EXPECT_EQ(r->m_glyphCache[0].entries[0].hits, 1);
    EXPECT_EQ(m_fake.drawn.size(), rendered + 1);
    // A hit draws the stored cell: the cell reads the same as when it was made.
    std::vector<uint8_t> first(TextPixel(0, 0), TextPixel(0, 0) + 4 * 24);
    // The image is blanked so that the row compared below, the top 24 pixels of the cell, can only
    // come from the next draw, which is a hit.
    r->ResetGlyphTargets();
    std::memset(r->m_glyphTargets[0] + DDS_HEADER_SIZE, 0, 792 * 120 * 4);
    draw(0, 24, 400, A());
    EXPECT_EQ(std::vector<uint8_t>(TextPixel(0, 0), TextPixel(0, 0) + 4 * 24), first);
}

// The file holds 512 entries of 16 bytes (8192 in all), then 512 blocks of 1024 bytes. After the
// miss the old entries stand in order of hits, highest first, the lowest is gone and the new glyph
// has index 511.
TEST_F(GlyphTest, AFullCacheDropsItsLeastUsedEntryOnTheFirstMiss) {
    // A preloaded file: 512 entries that never match, with hit counts in a scrambled order and each
    // block tagged with its entry's hits.
    std::string file(8192 + 512 * 1024, '\0');
    for (int i = 0; i < 512; ++i) {
        // 263 is odd, so i * 263 modulo 512 takes every value once and the hits are 1 to 512
        // without repeats: entry 0 has 1, entry 1 has 264 and entry 2 has 15.
        int hits = (i * 263) % 512 + 1;
        GlyphCacheEntry e{hits, 24, 1, {static_cast<uint8_t>('a' + i % 20), 0, 0, 0}};
        std::memcpy(&file[static_cast<size_t>(i) * 16], &e, 16);
        file[8192 + static_cast<size_t>(i) * 1024] = static_cast<char>(hits & 0xFF);
        file[8192 + static_cast<size_t>(i) * 1024 + 1] = static_cast<char>(hits >> 8);
    }
    // The file must exist before Make, which loads it. Make is called directly because Renderer
    // would empty the cache again.
    test::WriteFile("FCASH01.FNT", file);
    SceneRenderer* r = Make();
    m_fake.Install();
    GlyphCache& cache = r->m_glyphCache[1];
    ASSERT_EQ(cache.count, 512);
    r->SetTextStyle(1, 16, 400, 0xFFFFFF, 0);
    plat::Texture* none = nullptr;
    r->DrawGlyph(&none, &none, A(), 0, 0, 792, 120, 0xFFFFFF, 0);
    EXPECT_EQ(cache.count, 512);
    for (int i = 0; i + 1 < 511; ++i) EXPECT_GE(cache.entries[i].hits, cache.entries[i + 1].hits);
    EXPECT_EQ(cache.entries[510].hits, 2) << "the entry with one hit is gone";
    for (int i = 0; i < 511; ++i) {
        int tag = cache.blocks[i][0] | cache.blocks[i][1] << 8;
        ASSERT_EQ(tag, cache.entries[i].hits) << "blocks move with their entries";
    }
    EXPECT_EQ(cache.entries[511].key[0], 0x82);
    EXPECT_EQ(cache.entries[511].size, 16);
    EXPECT_EQ(r->FindCachedGlyph(1, A(), 2), 511);
}

// The outline is asked for once, with the two bytes joined as one code, 0x82 << 8 | 0xA0. After it
// fails a single TextOut draws the cell, and the count of selected fonts must return to 0 on this
// route too.
TEST_F(GlyphTest, AFailingOutlineFallsBackToTheTextOutPathWithOneNewEntry) {
    SceneRenderer* r = Renderer();
    m_fake.Install();
    m_fake.outlineFails = true;
    r->SetTextStyle(1, 24, 400, 0xFFFFFF, 0);
    plat::Texture* none = nullptr;
    r->DrawSmoothGlyph(&none, &none, A(), 10, 4, 792, 120, 0xFFFFFF, 0);
    EXPECT_EQ(m_fake.outlines.size(), 1u);
    EXPECT_EQ(m_fake.outlines[0], 0x82A0u);
    EXPECT_EQ(m_fake.drawn.size(), 1u);
    EXPECT_EQ(r->m_glyphCache[1].count, 1);
    EXPECT_GT(CountAlpha(0, 10, 4, 34, 28), 0);
    EXPECT_EQ(m_fake.selected, 0);
}

TEST_F(GlyphTest, CellsTakeTheirColourFromTheFillAndTheirShapeFromTheAlpha) {
    SceneRenderer* r = Renderer();
    m_fake.Install();
    // The block starts 16 * 2 / 8 = 4 pixels into the cell, so the glyph at x 100 covers columns
    // 104 to 115 and its shadow, two pixels right and down, 106 to 117.
    m_fake.blockLeft = 2;  // a block from a quarter of the cell to its right edge
    r->SetTextStyle(1, 16, 400, 0x00332211, 0x00665544);
    plat::Texture* none = nullptr;
    r->DrawGlyphPlain(&none, &none, "A", 100, 10, 792, 120, 0x00332211, 0x00665544);
    const uint8_t* inside = TextPixel(110, 12);
    // The colour's lowest byte is red, so 0x00332211 has blue 0x33, which comes first in memory.
    EXPECT_EQ(inside[0], 0x33);
    EXPECT_EQ(inside[1], 0x22);
    EXPECT_EQ(inside[2], 0x11);
    EXPECT_EQ(inside[3], 255);
    const uint8_t* edge = TextPixel(101, 12);  // left of the block: coloured, transparent
    EXPECT_EQ(edge[0], 0x33);
    EXPECT_EQ(edge[3], 0);
    const uint8_t* shadow = TextPixel(112, 14, 1);
    EXPECT_EQ(shadow[0], 0x66);
    EXPECT_EQ(shadow[2], 0x44);
    EXPECT_EQ(shadow[3], 255);
    EXPECT_EQ(CountAlphaOutside(0, 104, 10, 116, 26), 0);
    EXPECT_EQ(CountAlphaOutside(1, 106, 12, 118, 28), 0);
}

// Size 32 at (780, 100) leaves 12 columns and 20 rows inside the 792 x 120 image. Unclipped, its
// other columns would run on into the start of the following rows, which is why columns 0 to 11
// are checked below row 21, where the glyph at (-10, -10) ends.
TEST_F(GlyphTest, GlyphsAtTheImageEdgeAreClipped) {
    SceneRenderer* r = Renderer();
    m_fake.Install();
    plat::Texture* none = nullptr;
    for (int face : {0, 1}) {
        r->SetTextStyle(face, 32, 400, 0xFFFFFF, 0);
        r->DrawGlyph(&none, &none, A(), 780, 100, 792, 120, 0xFFFFFF, 0);
        r->DrawGlyphPlain(&none, &none, A(), -10, -10, 792, 120, 0xFFFFFF, 0);
        r->DrawSmoothGlyph(&none, &none, "B", 785, 110, 792, 120, 0xFFFFFF, 0);
    }
    // Nothing wrapped into the next row's start or the top-left beyond the clipped glyph.
    EXPECT_EQ(CountAlpha(0, 0, 0, 12, 120) - CountAlpha(0, 0, 0, 12, 22), 0);
    EXPECT_GT(CountAlpha(0, 780, 100, 792, 120), 0);
}

// Skip mode 1, skip mode -1 with fast forward on, a set skip key state, and batch modes 2 and 99
// each hold back the upload. Skip mode -1 alone and batch mode 30 do not.
TEST_F(GlyphTest, UploadsWaitWhileFastForwardingOrBatching) {
    SceneRenderer* r = Renderer();
    m_fake.Install();
    plat::Texture* text = nullptr;
    plat::Texture* shadow = nullptr;
    ASSERT_EQ(g_Device->CreateTexture(1024, 128, &text), plat::D3D_OK);
    ASSERT_EQ(g_Device->CreateTexture(1024, 128, &shadow), plat::D3D_OK);
    // Steps by the pitch the lock reports, as a texture row may be longer than its texels, and
    // copies the byte before UnlockRect ends the use of the pointer.
    auto texelAlpha = [](plat::Texture* t, int x, int y) {
        plat::LockedRect locked;
        t->LockRect(&locked, 0);
        uint8_t a = locked.bits[static_cast<size_t>(y) * locked.pitch + x * 4 + 3];
        t->UnlockRect();
        return a;
    };
    r->SetTextStyle(1, 16, 400, 0xFFFFFF, 0);
    struct Case {
        int skipMode, fastForward, skipKey, batch;
        bool uploads;
    } const cases[] = {
        {0, 0, 0, -1, true},  {1, 0, 0, -1, false}, {-1, 1, 0, -1, false}, {-1, 0, 0, -1, true},
        {0, 0, 1, -1, false}, {0, 0, 0, 2, false},  {0, 0, 0, 99, false},  {0, 0, 0, 30, true},
    };
    int x = 0;
    for (const Case& c : cases) {
        g_SkipMode = c.skipMode;
        g_FastForward = c.fastForward;
        g_SkipKeyState = c.skipKey;
        g_GlyphBatchMode = c.batch;
        r->DrawGlyphPlain(&text, &shadow, "A", x, 0, 792, 120, 0xFFFFFF, 0);
        EXPECT_EQ(TextPixel(x + 4, 4)[3], 255) << "the image always gets the glyph";
        EXPECT_EQ(texelAlpha(text, x + 4, 4) == 255, c.uploads) << "case at x " << x;
        EXPECT_EQ(texelAlpha(shadow, x + 6, 6) == 255, c.uploads) << "case at x " << x;
        // A 16 pixel glyph and its shadow take 18 columns, so a step of 40 keeps each case off the
        // texels of the one before.
        x += 40;
    }
    // These globals outlive the test, and this class's own SetUp and TearDown lines set only the
    // batch mode and smoothing.
    g_SkipMode = g_FastForward = g_SkipKeyState = 0;
    g_GlyphBatchMode = -1;
    text->Release();
    shadow->Release();
}

// The real font: the grey bitmap of "あ" lands inside its cell.
TEST_F(GlyphTest, ARealGlyphFromTheGothicFaceStaysInItsCell) {
    // With a real font the exact pixels are not compared: more than 40 of the cell's 576 must be
    // set and none outside it, with the shadow's cell two pixels further right and down.
    SceneRenderer* r = Renderer();
    r->SetTextStyle(0, 24, 400, 0xFFFFFF, 0);
    plat::Texture* none = nullptr;
    r->DrawSmoothGlyph(&none, &none, A(), 100, 40, 792, 120, 0xFFFFFF, 0);
    EXPECT_GT(CountAlpha(0, 100, 40, 124, 64), 40);
    EXPECT_EQ(CountAlphaOutside(0, 100, 40, 124, 64), 0);
    EXPECT_EQ(CountAlphaOutside(1, 102, 42, 126, 66), 0);
    // The same character from the TextOut paths, face 0 (supersampled) and face 1 (edge-smoothed).
    for (int face : {0, 1}) {
        // Without clearing the text image, the glyphs drawn earlier would count as pixels outside
        // the cell.
        r->ResetGlyphTargets();
        std::memset(r->m_glyphTargets[0] + DDS_HEADER_SIZE, 0, 792 * 120 * 4);
        r->SetTextStyle(face, 24, 400, 0xFFFFFF, 0);
        r->DrawGlyph(&none, &none, A(), 300, 10, 792, 120, 0xFFFFFF, 0);
        EXPECT_GT(CountAlpha(0, 300, 10, 324, 34), 40) << "face " << face;
        EXPECT_EQ(CountAlphaOutside(0, 300, 10, 324, 34), 0) << "face " << face;
    }
}

}  // namespace
