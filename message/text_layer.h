// Text layers: transparent drawing surfaces of a fixed size on which the engine-drawn screens write
// strings, fill and invert rectangles and copy pictures. The two in-memory "DDS " images (text and shadow)
// are the truth; changed rectangles are uploaded into two textures drawn as one quad each.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/device.h"
#include "render/image_header.h"
#include "render/zeroed_memory.h"

// A string and its style, as text layers draw it and screens pass it around.
struct TextRun {
    char text[1024];
    int32_t x;
    int32_t y;
    int32_t size;
    int32_t face;
    int32_t weight;
    int32_t spare[3];  // text buttons keep their horizontal and vertical alignment in spare[1] and spare[2]
    uint32_t colour;   // COLORREF 0x00BBGGRR
    uint32_t shadowColour;
};

class TextLayer {
  public:
    TextLayer(int width, int height);
    ~TextLayer();
    TextLayer(const TextLayer&) = delete;
    TextLayer& operator=(const TextLayer&) = delete;

    void SetShown(int flag) { m_shown = flag; }
    void Clear();
    void Fill(uint32_t colour);
    void ClearRows(int x, int y, int width, int rows);
    void SetPosition(int x, int y);
    void SetSourceRect(int extraOffsetX, int extraOffsetY, int drawnWidth, int drawnHeight);
    void DrawRun(const TextRun& run);
    // mode >= 0 uploads both images whole; mode > 0 also redraws the screen.
    void DrawString(const char* text, int x, int y, int mode);
    void InvertRect(int x, int y, int width, int height, uint32_t colour);
    void FillRect(int left, int top, int right, int bottom, int red, int green, int blue, int alpha);
    // Copies a block of an in-memory BMP picture (with its mask when useMask is set) into the text image.
    void BlitBitmap(const uint8_t* picture, size_t pictureSize, int x, int y, int width, int height,
                    int sourceX, int sourceY, int useMask);
    // Copies a block of 32-bit pixels (rows of rowLength pixels, sourceHeight rows) into the text image.
    void BlitPixels(const uint32_t* pixels, int x, int y, int width, int height, int sourceX, int sourceY,
                    int rowLength, int sourceHeight, int bottomUp);
    void Draw();
    void ReleaseTextures();
    void RecreateTextures();

    ImageHeader m_header;
    int m_shown = 0;
    int m_width = 0;
    int m_height = 0;
    ZeroedBytes m_textImage;
    ZeroedBytes m_shadowImage;
    plat::Texture* m_textTexture = nullptr;
    plat::Texture* m_shadowTexture = nullptr;
    plat::VertexBuffer* m_vertexBuffer = nullptr;
    plat::QuadVertex m_quad[4];
};

// The global 800 by 600 text layer drawn over the current screen.
extern TextLayer* g_TextCanvas;
void MakeScreenTextLayer();
void DestroyScreenTextLayer();
