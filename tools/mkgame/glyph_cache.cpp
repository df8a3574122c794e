/*
 * Turns a character list into the bytes of two cache files. ParseGlyphList expands the text into
 * one request per character and size and sorts them into two caches, RenderGlyphCells draws each
 * request into a coverage block and ranks the results, and MakeGlyphCacheFile lays out the index
 * and the blocks. BuildGlyphCacheFiles runs that chain once per cache, after the whole list has
 * parsed. The drawing paths share one rasteriser, so a path that has selected a font must deselect
 * it before it returns.
 */
#include "tools/mkgame/glyph_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <tuple>

#include "message/glyph_coverage.h"
#include "platform/font.h"
#include "platform/text.h"
#include "render/scene_renderer.h"
#include "tools/mkgame/game_files.h"

namespace {

// A glyph of the largest size just fills a block, so both the parser and RenderGlyphCell hold
// sizes to this limit.
constexpr int MAX_SIZE = GlyphCache::BLOCK_SIDE;

// Face 1 alone gets the first name; faces 0 and 2 share the second and differ only in how they are
// drawn.
const char* FaceName(int face) {
    return face == 1 ? plat::Sjis("ＭＳ 明朝") : plat::Sjis("ＭＳ ゴシック");
}

// Takes plain digits only, so signs and blanks fail, and nine digits at most, which keeps atoi
// within an int. The value is written before the range test, so after a false return it may be out
// of range; the callers here give up in that case.
bool ParseNumber(const std::string& text, int low, int high, int* value) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    *value = std::atoi(text.c_str());
    return *value >= low && *value <= high;
}

// The TextOut path: face 0 at double size, supersampled; other faces at 1x, edge-smoothed.
bool RenderTextOut(plat::GlyphRasteriser* rasteriser, const GlyphRequest& request, uint8_t* block) {
    const bool doubled = request.face == 0;
    const int height = doubled ? 2 * request.size : request.size;
    // Heavy strokes are thinned for doubled glyphs above size 20: weight 400 becomes 400 * 3 / 5 =
    // 240, while size 20 itself keeps 400.
    const int weight = doubled && request.size > 20 ? request.weight * 3 / 5 : request.weight;
    if (!rasteriser->SelectFont(height, weight, FaceName(request.face))) return false;
    uint8_t surface[GLYPH_SURFACE_SIZE * GLYPH_SURFACE_SIZE] = {};
    // The start row leaves exactly `height` rows to the end of the surface. The coverage functions
    // are given the size but no offset, so the placement here has to agree with where they read.
    rasteriser->TextOut(surface, GLYPH_SURFACE_SIZE, GLYPH_SURFACE_SIZE, 0, GLYPH_SURFACE_SIZE - height,
                        reinterpret_cast<const char*>(request.key), request.length);
    if (doubled) {
        SupersampledCoverage(surface, request.size, block, GlyphCache::BLOCK_SIDE);
    } else {
        EdgeSmoothedCoverage(surface, request.size, block, GlyphCache::BLOCK_SIDE);
    }
    rasteriser->DeselectFont();
    return true;
}

// The grey-level path; false with nothing written when the font cannot outline the character.
bool RenderOutline(plat::GlyphRasteriser* rasteriser, const GlyphRequest& request, uint8_t* block,
                   bool* haveFont) {
    // The same thinning as in RenderTextOut, but the font is selected at its real size because the
    // grey levels already smooth the edges.
    const int weight = request.face == 0 && request.size > 20 ? request.weight * 3 / 5 : request.weight;
    *haveFont = rasteriser->SelectFont(request.size, weight, FaceName(request.face));
    // No font at all is told apart from a font without an outline: RenderGlyphCell gives up on the
    // first and tries TextOut on the second.
    if (!*haveFont) return false;
    plat::TextMetrics metrics;
    if (!rasteriser->GetTextMetrics(&metrics)) metrics = plat::TextMetrics{};
    // A two-byte character is passed with its lead byte on top: 0x82 0xA0 becomes 0x82A0.
    const unsigned code = request.length == 2 ? request.key[0] * 256u + request.key[1] : request.key[0];
    plat::GlyphMetrics glyph;
    // With no buffer the call only reports how many bytes the bitmap needs; the second call below
    // fetches it.
    uint32_t size = rasteriser->GetGlyphOutlineGray8(code, &glyph, nullptr, 0);
    // A bitmap larger than any glyph of the sizes served here is as good as a failure.
    constexpr uint32_t MAX_BITMAP = 4u << 20;
    // Stays empty when the size query failed or gave too much, so the test after the second call
    // rejects both cases. A size of 0 passes that test and goes on as a glyph without pixels.
    std::vector<uint8_t> bitmap;
    if (size != plat::GDI_ERROR && size <= MAX_BITMAP) {
        bitmap.assign(size, 0);
        size = rasteriser->GetGlyphOutlineGray8(code, &glyph, bitmap.data(), size);
    }
    if (size == plat::GDI_ERROR || size > bitmap.size()) {
        rasteriser->DeselectFont();
        return false;
    }
    GreyCoverage(bitmap.data(), size, static_cast<int>(glyph.blackBoxX), static_cast<int>(glyph.blackBoxY),
                 glyph.originX, glyph.originY, metrics.ascent, request.size, block, GlyphCache::BLOCK_SIDE);
    rasteriser->DeselectFont();
    return true;
}

