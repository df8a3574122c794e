// Fonts: the Japanese system faces are mapped to the IPA fonts ("ＭＳ ゴシック" to IPAGothic,
// "ＭＳ 明朝" to IPAMincho), found through fontconfig.
#pragma once

namespace plat {

// The number of enumeration callbacks a Shift-JIS enumeration of the face would give: one per installed
// font of the mapped family, matched exactly (a fallback font never counts).
int CountFontFaces(const char* faceCp932);

}  // namespace plat
