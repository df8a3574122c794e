/*
 * Converts text between CP932 and UTF-8 through lookup tables that are filled from iconv once and
 * only read afterwards. Cp932ToUtf8 walks its input one or two bytes at a time, looks the sequence
 * up and hands the character to AppendUtf8; Utf8ToCp932 takes characters from DecodeUtf8 and looks
 * them up in the reverse table. Neither stops at bad input: a replacement goes into the output and
 * the result turns false. The overloads that return a string drop that flag, and Sjis builds on
 * one of them.
 */
#include "platform/text.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <unordered_map>

namespace plat {
namespace {

// Lies above U+10FFFF, the last Unicode character, so it cannot be mistaken for a mapped one. Zero
// would not do, since U+0000 is a character too.
constexpr char32_t kUnmapped = 0xFFFFFFFF;

struct Cp932Tables {
    std::array<bool, 256> lead{};
    std::array<char32_t, 256> single{};
    // Double-byte characters by (lead << 8 | trail).
    std::unordered_map<uint16_t, char32_t> doubleByte;
    // Reverse mapping: the code iconv itself chooses for each character.
    std::unordered_map<char32_t, uint16_t> reverse;

    Cp932Tables() {
        single.fill(kUnmapped);
        iconv_t toUtf32 = iconv_open("UTF-32LE", "CP932");
        iconv_t fromUtf32 = iconv_open("CP932", "UTF-32LE");
        if (toUtf32 == (iconv_t)-1 || fromUtf32 == (iconv_t)-1) {
            // No converter: ASCII only.
            for (int b = 0; b < 0x80; ++b) single[b] = static_cast<char32_t>(b);
            // Lead bytes are marked here too, so that a double-byte character is consumed as a
            // pair and gives one U+FFFD, instead of its trail byte being read as ASCII.
            for (int b = 0x81; b <= 0x9F; ++b) lead[b] = true;
            for (int b = 0xE0; b <= 0xFC; ++b) lead[b] = true;
            return;
        }
        // Each byte is tried alone: one that gives a character is a single-byte code, one that
        // iconv calls incomplete is a lead byte, and the rest stay unmapped.
        for (int b = 0; b < 256; ++b) {
            unsigned char in[1] = {static_cast<unsigned char>(b)};
            char32_t code = 0;
            int result = Convert(toUtf32, in, 1, &code);
            if (result == 1) {
                single[b] = code;
            } else if (result == -EINVAL) {
                lead[b] = true;
            }
        }
        for (int b = 0; b < 256; ++b) {
            if (!lead[b]) continue;
            // Lead and trail form one key: 0x82 and 0xA0 become 0x82A0. Pairs that iconv rejects
            // stay out of the map, which is how a lookup recognises them.
            for (int t = 0x40; t <= 0xFC; ++t) {
                unsigned char in[2] = {static_cast<unsigned char>(b), static_cast<unsigned char>(t)};
                char32_t code = 0;
                if (Convert(toUtf32, in, 2, &code) == 1) doubleByte[static_cast<uint16_t>(b << 8 | t)] = code;
            }
        }
        // Asks iconv for the way back instead of inverting the pairs, because several codes can
        // share a character: 0x81E6 and 0x879A both give U+2235. The outcome then does not depend
        // on the order in which the hash map is walked.
        auto addReverse = [&](char32_t code) {
            if (reverse.count(code)) return;
            unsigned char in[4] = {static_cast<unsigned char>(code), static_cast<unsigned char>(code >> 8),
                                   static_cast<unsigned char>(code >> 16),
                                   static_cast<unsigned char>(code >> 24)};
            char out[4];
            char* inPtr = reinterpret_cast<char*>(in);
            char* outPtr = out;
            size_t inLeft = 4, outLeft = sizeof out;
            iconv(fromUtf32, nullptr, nullptr, nullptr, nullptr);
            if (iconv(fromUtf32, &inPtr, &inLeft, &outPtr, &outLeft) == (size_t)-1) return;
            size_t n = sizeof out - outLeft;
            // A one-byte code is stored as at most 0xFF and a two-byte code is larger, its lead
            // byte not being zero. Utf8ToCp932 tells the length from the value alone.
            if (n == 1) {
                reverse[code] = static_cast<unsigned char>(out[0]);
            } else if (n == 2) {
                reverse[code] = static_cast<uint16_t>(static_cast<unsigned char>(out[0]) << 8 |
                                                      static_cast<unsigned char>(out[1]));
            }
        };
        for (int b = 0; b < 256; ++b)
            if (single[b] != kUnmapped) addReverse(single[b]);
        for (auto& [bytes, code] : doubleByte) addReverse(code);
        iconv_close(toUtf32);
        iconv_close(fromUtf32);
    }

