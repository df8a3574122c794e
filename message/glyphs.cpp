// Glyph drawing: the text style, the four coverage paths, the two glyph caches and the uploads.
//
// A glyph is drawn by the rasteriser into the 80 x 80 work surface, turned into an alpha cell by one of
// the coverage rules, and written into the two glyph targets (the text image at (x, y), the shadow image at
// (x + 2, y + 2)): the cell is first filled with the colour at alpha 0, then only alpha bytes are written,
// so a glyph's colour comes from the fill and its shape from the alpha. The targets are "DDS " images; every
// write is clipped to the image that its header describes.
#include <algorithm>
#include <cstring>

#include "message/glyph_coverage.h"
#include "message/text_layer.h"
#include "platform/font.h"
#include "platform/text.h"
#include "render/bytes.h"
#include "render/scene_renderer.h"
#include "render/transition.h"
#include "script/game_state.h"
#include "shell/options.h"
#include "shell/window_state.h"

namespace {

// Both stack cells and cache blocks are this many pixels a side. Face 0 is rasterised at twice the
// glyph size, so twice this limit also has to fit the work surface.
constexpr int MAX_GLYPH_SIZE = GlyphCache::BLOCK_SIDE;

const char* FaceName(int face) {
    return face == 1 ? plat::Sjis("ＭＳ 明朝") : plat::Sjis("ＭＳ ゴシック");
}

// A lead byte counts as two bytes only when a second byte follows. A lone lead byte before the
// terminator is taken as one byte, so the terminator never becomes part of a character.
int CharLength(const char* bytes) {
    return plat::IsLeadByte(static_cast<unsigned char>(bytes[0])) && bytes[1] ? 2 : 1;
}

// A size outside the cells the caches and the work surface hold is drawn at the nearest one.
int GlyphSize(int size) {
    // The style keeps the size it was given and each user clamps it here, so drawing, cache keys
    // and cache lookups agree: a style size of 0 is drawn and cached as 1.
    return std::clamp(size, 1, MAX_GLYPH_SIZE);
}

// Face 0 has cache 0 to itself; every other face number goes to cache 1, so the index is valid
// whatever the style holds.
int CacheOf(int face) {
    return face == 0 ? 0 : 1;
}

// Holds back only the copy into the textures. The target images are still written, so they stay
// complete and UploadTextImages can bring the textures up to date later.
bool UploadsSuppressed() {
    return IsFastForwarding() || g_GlyphBatchMode == 2 || g_GlyphBatchMode == 99;
}

// The pixels of a "DDS " image, with the size its header gives.
struct ImageView {
    // These stay null and 0 when the image is missing, lacks the "DDS " mark or has a size that is
    // not positive. WriteCell then draws nothing, so callers need no check of their own.
    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    explicit ImageView(uint8_t* image) {
        if (!image || std::memcmp(image, "DDS ", 4) != 0) return;
        // A DDS header stores the height before the width, at bytes 12 and 16. Reading them as
        // signed turns huge values negative, and the test below rejects those.
        int h = static_cast<int32_t>(ReadU32(image + 12));
        int w = static_cast<int32_t>(ReadU32(image + 16));
        if (w <= 0 || h <= 0) return;
        pixels = image + DDS_HEADER_SIZE;
        width = w;
        height = h;
    }
};

// Fills a size x size cell at (x, y) with the colour at alpha 0, then gives it the cell's alpha; pixels
// outside the area (width x height, pitch bytes a row) are left out.
void WriteCell(uint8_t* pixels, int pitch, int width, int height, int x, int y, int size, uint32_t colour,
               const uint8_t* alpha, int alphaPitch) {
    // `pitch` is in bytes while x, y, width and height are in pixels of 4 bytes. A cell may lie
    // partly or wholly outside the area, since each row and each pixel is tested separately. A
    // null `alpha` clears the cell: the colour is written with alpha 0 throughout.
    if (!pixels) return;
    for (int r = 0; r < size; ++r) {
        int py = y + r;
        if (py < 0 || py >= height) continue;
        uint8_t* row = pixels + static_cast<size_t>(py) * pitch;
        for (int c = 0; c < size; ++c) {
            int px = x + c;
            if (px < 0 || px >= width) continue;
            PutColourPixel(row + px * 4, colour, alpha ? alpha[r * alphaPitch + c] : 0);
        }
    }
}

// Copies a w x h rectangle at (x, y) of an image into the same place of a texture.
void CopyRect(const ImageView& image, plat::Texture* texture, int x, int y, int w, int h) {
    CopyImageRectToTexture(image.pixels, image.width, image.height, texture, x, y, w, h);
}

// Lets callers pass either no texture slot or an empty one; both become a null texture, which
// UploadCell takes as nothing to upload.
plat::Texture* TextureOf(plat::Texture** texture) {
    return texture ? *texture : nullptr;
}

}  // namespace

