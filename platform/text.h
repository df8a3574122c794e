// Code page 932 (Windows Shift-JIS): the lead-byte test and conversions to and from UTF-8.
// The tables are built once, on first use, from glibc iconv's "CP932" converter.
#pragma once

#include <string>
#include <string_view>

namespace plat {

// True for a byte that starts a double-byte character (0x81-0x9F and 0xE0-0xFC in code page 932).
bool IsLeadByte(unsigned char byte);

// Converts CP932 text to UTF-8. A byte sequence with no mapping becomes U+FFFD and the result is false.
// A lead byte at the very end of the text counts as one (unmapped) byte.
bool Cp932ToUtf8(std::string_view cp932, std::string& utf8);
std::string Cp932ToUtf8(std::string_view cp932);

// Converts UTF-8 text to CP932. A character with no mapping (or broken UTF-8) becomes '?' and the result
// is false.
bool Utf8ToCp932(std::string_view utf8, std::string& cp932);
std::string Utf8ToCp932(std::string_view utf8);

// Unicode helpers shared by the layer.
void AppendUtf8(std::string& out, char32_t code);
// Decodes one UTF-8 character at text[pos], advancing pos; broken input gives U+FFFD and advances by one.
char32_t DecodeUtf8(std::string_view text, size_t& pos);

}  // namespace plat

namespace plat {
// The engine's texts are Shift-JIS; its source is UTF-8. Returns the CP932 form of a UTF-8 literal,
// converted once and kept for the whole run.
const char* Sjis(const char* utf8);
}  // namespace plat
