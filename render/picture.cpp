/*
 * Owns one texture and its sprite, together with a screen position that is computed when the
 * picture is loaded or moved and then reused by the draws. The loaders fill the header, replace
 * the texture and end in Finish, which makes the sprite and stores the position. The pixels can
 * also be refilled in place, drawn squeezed, or written out again as an image with its own header.
 */
#include "render/picture.h"

#include <cstring>

#include "shell/tick.h"

Picture::Picture() { InitImageHeader(&m_header); }

Picture::~Picture() { ReleaseTexture(); }

// Draws use the values stored here, so a changed letterbox offset or header field shows only after
// the next load, SetPosition or SetExtraOffset.
void Picture::StorePosition() {
    m_screenX = static_cast<float>(m_header.x + m_header.offsetX + m_header.extraOffsetX + g_LetterboxOffsetX);
    m_screenY = static_cast<float>(m_header.y + m_header.offsetY + m_header.extraOffsetY + g_LetterboxOffsetY);
    m_screenZ = 0;
}

int Picture::Finish(plat::Device* device, int result) {
    if (result == plat::D3D_OK && device) device->CreateSprite(&m_sprite);
    StorePosition();
    return result;
}

int Picture::LoadMaskedBmp(plat::Device* device, const uint8_t* bmp, size_t size) {
    ReleaseTexture();
    int tw = 0, th = 0;
    return Finish(device, CreateTextureFromMaskedBmp(&m_header, device, bmp, size, &m_texture, &tw, &th));
}

int Picture::LoadImage(plat::Device* device, const uint8_t* image, size_t size, int kind) {
    ReleaseTexture();
    int tw = 0, th = 0;
    int result;
    if (kind == -1) {
        result = CreateTextureFromDds(&m_header, device, image, size, &m_texture, &tw, &th);
    } else if (kind != 0) {
        result = CreateTextureFromMaskedBmp(&m_header, device, image, size, &m_texture, &tw, &th);
    } else {
        result = CreateTextureFromBmp(&m_header, device, image, size, &m_texture, &tw, &th);
    }
    return Finish(device, result);
}

int Picture::LoadNamed(plat::Device* device, const char* name, const uint8_t* bmp, size_t size, int x, int y,
                       int offsetX, int offsetY) {
    return LoadNamedImage(device, name, bmp, size, x, y, offsetX, offsetY, 1);
}

int Picture::LoadNamedImage(plat::Device* device, const char* name, const uint8_t* image, size_t size, int x, int y,
                            int offsetX, int offsetY, int kind) {
    std::strncpy(m_header.name, name, sizeof m_header.name - 1);
    m_header.name[sizeof m_header.name - 1] = '\0';
    m_header.x = x;
    m_header.y = y;
    m_header.offsetX = offsetX;
    m_header.offsetY = offsetY;
    // Cleared so that a shift given to the previous image does not carry over. The position fields
    // must be set before LoadImage, because its Finish computes the screen position from them.
    m_header.extraOffsetX = m_header.extraOffsetY = 0;
    return LoadImage(device, image, size, kind);
}

int Picture::InitLoaded(plat::Device* device, const char* name, const uint8_t* bmp, size_t size, int x, int y,
                        int offsetX, int offsetY) {
    InitImageHeader(&m_header);
    // The pointers are dropped, not released, so the Picture must own no texture or sprite when
    // this is called.
    m_texture = nullptr;
    m_sprite = nullptr;
    return LoadNamed(device, name, bmp, size, x, y, offsetX, offsetY);
}

void Picture::LoadPixels(const uint8_t* bmp, size_t size, bool withMask) {
    // An existing texture is refilled, which keeps the sprite and the position. Otherwise a
    // texture is made on g_Device without going through Finish, so this path adds no sprite and
    // stores no position.
    if (m_texture) {
        FillTextureFromBmp(m_texture, bmp, size, withMask);
        return;
    }
    int tw = 0, th = 0;
    if (withMask) {
        CreateTextureFromMaskedBmp(&m_header, g_Device, bmp, size, &m_texture, &tw, &th);
    } else {
        CreateTextureFromBmp(&m_header, g_Device, bmp, size, &m_texture, &tw, &th);
    }
}

void Picture::SetPosition(int x, int y) {
    m_header.x = x;
    m_header.y = y;
    StorePosition();
}

void Picture::SetExtraOffset(int x, int y) {
    m_header.extraOffsetX = x;
    m_header.extraOffsetY = y;
    StorePosition();
}