// Writes the low byte first by shifting, so the file comes out the same whatever the byte order of
// the host.
void PutU32(uint8_t* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// Walks the list line by line with a running state: face, size, weight and rule only change what
// later "text" lines produce. On failure the caches keep what was gathered so far, so a caller
// should use them only after true.
bool ParseGlyphList(const std::string& source, std::vector<GlyphRequest> (&caches)[2], std::string& error) {
    caches[0].clear();
    caches[1].clear();
    GlyphRequest current;
    // Starts with the default size of GlyphRequest, so a "text" line works before any "size" line.
    std::vector<int> sizes{current.size};
    // Weight and rule are not part of the key, so a character repeated with another weight keeps
    // its first form. Faces 1 and 2 share a cache, so the same character in face 2 after face 1
    // also counts as a repeat.
    std::set<std::tuple<int, int, int, int>> seen;  // cache, size, length, key
    std::istringstream in(source);
    int number = 0;
    auto fail = [&](const std::string& message) {
        error = "line " + std::to_string(number) + ": " + message;
        return false;
    };
    for (std::string line; std::getline(in, line);) {
        ++number;
        // Without this, the carriage return of a CRLF list would be stored as a character of a
        // "text" line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string word;
        if (!(words >> word) || word[0] == '#') continue;
        if (word == "text") {
            // The first word is known to be "text", so the first hit is the command itself. The
            // rest of the line is taken raw, which lets '#' be listed as a character.
            size_t at = line.find("text") + 4;
            std::string cp932;
            if (!plat::Utf8ToCp932(line.substr(at), cp932)) return fail("a character has no Shift-JIS form");
            for (size_t i = 0; i < cp932.size();) {
                GlyphRequest request = current;
                const unsigned char lead = static_cast<unsigned char>(cp932[i]);
                request.length = plat::IsLeadByte(lead) ? 2 : 1;
                if (i + request.length > cp932.size()) return fail("a character is cut short");
                request.key[0] = lead;
                // The unused byte is set to 0 so that equal one-byte characters give equal keys in
                // `seen`.
                request.key[1] = request.length == 2 ? static_cast<uint8_t>(cp932[i + 1]) : 0;
                i += request.length;
                // Only the one-byte blank and tab are skipped; a two-byte space is stored like any
                // other character.
                if (request.length == 1 && (lead == ' ' || lead == '\t')) continue;
                const int cache = GlyphCacheOf(request.face);
                for (int size : sizes) {
                    request.size = size;
                    if (!seen.insert({cache, size, request.length, request.key[0] << 8 | request.key[1]})
                             .second)
                        continue;
                    // Counted before drawing, so characters that later turn out to have no font
                    // use up room here too. The 513th distinct entry of a cache fails.
                    if (caches[cache].size() >= static_cast<size_t>(GlyphCache::BLOCK_COUNT))
                        return fail("more than " + std::to_string(GlyphCache::BLOCK_COUNT) +
                                    " characters for FCASH0" + std::to_string(cache) + ".FNT");
                    caches[cache].push_back(request);
                }
            }
            continue;
        }
        std::vector<std::string> args;
        for (std::string a; words >> a;) args.push_back(a);
        if (word == "face") {
            if (args.size() != 1 || !ParseNumber(args[0], 0, 2, &current.face)) return fail("face 0|1|2");
        } else if (word == "size") {
            if (args.empty()) return fail("size N [N ...]");
            // A new "size" line replaces the old set: after "size 16 24" and then "size 32", only
            // 32 is in force.
            sizes.clear();
            for (const std::string& a : args) {
                int size = 0;
                if (!ParseNumber(a, 1, MAX_SIZE, &size))
                    return fail("sizes are 1 to " + std::to_string(MAX_SIZE));
                sizes.push_back(size);
            }
        } else if (word == "weight") {
            if (args.size() != 1 || !ParseNumber(args[0], 0, 1000, &current.weight))
                return fail("weight 0 to 1000");
        } else if (word == "rule") {
            if (args.size() != 1 || (args[0] != "textout" && args[0] != "outline"))
                return fail("rule textout|outline");
            current.outline = args[0] == "outline";
        } else {
            return fail("cannot understand '" + line + "'");
        }
    }
    return true;
}

// The block is cleared before any check, so the early failures leave it zero. A false from
// RenderOutline with a font present falls through to the TextOut path; without a font, TextOut is
// not tried.
bool RenderGlyphCell(const GlyphRequest& request, uint8_t* block) {
    std::memset(block, 0, GlyphCache::BLOCK_SIZE);
    if (request.size < 1 || request.size > MAX_SIZE || request.length < 1 || request.length > 2) return false;
    plat::GlyphRasteriser* rasteriser = plat::GetGlyphRasteriser();
    if (request.outline) {
        bool haveFont = false;
        if (RenderOutline(rasteriser, request, block, &haveFont)) return true;
        if (!haveFont) return false;
    }
    return RenderTextOut(rasteriser, request, block);
}

std::vector<GlyphCacheCell> RenderGlyphCells(const std::vector<GlyphRequest>& requests, int* undrawn) {
    std::vector<GlyphCacheCell> cells;
    *undrawn = 0;
    for (const GlyphRequest& request : requests) {
        GlyphCacheCell cell;
        cell.block.assign(GlyphCache::BLOCK_SIZE, 0);
        if (!RenderGlyphCell(request, cell.block.data())) {
            ++*undrawn;
            continue;
        }
        cell.size = request.size;
        cell.length = request.length;
        // Copies one or two bytes, since RenderGlyphCell has already refused other lengths; the
        // rest of the four-byte key stays zero.
        std::memcpy(cell.key, request.key, static_cast<size_t>(request.length));
        cells.push_back(std::move(cell));
    }
    // Ranks are given after the loop so that left-out requests make no gaps: five requests with
    // two undrawn give 3, 2, 1.
    for (size_t i = 0; i < cells.size(); ++i) cells[i].hits = static_cast<int32_t>(cells.size() - i);
    return cells;
}

std::vector<uint8_t> MakeGlyphCacheFile(const std::vector<GlyphCacheCell>& cells) {
    std::vector<uint8_t> out(GLYPH_CACHE_FILE_SIZE, 0);
    const size_t count = std::min<size_t>(cells.size(), GlyphCache::BLOCK_COUNT);
    for (size_t i = 0; i < count; ++i) {
        const GlyphCacheCell& cell = cells[i];
        // Entry i and block i belong together by position alone: entry 2 starts at byte 32 and its
        // block at 8192 + 2 * 1024 = 10240.
        uint8_t* entry = out.data() + i * sizeof(GlyphCacheEntry);
        PutU32(entry, static_cast<uint32_t>(cell.hits));
        PutU32(entry + 4, static_cast<uint32_t>(cell.size));
        PutU32(entry + 8, static_cast<uint32_t>(cell.length));
        std::memcpy(entry + 12, cell.key, 4);
        std::memcpy(out.data() + GlyphCache::INDEX_SIZE + i * GlyphCache::BLOCK_SIZE, cell.block.data(),
                    std::min<size_t>(cell.block.size(), GlyphCache::BLOCK_SIZE));
    }
    return out;
}

bool BuildGlyphCacheFiles(const std::string& source, const std::string& outDir, std::string& error,
                          std::string& warning) {
    std::vector<GlyphRequest> caches[2];
    if (!ParseGlyphList(source, caches, error)) return false;
    // The result is ignored because the folder may well exist already; if it could not be made,
    // the write below fails and reports it.
    mkdir(outDir.c_str(), 0755);
    warning.clear();
    for (int k = 0; k < 2; ++k) {
        int undrawn = 0;
        std::vector<uint8_t> file = MakeGlyphCacheFile(RenderGlyphCells(caches[k], &undrawn));
        std::string name = "FCASH0" + std::to_string(k) + ".FNT";
        // The files are written one after the other, so a failure on the second leaves the first
        // on disk.
        if (!WriteBinaryFile(outDir + "/" + name, file.data(), file.size())) {
            error = "cannot write " + outDir + "/" + name;
            return false;
        }
        if (undrawn > 0)
            warning += (warning.empty() ? "" : "; ") + name + ": " + std::to_string(undrawn) +
                       " characters left out, no font for their face";
    }
    return true;
}
