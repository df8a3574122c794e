/*
 * Turns a line-based text into 768-byte colour maps and writes them to the CG folder of the
 * output. BuildColourMaps splits each line into words; ParseMapOptions starts a map as the
 * identity and has ParseColourCurve replace the curves the line names. An amp map is written as
 * soon as its line is read, while tpf maps gather in memory and go out in one file after the last
 * line, so tpf-identity and tpf-count can stand before or after the maps. An error ends the build
 * and leaves the files already written in place.
 */
#include "tools/mkgame/colour_maps.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "render/picture_effects.h"
#include "tools/mkgame/game_files.h"

namespace {

bool Fail(std::string& error, const std::string& message) {
    error = message;
    return false;
}

// Both bounds are inclusive and the number has to fill the whole text, so "12x" fails. On failure
// the value is left as it was.
bool ParseNumber(const std::string& text, long min, long max, long* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || v < min || v > max) return false;
    *value = v;
    return true;
}

// Reads and checks the whole list before writing to the curve, so a bad point leaves the curve
// unchanged.
bool ParsePoints(const std::string& text, uint8_t curve[256], std::string& error) {
    std::vector<std::pair<long, long>> points;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        size_t colon = item.find(':');
        long x = 0, y = 0;
        if (colon == std::string::npos || !ParseNumber(item.substr(0, colon), 0, 255, &x) ||
            !ParseNumber(item.substr(colon + 1), 0, 255, &y))
            return Fail(error, "bad curve point \"" + item + "\"");
        // A strict rise keeps x1 - x0 above zero, and the interpolation below divides by it. Two
        // points with the same x are therefore refused.
        if (!points.empty() && x <= points.back().first) return Fail(error, "curve points must rise in x");
        points.emplace_back(x, y);
    }
    if (points.empty()) return Fail(error, "a points curve needs a point");
    for (int i = 0; i < 256; ++i) {
        // This value stands for each i before the first point, since no segment below contains
        // such an i.
        long v = points.front().second;
        // Also covers a list of one point, which has no segments: with "100:7" the whole curve is
        // 7.
        if (i >= points.back().first) {
            v = points.back().second;
        } else {
            for (size_t k = 0; k + 1 < points.size(); ++k) {
                auto [x0, y0] = points[k];
                auto [x1, y1] = points[k + 1];
                // An inner point belongs to two segments and the left one is found first. At i ==
                // x1 it yields exactly y1, which is also where the next segment starts, so the
                // curve has no jump.
                if (i >= x0 && i <= x1) {
                    // Rounded to the nearest step, halves away from the first point.
                    long rise = std::labs(y1 - y0) * (i - x0) * 2 + (x1 - x0);
                    // The division works on the absolute rise, so falling lines round the same way
                    // as rising ones. For points 0:10,4:0 at i = 1 the rise is 10 * 1 * 2 + 4 = 24
                    // and the step 24 / 8 = 3 (2.5 rounded up), giving 7.
                    long step = rise / ((x1 - x0) * 2);
                    v = y1 >= y0 ? y0 + step : y0 - step;
                    break;
                }
            }
        }
        curve[i] = static_cast<uint8_t>(v);
    }
    return true;
}

// The map is 768 bytes here even when size= is given; the caller does the cutting. A null size
// means the line takes no size= option, which is then refused as unknown.
bool ParseMapOptions(const std::vector<std::string>& words, size_t first, ColourMapBytes& map, long* size,
                     std::string& error) {
    map.assign(COLOUR_MAP_SIZE, 0);
    for (int i = 0; i < 256; ++i) map[i] = map[256 + i] = map[512 + i] = static_cast<uint8_t>(i);
    for (size_t i = first; i < words.size(); ++i) {
        const std::string& w = words[i];
        size_t eq = w.find('=');
        std::string key = w.substr(0, eq), value = eq == std::string::npos ? "" : w.substr(eq + 1);
        // The offset of the curve in the map; 1 marks a key that is no colour, as no curve starts
        // there.
        size_t at = key == "red" ? 0 : key == "green" ? 256 : key == "blue" ? 512 : 1;
        if (at != 1) {
            if (!ParseColourCurve(value, map.data() + at, error)) return false;
        } else if (key == "size" && size) {
            if (!ParseNumber(value, 0, static_cast<long>(COLOUR_MAP_SIZE), size))
                return Fail(error, "bad size \"" + value + "\"");
        } else {
            return Fail(error, "unknown map option \"" + w + "\"");
        }
    }
    return true;
}

bool WriteInFolder(const std::string& outDir, const std::string& path, const std::vector<uint8_t>& data,
                   std::string& error) {
    // The result is ignored because the folder may already exist; if it could not be made, the
    // write below fails instead. Only the last level is created, so outDir has to exist.
    mkdir((outDir + "/CG").c_str(), 0755);
    std::string out = outDir + "/CG/" + path;
    if (!WriteBinaryFile(out, data.data(), data.size())) return Fail(error, "cannot write " + out);
    return true;
}

}  // namespace

