#include "platform/font.h"

#include <fontconfig/fontconfig.h>

#include <cstring>
#include <string>

#include "platform/text.h"

namespace plat {
namespace {

const char* MappedFamily(const std::string& faceUtf8) {
    if (faceUtf8 == "ＭＳ ゴシック") return "IPAGothic";
    if (faceUtf8 == "ＭＳ 明朝") return "IPAMincho";
    return nullptr;
}

}  // namespace

int CountFontFaces(const char* faceCp932) {
    const char* family = MappedFamily(Cp932ToUtf8(faceCp932 ? faceCp932 : ""));
    if (!family) return 0;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return 0;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FILE, nullptr);
    FcFontSet* fonts = FcFontList(config, pattern, objects);
    int count = 0;
    if (fonts) {
        for (int i = 0; i < fonts->nfont; ++i) {
            FcChar8* name = nullptr;
            for (int k = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, k, &name) == FcResultMatch; ++k) {
                if (std::strcmp(reinterpret_cast<const char*>(name), family) == 0) {
                    ++count;
                    break;
                }
            }
        }
        FcFontSetDestroy(fonts);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return count;
}

}  // namespace plat
