/*
 * Cuts a rectangle out of a composed picture and leaves it in the renderer's work image as a new
 * BMP, with a mask BMP behind it when the source has one. Compose fills the decode buffer and
 * records the picture's name and kind; Cut reads that buffer without changing it, so
 * CutImageRectWithEnds can cut the same picture again without loading it. The next cut overwrites
 * the work image, so a result has to be used before then.
 */
#include "render/bytes.h"
#include "render/image_cutting.h"

#include <cstring>

#include "message/text_layer.h"
#include "render/composition.h"
#include "render/image_header.h"
#include "render/picture_files.h"
#include "render/scene_renderer.h"

char g_LastComposedName[260];

namespace {

int g_lastComposedKind = 0;

void Compose(SceneRenderer* r, const char* name) {
    PictureHeader header;
    LoadComposedImage(r, name, r->m_decodeBuffer.get(), IMAGE_BUFFER_SIZE, &header);
    // The name is stored after the load, because LoadComposedImage clears the remembered name when
    // a different one is requested.
    std::strncpy(g_LastComposedName, name, sizeof g_LastComposedName - 1);
    g_LastComposedName[sizeof g_LastComposedName - 1] = '\0';
    g_lastComposedKind = header.kind;
}

// Copies the headers of a source image (data offset bytes) with a new size and file size.
uint8_t* CopyHeaders(uint8_t* out, const uint8_t* source, uint32_t dataOffset, int width, int height, int bytesPerPixel) {
    std::memcpy(out, source, dataOffset);
    // Rows are packed without padding to four bytes, so the size is a plain product: 10 by 4
    // pixels at 3 bytes and offset 54 give 174.
    WriteU32(out + 2, dataOffset + static_cast<uint32_t>(width) * height * bytesPerPixel);
    WriteU32(out + 18, static_cast<uint32_t>(width));
    WriteU32(out + 22, static_cast<uint32_t>(height));
    return out + dataOffset;
}

// Row i of the cut (from the top) from the source's row `sourceRow` (from the top), columns x on;
// what lies outside the source stays zero.
void CopyRow(uint8_t* cutRows, int cutHeight, int i, int width, const uint8_t* sourceRows, int sourceWidth,
             int sourceHeight, int sourceRow, int x, int bytesPerPixel) {
    uint8_t* dest = cutRows + static_cast<size_t>(cutHeight - 1 - i) * width * bytesPerPixel;
    std::memset(dest, 0, static_cast<size_t>(width) * bytesPerPixel);
    if (sourceRow < 0 || sourceRow >= sourceHeight) return;
    const uint8_t* source = sourceRows + static_cast<size_t>(sourceHeight - 1 - sourceRow) * sourceWidth * bytesPerPixel;
    // With x = -3 and a width of 10, columns 0 to 2 stay zero and source column 0 lands in column
    // 3.
    int first = x < 0 ? -x : 0;
    int last = sourceWidth - x < width ? sourceWidth - x : width;
    if (last > first)
        std::memcpy(dest + first * bytesPerPixel, source + static_cast<size_t>(x + first) * bytesPerPixel,
                    static_cast<size_t>(last - first) * bytesPerPixel);
}

int Cut(SceneRenderer* r, int x, int y, int width, int height, bool withEnds) {
    const uint8_t* picture = r->m_decodeBuffer.get();
    BmpView view;
    bool masked = g_lastComposedKind == 400;
    if (masked && !ReadBmpView(picture, IMAGE_BUFFER_SIZE, true, &view)) masked = false;
    if (!masked && !ReadBmpView(picture, IMAGE_BUFFER_SIZE, false, &view)) {
        r->m_workImage[0] = 0;  // nothing to cut from
        return 0;
    }
    if (width == -1) width = view.width;
    if (height == -1) height = view.height;
    uint32_t colourOffset = ReadU32(picture + 10);
    const uint8_t* maskFile = masked ? picture + view.fileSize : nullptr;
    uint32_t maskOffset = maskFile ? ReadU32(maskFile + 10) : 0;
    size_t needed = colourOffset + static_cast<size_t>(width) * height * 3 + (maskFile ? maskOffset + static_cast<size_t>(width) * height : 0);
    if (width <= 0 || height <= 0 || needed > IMAGE_BUFFER_SIZE) {
        // A first byte of 0 fails the signature test of ReadBmpView, so an earlier cut in the work
        // image can't be taken for this one.
        r->m_workImage[0] = 0;
        return 0;
    }
    uint8_t* out = r->m_workImage.get();
    uint8_t* rows = CopyHeaders(out, picture, colourOffset, width, height, 3);
    // For a thumb of 20 rows cut from a source of 100, rows 16 to 19 read source rows 96 to 99.
    // The source height is passed in because colour and mask may differ in it.
    auto sourceRowOf = [&](int i, int sourceHeight) {
        // The thumb's last four rows are the source's bottom four.
        if (withEnds && i >= height - 4) return sourceHeight - (height - i);
        return y + i;
    };
    for (int i = 0; i < height; ++i)
        CopyRow(rows, height, i, width, view.pixels, view.width, view.height, sourceRowOf(i, view.height), x, 3);
    if (!maskFile) return 0;
    // The mask BMP starts right where the colour file size written above ends, which is where
    // ReadBmpView looks for it.
    uint8_t* maskRows = CopyHeaders(rows + static_cast<size_t>(width) * height * 3, maskFile, maskOffset, width, height, 1);
    for (int i = 0; i < height; ++i)
        CopyRow(maskRows, height, i, width, view.mask, view.maskWidth, view.maskHeight, sourceRowOf(i, view.maskHeight), x, 1);
    return 1;
}

}  // namespace

int CutImageRect(SceneRenderer* r, const char* name, int x, int y, int width, int height) {
    Compose(r, name);
    return Cut(r, x, y, width, height, false);
}

int CutImageRectWithEnds(SceneRenderer* r, const char* name, int x, int y, int width, int height) {
    if (std::strcmp(name, g_LastComposedName) != 0) Compose(r, name);
    return Cut(r, x, y, width, height, true);
}

void ForgetLastComposedImage() { g_LastComposedName[0] = '\0'; }

void DrawImageIntoTextLayer(SceneRenderer* r, const char* name, const int values[7]) {
    PictureHeader header;
    // This load does not record its name. The memory of the last cut still holds: another name has
    // made LoadComposedImage drop it, and the same name puts the same picture into the buffer.
    LoadComposedImage(r, name, r->m_decodeBuffer.get(), IMAGE_BUFFER_SIZE, &header);
    if (g_TextCanvas)
        g_TextCanvas->BlitBitmap(r->m_decodeBuffer.get(), IMAGE_BUFFER_SIZE, values[0], values[1], values[2], values[3],
                                 values[4], values[5], values[6]);
}
