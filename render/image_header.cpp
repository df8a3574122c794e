/*
 * Turns pictures in memory into textures and places them on screen as quads. ReadOne checks a
 * single BMP, and ReadBmpView joins a 24-bit colour BMP with the 8-bit mask BMP behind it. The
 * create functions record image and texture sizes in an ImageHeader, from which UpdateQuadVertices
 * later works out the corners. Textures hold four bytes per pixel with alpha last, and their rows
 * run from the top, while BMP rows run from the bottom. Masks are inverted into alpha, since 0 in
 * a mask is opaque.
 */
#include "render/bytes.h"
#include "render/image_header.h"
#include "render/zeroed_memory.h"

#include <algorithm>
#include <cstring>

#include "shell/options.h"
#include "shell/tick.h"

plat::Device* g_Device = nullptr;
unsigned g_TextureUsage = 0;
unsigned g_LockFlags = plat::D3DLOCK_NO_DIRTY_UPDATE;
// LoadComposedImage sets this for the picture it was last asked for and AlphaFromMask reads it, so
// the alpha of a frame image has to be made before another picture is composed.
int g_FrameImageFlag = 0;

namespace {

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// One BMP of the picture: its size, its pixel rows and its file size.
bool ReadOne(const uint8_t* bmp, size_t available, int bitsPerPixel, int* width, int* height,
             const uint8_t** pixels, size_t* fileSize) {
    if (available < 54 || bmp[0] != 'B' || bmp[1] != 'M') return false;
    // This field counts as the file size only when it covers the pixels and fits the buffer;
    // otherwise the data offset plus the pixel bytes is used. A 100 by 10 colour image at offset
    // 54 with a size field of 0 counts as 3054 bytes. The result matters because the mask BMP is
    // looked for at exactly that distance.
    uint32_t size = ReadU32(bmp + 2);
    uint32_t dataOffset = ReadU32(bmp + 10);
    int32_t w = static_cast<int32_t>(ReadU32(bmp + 18));
    int32_t h = static_cast<int32_t>(ReadU32(bmp + 22));
    // A negative height, which marks top-down rows in a BMP, is refused, so the code that reads
    // the pixels can rely on bottom-up storage.
    if (U16(bmp + 28) != bitsPerPixel || w <= 0 || h <= 0 || w > 8192 || h > 8192) return false;
    uint64_t bytes = static_cast<uint64_t>(w) * h * (bitsPerPixel / 8);
    if (dataOffset < 54 || dataOffset + bytes > available) return false;
    *width = w;
    *height = h;
    *pixels = bmp + dataOffset;
    *fileSize = size >= dataOffset + bytes && size <= available ? size : dataOffset + bytes;
    return true;
}

// The sizes go into the header and the output values before the device is checked, so they are
// known even when no texture can be made.
int MakeTexture(ImageHeader* header, plat::Device* device, int width, int height, plat::Texture** texture,
                int* textureWidth, int* textureHeight) {
    header->imageWidth = width;
    header->imageHeight = height;
    ChooseTextureSize(width, height, textureWidth, textureHeight);
    header->textureWidth = *textureWidth;
    header->textureHeight = *textureHeight;
    *texture = nullptr;
    if (!device || *textureWidth == 0 || *textureHeight == 0) return plat::D3DERR_INVALIDCALL;
    return device->CreateTexture(*textureWidth, *textureHeight, texture);
}

}  // namespace

void InitImageHeader(ImageHeader* header) { std::memset(header, 0, sizeof *header); }

// Each side becomes the smallest power of two from 8 to 4096 that is strictly larger: 800 by 600
// gives 1024 by 1024, and 512 also gives 1024. A side of 4096 or more leaves 0, and the returned
// count of sides found falls below 2.
int ChooseTextureSize(int width, int height, int* textureWidth, int* textureHeight) {
    int found = 0;
    *textureWidth = 0;
    *textureHeight = 0;
    for (int size = 8; size <= 4096; size *= 2) {
        if (*textureWidth == 0 && size > width) {
            *textureWidth = size;
            ++found;
        }
        if (*textureHeight == 0 && size > height) {
            *textureHeight = size;
            ++found;
        }
    }
    return found;
}

