// A Picture: a texture drawn as one alpha-blended sprite, with a z order, a merge index and a stored
// modulation colour; its screen position is kept from when it was placed or loaded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/image_header.h"

class Picture {
public:
    Picture();
    ~Picture();
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    int LoadMaskedBmp(plat::Device* device, const uint8_t* bmp, size_t size);
    // kind -1: a "DDS " image; another non-zero kind: a masked BMP; 0: a plain BMP.
    int LoadImage(plat::Device* device, const uint8_t* image, size_t size, int kind);
    int LoadNamed(plat::Device* device, const char* name, const uint8_t* bmp, size_t size, int x, int y, int offsetX,
                  int offsetY);
    int LoadNamedImage(plat::Device* device, const char* name, const uint8_t* image, size_t size, int x, int y,
                       int offsetX, int offsetY, int kind);
    int InitLoaded(plat::Device* device, const char* name, const uint8_t* bmp, size_t size, int x, int y, int offsetX,
                   int offsetY);
    void LoadPixels(const uint8_t* bmp, size_t size, bool withMask);
    void SetPosition(int x, int y);
    void SetExtraOffset(int x, int y);
    void SetColour(uint32_t colour) { m_colour = colour; }
    int DrawWithColour(plat::Device* device, uint32_t colour);
    int Draw(plat::Device* device);
    void SetScale(float scaleX, float scaleY);
    // Draws squeezed horizontally by a / b about its own vertical centre line; nothing for a factor of 0
    // or less.
    int DrawZoomed(int a, int b);
    // Writes the image as a "DDS " image (header and rows) and hands out its offsets; the destination holds
    // image width x image height x 4 + 128 bytes.
    void WriteDds(uint8_t* destination, size_t capacity, int* offsetX, int* offsetY);
    void ReleaseTexture();
    void Reset();

    ImageHeader m_header;
    int32_t m_zOrder = 0;
    int32_t m_mergeIndex = -1;
    uint32_t m_colour = 0;
    plat::Texture* m_texture = nullptr;
    plat::Sprite* m_sprite = nullptr;
    float m_screenX = 0, m_screenY = 0, m_screenZ = 0;

private:
    int Finish(plat::Device* device, int result);
    void StorePosition();
};
