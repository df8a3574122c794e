/*
 * Runs a small drawing script and writes the results in the forms the engine loads. Builder::Line
 * keeps one current picture that drawing commands change in place, and each "store" takes it as it
 * stands, so a picture can be stored, altered and stored again. Single pictures go to disk at
 * once, while archive members, animation frames and composition records gather in the builder
 * until Finish writes them. BuildPictures calls Finish only after each line has passed. Pixels are
 * 32-bit values with alpha in the top byte, top row first.
 */
#include "tools/mkgame/pictures.h"

#include <sys/stat.h>

#include <cstring>
#include <map>
#include <sstream>
#include <utility>

#include "platform/image.h"
#include "render/picture_files.h"
#include "tools/mkgame/game_files.h"
#include "tools/mkgame/pack.h"

namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Overwrites bytes that are already there, unlike PutU32, so `at + 3` must lie inside the vector.
void SetU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The engine's BMP header, with a grey colour table of `tableEntries` after it.
std::vector<uint8_t> BmpHeader(int width, int height, int bits, uint32_t tableEntries) {
    std::vector<uint8_t> out(54);
    WriteBmpHeader(out.data(), width, height, bits);
    uint32_t table = tableEntries * 4;
    // Offsets 2, 10 and 46 are the BMP fields for file size, start of the pixels and number of
    // table colours. Rows are counted without padding, just as MakeColourImage and MakeMaskImage
    // write them: 64 x 48 at 24 bits gives 54 + 9216 = 9270.
    SetU32(out, 2, 54 + table + static_cast<uint32_t>(width) * height * (bits / 8));
    SetU32(out, 10, 54 + table);
    SetU32(out, 46, tableEntries);
    // Entry i is the grey level i, so an 8-bit pixel is its own brightness.
    for (uint32_t i = 0; i < tableEntries; ++i) {
        uint8_t g = static_cast<uint8_t>(i);
        out.insert(out.end(), {g, g, g, 0});
    }
    return out;
}

// `argb` holds width * height pixels, row after row; the loops that draw and convert index it
// without further checks, so the size and the pixels must change together.
struct Picture {
    std::string label;
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;
};

struct Options {
    int32_t x = 0, y = 0, extra = 0;
    // 0 and 1 force the mask off or on, whatever alpha the pixels have.
    int mask = -1;  // -1: by the pixels
    std::string pack = "lzss";
};

// A member waiting for its archive. `base` ends up as the top bit of its offset in the directory,
// which tells a reader that the member starts with its placement fields.
struct ArchiveEntry {
    std::string name;
    bool base = false;
    std::vector<uint8_t> member;
};

// Six digits are RRGGBB and opaque; eight are RRGGBBAA, with alpha last in the text but moved to
// the top byte of the value: "FF000080" becomes 0x80FF0000.
bool ParseColour(const std::string& text, uint32_t* colour) {
    if (text.size() != 6 && text.size() != 8) return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 16);
    // strtoul stops at the first character it cannot use, so anything left over means the text was
    // not a number.
    if (*end) return false;
    *colour = text.size() == 6 ? 0xFF000000u | static_cast<uint32_t>(v)
                               : static_cast<uint32_t>(v) >> 8 | (static_cast<uint32_t>(v) & 0xFF) << 24;
    return true;
}

bool AnyTransparent(const Picture& p) {
    for (uint32_t v : p.argb)
        if ((v >> 24) != 255) return true;
    return false;
}

// Clips the rectangle to the picture, so positions may be negative and a width or height of 0 or
// less draws nothing. Pixels are replaced, alpha included, not blended.
void FillRect(Picture& p, int x, int y, int w, int h, uint32_t colour) {
    for (int row = y < 0 ? 0 : y; row < y + h && row < p.height; ++row)
        for (int column = x < 0 ? 0 : x; column < x + w && column < p.width; ++column)
            p.argb[static_cast<size_t>(row) * p.width + column] = colour;
}

// Moves each channel on its own, alpha too, from `a` at i = 0 to `b` at i = n - 1. From 0 to 255
// over 4 rows, row 1 is 255 * 1 / 3 = 85. With a single row the divisor is held at 1 to avoid
// dividing by zero.
uint32_t Mix(uint32_t a, uint32_t b, int i, int n) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        int ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        out |= static_cast<uint32_t>(ca + (cb - ca) * i / (n > 1 ? n - 1 : 1)) << shift;
    }
    return out;
}

