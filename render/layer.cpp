/*
 * Holds one texture and the sprite that draws it, and turns the header's position fields into
 * screen coordinates. The loading and creating methods release what is held, have a texture made
 * into m_texture and pass the result through Finish, which adds the sprite. Drawing depends on
 * that sprite, while the blits and the copy to the scene background lock the texture and work on
 * its 32-bit pixels.
 */
#include "render/layer.h"

#include <cstring>
#include <vector>

#include "render/scene_renderer.h"
#include "shell/options.h"
#include "shell/tick.h"

Layer::Layer() { InitImageHeader(&m_header); }

Layer::~Layer() { ReleaseTexture(); }

void Layer::UpdateScreenPosition() { GetLayerScreenPosition(*this, &m_screenX, &m_screenY); }

// Adds the placed position, both header offsets and the global letterbox offset. With x 10,
// offsetX 5, extraOffsetX 0 and a letterbox offset of 80, the result is 95.
void GetLayerScreenPosition(const Layer& layer, float* x, float* y) {
    const ImageHeader& h = layer.m_header;
    *x = static_cast<float>(h.x + h.offsetX + h.extraOffsetX + g_LetterboxOffsetX);
    *y = static_cast<float>(h.y + h.offsetY + h.extraOffsetY + g_LetterboxOffsetY);
}

// The sprite is made only once the texture has succeeded, and the draw methods test m_sprite to
// know whether there is something to draw. The position is refreshed even after a failure, and the
// texture's result code is passed back unchanged.
int Layer::Finish(plat::Device* device, int result) {
    if (result == plat::D3D_OK && device) device->CreateSprite(&m_sprite);
    UpdateScreenPosition();
    return result;
}

int Layer::LoadBmp(plat::Device* device, const uint8_t* bmp, size_t size) {
    // The old texture must go before m_texture is handed over to be overwritten, or it could no
    // longer be released.
    ReleaseTexture();
    int tw = 0, th = 0;
    return Finish(device, CreateTextureFromBmp(&m_header, device, bmp, size, &m_texture, &tw, &th));
}

int Layer::LoadMaskedBmp(plat::Device* device, const uint8_t* bmp, size_t size) {
    ReleaseTexture();
    int tw = 0, th = 0;
    return Finish(device, CreateTextureFromMaskedBmp(&m_header, device, bmp, size, &m_texture, &tw, &th));
}

int Layer::LoadNamedBmp(plat::Device* device, const char* name, const uint8_t* bmp, size_t size) {
    std::strncpy(m_header.name, name, sizeof m_header.name - 1);
    m_header.name[sizeof m_header.name - 1] = '\0';
    return LoadBmp(device, bmp, size);
}

int Layer::CreateBlank(plat::Device* device, int width, int height) {
    ReleaseTexture();
    int tw = 0, th = 0;
    return Finish(device, CreateBlankTexture(&m_header, device, width, height, &m_texture, &tw, &th));
}

int Layer::CreateFrame(plat::Device* device, int width, int height, int windowX, int windowY, int windowWidth,
                       int windowHeight) {
    ReleaseTexture();
    int tw = 0, th = 0;
    return Finish(device, CreateFrameTexture(&m_header, device, width, height, &m_texture, &tw, &th, windowX, windowY,
                                             windowWidth, windowHeight));
}

void Layer::SetPosition(int x, int y) {
    m_header.x = x;
    m_header.y = y;
    UpdateScreenPosition();
}

void Layer::SetExtraOffset(int x, int y) {
    m_header.extraOffsetX = x;
    m_header.extraOffsetY = y;
    UpdateScreenPosition();
}

int Layer::DrawWithColour(plat::Device*, uint32_t colour) {
    // Stored before the early return, so drawing with colour 0 also silences later calls to Draw
    // until another colour is set.
    m_colour = colour;
    if (colour == 0 || !m_sprite) return 0;
    // The letterbox offset is a global that can change between draws, so the position is computed
    // afresh here.
    UpdateScreenPosition();
    m_sprite->Begin(plat::D3DXSPRITE_ALPHABLEND);
    m_sprite->Draw(m_texture, m_screenX, m_screenY, colour);
    m_sprite->End();
    return 1;
}

int Layer::Draw(plat::Device* device) {
    if (m_colour == 0 || !m_sprite) return 0;
    return DrawWithColour(device, m_colour);
}

void Layer::SetAlphaFromMask(const uint8_t* maskBmp, size_t size) { SetTextureAlphaFromMask(m_texture, maskBmp, size); }

