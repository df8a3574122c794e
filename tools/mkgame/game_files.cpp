/*
 * Builds a game folder from readable sources and holds the file helpers for it, one of which the
 * colour map builder also uses. BuildGameFolder runs the steps in a fixed order: the menu strings
 * come first, because parsing them supplies the scenario name, the sound prefix and the option
 * file's stem that later steps need. Only ms.txt is required; the other sources are skipped or
 * replaced by defaults when they cannot be read. The first error ends the build with a message,
 * and the files written up to then remain.
 */
#include "tools/mkgame/game_files.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/text.h"
#include "shell/menu_strings.h"
#include "shell/options.h"
#include "tools/mkgame/assembler.h"
#include "tools/mkgame/colour_maps.h"
#include "tools/mkgame/glyph_cache.h"
#include "tools/mkgame/pictures.h"
#include "tools/mkgame/pack.h"
#include "tools/mkgame/sounds.h"

namespace {

// The defaults of a freshly installed game.
const char* const kDefaultValues[OPTION_LINE_COUNT] = {
    ".",        "1",     "1",         "1",         "1",           "1",     "1",   "0",    "800,600", "64,64",
    "0",        "1",     "0",         "40",        "3000",        "1",     "1",   "100",  "1",       "0",
    "0",        "17",    "0",         "0,0",       "16777215,0",  "8421631,0", "12632256,0", "0", "1", "0",
    "100",      "0",     "0,0",       "0",         "0",           "0,0",   "0,0", "0",    "3",       "0",
    "0",        "1",     "70",        "1",         "100",         "50",    "1",   "1",    "0",       "0",
    "1",        "0",     "0",         "0",         "0",           "0",     "0",   "0,0",  "0,0",     "0,0",
    "0,0",      "0,0",
};

// The stored length counts one character more than the key wanted here; BuildOptionFile adds the
// '=' itself.
std::string KeyOf(int line) {
    const char* format = OPTION_KEY_FORMATS[line];
    return std::string(format, g_OptionKeyLengths[line] - 1);
}

// Carriage returns count as blanks, so lines from a CR LF source come out clean.
std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    // A blank text has to leave here, since substr would throw on npos.
    if (a == std::string::npos) return std::string();
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

}  // namespace

// Binary mode keeps the bytes as they are, so the parsers remove carriage returns themselves.
// False means the file could not be opened, which BuildGameFolder takes as "not supplied" for the
// optional sources; text is then unchanged.
bool ReadTextFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    return true;
}

// Replaces an existing file. The folder must already exist, as opening a stream creates none.
bool WriteBinaryFile(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

// The order of the lines is the order of the fields, so moving a line gives its text another
// meaning to the parser.
bool MenuStringTextFromSource(const std::string& source, std::string& cp932, std::string& error) {
    std::istringstream in(source);
    std::string line;
    std::string joined;
    bool first = true;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Trimming serves only the test for a blank line: spaces around a field stay part of it.
        // The '#' counts only in the first column, so an indented one begins a field.
        if (Trim(line).empty() || line[0] == '#') continue;
        // The comma separates fields in the joined text, so one inside a field would shift all the
        // fields after it.
        if (line.find(',') != std::string::npos) {
            error = "line " + std::to_string(number) + ": a field holds no comma";
            return false;
        }
        if (!first) joined += ',';
        joined += line;
        first = false;
    }
    if (!plat::Utf8ToCp932(joined, cp932)) {
        error = "a character has no Shift-JIS form";
        return false;
    }
    return true;
}

std::vector<uint8_t> BuildMenuStringFile(const std::string& cp932) {
    PackedBlock block = PackLzss(reinterpret_cast<const uint8_t*>(cp932.data()), cp932.size());
    return WithSizeWord(block);
}

// Adds to the map it is given. When a key comes twice, the later line wins.
bool ParseOptionValues(const std::string& source, std::map<std::string, std::string>& values,
                       std::string& error) {
    std::istringstream in(source);
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#') continue;
        // Only the first '=' splits the line, so a value can hold more of them: "A=b=c" gives key
        // A the value "b=c".
        size_t equals = line.find('=');
        if (equals == std::string::npos) {
            error = "not KEY=VALUE: " + line;
            return false;
        }
        // "KEY=" stores an empty value, which BuildOptionFile writes in place of the default.
        values[Trim(line.substr(0, equals))] = Trim(line.substr(equals + 1));
    }
    return true;
}

// The lines follow the index of the key table, not the order of the map. The same index picks the
// default, so kDefaultValues has to stay in step with OPTION_KEY_FORMATS.
bool BuildOptionFile(const std::map<std::string, std::string>& values, std::string& text, std::string& error) {
    for (auto& [key, value] : values) {
        bool known = false;
        // The keys are checked before any text is built, because the loop below looks up known
        // keys only and would silently pass over a misspelt one.
        for (int i = 0; i < OPTION_LINE_COUNT; ++i) known = known || KeyOf(i) == key;
        if (!known) {
            error = "unknown option key: " + key;
            return false;
        }
    }
    text = "[OPTION]\r\n";
    for (int i = 0; i < OPTION_LINE_COUNT; ++i) {
        auto it = values.find(KeyOf(i));
        std::string value = it != values.end() ? it->second : kDefaultValues[i];
        std::string line = KeyOf(i) + "=" + value;
        // The source gives the folder without its closing backslash: GAME is written as GAME\.
        if (i == OPT_FOLDER) line += "\\";
        std::string cp932;
        // Converting line by line lets the message show the line that failed.
        if (!plat::Utf8ToCp932(line, cp932)) {
            error = "a character has no Shift-JIS form: " + line;
            return false;
        }
        text += cp932 + "\r\n";
    }
    return true;
}

