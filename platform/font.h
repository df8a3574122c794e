// Fonts: the Japanese system faces are mapped to the IPA fonts ("ＭＳ ゴシック" to IPAGothic,
// "ＭＳ 明朝" to IPAMincho), found through fontconfig; glyphs are rasterised with FreeType.
#pragma once

#include <cstdint>

namespace plat {

// The number of enumeration callbacks a Shift-JIS enumeration of the face would give: one per installed
// font of the mapped family, matched exactly (a fallback font never counts).
int CountFontFaces(const char* faceCp932);

// The failure value of an outline request.
constexpr uint32_t GDI_ERROR = 0xFFFFFFFFu;

struct TextMetrics {
    int height = 0;   // ascent + descent: the cell height the font was asked for
    int ascent = 0;   // baseline to the cell's top
    int descent = 0;  // baseline to the cell's bottom
};

// The metrics of one grey outline bitmap.
struct GlyphMetrics {
    uint32_t blackBoxX = 0;  // columns of the bitmap
    uint32_t blackBoxY = 0;  // rows of the bitmap
    int originX = 0;         // cell column of the bitmap's left edge
    int originY = 0;         // rows from the baseline up to the bitmap's top edge
    int cellIncX = 0;        // advance
};

// The glyph rasteriser, in place of a GDI device context with one selected font. Characters come as code
// page 932 bytes (one, or a lead and a trail byte) or as a code (the byte, or lead x 256 + trail).
class GlyphRasteriser {
public:
    virtual ~GlyphRasteriser() = default;
    // Makes the font of the face (CP932 name) current: height is the cell height in pixels (ascent plus
    // descent, as a positive GDI height), weight 100 to 900 (bold faces are emboldened when the face has
    // no bold). False when no font can be had; the calls below then draw nothing and fail.
    virtual bool SelectFont(int height, int weight, const char* faceCp932) = 0;
    // Puts the current font away (the next SelectFont may choose another).
    virtual void DeselectFont() = 0;
    virtual bool GetTextMetrics(TextMetrics* metrics) = 0;
    // Draws the character into an 8-bit bottom-up surface of width x height bytes (memory row 0 is the
    // bottom picture row): the reference point (x, y) is the cell's top left in picture rows from the top,
    // the baseline at y + ascent. Drawn pixels get a non-zero byte; others are left as they are; everything
    // is clipped to the surface.
    virtual void TextOut(uint8_t* surface, int width, int height, int x, int y, const char* bytes,
                         int length) = 0;
    // The grey bitmap of a character: blackBoxY rows of blackBoxX levels 0 to 64, each row padded to a
    // multiple of 4 bytes. Returns the bytes the bitmap takes (writing it only when buffer is not null and
    // size holds it), or GDI_ERROR for a character the font cannot draw.
    virtual uint32_t GetGlyphOutlineGray8(unsigned code, GlyphMetrics* metrics, uint8_t* buffer,
                                          uint32_t size) = 0;
};

// The rasteriser the engine draws with: the FreeType one unless a test has put another in its place.
GlyphRasteriser* GetGlyphRasteriser();
// Null puts the FreeType one back.
void SetGlyphRasteriser(GlyphRasteriser* rasteriser);

// What the FreeType rasteriser has made so far: the font files it has opened (each is kept for the whole
// run) and the sized fonts (each is kept by face, height and weight). For the tests.
struct FontCacheCounts {
    int files = 0;
    int sizes = 0;
};
FontCacheCounts CountCachedFonts();

}  // namespace plat
