#include "platform/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/text.h"

namespace plat {
namespace {

const char* MappedFamily(const std::string& faceUtf8) {
    if (faceUtf8 == "ＭＳ ゴシック") return "IPAGothic";
    if (faceUtf8 == "ＭＳ 明朝") return "IPAMincho";
    return nullptr;
}

const char* const GOTHIC_FAMILY = "IPAGothic";

// Heights beyond this are refused: no caller draws glyphs this large, and the bitmaps stay small.
constexpr int MAX_HEIGHT = 2048;
// The sized fonts kept at most; past it the cache starts again (each is only an FT_Size).
constexpr size_t MAX_SIZED_FONTS = 256;

// The Unicode character of one CP932 character (one byte, or a lead and a trail byte); false when it has
// none.
bool UnicodeOf(const char* bytes, int length, char32_t* code) {
    std::string utf8;
    if (!Cp932ToUtf8(std::string_view(bytes, static_cast<size_t>(length)), utf8) || utf8.empty())
        return false;
    size_t pos = 0;
    *code = DecodeUtf8(utf8, pos);
    return pos == utf8.size() && *code != 0xFFFD;
}

// One installed font as fontconfig lists it: its families, its file and the face's index in it.
struct InstalledFont {
    std::vector<std::string> families;
    std::string file;
    int index = 0;
};

// The installed fonts, listed once per run: loading fontconfig's configuration and font list is the
// costly part, and both the face count and the rasteriser's face look-up read the same list.
const std::vector<InstalledFont>& InstalledFonts() {
    static const std::vector<InstalledFont> fonts = [] {
        std::vector<InstalledFont> list;
        FcConfig* config = FcInitLoadConfigAndFonts();
        if (!config) return list;
        FcPattern* pattern = FcPatternCreate();
        FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, nullptr);
        FcFontSet* set = pattern && objects ? FcFontList(config, pattern, objects) : nullptr;
        if (set) {
            for (int i = 0; i < set->nfont; ++i) {
                InstalledFont font;
                FcChar8* text = nullptr;
                for (int k = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, k, &text) == FcResultMatch; ++k)
                    font.families.emplace_back(reinterpret_cast<const char*>(text));
                if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &text) == FcResultMatch)
                    font.file = reinterpret_cast<const char*>(text);
                if (FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &font.index) != FcResultMatch)
                    font.index = 0;
                list.push_back(std::move(font));
            }
            FcFontSetDestroy(set);
        }
        if (objects) FcObjectSetDestroy(objects);
        if (pattern) FcPatternDestroy(pattern);
        FcConfigDestroy(config);
        return list;
    }();
    return fonts;
}

bool HasFamily(const InstalledFont& font, const char* family) {
    return std::find(font.families.begin(), font.families.end(), family) != font.families.end();
}

// The files of the family, matched exactly (fontconfig's fallbacks never count), in a fixed order.
std::vector<std::pair<std::string, int>> FindFontFiles(const char* family) {
    std::vector<std::pair<std::string, int>> files;
    for (const InstalledFont& font : InstalledFonts())
        if (!font.file.empty() && HasFamily(font, family)) files.emplace_back(font.file, font.index);
    std::sort(files.begin(), files.end());
    return files;
}

// The face's cell in font units: ascender and ascender + |descender|, from the OS/2 Windows metrics when
// the face has them, else from the horizontal header.
void CellUnits(FT_Face face, long* ascender, long* cell) {
    *ascender = 0;
    *cell = 0;
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        *ascender = os2->usWinAscent;
        *cell = static_cast<long>(os2->usWinAscent) + os2->usWinDescent;
        return;
    }
    auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    long ascent = hhea ? hhea->Ascender : face->ascender;
    long descent = hhea ? hhea->Descender : face->descender;
    if (ascent + std::labs(descent) > 0) {
        *ascender = ascent;
        *cell = ascent + std::labs(descent);
        return;
    }
    *cell = face->units_per_EM > 0 ? face->units_per_EM : 1000;
    *ascender = *cell * 4 / 5;
}