// With withMask set, an absent or bad mask fails the call although the colour fields are already
// filled. A caller that can do without the mask calls again with withMask false.
bool ReadBmpView(const uint8_t* bmp, size_t available, bool withMask, BmpView* view) {
    *view = BmpView{};
    if (!bmp) return false;
    size_t fileSize = 0;
    if (!ReadOne(bmp, available, 24, &view->width, &view->height, &view->pixels, &fileSize)) return false;
    view->file = bmp;
    view->fileSize = fileSize;
    if (!withMask) return true;
    size_t maskFileSize = 0;
    if (fileSize >= available ||
        !ReadOne(bmp + fileSize, available - fileSize, 8, &view->maskWidth, &view->maskHeight, &view->mask, &maskFileSize))
        return false;
    return true;
}

uint8_t AlphaFromMask(uint8_t mask) {
    uint8_t alpha = static_cast<uint8_t>(255 - mask);
    // In a frame image the mask value 1 is a marker that takes the window transparency: with
    // g_WindowAlpha at 55 it becomes alpha 200. Other mask values are simply inverted.
    if (g_FrameImageFlag && alpha == 254) alpha = static_cast<uint8_t>(255 - g_WindowAlpha);
    return alpha;
}

// The channel masks describe pixels stored as blue, green, red, alpha, the byte order
// FillTextureFromBmp also writes. The buffer needs room for DDS_HEADER_SIZE bytes, and
// CreateTextureFromDds expects the pixels after them at four bytes each.
void WriteDdsHeader(uint8_t* d, int width, int height) {
    std::memset(d, 0, DDS_HEADER_SIZE);
    std::memcpy(d, "DDS ", 4);
    WriteU32(d + 4, 124);
    WriteU32(d + 8, 0x1007);
    WriteU32(d + 12, static_cast<uint32_t>(height));
    WriteU32(d + 16, static_cast<uint32_t>(width));
    WriteU32(d + 76, 32);
    WriteU32(d + 80, 0x41);
    WriteU32(d + 88, 32);
    WriteU32(d + 92, 0x00FF0000);
    WriteU32(d + 96, 0x0000FF00);
    WriteU32(d + 100, 0x000000FF);
    WriteU32(d + 104, 0xFF000000);
    WriteU32(d + 108, 0x1002);
}

int CreateTextureFromBmp(ImageHeader* header, plat::Device* device, const uint8_t* bmp, size_t size,
                         plat::Texture** texture, int* textureWidth, int* textureHeight) {
    *texture = nullptr;
    BmpView view;
    if (!ReadBmpView(bmp, size, false, &view)) return plat::D3DERR_INVALIDCALL;
    header->imageWidth = view.width;
    header->imageHeight = view.height;
    ChooseTextureSize(view.width, view.height, textureWidth, textureHeight);
    header->textureWidth = *textureWidth;
    header->textureHeight = *textureHeight;
    if (!device) return plat::D3DERR_INVALIDCALL;
    // The size passed on covers the colour image alone, so a mask BMP behind it is not handed to
    // the device.
    return device->CreateTextureFromFileInMemory(bmp, view.fileSize, *textureWidth, *textureHeight, texture);
}

// Writes just the alpha byte, and only where mask and texture overlap; pixels beyond the mask keep
// the alpha they had. The flip turns bottom-up mask rows over, and frameRule selects AlphaFromMask
// instead of plain inversion. A null texture, an absent mask or a failed lock changes nothing.
static void SetAlphaFromView(plat::Texture* texture, const BmpView& view, bool flip, bool frameRule) {
    plat::LockedRect locked;
    if (!texture || !view.mask || texture->LockRect(&locked, g_LockFlags) != plat::D3D_OK) return;
    int rows = view.maskHeight < texture->Height() ? view.maskHeight : texture->Height();
    int columns = view.maskWidth < texture->Width() ? view.maskWidth : texture->Width();
    for (int i = 0; i < rows; ++i) {
        const uint8_t* mask = view.mask + static_cast<size_t>(flip ? view.maskHeight - 1 - i : i) * view.maskWidth;
        uint8_t* row = locked.bits + static_cast<size_t>(i) * locked.pitch;
        for (int j = 0; j < columns; ++j)
            row[j * 4 + 3] = frameRule ? AlphaFromMask(mask[j]) : static_cast<uint8_t>(255 - mask[j]);
    }
    texture->UnlockRect();
}

