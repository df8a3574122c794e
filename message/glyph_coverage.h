// The coverage rules that turn a glyph drawn into the 80 by 80 work surface into an alpha cell.
//
// The work surface is 8 bits a pixel, bottom-up (memory row 0 is the bottom picture row), 80 bytes a row;
// a pixel is drawn when its byte is non-zero. The glyph cell is the bottom-left size x size square of the
// surface (2 x size square for the supersampled rule), so cell row r (from the top) is memory row
// size - 1 - r (2 x size - 1 - r at double size).
//
// Every rule writes a size x size alpha cell, top row first, `pitch` bytes a row, and writes every byte of
// that cell (0 where nothing is drawn). Sizes are 1 to 32 (callers refuse others).
#pragma once

#include <cstdint>

constexpr int GLYPH_SURFACE_SIZE = 80;

// Two levels: 255 where drawn, 0 elsewhere.
void HardCoverage(const uint8_t* surface, int size, uint8_t* alpha, int pitch);
// Three levels (0, 85, 170, 255) from the drawn pixels at 1x and their neighbours.
void EdgeSmoothedCoverage(const uint8_t* surface, int size, uint8_t* alpha, int pitch);
// Five levels (0, 63, 127, 191, 255) from a glyph drawn at double size, reduced 2 x 2 and adjusted.
void SupersampledCoverage(const uint8_t* surface, int size, uint8_t* alpha, int pitch);
// Grey levels 0 to 64 of an outline bitmap (rows of blackBoxX values, each row padded to a multiple of 4
// bytes; blackBoxY rows) placed at cell column originX + c and cell row ascent - originY + r, as
// alpha = v x 255 >> 6. Only the cell's size x size pixels are written; the rest of the bitmap is clipped.
// `bitmapSize` bounds every read of the bitmap.
void GreyCoverage(const uint8_t* bitmap, uint32_t bitmapSize, int blackBoxX, int blackBoxY, int originX,
                  int originY, int ascent, int size, uint8_t* alpha, int pitch);
