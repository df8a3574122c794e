// The head every drawable shares, and the texture helpers that make textures from the engine's
// in-memory pictures: the BMP picture (24-bit, bottom-up rows of width x 3 bytes, optionally followed by
// its 8-bit mask, 0 opaque to 255 transparent) and the "DDS " image (A8R8G8B8, top-down).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/device.h"

struct ImageHeader {
    int32_t x;
    int32_t y;
    int32_t offsetX;
    int32_t offsetY;
    int32_t textureWidth;
    int32_t textureHeight;
    char name[260];
    int32_t extraOffsetX;
    int32_t extraOffsetY;
    int32_t imageWidth;
    int32_t imageHeight;
};

// The device every draw goes to, and the usage and lock flags of every texture.
extern plat::Device* g_Device;
extern unsigned g_TextureUsage;
extern unsigned g_LockFlags;
// Set while a message-window frame or dialog image is made: its body (alpha 254) takes WINDWPNTR.
extern int g_FrameImageFlag;

constexpr int DDS_HEADER_SIZE = 128;

void InitImageHeader(ImageHeader* header);
// The smallest of 8, 16, ..., 4096 strictly greater than each size; returns how many were found (a size of
// 4096 or more finds none and stays 0).
int ChooseTextureSize(int width, int height, int* textureWidth, int* textureHeight);

// The parts of an in-memory BMP picture, read with bounds; false when it is damaged.
struct BmpView {
    const uint8_t* file = nullptr;
    size_t fileSize = 0;
    int width = 0;
    int height = 0;
    const uint8_t* pixels = nullptr;  // stored rows, bottom row first, width x 3 bytes each
    const uint8_t* mask = nullptr;    // stored rows of the mask, width x 1 bytes each; null when none
    int maskWidth = 0;
    int maskHeight = 0;
};
bool ReadBmpView(const uint8_t* bmp, size_t available, bool withMask, BmpView* view);
// The alpha of a mask byte, with the frame rule.
uint8_t AlphaFromMask(uint8_t mask);

// Writes the 128-byte "DDS " header for an image of the given size.
void WriteDdsHeader(uint8_t* destination, int width, int height);

int CreateTextureFromBmp(ImageHeader* header, plat::Device* device, const uint8_t* bmp, size_t size,
                         plat::Texture** texture, int* textureWidth, int* textureHeight);
int CreateTextureFromMaskedBmp(ImageHeader* header, plat::Device* device, const uint8_t* bmp, size_t size,
                               plat::Texture** texture, int* textureWidth, int* textureHeight);
int CreateTextureFromDds(ImageHeader* header, plat::Device* device, const uint8_t* dds, size_t size,
                         plat::Texture** texture, int* textureWidth, int* textureHeight);
int CreateBlankTexture(ImageHeader* header, plat::Device* device, int width, int height, plat::Texture** texture,
                       int* textureWidth, int* textureHeight);
int CreateFrameTexture(ImageHeader* header, plat::Device* device, int width, int height, plat::Texture** texture,
                       int* textureWidth, int* textureHeight, int windowX, int windowY, int windowWidth,
                       int windowHeight);
void FillTextureFromBmp(plat::Texture* texture, const uint8_t* bmp, size_t size, bool withMask);
void SetTextureAlphaFromMask(plat::Texture* texture, const uint8_t* maskBmp, size_t size);

// Writes a COLORREF (0x00BBGGRR) as the pixel bytes blue, green, red and the given alpha.
inline void PutColourPixel(uint8_t* pixel, uint32_t colour, uint8_t alpha) {
    pixel[0] = static_cast<uint8_t>(colour >> 16);
    pixel[1] = static_cast<uint8_t>(colour >> 8);
    pixel[2] = static_cast<uint8_t>(colour);
    pixel[3] = alpha;
}
// Copies the w x h rectangle at (x, y) of a top-down image of 32-bit pixels (width x height, no header)
// into the same place of a texture, locked with g_LockFlags; clipped to the image and the texture, and
// nothing for a missing image or texture.
void CopyImageRectToTexture(const uint8_t* pixels, int width, int height, plat::Texture* texture, int x, int y,
                            int w, int h);

// Quads of four pre-transformed vertices (bottom-left, top-left, bottom-right, top-right).
void UploadQuadVertices(plat::VertexBuffer* buffer, const plat::QuadVertex vertices[4]);
// Writes the four positions from the header, then uploads; the owner fills z, rhw, colour, u and v.
void UpdateQuadVertices(const ImageHeader& header, plat::VertexBuffer* buffer, plat::QuadVertex vertices[4]);
void DrawTexturedQuad(plat::Device* device, plat::VertexBuffer* buffer, plat::Texture* texture);