// Holds the state of one script run. Line must be called for the lines in order and Finish once at
// the end; without Finish, archives, animations and composition records are never written.
class Builder {
public:
    Builder(const std::string& baseDir, const std::string& outDir) : m_baseDir(baseDir), m_outDir(outDir) {}

    bool Line(const std::string& line, std::string& error) {
        std::istringstream in(line);
        std::string word;
        if (!(in >> word) || word[0] == '#') return true;
        std::vector<std::string> args;
        for (std::string a; in >> a;) args.push_back(a);
        // Does not check the index, so each use stands behind a test of the argument count. Text
        // that is no number reads as 0.
        auto number = [&](size_t i) { return std::atoi(args[i].c_str()); };
        if (word == "picture") {
            if (args.size() != 3 || number(1) <= 0 || number(2) <= 0 || number(1) > 4096 || number(2) > 4096)
                return Fail(error, "picture LABEL WIDTH HEIGHT");
            // Starts fully transparent, as the pixels are all 0. The picture before it is dropped
            // unless it was stored.
            m_picture = Picture{args[0], number(1), number(2), {}};
            m_picture.argb.assign(static_cast<size_t>(m_picture.width) * m_picture.height, 0);
            m_open = true;
            return true;
        }
        // Handled before the test for an open picture, because it needs none.
        if (word == "evinfo") {
            if (args.size() < 2 || args.size() > 5) return Fail(error, "evinfo NAME BASE [PART ...]");
            // Five name fields of 16 bytes and then the number of parts at byte 80. The record
            // starts zeroed and names stop at 15 characters, so each field ends in a zero; "evinfo
            // E B P" fills the first three fields and counts 1 part.
            uint8_t record[84] = {};
            for (size_t i = 0; i < args.size(); ++i) {
                if (args[i].size() > 15) return Fail(error, "evinfo names hold at most 15 characters");
                std::memcpy(record + 16 * i, args[i].data(), args[i].size());
            }
            uint32_t parts = static_cast<uint32_t>(args.size() - 2);
            for (int i = 0; i < 4; ++i) record[80 + i] = static_cast<uint8_t>(parts >> (8 * i));
            m_evinfo.insert(m_evinfo.end(), record, record + 84);
            ++m_evinfoCount;
            return true;
        }
        if (!m_open) return Fail(error, "'" + word + "' outside a picture");
        uint32_t colour = 0, other = 0;
        // The count and the colours are part of each condition, so a command with bad arguments
        // falls through to the "cannot understand" message at the end.
        if (word == "fill" && args.size() == 1 && ParseColour(args[0], &colour)) {
            FillRect(m_picture, 0, 0, m_picture.width, m_picture.height, colour);
        } else if (word == "rect" && args.size() == 5 && ParseColour(args[4], &colour)) {
            FillRect(m_picture, number(0), number(1), number(2), number(3), colour);
        } else if (word == "gradient" && args.size() == 6 && ParseColour(args[4], &colour) &&
                   ParseColour(args[5], &other)) {
            // Painted as rectangles one row high, which leaves the clipping to FillRect.
            for (int i = 0; i < number(3); ++i)
                FillRect(m_picture, number(0), number(1) + i, number(2), 1, Mix(colour, other, i, number(3)));
        } else if (word == "ellipse" && args.size() == 5 && ParseColour(args[4], &colour)) {
            // Centre and radii come from the bounding box, and a pixel belongs to the ellipse if
            // its middle does. In a 4 x 4 box at 0, 0 the corner pixel gives 0.75² + 0.75² = 1.125
            // and stays out, while its right neighbour gives 0.0625 + 0.5625 = 0.625 and is in.
            double cx = number(0) + number(2) / 2.0, cy = number(1) + number(3) / 2.0;
            double rx = number(2) / 2.0, ry = number(3) / 2.0;
            for (int row = 0; row < m_picture.height; ++row)
                for (int column = 0; column < m_picture.width; ++column) {
                    double dx = (column + 0.5 - cx) / rx, dy = (row + 0.5 - cy) / ry;
                    // An empty box has divided by zero above, which in floating point gives no
                    // usable number; the radius test keeps those results from being drawn.
                    if (rx > 0 && ry > 0 && dx * dx + dy * dy <= 1.0)
                        m_picture.argb[static_cast<size_t>(row) * m_picture.width + column] = colour;
                }
        } else if (word == "from" && args.size() == 1) {
            std::string data;
            plat::DecodedImage image;
            if (!ReadTextFile(m_baseDir + "/" + args[0], data) || !plat::DecodePng(data.data(), data.size(), &image))
                return Fail(error, "cannot read the PNG picture " + args[0]);
            // The PNG replaces the size as well as the pixels, so the width and height given to
            // "picture" no longer count.
            m_picture.width = image.width;
            m_picture.height = image.height;
            m_picture.argb = image.argb;
        } else if (word == "store" && args.size() >= 2) {
            return Store(args, error);
        } else {
            return Fail(error, "cannot understand '" + line + "'");
        }
        return true;
    }