// Only stores the values. The size is clamped and the weight adjusted when a glyph is drawn, so
// GetTextStyle gives back exactly what was set here.
void SceneRenderer::SetTextStyle(int face, int size, int weight, uint32_t colour, uint32_t shadowColour) {
    m_textStyle.face = face;
    m_textStyle.size = size;
    m_textStyle.weight = weight;
    m_textStyle.colour = colour;
    m_textStyle.shadowColour = shadowColour;
}

void SceneRenderer::GetTextStyle(TextRun* run) const {
    run->size = m_textStyle.size;
    run->face = m_textStyle.face;
    run->weight = m_textStyle.weight;
    run->colour = m_textStyle.colour;
    run->shadowColour = m_textStyle.shadowColour;
}

namespace {

// The glyph being drawn: the character, the cell and where it goes.
struct GlyphJob {
    const char* bytes;
    int length;
    int size;
    int x, y;
    int width, height;  // the target area
    uint32_t colour, shadowColour;
};

// The job for a character at (x, y); false when there is no character.
bool StartGlyph(const char* bytes, int styleSize, int x, int y, int width, int height, uint32_t colour,
                uint32_t shadowColour, GlyphJob* job) {
    // On false `job` is left unset, so callers must return at once. On true its size is already
    // clamped, and its length is 1 or 2.
    if (!bytes || !bytes[0]) return false;
    *job =
        GlyphJob{bytes, CharLength(bytes), GlyphSize(styleSize), x, y, width, height, colour, shadowColour};
    return true;
}

}  // namespace

// Fills the cells of both targets and gives them the alpha of a size x size cell.
static void WriteTargets(uint8_t* const targets[2], const GlyphJob& job, const uint8_t* alpha,
                         int alphaPitch) {
    ImageView text(targets[0]), shadow(targets[1]);
    // The image rows are packed, hence a pitch of width * 4. The area is the smaller of what the
    // caller asked for and what the header gives, so a wrong width or height cannot lead to writes
    // past the image.
    WriteCell(text.pixels, text.width * 4, std::min(job.width, text.width), std::min(job.height, text.height),
              job.x, job.y, job.size, job.colour, alpha, alphaPitch);
    WriteCell(shadow.pixels, shadow.width * 4, std::min(job.width, shadow.width),
              std::min(job.height, shadow.height), job.x + 2, job.y + 2, job.size, job.shadowColour, alpha,
              alphaPitch);
}

// Copies an n x n area at (x, y) of the text target and at (x + 2, y + 2) of the shadow target into the
// textures, unless there is no text texture.
static void UploadCell(uint8_t* const targets[2], plat::Texture* text, plat::Texture* shadow, int x, int y,
                       int n) {
    // A missing text texture skips the shadow copy as well, although the shadow image itself has
    // already been written.
    if (!text) return;
    CopyRect(ImageView(targets[0]), text, x, y, n, n);
    CopyRect(ImageView(targets[1]), shadow, x + 2, y + 2, n, n);
}

