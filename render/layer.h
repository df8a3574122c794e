// A Layer: a texture drawn as one alpha-blended sprite (the scene backgrounds, the overlay band, the
// letterbox layers, the backgrounds of the screens).
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/image_header.h"

class Layer {
public:
    Layer();
    ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    int LoadBmp(plat::Device* device, const uint8_t* bmp, size_t size);
    int LoadMaskedBmp(plat::Device* device, const uint8_t* bmp, size_t size);
    int LoadNamedBmp(plat::Device* device, const char* name, const uint8_t* bmp, size_t size);
    int CreateBlank(plat::Device* device, int width, int height);
    int CreateFrame(plat::Device* device, int width, int height, int windowX, int windowY, int windowWidth,
                    int windowHeight);
    void SetPosition(int x, int y);
    void SetExtraOffset(int x, int y);
    int DrawWithColour(plat::Device* device, uint32_t colour);
    int Draw(plat::Device* device);
    void SetAlphaFromMask(const uint8_t* maskBmp, size_t size);
    // Rectangles of six words {destination x, destination y, width, height, source x, source y}.
    void BlitImageRects(const uint8_t* bmp, size_t size, const int32_t* rects, int count, bool withMask);
    // Rectangles of 24-byte entries {x, y, width, height, ...}: 32-bit pixels from the same place.
    void BlitPixelRects(const uint8_t* pixels, int pitch, int sourceWidth, int sourceHeight, const int32_t* rects,
                        int count);
    // Hands this layer's pixels (a picture-sized image at the texture's top left) to the front scene
    // background, which takes them in place (before the gallery turns a page).
    void CopyToSceneBackground();
    void ReleaseTexture();
    void Reset();

    ImageHeader m_header;
    uint32_t m_colour = 0;
    plat::Sprite* m_sprite = nullptr;
    plat::Texture* m_texture = nullptr;
    float m_screenX = 0, m_screenY = 0, m_screenZ = 0;

private:
    int Finish(plat::Device* device, int result);
    void UpdateScreenPosition();
};

void GetLayerScreenPosition(const Layer& layer, float* x, float* y);