    bool Finish(std::string& error) {
        // The archives and EVINFO.BIN are opened without OutPath, which makes folders, so CG has
        // to exist before they are written.
        mkdir((m_outDir + "/CG").c_str(), 0755);
        // The name widths match the limits that Store checks: 27 characters in 28 bytes, and 15 in
        // 16 for EVB. The chain stops at the first failure, which has then set `error`.
        return WriteArchive("CG/ST.CGF", m_st, 28, error) && WriteArchive("CG/EV.CGF", m_ev, 28, error) &&
               WriteArchive("CG/EVB.CGF", m_evb, 16, error) &&
               WriteEvinfo(error) && WriteAnimations(error);
    }

private:
    static bool Fail(std::string& error, const std::string& message) {
        error = message;
        return false;
    }

    // Takes paths with either slash and makes each folder on the way: "CG\BG\A01" under "out"
    // makes out/CG and out/CG/BG and returns "out/CG/BG/A01". The search starts behind the output
    // folder, which must exist by then. Folders already there make mkdir fail, which is ignored.
    std::string OutPath(const std::string& path) const {
        std::string out = m_outDir + "/" + path;
        for (char& c : out)
            if (c == '\\') c = '/';
        // Folders on the way are made as the path names them.
        for (size_t at = m_outDir.size() + 1; (at = out.find('/', at)) != std::string::npos; ++at)
            mkdir(out.substr(0, at).c_str(), 0755);
        return out;
    }

    bool Pack(const std::vector<uint8_t>& data, const std::string& packing, PackedBlock& block, std::string& error) {
        if (!PackByName(packing, data.data(), data.size(), block)) return Fail(error, "cannot pack as " + packing);
        return true;
    }

    // lead byte, packed length, data, x, y, kind, extra, size word
    std::vector<uint8_t> IafRecord(const PackedBlock& block, const Options& o, int32_t kind) {
        // The packed data stands between its length and the fixed fields, so a reader must use the
        // length to find them. 100 packed bytes make a record of 1 + 4 + 100 + 16 + 4 = 125.
        std::vector<uint8_t> out{0};
        PutU32(out, static_cast<uint32_t>(block.data.size()));
        out.insert(out.end(), block.data.begin(), block.data.end());
        for (int32_t v : {o.x, o.y, kind, o.extra}) PutU32(out, static_cast<uint32_t>(v));
        PutU32(out, static_cast<uint32_t>(block.sizeWord));
        return out;
    }