// Draws through the cache with TextOut. A hit reuses the stored alpha with the new colours; a miss
// rasterises into the next free block, writes the targets from it and only then counts the entry.
// The cached block holds shape alone, so one entry serves text of any colour.
void SceneRenderer::DrawGlyph(plat::Texture** textTexture, plat::Texture** shadowTexture, const char* bytes,
                              int x, int y, int width, int height, uint32_t colour, uint32_t shadowColour) {
    GlyphJob job;
    if (!StartGlyph(bytes, m_textStyle.size, x, y, width, height, colour, shadowColour, &job)) return;
    int face = m_textStyle.face;
    // Face 0 above size 20 gets three fifths of the weight, in whole numbers: a weight of 700
    // gives 700 at size 20 and 420 at size 21.
    int weight = face == 0 && job.size > 20 ? m_textStyle.weight * 3 / 5 : m_textStyle.weight;
    plat::GlyphRasteriser* rasteriser = plat::GetGlyphRasteriser();
    rasteriser->SelectFont(face == 0 ? 2 * job.size : job.size, weight, FaceName(face));
    // The coverage rules take any non-zero byte as drawn, and edge smoothing also reads the row
    // above the glyph and the column to its right, so the whole surface is cleared and not just
    // the cell.
    std::memset(m_glyphBits, 0, sizeof m_glyphBits);
    int cache = CacheOf(face);
    int entry = FindCachedGlyph(cache, bytes, job.length);
    // An index equal to the count means not found, so only a smaller one is a hit.
    if (entry < m_glyphCache[cache].count) {
        ++m_glyphCache[cache].entries[entry].hits;
        DrawCachedGlyph(textTexture, shadowTexture, width, x, y, colour, shadowColour, cache, entry);
        rasteriser->DeselectFont();
        return;
    }
    InsertGlyph(cache, bytes, job.length);
    // Read the count after InsertGlyph, not before: a full cache is sorted and its count lowered
    // there, which changes the free slot.
    int slot = m_glyphCache[cache].count;
    uint8_t* block = m_glyphCache[cache].blocks[slot];
    int cellSize = face == 0 ? 2 * job.size : job.size;
    // The surface is bottom-up, so the text goes against its lower edge to put the glyph's bottom
    // row in memory row 0, where the coverage rules expect it. Size 24 in face 0 makes a cell of
    // 48 and a y of 80 - 48 = 32; picture rows 32 to 79 are memory rows 47 to 0.
    rasteriser->TextOut(m_glyphBits, GLYPH_BITMAP_SIZE, GLYPH_BITMAP_SIZE, 0, GLYPH_BITMAP_SIZE - cellSize,
                        bytes, job.length);
    if (face == 0) {
        SupersampledCoverage(m_glyphBits, job.size, block, GlyphCache::BLOCK_SIDE);
    } else {
        EdgeSmoothedCoverage(m_glyphBits, job.size, block, GlyphCache::BLOCK_SIDE);
    }
    WriteTargets(m_glyphTargets, job, block, GlyphCache::BLOCK_SIDE);
    // Until this step the entry is invisible to FindCachedGlyph, so a block is never found before
    // its alpha is complete.
    ++m_glyphCache[cache].count;
    rasteriser->DeselectFont();
    if (!UploadsSuppressed())
        UploadCell(m_glyphTargets, TextureOf(textTexture), TextureOf(shadowTexture), x, y,
                   face == 0 ? job.size : job.size + 2);
}

// Draws at single size with two-level coverage and keeps nothing: both caches are neither searched
// nor changed. Here face 0 gets the lighter weight at every size, not just above 20.
void SceneRenderer::DrawGlyphPlain(plat::Texture** textTexture, plat::Texture** shadowTexture,
                                   const char* bytes, int x, int y, int width, int height, uint32_t colour,
                                   uint32_t shadowColour) {
    GlyphJob job;
    if (!StartGlyph(bytes, m_textStyle.size, x, y, width, height, colour, shadowColour, &job)) return;
    int face = m_textStyle.face;
    int weight = face == 0 ? m_textStyle.weight * 3 / 5 : m_textStyle.weight;
    plat::GlyphRasteriser* rasteriser = plat::GetGlyphRasteriser();
    rasteriser->SelectFont(job.size, weight, FaceName(face));
    std::memset(m_glyphBits, 0, sizeof m_glyphBits);
    rasteriser->TextOut(m_glyphBits, GLYPH_BITMAP_SIZE, GLYPH_BITMAP_SIZE, 0, GLYPH_BITMAP_SIZE - job.size,
                        bytes, job.length);
    // Needs no clearing: HardCoverage writes every byte of the size x size corner, and
    // WriteTargets reads no others.
    uint8_t alpha[MAX_GLYPH_SIZE * MAX_GLYPH_SIZE];
    HardCoverage(m_glyphBits, job.size, alpha, MAX_GLYPH_SIZE);
    WriteTargets(m_glyphTargets, job, alpha, MAX_GLYPH_SIZE);
    rasteriser->DeselectFont();
    if (!UploadsSuppressed())
        UploadCell(m_glyphTargets, TextureOf(textTexture), TextureOf(shadowTexture), x, y, job.size);
}