int Picture::DrawWithColour(plat::Device*, uint32_t colour) {
    m_colour = colour;
    if (colour == 0 || !m_sprite) return 0;
    m_sprite->Begin(plat::D3DXSPRITE_ALPHABLEND);
    m_sprite->Draw(m_texture, m_screenX, m_screenY, colour);
    m_sprite->End();
    return 1;
}

int Picture::Draw(plat::Device* device) {
    if (m_colour == 0 || !m_sprite) return 0;
    return DrawWithColour(device, m_colour);
}

void Picture::SetScale(float scaleX, float scaleY) {
    if (m_sprite) m_sprite->SetTransform(scaleX, scaleY);
}

int Picture::DrawZoomed(int a, int b) {
    if (b == 0) return 0;
    float f = static_cast<float>(a) / static_cast<float>(b);
    if (!(f > 0.0f)) return 0;  // no squeeze to nothing, no division by zero
    int keptX = m_header.x, keptY = m_header.y, keptOffsetX = m_header.offsetX, keptOffsetY = m_header.offsetY;
    int keptLetterboxX = g_LetterboxOffsetX, keptLetterboxY = g_LetterboxOffsetY;
    // The horizontal offset and the letterbox offsets are folded into the coordinates below, so
    // they are zeroed to keep StorePosition from adding them twice. offsetY stays in the header
    // and is still added there.
    m_header.offsetX = 0;
    g_LetterboxOffsetX = g_LetterboxOffsetY = 0;
    float width = static_cast<float>(m_header.imageWidth);
    // Half of the width lost to the squeeze centres the image; the division by f makes up for the
    // transform scaling the position too. For width 800, f 0.5 and position 0 this gives 200 / 0.5
    // = 400, which is drawn at 200 and ends at 600.
    int squeezedX = static_cast<int>(((width - width * f) * 0.5f + static_cast<float>(keptOffsetX + keptX + keptLetterboxX)) / f);
    SetPosition(squeezedX, keptY + keptLetterboxY);
    SetScale(f, 1.0f);
    m_colour = 0xFFFFFFFFu;
    if (m_sprite) {
        m_sprite->Begin(plat::D3DXSPRITE_ALPHABLEND);
        m_sprite->Draw(m_texture, m_screenX, m_screenY, m_colour);
        m_sprite->End();
    }
    // The globals and offsets must be back before SetPosition, which recomputes the normal screen
    // position from them. m_colour is not restored, so a later Draw uses opaque white.
    g_LetterboxOffsetX = keptLetterboxX;
    g_LetterboxOffsetY = keptLetterboxY;
    SetScale(1.0f, 1.0f);
    m_header.offsetX = keptOffsetX;
    m_header.offsetY = keptOffsetY;
    SetPosition(keptX, keptY);
    return 1;
}

void Picture::WriteDds(uint8_t* destination, size_t capacity, int* offsetX, int* offsetY) {
    *offsetX = m_header.offsetX;
    *offsetY = m_header.offsetY;
    int width = m_header.imageWidth, height = m_header.imageHeight;
    size_t bytes = static_cast<size_t>(width) * height * 4 + DDS_HEADER_SIZE;
    plat::LockedRect locked;
    // The offsets have been handed out by now even if nothing is written. An 800 x 600 image needs
    // 1,920,128 bytes.
    if (!m_texture || width <= 0 || height <= 0 || bytes > capacity) return;
    if (m_texture->LockRect(&locked, g_LockFlags) != plat::D3D_OK) return;
    // Parts of the image that the texture does not cover stay zero, which is transparent black.
    std::memset(destination, 0, bytes);
    WriteDdsHeader(destination, width, height);
    int rows = height < m_texture->Height() ? height : m_texture->Height();
    size_t rowBytes = static_cast<size_t>(width < m_texture->Width() ? width : m_texture->Width()) * 4;
    for (int y = 0; y < rows; ++y)
        std::memcpy(destination + DDS_HEADER_SIZE + static_cast<size_t>(y) * width * 4,
                    locked.bits + static_cast<size_t>(y) * locked.pitch, rowBytes);
    m_texture->UnlockRect();
}

void Picture::ReleaseTexture() {
    if (m_sprite) m_sprite->Release();
    if (m_texture) m_texture->Release();
    m_sprite = nullptr;
    m_texture = nullptr;
}

// The modulation colour is kept, so a Picture loaded again after a reset draws with its former
// colour.
void Picture::Reset() {
    m_mergeIndex = -1;
    m_zOrder = 0;
    int width = m_header.imageWidth, height = m_header.imageHeight;
    InitImageHeader(&m_header);
    m_header.imageWidth = width;
    m_header.imageHeight = height;
    ReleaseTexture();
}