// FreeType in place of a GDI device context: the faces are opened once and kept for the whole run, and
// the sized fonts are kept by face, height and weight, so that selecting a font per character costs a
// look-up.
class FreeTypeRasteriser final : public GlyphRasteriser {
  public:
    ~FreeTypeRasteriser() override {
        m_current = nullptr;
        for (auto& [key, font] : m_fonts) FT_Done_Size(font.size);
        for (auto& [family, face] : m_faces)
            if (face) FT_Done_Face(face);
        if (m_library) FT_Done_FreeType(m_library);
    }

    bool SelectFont(int height, int weight, const char* faceCp932) override {
        m_current = nullptr;
        if (height <= 0 || height > MAX_HEIGHT) return false;
        FT_Face face = FaceNamed(faceCp932 ? faceCp932 : "");
        if (!face) return false;
        if (weight <= 0) weight = 400;  // "don't care" is the normal weight
        weight = std::min(weight, 1000);
        auto key = std::make_tuple(face, height, weight);
        auto it = m_fonts.find(key);
        if (it == m_fonts.end()) {
            if (m_fonts.size() >= MAX_SIZED_FONTS) DropSizedFonts();
            SizedFont font;
            if (!MakeSizedFont(face, height, weight, &font)) return false;
            ++m_counts.sizes;
            it = m_fonts.emplace(key, font).first;
        }
        if (FT_Activate_Size(it->second.size) != 0) return false;
        m_current = &it->second;
        return true;
    }

    void DeselectFont() override { m_current = nullptr; }

    bool GetTextMetrics(TextMetrics* metrics) override {
        if (!m_current || !metrics) return false;
        metrics->ascent = m_current->ascent;
        metrics->descent = m_current->descent;
        metrics->height = m_current->ascent + m_current->descent;
        return true;
    }