    // Converts one CP932 sequence to one UTF-32 character: 1 on success, -EINVAL when the input is
    // incomplete (a lead byte alone), -EILSEQ or 0 otherwise.
    static int Convert(iconv_t cd, unsigned char* in, size_t n, char32_t* code) {
        // Room for two characters, so that a sequence giving more than one can be seen and refused
        // below by its output length.
        unsigned char out[8];
        char* inPtr = reinterpret_cast<char*>(in);
        char* outPtr = reinterpret_cast<char*>(out);
        size_t inLeft = n, outLeft = sizeof out;
        // Puts the converter back into its initial state, so that a failed attempt cannot affect
        // the next one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == (size_t)-1) return -errno;
        if (inLeft != 0 || sizeof out - outLeft != 4) return 0;
        *code = static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | static_cast<uint32_t>(out[3]) << 24);
        return 1;
    }
};

const Cp932Tables& Tables() {
    // The first caller builds the tables while other threads wait, as the language guarantees for
    // a local static; later lookups only read and need no lock.
    static const Cp932Tables tables;
    return tables;
}

}  // namespace

bool IsLeadByte(unsigned char byte) { return Tables().lead[byte]; }

// Picks the shortest form by range and puts six bits into each continuation byte. U+3042 takes the
// three-byte branch: 0xE0 | 3, 0x80 | 1 and 0x80 | 2 give E3 81 82.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Needs pos below the text's size, as the first byte is read unchecked.
char32_t DecodeUtf8(std::string_view text, size_t& pos) {
    unsigned char b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
        ++pos;
        return b;
    }
    int extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || pos + extra >= text.size()) {
        ++pos;
        return 0xFFFD;
    }
    // The mask keeps the payload of the first byte: five bits with one byte to follow, four with
    // two, three with three.
    char32_t c = b & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        unsigned char t = static_cast<unsigned char>(text[pos + i]);
        if ((t & 0xC0) != 0x80) {
            // Only the first byte is skipped, so that a character starting inside the broken
            // sequence is still found.
            ++pos;
            return 0xFFFD;
        }
        c = c << 6 | (t & 0x3F);
    }
    pos += extra + 1;
    return c;
}

bool Cp932ToUtf8(std::string_view in, std::string& out) {
    const Cp932Tables& t = Tables();
    out.clear();
    bool ok = true;
    for (size_t i = 0; i < in.size();) {
        unsigned char b = static_cast<unsigned char>(in[i]);
        char32_t code = kUnmapped;
        // An unmapped pair is consumed whole and gives a single U+FFFD. A lead byte with nothing
        // after it falls to the other branch, where its single entry is unmapped.
        if (t.lead[b] && i + 1 < in.size()) {
            auto it = t.doubleByte.find(static_cast<uint16_t>(b << 8 | static_cast<unsigned char>(in[i + 1])));
            if (it != t.doubleByte.end()) code = it->second;
            i += 2;
        } else {
            code = t.single[b];
            i += 1;
        }
        if (code == kUnmapped) {
            ok = false;
            code = 0xFFFD;
        }
        AppendUtf8(out, code);
    }
    return ok;
}

std::string Cp932ToUtf8(std::string_view cp932) {
    std::string out;
    Cp932ToUtf8(cp932, out);
    return out;
}

bool Utf8ToCp932(std::string_view in, std::string& out) {
    const Cp932Tables& t = Tables();
    out.clear();
    bool ok = true;
    for (size_t i = 0; i < in.size();) {
        char32_t c = DecodeUtf8(in, i);
        auto it = t.reverse.find(c);
        // DecodeUtf8 reports broken input as U+FFFD, so that character counts as a failure even
        // where it really stands in the text.
        if (c == 0xFFFD || it == t.reverse.end()) {
            ok = false;
            out += '?';
        } else if (it->second > 0xFF) {
            out += static_cast<char>(it->second >> 8);
            out += static_cast<char>(it->second & 0xFF);
        } else {
            out += static_cast<char>(it->second);
        }
    }
    return ok;
}

std::string Utf8ToCp932(std::string_view utf8) {
    std::string out;
    Utf8ToCp932(utf8, out);
    return out;
}

}  // namespace plat

#include <map>
#include <memory>
#include <mutex>

namespace plat {

const char* Sjis(const char* utf8) {
    // The cache is keyed by the pointer, not by the text, so the argument must be a literal or
    // something equally lasting: a buffer refilled with other text would get its first conversion
    // back. The lock covers both lookup and conversion, so each pointer is converted once.
    static std::mutex mutex;
    static std::map<const char*, std::unique_ptr<std::string>> cache;
    std::lock_guard<std::mutex> lock(mutex);
    auto& slot = cache[utf8];
    if (!slot) slot = std::make_unique<std::string>(Utf8ToCp932(utf8));
    return slot->c_str();
}

}  // namespace plat