// Draws from the font's grey outline bitmap instead of the work surface, using the same caches as
// DrawGlyph. A hit returns before a font is selected, so there is nothing to deselect on that
// path.
void SceneRenderer::DrawSmoothGlyph(plat::Texture** textTexture, plat::Texture** shadowTexture,
                                    const char* bytes, int x, int y, int width, int height, uint32_t colour,
                                    uint32_t shadowColour) {
    GlyphJob job;
    if (!StartGlyph(bytes, m_textStyle.size, x, y, width, height, colour, shadowColour, &job)) return;
    int face = m_textStyle.face;
    int cache = CacheOf(face);
    int entry = FindCachedGlyph(cache, bytes, job.length);
    if (entry < m_glyphCache[cache].count) {
        ++m_glyphCache[cache].entries[entry].hits;
        DrawCachedGlyph(textTexture, shadowTexture, width, x, y, colour, shadowColour, cache, entry);
        return;
    }
    // Reserves the slot at the current count without raising it. The block filled further down is
    // that same slot, so nothing in between may insert or sort.
    InsertGlyph(cache, bytes, job.length);
    WriteTargets(m_glyphTargets, job, nullptr, 0);
    int weight = face == 0 && job.size > 20 ? m_textStyle.weight * 3 / 5 : m_textStyle.weight;
    plat::GlyphRasteriser* rasteriser = plat::GetGlyphRasteriser();
    rasteriser->SelectFont(job.size, weight, FaceName(face));
    plat::TextMetrics metrics;
    if (!rasteriser->GetTextMetrics(&metrics)) metrics = plat::TextMetrics{};
    // A two-byte character has its first byte in the high half: 0x82 then 0xA0 gives 0x82A0. The
    // casts matter because a plain char may be signed and would make such bytes negative.
    unsigned code = job.length == 2
                        ? static_cast<unsigned char>(bytes[0]) * 256u + static_cast<unsigned char>(bytes[1])
                        : static_cast<unsigned char>(bytes[0]);
    plat::GlyphMetrics glyph;
    uint32_t got = rasteriser->GetGlyphOutlineGray8(code, &glyph, m_outlineBuffer, sizeof m_outlineBuffer);
    // A result of 0 is not a failure: GreyCoverage clears the block and reads nothing from the
    // buffer, so a blank character is cached as an empty cell.
    if (got == plat::GDI_ERROR || got > sizeof m_outlineBuffer) {
        // The TextOut path fills the entry reserved above.
        rasteriser->DeselectFont();
        // The count has not been raised, so DrawGlyph misses too and reserves the same slot again.
        // If the cache was full, the first InsertGlyph already made room and no second entry is
        // dropped. The font is released first because DrawGlyph selects its own.
        DrawGlyph(textTexture, shadowTexture, bytes, x, y, width, height, colour, shadowColour);
        return;
    }
    uint8_t* block = m_glyphCache[cache].blocks[m_glyphCache[cache].count];
    GreyCoverage(m_outlineBuffer, got, static_cast<int>(glyph.blackBoxX), static_cast<int>(glyph.blackBoxY),
                 glyph.originX, glyph.originY, metrics.ascent, job.size, block, GlyphCache::BLOCK_SIDE);
    WriteTargets(m_glyphTargets, job, block, GlyphCache::BLOCK_SIDE);
    ++m_glyphCache[cache].count;
    rasteriser->DeselectFont();
    UploadCell(m_glyphTargets, TextureOf(textTexture), TextureOf(shadowTexture), x, y, job.size);
}

