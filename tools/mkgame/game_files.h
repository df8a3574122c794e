// Game files built from readable sources: the menu-string file and the option file.
#pragma once

#include <map>
#include <string>
#include <vector>

// A menu-string source is UTF-8 text with one field a line; blank lines and lines starting with '#' are
// skipped, and the fields are joined with commas. Returns the CP932 text, or false with a message.
bool MenuStringTextFromSource(const std::string& source, std::string& cp932, std::string& error);
// The packed menu-string file (size word and LZSS data) for a CP932 text.
std::vector<uint8_t> BuildMenuStringFile(const std::string& cp932);

// The option file's 62 lines with the given values in place of the defaults, keyed by name ("SIZE") with
// the value text ("800,600"); the text of the file with CR LF line ends. False for an unknown key.
bool BuildOptionFile(const std::map<std::string, std::string>& values, std::string& text, std::string& error);
// Reads "KEY=VALUE" lines (blank lines and '#' comments skipped).
bool ParseOptionValues(const std::string& source, std::map<std::string, std::string>& values,
                       std::string& error);

// Lays out a game folder from a source folder holding "ms.txt" and, optionally, "options.txt",
// "scenario.txt", "pictures.txt", "glyphs.txt" (the glyph caches, see glyph_cache.h) and "sounds.txt"
// (music, effects and voices, see sounds.h).
bool BuildGameFolder(const std::string& sourceDir, const std::string& outDir, std::string& error);

bool ReadTextFile(const std::string& path, std::string& text);
bool WriteBinaryFile(const std::string& path, const void* data, size_t size);