// Creates outDir itself but not its parents. ms.txt is read and converted before anything is
// created, so an error there leaves no folder behind.
bool BuildGameFolder(const std::string& sourceDir, const std::string& outDir, std::string& error) {
    std::string source;
    if (!ReadTextFile(sourceDir + "/ms.txt", source)) {
        error = "cannot read " + sourceDir + "/ms.txt";
        return false;
    }
    std::string text;
    if (!MenuStringTextFromSource(source, text, error)) return false;
    // The results are ignored so that a build into an existing folder works. If outDir could not
    // be made, writing ms.mhu reports it.
    mkdir(outDir.c_str(), 0755);
    for (const char* sub : {"SAVE", "CG", "SND", "MUS", "BMP"}) mkdir((outDir + "/" + sub).c_str(), 0755);
    std::vector<uint8_t> menuFile = BuildMenuStringFile(text);
    if (!WriteBinaryFile(outDir + "/ms.mhu", menuFile.data(), menuFile.size())) {
        error = "cannot write " + outDir + "/ms.mhu";
        return false;
    }
    // The option file's name comes from the menu strings, as the engine reads them.
    std::string parsed = text;
    // Parses a writable copy in the CP932 form that goes into ms.mhu. This has to come before
    // g_ScenarioFileName, g_SoundPrefix and g_OptionFileStem are read below.
    if (!ParseMenuStrings(parsed.data())) {
        error = "ms.txt: the menu strings do not parse";
        return false;
    }
    // The scenario from "scenario.txt"; without one, a single stop.
    std::string scenario = plat::Cp932ToUtf8(g_ScenarioFileName);
    // The name is appended to outDir, so a '/' would lead to another folder and an empty name to
    // outDir itself.
    if (scenario.empty() || scenario.find('/') != std::string::npos || scenario.find("..") != std::string::npos) {
        error = "ms.txt: the scenario file name must be a plain name";
        return false;
    }
    std::vector<uint8_t> image = {0, 0};
    std::string script;
    // An unreadable script skips the assembler and leaves the two-byte image above to be written;
    // a script that is there must assemble. The pictures, colour maps and sounds below use the
    // same test, but write nothing when their source is absent.
    if (ReadTextFile(sourceDir + "/scenario.txt", script) && !AssembleScenario(script, image, error)) {
        error = "scenario.txt: " + error;
        return false;
    }
    if (!WriteBinaryFile(outDir + "/" + scenario, image.data(), image.size())) {
        error = "cannot write the scenario";
        return false;
    }
    std::string pictures;
    if (ReadTextFile(sourceDir + "/pictures.txt", pictures) && !BuildPictures(pictures, sourceDir, outDir, error)) {
        error = "pictures.txt: " + error;
        return false;
    }
    // Colour maps (CG\*.AMP and CG\TCP.TPF) from "colour_maps.txt".
    std::string colourMaps;
    if (ReadTextFile(sourceDir + "/colour_maps.txt", colourMaps) && !BuildColourMaps(colourMaps, outDir, error)) {
        error = "colour_maps.txt: " + error;
        return false;
    }
    // The preloaded glyph caches from "glyphs.txt"; without one the engine draws every character itself.
    std::string glyphs, warning;
    if (ReadTextFile(sourceDir + "/glyphs.txt", glyphs)) {
        if (!BuildGlyphCacheFiles(glyphs, outDir, error, warning)) {
            error = "glyphs.txt: " + error;
            return false;
        }
        // A warning is only printed and the build goes on; just a false result stops it.
        if (!warning.empty()) std::fprintf(stderr, "mkgame: glyphs.txt: %s\n", warning.c_str());
    }
    // Music, effects and voices from "sounds.txt", named with the menu strings' sound prefix.
    std::string sounds;
    if (ReadTextFile(sourceDir + "/sounds.txt", sounds) &&
        !BuildSounds(sounds, outDir, plat::Cp932ToUtf8(g_SoundPrefix), &error)) {
        error = "sounds.txt: " + error;
        return false;
    }
    std::string stem = plat::Cp932ToUtf8(g_OptionFileStem);
    std::map<std::string, std::string> values;
    std::string options;
    // Without options.txt the map stays empty, and the option file is still written, with a
    // default on each line.
    if (ReadTextFile(sourceDir + "/options.txt", options) && !ParseOptionValues(options, values, error)) return false;
    std::string optionText;
    if (!BuildOptionFile(values, optionText, error)) return false;
    if (!WriteBinaryFile(outDir + "/D" + stem, optionText.data(), optionText.size())) {
        error = "cannot write the option file";
        return false;
    }
    return true;
}
