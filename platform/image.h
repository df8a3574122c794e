// Pictures in files: PNG through libpng, and the BMP and "DDS " images the engine assembles in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Writes 32-bit ARGB pixels (top-down rows) as an RGB PNG file (RGBA with alpha) at a path of the player's
// system.
bool WritePng(const std::string& path, const uint32_t* argb, int width, int height, bool withAlpha = false);

// A decoded picture: width x height ARGB pixels (alpha in the top byte), top row first.
struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;
};

// The largest picture the decoders accept: each side at most this many pixels...
constexpr int kMaxImageSide = 16384;
// ...and at most this many pixels in all.
constexpr size_t kMaxImagePixels = size_t(1) << 25;

// Decodes a file image in memory, recognised by its first bytes: PNG, BMP or "DDS ". False (and the
// image left empty) for anything else and for damaged or truncated data; never reads past size bytes.
bool DecodeImage(const void* data, size_t size, DecodedImage* image);

// PNG of any colour type and depth (grey, grey with alpha, palette with or without transparency, RGB,
// RGBA; 1 to 16 bits, interlaced or not), to 8-bit ARGB; alpha 255 where the file has none.
bool DecodePng(const void* data, size_t size, DecodedImage* image);

// A 24-bit uncompressed BMP, bottom-up (positive height) or top-down (negative height); alpha 255.
// Rows are either padded to 4 bytes (the file format) or not padded at all (the engine's own images):
// the padded layout is taken when the image's data, up to the file size of its header (or up to size
// when that field is out of range), holds the padded rows, else the unpadded one. Anything after the
// image (the engine's mask image) is ignored.
bool DecodeBmp(const void* data, size_t size, DecodedImage* image);

// A "DDS " image of 32-bit pixels with red, green and blue masks 0xff0000, 0xff00 and 0xff: alpha as
// stored when the pixel format has the 0xff000000 alpha mask, 255 when it has none. Rows of width x 4
// bytes, top row first, right after the 128-byte header.
bool DecodeDds(const void* data, size_t size, DecodedImage* image);

}  // namespace plat