// Splits at the first colon only, so the value of a points curve keeps its own colons. The curve
// is written only once the description has been accepted.
bool ParseColourCurve(const std::string& text, uint8_t curve[256], std::string& error) {
    size_t colon = text.find(':');
    std::string kind = text.substr(0, colon),
                value = colon == std::string::npos ? "" : text.substr(colon + 1);
    long v = 0;
    if (kind == "identity" && colon == std::string::npos) {
        for (int i = 0; i < 256; ++i) curve[i] = static_cast<uint8_t>(i);
    } else if (kind == "invert" && colon == std::string::npos) {
        for (int i = 0; i < 256; ++i) curve[i] = static_cast<uint8_t>(255 - i);
    } else if (kind == "const" && ParseNumber(value, 0, 255, &v)) {
        std::memset(curve, static_cast<int>(v), 256);
    } else if (kind == "shift" && ParseNumber(value, 0, 8, &v)) {
        // The values run to 255, so shift:1 ends at 127 and shift:8 makes the whole curve zero.
        for (int i = 0; i < 256; ++i) curve[i] = static_cast<uint8_t>(i >> v);
    } else if (kind == "points") {
        return ParsePoints(value, curve, error);
    } else if (kind == "hex" && value.size() % 2 == 0 && value.size() <= 512 &&
               value.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
        // Clearing first gives the bytes after a short list their zero: hex:10FF sets entry 0 to
        // 16, entry 1 to 255 and the other 254 to 0.
        std::memset(curve, 0, 256);
        for (size_t i = 0; i < value.size() / 2; ++i)
            curve[i] = static_cast<uint8_t>(std::strtol(value.substr(i * 2, 2).c_str(), nullptr, 16));
    } else {
        return Fail(error, "bad curve \"" + text + "\"");
    }
    return true;
}

std::vector<uint8_t> MakeTpfFile(const std::vector<std::pair<std::string, ColourMapBytes>>& maps,
                                 const std::string& identity, int64_t countWord) {
    // The header starts as zeros, so unused name slots and the tail of a short name stay plain
    // zero bytes; only the characters of a name are scrambled.
    std::vector<uint8_t> out(TPF_MAPS_OFFSET, 0);
    std::memcpy(out.data(), identity.data(), std::min<size_t>(identity.size(), TPF_HEAD_SIZE));
    int64_t count = countWord == -1 ? static_cast<int64_t>(maps.size()) : countWord;
    // Stored negated in two's complement, low byte first: 3 maps become 0xFFFFFFFD, written as FD
    // FF FF FF.
    uint32_t stored = static_cast<uint32_t>(-count);
    for (int i = 0; i < 4; ++i) out[TPF_HEAD_SIZE + i] = static_cast<uint8_t>(stored >> (8 * i));
    for (size_t slot = 0; slot < maps.size() && slot < TPF_NAME_SLOTS; ++slot) {
        const std::string& name = maps[slot].first;
        uint8_t* at = out.data() + TPF_HEAD_SIZE + 4 + slot * TPF_NAME_SIZE;
        // A name that fills its slot has no ending zero.
        for (size_t i = 0; i < name.size() && i < static_cast<size_t>(TPF_NAME_SIZE); ++i)
            at[i] = ScrambleTpfByte(static_cast<uint8_t>(name[i]));
    }
    // Has the same bound as the name loop, so the map at a position belongs to the name at that
    // position. Each map is brought to COLOUR_MAP_SIZE, which keeps the following ones at whole
    // multiples of it.
    for (size_t slot = 0; slot < maps.size() && slot < TPF_NAME_SLOTS; ++slot) {
        ColourMapBytes map = maps[slot].second;
        map.resize(COLOUR_MAP_SIZE, 0);
        out.insert(out.end(), map.begin(), map.end());
    }
    return out;
}

bool BuildColourMaps(const std::string& source, const std::string& outDir, std::string& error) {
    std::istringstream in(source);
    std::string line;
    std::vector<std::pair<std::string, ColourMapBytes>> tpf;
    std::string identity(TPF_IDENTITY, TPF_IDENTITY_SIZE);
    int64_t countWord = -1;
    bool writeTpf = false;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        // A word read by >> is never empty, so w[0][0] exists. A '#' after leading blanks also
        // starts a comment.
        if (w.empty() || w[0][0] == '#') continue;
        std::string where = "line " + std::to_string(number) + ": ";
        ColourMapBytes map;
        long size = static_cast<long>(COLOUR_MAP_SIZE);
        if ((w[0] == "amp" || w[0] == "tpf") && w.size() >= 2) {
            if (!ParseMapOptions(w, 2, map, w[0] == "amp" ? &size : nullptr, error)) {
                error = where + error;
                return false;
            }
            if (w[0] == "amp") {
                // The size is at most COLOUR_MAP_SIZE, so this only cuts. With size=300 the file
                // holds the red curve and the first 44 bytes of the green one.
                map.resize(static_cast<size_t>(size));
                if (!WriteInFolder(outDir, w[1] + ".AMP", map, error)) return false;
            } else {
                if (w[1].size() > static_cast<size_t>(TPF_NAME_SIZE) || tpf.size() >= TPF_NAME_SLOTS)
                    return Fail(error, where + "map name too long or too many maps");
                tpf.emplace_back(w[1], map);
                writeTpf = true;
            }
        } else if (w[0] == "tpf-identity" && w.size() == 2) {
            identity = w[1];
            identity.push_back('\0');
            writeTpf = true;
        } else if (w[0] == "tpf-count" && w.size() == 2) {
            long n = 0;
            if (!ParseNumber(w[1], -0x7FFFFFFFL, 0x7FFFFFFFL, &n)) return Fail(error, where + "bad count");
            countWord = n;
            writeTpf = true;
        } else {
            return Fail(error, where + "unknown line \"" + line + "\"");
        }
    }
    // Any of the tpf lines asks for the file, so tpf-count alone gives a header with no maps.
    // Without such a line, a TCP.TPF already in the folder is not touched.
    if (writeTpf && !WriteInFolder(outDir, "TCP.TPF", MakeTpfFile(tpf, identity, countWord), error))
        return false;
    return true;
}
