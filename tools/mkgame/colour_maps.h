// Colour maps of a game from a readable source: ".AMP" files in "CG" and the map file "CG\TCP.TPF".
//
//   amp NAME [size=N] [red=CURVE] [green=CURVE] [blue=CURVE]   writes CG\NAME.AMP (size= cuts it short)
//   tpf NAME [red=CURVE] [green=CURVE] [blue=CURVE]             adds a named map to CG\TCP.TPF
//   tpf-identity TEXT                                           the identity written (default the real one)
//   tpf-count N                                                 the count written instead of the maps'
//
// A curve left out is the identity. CURVE is one of: identity, invert, const:V, shift:N (right shift),
// points:X:Y,X:Y,... (straight lines between the points, level beyond the first and last), hex:HEX (the
// curve's bytes as hex digits, zero after them). Blank lines and lines starting with '#' are skipped.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A 768-byte map: the red curve (colour byte 2), the green curve (byte 1), the blue curve (byte 0).
using ColourMapBytes = std::vector<uint8_t>;

// One curve of 256 bytes from its description; false with a message.
bool ParseColourCurve(const std::string& text, uint8_t curve[256], std::string& error);
// The map file for the named maps in slot order: the identity, the negated count (`countWord` when given
// as not -1, else the number of maps), 64 scrambled name slots and the maps.
std::vector<uint8_t> MakeTpfFile(const std::vector<std::pair<std::string, ColourMapBytes>>& maps,
                                 const std::string& identity, int64_t countWord = -1);
// Builds every colour map of the source into the folder.
bool BuildColourMaps(const std::string& source, const std::string& outDir, std::string& error);
