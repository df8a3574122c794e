// A glyph rasteriser for tests: it records every request and draws a solid block for each character, so
// that the coverage and placement of glyphs can be checked without the pixels of a real font.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "platform/font.h"

class FakeRasteriser : public plat::GlyphRasteriser {
  public:
    struct Font {
        int height, weight;
        std::string face;
    };
    std::vector<Font> fonts;         // every SelectFont
    std::vector<std::string> drawn;  // the bytes of every TextOut
    std::vector<unsigned> outlines;  // the codes of every outline request
    int selected = 0;                // fonts selected and not yet put away
    bool outlineFails = false;       // outline requests give GDI_ERROR
    // The block TextOut draws, relative to the cell's top left, as fractions of the height (in 1/8).
    int blockLeft = 0, blockTop = 0, blockRight = 8, blockBottom = 8;
    int lastHeight = 0;

    void Install() { plat::SetGlyphRasteriser(this); }
    ~FakeRasteriser() override { plat::SetGlyphRasteriser(nullptr); }

    bool SelectFont(int height, int weight, const char* face) override {
        fonts.push_back({height, weight, face ? face : ""});
        lastHeight = height;
        ++selected;
        return true;
    }
    void DeselectFont() override { --selected; }
    bool GetTextMetrics(plat::TextMetrics* metrics) override {
        metrics->height = lastHeight;
        metrics->ascent = lastHeight * 7 / 8;
        metrics->descent = lastHeight - metrics->ascent;
        return true;
    }
    void TextOut(uint8_t* surface, int width, int height, int x, int y, const char* bytes,
                 int length) override {
        drawn.emplace_back(bytes, static_cast<size_t>(length));
        int h = lastHeight;
        for (int py = y + h * blockTop / 8; py < y + h * blockBottom / 8; ++py)
            for (int px = x + h * blockLeft / 8; px < x + h * blockRight / 8; ++px)
                if (px >= 0 && px < width && py >= 0 && py < height)
                    surface[static_cast<size_t>(height - 1 - py) * width + px] = 255;
    }
    // A full box of level 64 covering the cell.
    uint32_t GetGlyphOutlineGray8(unsigned code, plat::GlyphMetrics* metrics, uint8_t* buffer,
                                  uint32_t size) override {
        outlines.push_back(code);
        if (outlineFails) return plat::GDI_ERROR;
        int h = lastHeight;
        int pitch = (h + 3) / 4 * 4;
        metrics->blackBoxX = static_cast<uint32_t>(h);
        metrics->blackBoxY = static_cast<uint32_t>(h);
        metrics->originX = 0;
        metrics->originY = h * 7 / 8;
        metrics->cellIncX = h;
        uint32_t bytes = static_cast<uint32_t>(pitch * h);
        if (buffer && size >= bytes) {
            std::memset(buffer, 0, bytes);
            for (int r = 0; r < h; ++r) std::memset(buffer + r * pitch, 64, static_cast<size_t>(h));
        }
        return bytes;
    }
};