// Writes straight into the textures, leaving both target images and the caches untouched. A later
// upload from the images over the same area therefore replaces what is drawn here.
void SceneRenderer::DrawGlyphUncached(plat::Texture* textTexture, plat::Texture* shadowTexture,
                                      const char* bytes, int x, int y, int width, int height, uint32_t colour,
                                      uint32_t shadowColour) {
    if (width == 0 || height == 0 || !bytes || !bytes[0]) return;
    int size = GlyphSize(m_textStyle.size);
    int face = m_textStyle.face;
    int weight = face == 0 ? m_textStyle.weight * 3 / 5 : m_textStyle.weight;
    plat::GlyphRasteriser* rasteriser = plat::GetGlyphRasteriser();
    int cellSize = face == 0 ? 2 * size : size;
    rasteriser->SelectFont(cellSize, weight, FaceName(face));
    std::memset(m_glyphBits, 0, sizeof m_glyphBits);
    rasteriser->TextOut(m_glyphBits, GLYPH_BITMAP_SIZE, GLYPH_BITMAP_SIZE, 0, GLYPH_BITMAP_SIZE - cellSize,
                        bytes, CharLength(bytes));
    rasteriser->DeselectFont();
    uint8_t alpha[MAX_GLYPH_SIZE * MAX_GLYPH_SIZE];
    if (face == 0) {
        SupersampledCoverage(m_glyphBits, size, alpha, MAX_GLYPH_SIZE);
    } else {
        EdgeSmoothedCoverage(m_glyphBits, size, alpha, MAX_GLYPH_SIZE);
    }
    struct Target {
        plat::Texture* texture;
        int x, y;
        uint32_t colour;
    };
    for (const Target& target :
         {Target{textTexture, x, y, colour}, Target{shadowTexture, x + 2, y + 2, shadowColour}}) {
        plat::LockedRect locked;
        // Each texture is handled on its own: one that is missing or cannot be locked is passed
        // over and the other is still drawn. Only a successful lock reaches UnlockRect.
        if (!target.texture || target.texture->LockRect(&locked, g_LockFlags) != plat::D3D_OK) continue;
        // The row step is the pitch the lock returned, which may be larger than width * 4, and the
        // area is also limited to the texture's real size.
        WriteCell(locked.bits, locked.pitch, std::min(width, target.texture->Width()),
                  std::min(height, target.texture->Height()), target.x, target.y, size, target.colour, alpha,
                  MAX_GLYPH_SIZE);
        target.texture->UnlockRect();
    }
}

// The cell size comes from the current style, not from the entry, so the style must still be the
// one the entry was found with. The height limit is that of the text image, as the caller passes
// only a width.
void SceneRenderer::DrawCachedGlyph(plat::Texture** textTexture, plat::Texture** shadowTexture, int width,
                                    int x, int y, uint32_t colour, uint32_t shadowColour, int cache,
                                    int entry) {
    if (cache < 0 || cache > 1 || entry < 0 || entry >= GlyphCache::BLOCK_COUNT) return;
    ImageView text(m_glyphTargets[0]);
    GlyphJob job{nullptr, 0, GlyphSize(m_textStyle.size), x, y, width, text.height, colour, shadowColour};
    WriteTargets(m_glyphTargets, job, m_glyphCache[cache].blocks[entry], GlyphCache::BLOCK_SIDE);
    if (!UploadsSuppressed())
        UploadCell(m_glyphTargets, TextureOf(textTexture), TextureOf(shadowTexture), x, y, job.size);
}

// Draws one character into the message window's textures in the current style's colours. Only a
// `redraw` of -1 asks for the screen to be shown at once, and even that is dropped while
// fast-forwarding, while the application is inactive or in the batch modes that hold back uploads.
void SceneRenderer::DrawMessageChar(int redraw, int x, int y, const char* bytes) {
    MessageWindow& window = m_messageWindow;
    if (g_FontSmoothing) {
        DrawSmoothGlyph(&window.m_textTexture, &window.m_shadowTexture, bytes, x, y, MESSAGE_TEXT_WIDTH,
                        MESSAGE_TEXT_HEIGHT, m_textStyle.colour, m_textStyle.shadowColour);
    } else {
        DrawGlyphPlain(&window.m_textTexture, &window.m_shadowTexture, bytes, x, y, MESSAGE_TEXT_WIDTH,
                       MESSAGE_TEXT_HEIGHT, m_textStyle.colour, m_textStyle.shadowColour);
    }
    if (redraw == -1 && !IsFastForwarding() && g_AppActive && g_GlyphBatchMode != 2 && g_GlyphBatchMode != 99)
        RedrawScreen();
}