int CreateTextureFromMaskedBmp(ImageHeader* header, plat::Device* device, const uint8_t* bmp, size_t size,
                               plat::Texture** texture, int* textureWidth, int* textureHeight) {
    int result = CreateTextureFromBmp(header, device, bmp, size, texture, textureWidth, textureHeight);
    if (result != plat::D3D_OK) return result;
    BmpView view;
    // A picture without a readable mask is no error here: the texture keeps the alpha the device
    // gave it.
    if (ReadBmpView(bmp, size, true, &view)) SetAlphaFromView(*texture, view, true, true);
    return result;
}

int CreateTextureFromDds(ImageHeader* header, plat::Device* device, const uint8_t* dds, size_t size,
                         plat::Texture** texture, int* textureWidth, int* textureHeight) {
    *texture = nullptr;
    if (!dds || size < DDS_HEADER_SIZE || std::memcmp(dds, "DDS ", 4) != 0) return plat::D3DERR_INVALIDCALL;
    int height = static_cast<int32_t>(ReadU32(dds + 12));
    int width = static_cast<int32_t>(ReadU32(dds + 16));
    // The byte count is computed in 64 bits and compared with the buffer, so the size given to the
    // device below stays within the data.
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192 ||
        static_cast<uint64_t>(width) * height * 4 + DDS_HEADER_SIZE > size)
        return plat::D3DERR_INVALIDCALL;
    header->imageWidth = width;
    header->imageHeight = height;
    ChooseTextureSize(width, height, textureWidth, textureHeight);
    header->textureWidth = *textureWidth;
    header->textureHeight = *textureHeight;
    if (!device) return plat::D3DERR_INVALIDCALL;
    return device->CreateTextureFromFileInMemory(dds, static_cast<size_t>(width) * height * 4 + DDS_HEADER_SIZE,
                                                 *textureWidth, *textureHeight, texture);
}

int CreateBlankTexture(ImageHeader* header, plat::Device* device, int width, int height, plat::Texture** texture,
                       int* textureWidth, int* textureHeight) {
    // An empty window contains no pixel, so the whole image area gets alpha 255.
    return CreateFrameTexture(header, device, width, height, texture, textureWidth, textureHeight, 0, 0, 0, 0);
}

// Clears the texture, then sets alpha 255 over the image area except the window rectangle, which
// stays transparent. So does the padding: with an image 800 wide in a texture 1024 wide, columns
// 800 to 1023 are left at 0.
int CreateFrameTexture(ImageHeader* header, plat::Device* device, int width, int height, plat::Texture** texture,
                       int* textureWidth, int* textureHeight, int windowX, int windowY, int windowWidth,
                       int windowHeight) {
    int result = MakeTexture(header, device, width, height, texture, textureWidth, textureHeight);
    plat::LockedRect locked;
    if (result != plat::D3D_OK || !*texture || (*texture)->LockRect(&locked, g_LockFlags) != plat::D3D_OK) return result;
    ClearBytes(locked.bits, static_cast<size_t>(locked.pitch) * (*texture)->Height());
    int rows = height < (*texture)->Height() ? height : (*texture)->Height();
    int columns = width < (*texture)->Width() ? width : (*texture)->Width();
    for (int row = 0; row < rows; ++row) {
        uint8_t* line = locked.bits + static_cast<size_t>(row) * locked.pitch;
        for (int column = 0; column < columns; ++column) {
            bool inWindow = column >= windowX && column < windowX + windowWidth && row >= windowY &&
                            row < windowY + windowHeight;
            if (!inWindow) line[column * 4 + 3] = 255;
        }
    }
    (*texture)->UnlockRect();
    return result;
}

void FillTextureFromBmp(plat::Texture* texture, const uint8_t* bmp, size_t size, bool withMask) {
    BmpView view;
    plat::LockedRect locked;
    if (!texture || !ReadBmpView(bmp, size, withMask, &view)) return;
    if (texture->LockRect(&locked, g_LockFlags) != plat::D3D_OK) return;
    int rows = view.height < texture->Height() ? view.height : texture->Height();
    int columns = view.width < texture->Width() ? view.width : texture->Width();
    for (int i = 0; i < rows; ++i) {
        const uint8_t* source = view.pixels + static_cast<size_t>(view.height - 1 - i) * view.width * 3;
        const uint8_t* mask = nullptr;
        // Image and mask are aligned at the top left. Where the mask is shorter or narrower than
        // the image, the pixels become opaque.
        if (view.mask && view.maskHeight - 1 - i >= 0)
            mask = view.mask + static_cast<size_t>(view.maskHeight - 1 - i) * view.maskWidth;
        uint8_t* row = locked.bits + static_cast<size_t>(i) * locked.pitch;
        for (int j = 0; j < columns; ++j) {
            row[j * 4] = source[j * 3];
            row[j * 4 + 1] = source[j * 3 + 1];
            row[j * 4 + 2] = source[j * 3 + 2];
            row[j * 4 + 3] = withMask && mask && j < view.maskWidth ? AlphaFromMask(mask[j]) : 255;
        }
    }
    texture->UnlockRect();
}

