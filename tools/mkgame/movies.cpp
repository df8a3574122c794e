/*
 * Reads a movie description and hands it to the platform's encoder, which is called only when the
 * whole text has parsed. A repeated setting replaces the earlier one, while "frames" statements
 * add up, so their order is the order of the movie.
 */
#include "tools/mkgame/movies.h"

#include <sstream>

namespace {

// Frames of one source at most, so that a mistyped count cannot fill the disk.
constexpr long MAX_FRAMES = 30L * 60 * 10;

}  // namespace

bool ParseMovieSource(const std::string& text, plat::MovieSource& source, std::string* error) {
    source = plat::MovieSource{};
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        size_t hash = line.find('#');
        // Comments are cut before the words are split, so a colour must be written without '#':
        // "frames 10 #FF0000" loses its colour and fails.
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string word;
        if (!(words >> word)) continue;
        if (word == "size") {
            if (!(words >> source.width >> source.height)) return fail("size WIDTH HEIGHT");
        } else if (word == "rate") {
            if (!(words >> source.fps)) return fail("rate FPS");
        } else if (word == "tone") {
            if (!(words >> source.toneHz >> source.amplitude) || source.toneHz < 0 || source.amplitude < 0 ||
                source.amplitude > 1)
                return fail("tone HZ AMPLITUDE (0 to 1)");
        } else if (word == "nosound") {
            source.sound = false;
        } else if (word == "nopicture") {
            source.video = false;
        } else if (word == "frames") {
            long count = 0;
            std::string colour;
            // Exactly six hex digits are let through, so the stoul below can neither throw nor
            // overflow.
            if (!(words >> count >> colour) || count <= 0 || colour.size() != 6 ||
                colour.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                return fail("frames COUNT RRGGBB");
            // The limit holds for the running total, 30 * 60 * 10 = 18000 frames: 17999 frames and
            // then 2 more fail.
            if (static_cast<long>(source.colours.size()) + count > MAX_FRAMES) return fail("too many frames");
            source.colours.insert(source.colours.end(), static_cast<size_t>(count),
                                  static_cast<uint32_t>(std::stoul(colour, nullptr, 16)));
        } else {
            return fail("unknown statement " + word);
        }
        std::string extra;
        if (words >> extra) return fail("unexpected " + extra);
    }
    // Checked after the loop, so the message carries the number of the last line.
    if (source.colours.empty()) return fail("no frames");
    return true;
}

bool BuildMovie(const std::string& text, const std::string& out, std::string* error) {
    plat::MovieSource source;
    if (!ParseMovieSource(text, source, error)) return false;
    return plat::EncodeMovie(source, out, error);
}