    bool Store(const std::vector<std::string>& args, std::string& error) {
        Options o;
        // The first two arguments are the kind and the path; options follow in free order, and a
        // repeated one replaces the earlier value.
        for (size_t i = 2; i < args.size(); ++i) {
            const std::string& a = args[i];
            size_t eq = a.find('=');
            // Without '=' the whole word becomes the key and the value is empty.
            std::string key = a.substr(0, eq), value = eq == std::string::npos ? "" : a.substr(eq + 1);
            if (key == "x") o.x = std::atoi(value.c_str());
            else if (key == "y") o.y = std::atoi(value.c_str());
            else if (key == "extra") o.extra = std::atoi(value.c_str());
            else if (key == "mask") o.mask = value == "yes" ? 1 : 0;
            else if (key == "pack") o.pack = value;
            else return Fail(error, "unknown option " + a);
        }
        const std::string& kind = args[0];
        const std::string& path = args[1];
        const Picture& p = m_picture;
        // Unless the option decides, one pixel with alpha below 255 is enough to add a mask.
        bool masked = o.mask < 0 ? AnyTransparent(p) : o.mask == 1;
        // Keeps the alpha in the PNG itself, so neither `mask` nor `pack` plays a part.
        if (kind == "png") {
            if (!plat::WritePng(OutPath(path) + ".PNG", p.argb.data(), p.width, p.height, true))
                return Fail(error, "cannot write " + path + ".PNG");
            return true;
        }
        PackedBlock block;
        if (kind == "iaf" || kind == "evb" || kind == "anim") {
            if (!Pack(MakeInMemoryPicture(p.argb.data(), p.width, p.height, masked), o.pack, block, error)) return false;
            // The kind field must agree with the `masked` flag given to MakeInMemoryPicture, since
            // the two together describe what the packed data holds.
            std::vector<uint8_t> record = IafRecord(block, o, masked ? 400 : 0);
            if (kind == "anim") {
                // A frame animation is its frames' records back to back, in the order they are stored.
                auto it = m_anims.begin();
                while (it != m_anims.end() && it->first != path) ++it;
                // The first frame for a path makes its entry and later frames are appended to it,
                // even if other stores came in between.
                if (it == m_anims.end()) it = m_anims.insert(m_anims.end(), {path, {}});
                it->second.insert(it->second.end(), record.begin(), record.end());
                return true;
            }
            if (kind == "evb") {
                // The added ".IAF" takes 4 of the 15 characters that fit the 16-byte field with
                // its closing zero. WriteArchive copies the name without a check and relies on
                // this.
                if (path.size() + 4 > 15) return Fail(error, "EVB names hold at most 11 characters");
                m_evb.push_back({path + ".IAF", false, record});
                return true;
            }
            std::string file = OutPath(path) + ".IAF";
            if (!WriteBinaryFile(file, record.data(), record.size())) return Fail(error, "cannot write " + file);
            return true;
        }
        // The four kinds left go into two archives by their first letter: "st" and "stbase" into
        // ST, "ev" and "evbase" into EV.
        bool base = kind == "stbase" || kind == "evbase";
        if (kind != "st" && kind != "ev" && !base) return Fail(error, "unknown store kind " + kind);
        if (path.size() > 27) return Fail(error, "archive names hold at most 27 characters");
        std::vector<uint8_t> member;
        if (base) {
            // A base entry holds only the mask image made from the alpha, with 16 bytes of
            // placement fields in front of it. The other entries hold the colour image, start
            // directly at the packed length and leave x, y and `extra` unused.
            if (!Pack(MakeMaskImage(p.argb.data(), p.width, p.height), o.pack, block, error)) return false;
            for (int32_t v : {o.x, o.y, static_cast<int32_t>(400), o.extra}) PutU32(member, static_cast<uint32_t>(v));
        } else if (!Pack(MakeColourImage(p.argb.data(), p.width, p.height), o.pack, block, error)) {
            return false;
        }
        PutU32(member, static_cast<uint32_t>(block.data.size()));
        PutU32(member, static_cast<uint32_t>(block.sizeWord));
        member.insert(member.end(), block.data.begin(), block.data.end());
        (kind[0] == 's' ? m_st : m_ev).push_back({path, base, member});
        return true;
    }

    // An archive: the entry count, a directory of names in fields of `nameWidth` bytes each followed by
    // the member's offset (bit 31 for a base entry), then the members.
    bool WriteArchive(const std::string& name, const std::vector<ArchiveEntry>& entries, size_t nameWidth,
                      std::string& error) {
        // An archive nobody stored into is not written, and that counts as success.
        if (entries.empty()) return true;
        std::vector<uint8_t> out;
        PutU32(out, static_cast<uint32_t>(entries.size()));
        // The first member starts right after the count and the directory. With two entries and
        // names of 28 bytes that is 4 + 2 * 32 = 68; if the first member has 100 bytes, the second
        // starts at 168.
        uint32_t offset = 4 + static_cast<uint32_t>((nameWidth + 4) * entries.size());
        for (const ArchiveEntry& e : entries) {
            std::vector<uint8_t> nameField(nameWidth, 0);
            std::memcpy(nameField.data(), e.name.data(), e.name.size());
            out.insert(out.end(), nameField.begin(), nameField.end());
            // Bit 31 carries the base flag, so the offsets themselves have to stay below
            // 0x80000000.
            PutU32(out, offset | (e.base ? 0x80000000u : 0));
            offset += static_cast<uint32_t>(e.member.size());
        }
        for (const ArchiveEntry& e : entries) out.insert(out.end(), e.member.begin(), e.member.end());
        if (!WriteBinaryFile(m_outDir + "/" + name, out.data(), out.size())) return Fail(error, "cannot write " + name);
        return true;
    }