void SetTextureAlphaFromMask(plat::Texture* texture, const uint8_t* maskBmp, size_t size) {
    BmpView view;
    int width = 0, height = 0;
    size_t fileSize = 0;
    const uint8_t* pixels = nullptr;
    if (!ReadOne(maskBmp, size, 8, &width, &height, &pixels, &fileSize)) return;
    view.mask = pixels;
    view.maskWidth = width;
    view.maskHeight = height;
    // Stored row i goes to texture row i: no flip.
    SetAlphaFromView(texture, view, false, false);
}

// The rectangle has the same position in the source and in the texture and is clipped to both. The
// source rows run from the top at four bytes per pixel.
void CopyImageRectToTexture(const uint8_t* pixels, int width, int height, plat::Texture* texture, int x, int y,
                            int w, int h) {
    if (!pixels || !texture) return;
    int64_t left = x < 0 ? 0 : x, top = y < 0 ? 0 : y;
    // The sums are made in 64 bits so that x + w can't overflow. With x = -10 and w = 50, columns
    // 0 to 39 are copied.
    int64_t right = static_cast<int64_t>(x) + w, bottom = static_cast<int64_t>(y) + h;
    right = std::min<int64_t>(right, std::min(width, texture->Width()));
    bottom = std::min<int64_t>(bottom, std::min(height, texture->Height()));
    if (right <= left || bottom <= top) return;
    plat::LockedRect locked;
    if (texture->LockRect(&locked, g_LockFlags) != plat::D3D_OK) return;
    if (locked.bits) {
        for (int64_t row = top; row < bottom; ++row)
            std::memcpy(locked.bits + static_cast<size_t>(row) * locked.pitch + static_cast<size_t>(left) * 4,
                        pixels + (static_cast<size_t>(row) * width + static_cast<size_t>(left)) * 4,
                        static_cast<size_t>(right - left) * 4);
    }
    texture->UnlockRect();
}

void UploadQuadVertices(plat::VertexBuffer* buffer, const plat::QuadVertex vertices[4]) {
    void* data = nullptr;
    if (!buffer || buffer->Lock(&data) != plat::D3D_OK || !data) return;
    std::memcpy(data, vertices, 4 * sizeof(plat::QuadVertex));
    buffer->Unlock();
}

// The quad takes the size of the texture, not of the image, so that the padding is drawn along: an
// image 800 wide at x = 100 has a texture 1024 wide and ends at 1124. Only x and y are set here;
// the other vertex fields are uploaded as the caller filled them. The corners run bottom left, top
// left, bottom right, top right.
void UpdateQuadVertices(const ImageHeader& header, plat::VertexBuffer* buffer, plat::QuadVertex vertices[4]) {
    float left = static_cast<float>(header.x + header.offsetX + header.extraOffsetX + g_LetterboxOffsetX);
    float top = static_cast<float>(header.y + header.offsetY + header.extraOffsetY + g_LetterboxOffsetY);
    float right = left + static_cast<float>(header.textureWidth);
    float bottom = top + static_cast<float>(header.textureHeight);
    vertices[0].x = left;
    vertices[0].y = bottom;
    vertices[1].x = left;
    vertices[1].y = top;
    vertices[2].x = right;
    vertices[2].y = bottom;
    vertices[3].x = right;
    vertices[3].y = top;
    UploadQuadVertices(buffer, vertices);
}

void DrawTexturedQuad(plat::Device* device, plat::VertexBuffer* buffer, plat::Texture* texture) {
    // The draw is skipped until device, buffer and texture all exist.
    if (device && buffer && texture) device->DrawQuad(buffer, texture);
}