// Returns the entry's index, or the count when there is none, which is also the slot InsertGlyph
// fills while there is room. Comparing the length first keeps a one-byte character from matching
// the first byte of a two-byte one.
int SceneRenderer::FindCachedGlyph(int cache, const char* bytes, int length) {
    GlyphCache& c = m_glyphCache[cache & 1];
    int size = GlyphSize(m_textStyle.size);
    for (int i = 0; i < c.count; ++i) {
        const GlyphCacheEntry& e = c.entries[i];
        if (e.length == length && e.size == size &&
            std::memcmp(e.key, bytes, static_cast<size_t>(length)) == 0)
            return i;
    }
    return c.count;
}

void SceneRenderer::SortGlyphCache(int cache) {
    GlyphCache& c = m_glyphCache[cache & 1];
    // Exchange sort, most hits first: entries and their blocks move together.
    for (int i = 0; i + 1 < c.count; ++i)
        for (int j = i + 1; j < c.count; ++j)
            if (c.entries[i].hits < c.entries[j].hits) {
                // Swapping only one of the two arrays would leave keys pointing at other glyphs'
                // shapes. Hits of 5, 0, 3 end as 5, 3, 0, with the least used last. Indices found
                // before a sort no longer hold after it.
                std::swap(c.entries[i], c.entries[j]);
                std::swap(c.blocks[i], c.blocks[j]);
            }
}

// Prepares the slot at the count but leaves raising the count to the caller, once the block is
// filled. Afterwards the count is always below BLOCK_COUNT, so that slot is in range.
void SceneRenderer::InsertGlyph(int cache, const char* bytes, int length) {
    GlyphCache& c = m_glyphCache[cache & 1];
    if (c.count >= GlyphCache::BLOCK_COUNT) {
        SortGlyphCache(cache);
        // After the sort the last entry has the fewest hits; lowering the count by one gives up
        // that entry alone and keeps the rest.
        c.count = GlyphCache::BLOCK_COUNT - 1;
    }
    GlyphCacheEntry& e = c.entries[c.count];
    e = GlyphCacheEntry{};
    length = std::clamp(length, 1, 2);
    std::memcpy(e.key, bytes, static_cast<size_t>(length));
    e.size = GlyphSize(m_textStyle.size);
    e.length = length;
    // The coverage rules write only the size x size corner, so this keeps an evicted, larger glyph
    // from leaving alpha in the rest of the block.
    std::memset(c.blocks[c.count], 0, GlyphCache::BLOCK_SIZE);
}

// Copies from the top left corner whatever the images hold, including glyphs drawn while
// UploadsSuppressed() was true, which never reached the textures one by one.
void SceneRenderer::UploadTextImages(plat::Texture** textTexture, plat::Texture** shadowTexture, int width,
                                     int height) {
    CopyRect(ImageView(m_glyphTargets[0]), TextureOf(textTexture), 0, 0, width, height);
    CopyRect(ImageView(m_glyphTargets[1]), TextureOf(shadowTexture), 0, 0, width, height);
}

int SceneRenderer::CreateTextureFromImage(const uint8_t* image, plat::Texture** texture) {
    ImageHeader header;
    InitImageHeader(&header);
    int w = 0, h = 0;
    *texture = nullptr;
    // The texture is set to null before the checks, so a refused image leaves no stale pointer
    // behind. `texture` itself must not be null.
    if (!image) return plat::D3DERR_INVALIDCALL;
    ImageView view(const_cast<uint8_t*>(image));
    if (!view.pixels) return plat::D3DERR_INVALIDCALL;
    // The length is worked out from the header, 4 bytes a pixel: an image of 100 x 50 gives 20000
    // bytes after the header. The buffer must really hold that much.
    size_t size = DDS_HEADER_SIZE + static_cast<size_t>(view.width) * view.height * 4;
    return CreateTextureFromDds(&header, g_Device, image, size, texture, &w, &h);
}

// The results are not passed on; a target without a valid image leaves its texture null, which the
// upload functions receive through TextureOf.
void SceneRenderer::CreateMessageTextTextures(plat::Texture** textTexture, plat::Texture** shadowTexture) {
    CreateTextureFromImage(m_glyphTargets[0], textTexture);
    CreateTextureFromImage(m_glyphTargets[1], shadowTexture);
}