    // The count in front is what tells a reader how many 84-byte records follow; with none, no
    // file is made.
    bool WriteEvinfo(std::string& error) {
        if (m_evinfoCount == 0) return true;
        std::vector<uint8_t> out;
        PutU32(out, m_evinfoCount);
        out.insert(out.end(), m_evinfo.begin(), m_evinfo.end());
        if (!WriteBinaryFile(m_outDir + "/CG/EVINFO.BIN", out.data(), out.size()))
            return Fail(error, "cannot write CG/EVINFO.BIN");
        return true;
    }

    // Each path becomes one file of records with no count in front; a reader goes from one record
    // to the next by the packed lengths.
    bool WriteAnimations(std::string& error) {
        for (const auto& [path, records] : m_anims) {
            std::string file = OutPath(path) + ".IAF";
            if (!WriteBinaryFile(file, records.data(), records.size())) return Fail(error, "cannot write " + file);
        }
        return true;
    }

    std::string m_baseDir, m_outDir;
    Picture m_picture;
    // A vector of pairs, not a map, so the files are written in the order their paths first
    // appeared.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> m_anims;
    // Set by the first "picture" and never cleared, so drawing and storing work from then on.
    bool m_open = false;
    std::vector<ArchiveEntry> m_st, m_ev, m_evb;
    std::vector<uint8_t> m_evinfo;
    uint32_t m_evinfoCount = 0;
};

}  // namespace

std::vector<uint8_t> MakeColourImage(const uint32_t* argb, int width, int height) {
    std::vector<uint8_t> out = BmpHeader(width, height, 24, 0);
    // BMP rows are stored from the bottom up, so the loop runs backwards over the picture.
    for (int row = height - 1; row >= 0; --row)
        for (int column = 0; column < width; ++column) {
            uint32_t p = argb[static_cast<size_t>(row) * width + column];
            // The bytes go out as blue, green, red. Alpha is dropped here and survives only in the
            // mask image.
            out.insert(out.end(), {static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p >> 16)});
        }
    return out;
}

// The mask is inverted alpha: an opaque pixel gives 0, a fully transparent one 255, and alpha 0x80
// gives 127.
std::vector<uint8_t> MakeMaskImage(const uint32_t* argb, int width, int height) {
    std::vector<uint8_t> out = BmpHeader(width, height, 8, 256);
    for (int row = height - 1; row >= 0; --row)
        for (int column = 0; column < width; ++column)
            out.push_back(static_cast<uint8_t>(255 - (argb[static_cast<size_t>(row) * width + column] >> 24)));
    return out;
}

// Both parts are complete BMP images with their own headers; the mask starts where the file size
// in the first header ends.
std::vector<uint8_t> MakeInMemoryPicture(const uint32_t* argb, int width, int height, bool withMask) {
    std::vector<uint8_t> out = MakeColourImage(argb, width, height);
    if (withMask) {
        std::vector<uint8_t> mask = MakeMaskImage(argb, width, height);
        out.insert(out.end(), mask.begin(), mask.end());
    }
    return out;
}

// Stops at the first bad line and puts its number before the message. Single pictures stored
// before that line stay on disk, but no archive or animation is written. Errors from Finish carry
// no line number.
bool BuildPictures(const std::string& source, const std::string& baseDir, const std::string& outDir,
                   std::string& error) {
    mkdir(outDir.c_str(), 0755);
    Builder builder(baseDir, outDir);
    std::istringstream in(source);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        // Drops the carriage return of CRLF sources, so that it does not turn up in the messages
        // that quote the line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!builder.Line(line, error)) {
            error = "line " + std::to_string(number) + ": " + error;
            return false;
        }
    }
    return builder.Finish(error);
}
