// Pictures in files: PNG through libpng.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

// Writes 32-bit ARGB pixels (top-down rows) as an RGB PNG file at a path of the player's system.
bool WritePng(const std::string& path, const uint32_t* argb, int width, int height);

}  // namespace plat