    void TextOut(uint8_t* surface, int width, int height, int x, int y, const char* bytes,
                 int length) override {
        if (!m_current || !surface || width <= 0 || height <= 0 || !bytes || length <= 0) return;
        long long pen = x;
        long long baseline = static_cast<long long>(y) + m_current->ascent;
        for (int i = 0; i < length;) {
            int n = IsLeadByte(static_cast<unsigned char>(bytes[i])) && i + 1 < length ? 2 : 1;
            char32_t code = 0;
            // A character with no glyph is drawn as the font's default glyph, as GDI does.
            FT_UInt index = UnicodeOf(bytes + i, n, &code) ? FT_Get_Char_Index(m_current->face, code) : 0;
            i += n;
            FT_GlyphSlot slot = RenderGlyph(index, FT_LOAD_TARGET_MONO, FT_RENDER_MODE_MONO);
            if (!slot) continue;
            const FT_Bitmap& bitmap = slot->bitmap;
            if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
                long long left = pen + slot->bitmap_left;
                long long top = baseline - slot->bitmap_top;
                for (unsigned r = 0; r < bitmap.rows; ++r) {
                    long long row = top + r;
                    if (row < 0 || row >= height) continue;
                    const uint8_t* bits = RowOf(bitmap, r);
                    uint8_t* out =
                        surface + static_cast<size_t>(height - 1 - row) * static_cast<size_t>(width);
                    for (unsigned c = 0; c < bitmap.width; ++c) {
                        long long column = left + c;
                        if (column < 0 || column >= width) continue;
                        if (bits[c >> 3] & (0x80 >> (c & 7))) out[column] = 255;
                    }
                }
            }
            pen += Advance(slot);
        }
    }

    uint32_t GetGlyphOutlineGray8(unsigned code, GlyphMetrics* metrics, uint8_t* buffer,
                                  uint32_t size) override {
        if (!m_current || code > 0xFFFF) return GDI_ERROR;
        char bytes[2];
        int length = 0;
        if (code > 0xFF) {
            if (!IsLeadByte(static_cast<unsigned char>(code >> 8))) return GDI_ERROR;
            bytes[length++] = static_cast<char>(code >> 8);
        }
        bytes[length++] = static_cast<char>(code & 0xFF);
        if (length == 1 && IsLeadByte(static_cast<unsigned char>(bytes[0]))) return GDI_ERROR;
        char32_t unicode = 0;
        if (!UnicodeOf(bytes, length, &unicode)) return GDI_ERROR;
        FT_UInt index = FT_Get_Char_Index(m_current->face, unicode);
        if (index == 0) return GDI_ERROR;
        FT_GlyphSlot slot = RenderGlyph(index, FT_LOAD_TARGET_NORMAL, FT_RENDER_MODE_NORMAL);
        if (!slot) return GDI_ERROR;
        const FT_Bitmap& bitmap = slot->bitmap;
        bool empty = bitmap.width == 0 || bitmap.rows == 0;
        if (!empty && (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.num_grays < 2)) return GDI_ERROR;
        GlyphMetrics glyph;
        glyph.cellIncX = static_cast<int>(Advance(slot));
        if (!empty) {
            glyph.blackBoxX = bitmap.width;
            glyph.blackBoxY = bitmap.rows;
            glyph.originX = slot->bitmap_left;
            glyph.originY = slot->bitmap_top;
        }
        if (metrics) *metrics = glyph;
        if (empty) return 0;
        uint32_t pitch = (bitmap.width + 3u) & ~3u;
        uint64_t total = static_cast<uint64_t>(pitch) * bitmap.rows;
        if (total >= GDI_ERROR) return GDI_ERROR;
        if (buffer && size >= total) {
            unsigned top = static_cast<unsigned>(bitmap.num_grays - 1);
            for (unsigned r = 0; r < bitmap.rows; ++r) {
                const uint8_t* in = RowOf(bitmap, r);
                uint8_t* out = buffer + static_cast<size_t>(r) * pitch;
                for (unsigned c = 0; c < bitmap.width; ++c)
                    out[c] = static_cast<uint8_t>((std::min<unsigned>(in[c], top) * 64u + top / 2) / top);
                std::memset(out + bitmap.width, 0, pitch - bitmap.width);
            }
        }
        return static_cast<uint32_t>(total);
    }

    FontCacheCounts Counts() const { return m_counts; }

  private:
    struct SizedFont {
        FT_Face face = nullptr;
        FT_Size size = nullptr;
        int ascent = 0;
        int descent = 0;
        FT_Pos boldX = 0;  // emboldening strength in 1/64 pixel, 0 for the weights drawn as they are
        FT_Pos boldY = 0;
    };

    // The face for a CP932 face name: the mapped family, else the gothic one.
    FT_Face FaceNamed(const char* faceCp932) {
        if (m_haveLastName && m_lastName == faceCp932) return m_lastFace;
        const char* family = MappedFamily(Cp932ToUtf8(faceCp932));
        FT_Face face = family ? FamilyFace(family) : nullptr;
        if (!face) face = FamilyFace(GOTHIC_FAMILY);
        m_lastName = faceCp932;
        m_lastFace = face;
        m_haveLastName = true;
        return face;
    }

    // The face of a family, opened on first use and kept; null (and remembered) when it is not installed.
    FT_Face FamilyFace(const char* family) {
        auto it = m_faces.find(family);
        if (it != m_faces.end()) return it->second;
        FT_Face face = nullptr;
        if (StartLibrary()) {
            for (const auto& [file, index] : FindFontFiles(family)) {
                if (FT_New_Face(m_library, file.c_str(), index, &face) == 0) {
                    if (FT_IS_SCALABLE(face) && face->units_per_EM > 0) {
                        ++m_counts.files;
                        break;
                    }
                    FT_Done_Face(face);
                }
                face = nullptr;
            }
        }
        m_faces.emplace(family, face);
        return face;
    }

    bool StartLibrary() {
        if (!m_library && !m_libraryFailed) m_libraryFailed = FT_Init_FreeType(&m_library) != 0;
        if (m_libraryFailed) m_library = nullptr;
        return m_library != nullptr;
    }

    // Scales the face so that its cell (ascender + |descender|) is height pixels; weights of 600 and more
    // are emboldened, the more the heavier and the taller.
    static bool MakeSizedFont(FT_Face face, int height, int weight, SizedFont* font) {
        long ascender = 0, cell = 0;
        CellUnits(face, &ascender, &cell);
        FT_Size size = nullptr;
        if (FT_New_Size(face, &size) != 0) return false;
        long long em = (static_cast<long long>(height) * 64 * face->units_per_EM + cell / 2) / cell;
        FT_Size_RequestRec request{};
        request.type = FT_SIZE_REQUEST_TYPE_NOMINAL;
        request.height = static_cast<FT_Long>(std::clamp<long long>(em, 1, 64LL * 16 * MAX_HEIGHT));
        if (FT_Activate_Size(size) != 0 || FT_Request_Size(face, &request) != 0) {
            FT_Done_Size(size);
            return false;
        }
        font->face = face;
        font->size = size;
        long long ascent =
            (static_cast<long long>(height) * std::clamp(ascender, 0L, cell) + cell / 2) / cell;
        font->ascent = static_cast<int>(ascent);
        font->descent = height - font->ascent;
        // About height / 24 pixels at 700, two thirds of it at 600, five thirds at 900.
        font->boldX = weight >= 600 ? static_cast<FT_Pos>(height) * 64 * (weight - 400) / (24 * 300) : 0;
        font->boldY = font->boldX / 2;
        return true;
    }

    void DropSizedFonts() {
        m_current = nullptr;
        for (auto& [key, font] : m_fonts) FT_Done_Size(font.size);
        m_fonts.clear();
    }

    // Loads (hinted, from the outline), emboldens and renders a glyph of the current font; null on error.
    FT_GlyphSlot RenderGlyph(FT_UInt index, FT_Int32 target, FT_Render_Mode mode) {
        FT_Face face = m_current->face;
        if (FT_Activate_Size(m_current->size) != 0) return nullptr;
        if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | target) != 0) return nullptr;
        FT_GlyphSlot slot = face->glyph;
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE && m_current->boldX > 0) {
            if (FT_Outline_EmboldenXY(&slot->outline, m_current->boldX, m_current->boldY) != 0)
                return nullptr;
        }
        if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, mode) != 0) return nullptr;
        return slot;
    }

    // The advance of a loaded glyph in whole pixels, widened by the emboldening.
    long long Advance(FT_GlyphSlot slot) const { return (slot->advance.x + m_current->boldX + 32) >> 6; }

    // Row r of a bitmap counted from the top, whichever way its rows are stored.
    static const uint8_t* RowOf(const FT_Bitmap& bitmap, unsigned r) {
        if (bitmap.pitch >= 0) return bitmap.buffer + static_cast<size_t>(r) * bitmap.pitch;
        return bitmap.buffer + static_cast<size_t>(bitmap.rows - 1 - r) * static_cast<size_t>(-bitmap.pitch);
    }

    FT_Library m_library = nullptr;
    bool m_libraryFailed = false;
    std::map<std::string, FT_Face> m_faces;
    std::map<std::tuple<FT_Face, int, int>, SizedFont> m_fonts;
    std::string m_lastName;
    FT_Face m_lastFace = nullptr;
    bool m_haveLastName = false;
    SizedFont* m_current = nullptr;
    FontCacheCounts m_counts;
};

FreeTypeRasteriser& FreeType() {
    static FreeTypeRasteriser rasteriser;
    return rasteriser;
}

GlyphRasteriser* g_rasteriser = nullptr;

}  // namespace

int CountFontFaces(const char* faceCp932) {
    const char* family = MappedFamily(Cp932ToUtf8(faceCp932 ? faceCp932 : ""));
    if (!family) return 0;
    // One per file and family list, as fontconfig lists the fonts by family and file.
    std::set<std::pair<std::string, std::vector<std::string>>> seen;
    for (const InstalledFont& font : InstalledFonts())
        if (HasFamily(font, family)) seen.emplace(font.file, font.families);
    return static_cast<int>(seen.size());
}

GlyphRasteriser* GetGlyphRasteriser() {
    return g_rasteriser ? g_rasteriser : &FreeType();
}

void SetGlyphRasteriser(GlyphRasteriser* rasteriser) {
    g_rasteriser = rasteriser;
}

FontCacheCounts CountCachedFonts() {
    return FreeType().Counts();
}

}  // namespace plat
