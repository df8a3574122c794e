// mkgame: builds a game's data files from readable sources.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "platform/text.h"
#include "shell/decompressor.h"
#include "tools/mkgame/assembler.h"
#include "tools/mkgame/colour_maps.h"
#include "tools/mkgame/game_files.h"
#include "tools/mkgame/glyph_cache.h"
#include "tools/mkgame/movies.h"
#include "tools/mkgame/pack.h"
#include "tools/mkgame/pictures.h"
#include "tools/mkgame/sounds.h"

namespace {

// Returns 2, so a script can tell a wrong command line from work that failed, which gives 1. The
// result is meant to be returned straight from main.
int Usage() {
    std::fprintf(stderr,
                 "usage:\n"
                 "  mkgame pack rle|stored|lzss IN OUT    size word and packed data\n"
                 "  mkgame unpack IN OUT                  the data of a packed file\n"
                 "  mkgame menu-strings SRC OUT [--raw]   ms.mhu from a UTF-8 source (--raw: the text as it is)\n"
                 "  mkgame options OUT [KEY=VALUE ...]    an option file, defaults unless given\n"
                 "  mkgame scenario SRC OUT               a scenario from its readable source\n"
                 "  mkgame pictures SRC OUT_DIR           pictures, archives and the composition table\n"
                 "  mkgame glyph-cache SRC OUT_DIR        FCASH00.FNT and FCASH01.FNT from a character list\n"
                 "  mkgame sounds SRC OUT_DIR [PREFIX]    music, effects, voice archives and format templates\n"
                 "  mkgame colour-maps SRC OUT_DIR        CG\\*.AMP colour maps and CG\\TCP.TPF\n"
                 "  mkgame movie SRC OUT                  a movie of solid-colour frames and a tone\n"
                 "  mkgame folder SRC_DIR OUT_DIR         a game folder from a game's sources\n");
    return 2;
}

// Prints the message and hands back the exit status, so that a branch of main can report and leave
// in one statement.
int Error(const std::string& message) {
    std::fprintf(stderr, "mkgame: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    std::string command = argv[1];
    std::string error;
    if (command == "pack" && argc == 5) {
        std::string data;
        // The input may be any bytes, zeros included; the string serves only as a buffer with a
        // length.
        if (!ReadTextFile(argv[3], data)) return Error(std::string("cannot read ") + argv[3]);
        PackedBlock block;
        if (!PackByName(argv[2], reinterpret_cast<const uint8_t*>(data.data()), data.size(), block))
            return Error("unknown packing or input too large");
        // The size word goes in front of the packed bytes, which is the layout "unpack" expects.
        std::vector<uint8_t> out = WithSizeWord(block);
        if (!WriteBinaryFile(argv[4], out.data(), out.size())) return Error(std::string("cannot write ") + argv[4]);
        return 0;
    }
    if (command == "unpack" && argc == 4) {
        std::string data;
        // Four bytes are the least a packed file can have, as the size word comes first; a shorter
        // file is reported as unreadable.
        if (!ReadTextFile(argv[2], data) || data.size() < 4) return Error(std::string("cannot read ") + argv[2]);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data.data());
        // The top byte is widened to unsigned before the shift, so a flag in its highest bit does
        // not overflow an int. Bytes 10 27 00 00 give 0x2710, an LZSS block of 10000 bytes, since
        // that packing sets no flag.
        int32_t word = static_cast<int32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24);
        // The output is sized from the word before decoding starts. The whole word is also passed
        // to the decoder, because its flag bits tell which packing follows.
        std::vector<uint8_t> out(Decompressor::UnpackedSize(word));
        Decompressor decompressor(bytes + 4, data.size() - 4, out.data(), out.size(), word);
        if (!decompressor.Decode()) return Error("damaged block");
        if (!WriteBinaryFile(argv[3], out.data(), out.size())) return Error(std::string("cannot write ") + argv[3]);
        return 0;
    }
    // A fifth argument is accepted only if it is exactly "--raw", so the test on argc further down
    // is enough to choose the raw form.
    if (command == "menu-strings" && (argc == 4 || (argc == 5 && std::strcmp(argv[4], "--raw") == 0))) {
        std::string source;
        if (!ReadTextFile(argv[2], source)) return Error(std::string("cannot read ") + argv[2]);
        std::string text;
        if (argc == 5) {
            // The text as it stands: commas, blanks and line breaks exactly as written.
            if (!plat::Utf8ToCp932(source, text)) return Error("a character has no Shift-JIS form");
        } else if (!MenuStringTextFromSource(source, text, error)) {
            return Error(error);
        }
        std::vector<uint8_t> out = BuildMenuStringFile(text);
        if (!WriteBinaryFile(argv[3], out.data(), out.size())) return Error(std::string("cannot write ") + argv[3]);
        return 0;
    }
    // The output comes first here, since the number of KEY=VALUE arguments is open. They are
    // gathered in one map, and nothing is written until each has been parsed and the whole text
    // built; with no pairs the map is empty.
    if (command == "options" && argc >= 3) {
        std::map<std::string, std::string> values;
        for (int i = 3; i < argc; ++i) {
            if (!ParseOptionValues(argv[i], values, error)) return Error(error);
        }
        std::string text;
        if (!BuildOptionFile(values, text, error)) return Error(error);
        if (!WriteBinaryFile(argv[2], text.data(), text.size())) return Error(std::string("cannot write ") + argv[2]);
        return 0;
    }
    if (command == "scenario" && argc == 4) {
        std::string source;
        if (!ReadTextFile(argv[2], source)) return Error(std::string("cannot read ") + argv[2]);
        std::vector<uint8_t> image;
        if (!AssembleScenario(source, image, error)) return Error(std::string(argv[2]) + ": " + error);
        if (!WriteBinaryFile(argv[3], image.data(), image.size())) return Error(std::string("cannot write ") + argv[3]);
        return 0;
    }
    if (command == "pictures" && argc == 4) {
        std::string source;
        if (!ReadTextFile(argv[2], source)) return Error(std::string("cannot read ") + argv[2]);
        // PNG files named in the source are looked up next to it: "art/list.txt" gives "art", and
        // a bare "list.txt" gives ".".
        std::string dir = argv[2];
        size_t slash = dir.rfind('/');
        dir = slash == std::string::npos ? "." : dir.substr(0, slash);
        if (!BuildPictures(source, dir, argv[3], error)) return Error(std::string(argv[2]) + ": " + error);
        return 0;
    }
    if (command == "glyph-cache" && argc == 4) {
        std::string source, warning;
        if (!ReadTextFile(argv[2], source)) return Error(std::string("cannot read ") + argv[2]);
        if (!BuildGlyphCacheFiles(source, argv[3], error, warning))
            return Error(std::string(argv[2]) + ": " + error);
        // Characters left out are only a warning: the files have been written, so the exit status
        // stays 0.
        if (!warning.empty()) std::fprintf(stderr, "mkgame: %s\n", warning.c_str());
        return 0;
    }
    if (command == "sounds" && (argc == 4 || argc == 5)) {
        std::string source;
        if (!ReadTextFile(argv[2], source)) return Error(std::string("cannot read ") + argv[2]);
        // A missing PREFIX is passed on as an empty string.
        if (!BuildSounds(source, argv[3], argc == 5 ? argv[4] : "", &error))
            return Error(std::string(argv[2]) + ": " + error);
        return 0;
    }
    if (command == "colour-maps" && argc == 4) {
        std::string source;
        if (!ReadTextFile(argv[2], source)) return Error(std::string("cannot read ") + argv[2]);
        if (!BuildColourMaps(source, argv[3], error)) return Error(std::string(argv[2]) + ": " + error);
        return 0;
    }
    if (command == "movie" && argc == 4) {
        std::string source;
        if (!ReadTextFile(argv[2], source)) return Error(std::string("cannot read ") + argv[2]);
        if (!BuildMovie(source, argv[3], &error)) return Error(std::string(argv[2]) + ": " + error);
        return 0;
    }
    // Works from a folder instead of one source file, so there is nothing to read here and the
    // message is printed without a path in front.
    if (command == "folder" && argc == 4) {
        if (!BuildGameFolder(argv[2], argv[3], error)) return Error(error);
        return 0;
    }
    // Reached by unknown commands and by known ones with the wrong number of arguments.
    return Usage();
}
