// The glyph-cache files "FCASH00.FNT" (face 0, "ＭＳ ゴシック") and "FCASH01.FNT" (faces 1 and 2, "ＭＳ 明朝"
// and the gothic again) from a readable list of characters. Each cell is what the engine itself computes
// when the character misses the cache: drawn by the engine's glyph rasteriser and reduced by its coverage
// rules, so a preloaded cell and a freshly drawn one look the same.
//
// The list is UTF-8 text, one command a line; blank lines and lines starting with '#' are skipped:
//
//   face N             0, 1 or 2 (default 0): face 0 fills FCASH00.FNT, faces 1 and 2 fill FCASH01.FNT
//   size N [N ...]     the font sizes in pixels, 1 to 32 (default 24); the characters that follow are
//                      stored at each of them
//   weight N           the weight of the text style, 0 to 1000 (default 400), as the game sets it: the
//                      engine's own rule then lightens face 0 above size 20
//   rule textout|outline
//                      how the cell is made (default textout): "textout" is the TextOut path (face 0 drawn
//                      at double size and supersampled, faces 1 and 2 at 1x and edge-smoothed); "outline" is
//                      the grey-level path that message text takes with smoothing on (falling back to the
//                      TextOut path, as the engine does, for a character the font cannot outline)
//   text CHARACTERS    the characters (after "text" and one blank, to the end of the line; blanks and tabs
//                      are skipped), each at every current size with the current face, weight and rule
//
// A character is stored once per cache and size: a repeat is skipped. Entries keep the order of the list,
// and the order gives the hit counts, most frequent first: of n entries in a file, the first has n hits
// and the last 1. A file holds at most 512 entries; the rest of it is zero entries (key length 0), which
// never match and are the first to go when the engine makes room. A character the rasteriser has no font
// for is left out (the engine draws it when it is first needed).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One character of the list as it goes into its cache.
struct GlyphRequest {
    int face = 0;
    int size = 24;
    int weight = 400;
    bool outline = false;
    int length = 1;  // 1 or 2
    uint8_t key[2] = {};
};

// A cache entry with its 32 x 32 coverage block (top row first).
struct GlyphCacheCell {
    int32_t hits = 0;
    int32_t size = 0;
    int32_t length = 0;
    uint8_t key[4] = {};
    std::vector<uint8_t> block;  // 1024 bytes
};

constexpr int GLYPH_CACHE_FILE_SIZE = 8192 + 512 * 1024;

// The cache number of a face: 0 for face 0, 1 for faces 1 and 2.
inline int GlyphCacheOf(int face) {
    return face == 0 ? 0 : 1;
}

// Reads a list into the requests of cache 0 and cache 1, in order, repeats left out.
bool ParseGlyphList(const std::string& source, std::vector<GlyphRequest> (&caches)[2], std::string& error);

// The cell the engine computes for the request on a cache miss, into a zeroed 32 x 32 block. False (and the
// block left zero) when the rasteriser has no font for the face.
bool RenderGlyphCell(const GlyphRequest& request, uint8_t* block);

// The cells of a cache's requests with their hit counts; requests without a font are left out and counted
// in `undrawn`.
std::vector<GlyphCacheCell> RenderGlyphCells(const std::vector<GlyphRequest>& requests, int* undrawn);

// The file image: 512 entries of 16 bytes (hits, size, key length, key bytes; little-endian), then the 512
// blocks in entry order. Cells past the 512th are dropped.
std::vector<uint8_t> MakeGlyphCacheFile(const std::vector<GlyphCacheCell>& cells);

// Writes "FCASH00.FNT" and "FCASH01.FNT" into the folder from a list. Characters left out for want of a
// font are reported in `warning` (empty when none were).
bool BuildGlyphCacheFiles(const std::string& source, const std::string& outDir, std::string& error,
                          std::string& warning);