void Layer::BlitImageRects(const uint8_t* bmp, size_t size, const int32_t* rects, int count, bool withMask) {
    BmpView view;
    plat::LockedRect locked;
    if (!m_texture || !ReadBmpView(bmp, size, withMask, &view)) return;
    if (m_texture->LockRect(&locked, g_LockFlags) != plat::D3D_OK) return;
    const int tw = m_texture->Width(), th = m_texture->Height();
    for (int r = 0; r < count; ++r) {
        const int32_t* rect = rects + r * 6;
        int dx = rect[0], dy = rect[1], w = rect[2], h = rect[3], sx = rect[4], sy = rect[5];
        for (int j = 0; j < h; ++j) {
            int sourceRow = sy + j, destRow = dy + j;
            if (sourceRow < 0 || sourceRow >= view.height || destRow < 0 || destRow >= th) continue;
            // Stored rows run bottom up without padding: in a picture 600 rows high, source row 0
            // is stored row 599.
            const uint8_t* source = view.pixels + static_cast<size_t>(view.height - 1 - sourceRow) * view.width * 3;
            // The mask is addressed by the colour image's size.
            const uint8_t* mask = nullptr;
            // These checks keep the reads within the mask. Where the mask does not cover the row,
            // mask stays null and byte 0, the opaque end of the scale, is used.
            if (withMask && view.mask && view.height - 1 - sourceRow < view.maskHeight && view.width <= view.maskWidth)
                mask = view.mask + static_cast<size_t>(view.height - 1 - sourceRow) * view.width;
            uint8_t* dest = locked.bits + static_cast<size_t>(destRow) * locked.pitch;
            for (int k = 0; k < w; ++k) {
                int sourceColumn = sx + k, destColumn = dx + k;
                if (sourceColumn < 0 || sourceColumn >= view.width || destColumn < 0 || destColumn >= tw) continue;
                uint8_t* texel = dest + destColumn * 4;
                uint8_t maskByte = mask ? mask[sourceColumn] : 0;
                // A fully transparent source pixel leaves an invisible texel untouched. Over a
                // texel of alpha 200 the colour is still replaced, and the alpha stays 200.
                if (withMask && maskByte == 255 && texel[3] == 0) continue;
                texel[0] = source[sourceColumn * 3];
                texel[1] = source[sourceColumn * 3 + 1];
                texel[2] = source[sourceColumn * 3 + 2];
                if (!withMask) {
                    texel[3] = 255;
                } else if (maskByte != 255) {
                    texel[3] = AlphaFromMask(maskByte);
                }
                // A transparent source over a visible texel keeps the texel's alpha.
            }
        }
    }
    m_texture->UnlockRect();
}

// Source and destination share coordinates, so one clipped rectangle serves both. The right and
// bottom ends come from the unclipped start: {-10, 0, 50, 20} covers columns 0 to 39, not 0 to 49.
void Layer::BlitPixelRects(const uint8_t* pixels, int pitch, int sourceWidth, int sourceHeight, const int32_t* rects,
                           int count) {
    plat::LockedRect locked;
    if (!m_texture || !pixels || m_texture->LockRect(&locked, g_LockFlags) != plat::D3D_OK) return;
    const int tw = m_texture->Width(), th = m_texture->Height();
    for (int r = 0; r < count; ++r) {
        const int32_t* rect = rects + r * 6;
        int x0 = rect[0] < 0 ? 0 : rect[0], y0 = rect[1] < 0 ? 0 : rect[1];
        int x1 = rect[0] + rect[2], y1 = rect[1] + rect[3];
        if (x1 > tw) x1 = tw;
        if (x1 > sourceWidth) x1 = sourceWidth;
        if (y1 > th) y1 = th;
        if (y1 > sourceHeight) y1 = sourceHeight;
        for (int y = y0; y < y1; ++y)
            if (x1 > x0)
                std::memcpy(locked.bits + static_cast<size_t>(y) * locked.pitch + x0 * 4,
                            pixels + static_cast<size_t>(y) * pitch + x0 * 4, static_cast<size_t>(x1 - x0) * 4);
    }
    m_texture->UnlockRect();
}

void Layer::CopyToSceneBackground() {
    plat::LockedRect locked;
    if (!g_SceneRenderer || !m_texture || m_texture->LockRect(&locked, g_LockFlags) != plat::D3D_OK) return;
    const int tw = m_texture->Width(), th = m_texture->Height();
    // The locked pixels are passed without a copy, so the unlock has to wait until the call has
    // returned.
    if (tw >= g_ClientWidth && th >= g_ClientHeight) {
        g_SceneRenderer->CopyPixelsToFrontBackground(locked.pitch, locked.bits);
    } else if (g_ClientWidth > 0 && g_ClientHeight > 0) {
        // A texture smaller than the picture: its pixels go over transparent black, so nothing past its
        // edge is read.
        const int width = g_ClientWidth, height = g_ClientHeight;
        // The vector starts zeroed. With a 512 x 512 texture and an 800 x 600 client area, 2048 of
        // the 3200 bytes of a row are filled, and rows 512 to 599 stay zero.
        std::vector<uint8_t> staged(static_cast<size_t>(width) * height * 4);
        const int rowBytes = (tw < width ? tw : width) * 4;
        for (int y = 0; y < th && y < height; ++y)
            std::memcpy(staged.data() + static_cast<size_t>(y) * width * 4,
                        locked.bits + static_cast<size_t>(y) * locked.pitch, static_cast<size_t>(rowBytes));
        g_SceneRenderer->CopyPixelsToFrontBackground(width * 4, staged.data());
    }
    m_texture->UnlockRect();
}

// Nulling the pointers makes a repeated call do nothing, as when the destructor runs after Reset.
void Layer::ReleaseTexture() {
    if (m_sprite) m_sprite->Release();
    if (m_texture) m_texture->Release();
    m_sprite = nullptr;
    m_texture = nullptr;
}

void Layer::Reset() {
    m_colour = 0;
    int width = m_header.imageWidth, height = m_header.imageHeight;
    InitImageHeader(&m_header);
    m_header.imageWidth = width;  // the image size fields are left by a reset
    m_header.imageHeight = height;
    ReleaseTexture();
}
