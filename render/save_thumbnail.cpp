#include "render/save_thumbnail.h"

#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/text.h"
#include "render/bytes.h"
#include "render/composition.h"
#include "render/image_cutting.h"
#include "render/image_header.h"
#include "render/picture_effects.h"
#include "render/picture_files.h"
#include "render/scene_record.h"
#include "render/scene_renderer.h"
#include "screens/screen_stand_ins.h"
#include "script/picture_commands.h"
#include "script/picture_opcodes.h"
#include "shell/menu_strings.h"
#include "shell/options.h"

int g_ThumbnailSize = 0;

namespace {

constexpr int LARGE_VIEW_WIDTH = 120;
constexpr int LARGE_VIEW_HEIGHT = 90;
constexpr int SMALL_VIEW_WIDTH = 72;
constexpr int SMALL_VIEW_HEIGHT = 54;
constexpr int BMP_HEADER_SIZE = 54;
// A client area past this is not a display size; the scaler's sums stay within 64 bits below it.
constexpr int MAX_SOURCE_SIDE = 8192;

void FillBlack(uint8_t* thumbnail) {
    for (int i = 0; i < THUMBNAIL_WIDTH * THUMBNAIL_HEIGHT; ++i) {
        uint8_t* p = thumbnail + static_cast<size_t>(i) * 4;
        p[0] = p[1] = p[2] = 0;
        p[3] = 255;
    }
}

// The scene is composed here: the composition of a picture takes the work image for its parts, so the
// scene cannot be built in it. The finished scene is copied into the work image.
uint8_t* SceneImage(SceneRenderer* r) {
    return r->m_maskWork.get();
}

// A picture's position from its header values, held where the overlay's sums stay in range (a position
// that far out misses the scene either way).
int ClampPosition(int64_t value) {
    constexpr int64_t LIMIT = 1 << 20;
    return static_cast<int>(value < -LIMIT ? -LIMIT : value > LIMIT ? LIMIT : value);
}

// Applies a requested effect unless it names none.
void ApplyRequestedEffect(const char (&field)[33], uint8_t* picture) {
    char effect[34];
    RecordFieldText(effect, field);
    if (effect[0] == '\0' || IsNullRecordName(effect) || std::strcmp(effect, "NONE") == 0) return;
    ApplyPictureEffect(effect, picture, IMAGE_BUFFER_SIZE);
}

// Composes the recorded scene into the work image; false when there is no scene to show (no background,
// or a background that gave no picture).
bool ComposeScene(SceneRenderer* r) {
    // Draw order: the slot of z order 3 first, z order 1 last; slots without a z order are not drawn.
    int order[3] = {-1, -1, -1};
    for (int s = 0; s < 3; ++s) {
        int z = g_SceneRecord[s].order[0];
        if (z >= 1 && z <= 3) order[3 - z] = s;
    }
    char names[3][17];
    int shown = 0;
    for (int s = 0; s < 3; ++s) {
        RecordFieldText(names[s], g_SceneRecord[s].baseName);
        if (names[s][0] != '\0' && !IsNullRecordName(names[s])) ++shown;
    }
    // Two characters stand at the second and fourth positions in slot order; otherwise the slots stand at
    // the first, third and fifth.
    for (int s = 0, pair = 0; s < 3; ++s) {
        int position = g_CharacterPositions[2 * s];
        if (shown == 2) {
            if (names[s][0] == '\0' || IsNullRecordName(names[s])) continue;
            position = g_CharacterPositions[pair == 0 ? 1 : 3];
            ++pair;
        }
        g_SceneRecord[s].wordE = position + 400;
    }

    char background[17];
    RecordFieldText(background, g_SceneRecord[SCENE_BACKGROUND_ENTRY].baseName);
    if (background[0] == '\0') return false;
    uint8_t* scene = SceneImage(r);
    char path[260];
    PictureHeader header;
    MakePicturePath(path, background);
    scene[0] = 0;
    LoadComposedImage(r, path, scene, IMAGE_BUFFER_SIZE, &header);
    ApplyRequestedEffect(g_SceneRecord[SCENE_BACKGROUND_ENTRY].requestedEffect, scene);
    BmpView view;
    if (!ReadBmpView(scene, IMAGE_BUFFER_SIZE, false, &view)) return false;

    uint8_t* character = r->m_decodeBuffer.get();
    for (int slot : order) {
        if (slot < 0 || names[slot][0] == '\0' || IsNullRecordName(names[slot])) continue;
        const CloseUpLayout& layout = CLOSE_UP_LAYOUT[FindCloseUpLayout(names[slot])];
        MakePicturePath(path, names[slot]);
        character[0] = 0;
        LoadComposedImage(r, path, character, IMAGE_BUFFER_SIZE, &header);
        ApplyRequestedEffect(g_SceneRecord[slot].requestedEffect, character);
        // A picture taller than the background is blended only where it covers the background.
        // The recorded x counts from the picture's centre stand (+ 400); a masked picture's kind (400) takes
        // that back, so the picture lands where the scene showed it (its own x offset from the left edge).
        int64_t x = int64_t{g_SceneRecord[slot].wordE} + layout.x + (int64_t{header.x} - header.kind);
        int64_t y = int64_t{header.y} - layout.y;
        OverlayMaskedImage(scene, IMAGE_BUFFER_SIZE, character, IMAGE_BUFFER_SIZE, ClampPosition(x),
                           ClampPosition(y));
    }
    std::memcpy(r->m_workImage.get(), scene, view.fileSize);
    return true;
}

// The area-averaging scaler: each destination pixel is the exact average of the source area it covers,
// source pixels cut by its edges counting with the part they contribute. The source is the top-left
// `sourceWidth` x `sourceHeight` of the picture (black past its edges); the view goes to the thumbnail at
// (x, y) counted from the top.
void ScaleIntoThumbnail(const BmpView& picture, int sourceWidth, int sourceHeight, uint8_t* thumbnail, int x,
                        int y, int width, int height) {
    // In units of 1 / width of a source column, destination column dx covers [dx * sourceWidth,
    // (dx + 1) * sourceWidth) and source column sx covers [sx * width, (sx + 1) * width); rows likewise.
    const uint64_t total = static_cast<uint64_t>(sourceWidth) * sourceHeight;
    for (int dy = 0; dy < height; ++dy) {
        const int64_t top = static_cast<int64_t>(dy) * sourceHeight, bottom = top + sourceHeight;
        const int firstRow = static_cast<int>(top / height),
                  lastRow = static_cast<int>((bottom - 1) / height);
        uint8_t* out =
            thumbnail + (static_cast<size_t>(THUMBNAIL_HEIGHT - 1 - (y + dy)) * THUMBNAIL_WIDTH + x) * 4;
        for (int dx = 0; dx < width; ++dx) {
            const int64_t left = static_cast<int64_t>(dx) * sourceWidth, right = left + sourceWidth;
            const int firstColumn = static_cast<int>(left / width),
                      lastColumn = static_cast<int>((right - 1) / width);
            uint64_t sum[3] = {};
            for (int sy = firstRow; sy <= lastRow && sy < picture.height; ++sy) {
                int64_t rowTop = static_cast<int64_t>(sy) * height, rowBottom = rowTop + height;
                uint64_t wy = static_cast<uint64_t>((rowBottom < bottom ? rowBottom : bottom) -
                                                    (rowTop > top ? rowTop : top));
                const uint8_t* row =
                    picture.pixels + static_cast<size_t>(picture.height - 1 - sy) * picture.width * 3;
                for (int sx = firstColumn; sx <= lastColumn && sx < picture.width; ++sx) {
                    int64_t columnLeft = static_cast<int64_t>(sx) * width, columnRight = columnLeft + width;
                    uint64_t w = wy * static_cast<uint64_t>((columnRight < right ? columnRight : right) -
                                                            (columnLeft > left ? columnLeft : left));
                    const uint8_t* p = row + static_cast<size_t>(sx) * 3;
                    sum[0] += w * p[0];
                    sum[1] += w * p[1];
                    sum[2] += w * p[2];
                }
            }
            for (int k = 0; k < 3; ++k) out[dx * 4 + k] = static_cast<uint8_t>((sum[k] + total / 2) / total);
            out[dx * 4 + 3] = 255;
        }
    }
}

// Checks a name part of an export file name, as one run of text: no separator at a character boundary
// (0x5C can be a trail byte), no "..", and no double-byte character left open at its end.
bool IsPlainNamePart(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (plat::IsLeadByte(c)) {
            if (i + 1 >= length) return false;
            ++i;
            continue;
        }
        if (c == '\\' || c == '/' || (c == '.' && i + 1 < length && text[i + 1] == '.')) return false;
    }
    return true;
}

// Appends to a bounded name; false when it does not fit.
bool Append(char* out, size_t size, size_t* length, const char* text) {
    size_t n = std::strlen(text);
    if (*length + n >= size) return false;
    std::memcpy(out + *length, text, n + 1);
    *length += n;
    return true;
}

// Writes the colour image of an in-memory picture as a BMP file, rows padded to four bytes. Returns the
// file's size, 0 when it is larger than the free space or cannot be written.
int WriteBmpFile(const BmpView& picture, const char* fileName, uint64_t freeSpace) {
    const size_t rowBytes = static_cast<size_t>(picture.width) * 3;
    const size_t stride = (rowBytes + 3) & ~static_cast<size_t>(3);
    const size_t fileSize = BMP_HEADER_SIZE + stride * picture.height;
    if (fileSize > freeSpace || fileSize > 0x7FFFFFFF) return 0;
    // The export folder is made when it is not there yet.
    size_t length = 0;
    for (size_t i = 0; fileName[i] != '\0'; ++i) {
        unsigned char c = static_cast<unsigned char>(fileName[i]);
        if (plat::IsLeadByte(c) && fileName[i + 1] != '\0')
            ++i;
        else if (c == '\\' || c == '/')
            length = i;
    }
    if (length > 0) {
        char folder[260];
        if (length < sizeof folder) {
            std::memcpy(folder, fileName, length);
            folder[length] = '\0';
            if (!plat::DirectoryExists(folder)) plat::CreateDirectory(folder);
        }
    }
    plat::File file;
    if (!file.OpenReplacing(fileName)) return 0;
    uint8_t header[BMP_HEADER_SIZE];
    WriteBmpHeader(header, picture.width, picture.height, 24);
    WriteU32(header + 2, static_cast<uint32_t>(fileSize));
    WriteU32(header + 34, static_cast<uint32_t>(stride * picture.height));
    uint32_t done = 0;
    bool ok = file.Write(header, BMP_HEADER_SIZE, &done) && done == BMP_HEADER_SIZE;
    if (ok && stride == rowBytes) {
        uint32_t count = static_cast<uint32_t>(rowBytes * picture.height);
        ok = file.Write(picture.pixels, count, &done) && done == count;
    } else {
        const uint8_t padding[3] = {};
        for (int row = 0; ok && row < picture.height; ++row) {
            ok = file.Write(picture.pixels + row * rowBytes, static_cast<uint32_t>(rowBytes), &done) &&
                 done == rowBytes;
            uint32_t pad = static_cast<uint32_t>(stride - rowBytes);
            if (ok) ok = file.Write(padding, pad, &done) && done == pad;
        }
    }
    if (!ok || !file.Commit()) return 0;
    return static_cast<int>(fileSize);
}

// Cuts a cell of a picture into the thumbnail; false when the picture gave nothing or the cell does not
// lie inside it.
bool CutThumbnailCell(SceneRenderer* r, int* size, const char* path, int x, int y) {
    CutImageRect(r, path, x, y, THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT);
    uint8_t* thumbnail = r->m_saveThumbnail;
    BmpView sheet, cut;
    bool inside = ReadBmpView(r->m_decodeBuffer.get(), IMAGE_BUFFER_SIZE, false, &sheet) && x >= 0 &&
                  y >= 0 && x <= sheet.width - THUMBNAIL_WIDTH && y <= sheet.height - THUMBNAIL_HEIGHT;
    if (ReadBmpView(r->m_workImage.get(), IMAGE_BUFFER_SIZE, false, &cut) && cut.width == THUMBNAIL_WIDTH &&
        cut.height == THUMBNAIL_HEIGHT) {
        for (int i = 0; i < THUMBNAIL_WIDTH * THUMBNAIL_HEIGHT; ++i) {
            thumbnail[i * 4] = cut.pixels[i * 3];
            thumbnail[i * 4 + 1] = cut.pixels[i * 3 + 1];
            thumbnail[i * 4 + 2] = cut.pixels[i * 3 + 2];
            thumbnail[i * 4 + 3] = 255;
        }
    } else {
        FillBlack(thumbnail);
        inside = false;
    }
    if (size) *size = THUMBNAIL_BYTES;
    g_ThumbnailSize = THUMBNAIL_BYTES;
    return inside;
}

}  // namespace

uint8_t* GetSaveThumbnail() {
    return g_SceneRenderer ? g_SceneRenderer->m_saveThumbnail : nullptr;
}

uint8_t* GetThumbnailPreview() {
    return g_SceneRenderer ? g_SceneRenderer->m_saveThumbnail + THUMBNAIL_BYTES : nullptr;
}

void MakeSaveThumbnail() {
    SceneRenderer* r = g_SceneRenderer;
    if (!r) return;
    char background[17];
    RecordFieldText(background, g_SceneRecord[SCENE_BACKGROUND_ENTRY].baseName);
    int picture = -1;
    if (background[0] != '\0') {
        size_t n = static_cast<size_t>(GetPictureGroupLength(background));
        int count = g_PictureNameCount < PICTURE_NAME_COUNT ? g_PictureNameCount : PICTURE_NAME_COUNT;
        for (int i = 0; i < count && picture < 0; ++i)
            if (g_PictureNames[i] && g_PictureNames[i][0] != '\0' &&
                std::strncmp(g_PictureNames[i], background, n) == 0)
                picture = i;
    }
    if (picture >= 0) {
        // A picture of the gallery: its cell of the gallery's thumbnail sheet.
        int group = 29;
        for (int g = 0; g < 29; ++g)
            if (g_CgGroupFirst[g] <= picture && picture < g_CgGroupFirst[g + 1]) {
                group = g;
                break;
            }
        int sheet = g_CgPageFirstGroup[0] <= group && group < g_CgPageFirstGroup[1] ? 1 : 2;
        int cell = group - g_CgPageFirstGroup[sheet - 1];
        char name[16], path[260];
        std::snprintf(name, sizeof name, "MENUCG%d1", sheet);
        MakePicturePath(path, name);
        if (cell >= 0 &&
            CutThumbnailFromImage(nullptr, path, (cell % 5) * THUMBNAIL_WIDTH, (cell / 5) * THUMBNAIL_HEIGHT))
            return;
    }
    RenderSceneThumbnail(nullptr);
}

const uint8_t* RenderSceneThumbnail(int* size) {
    if (size) *size = THUMBNAIL_BYTES;
    g_ThumbnailSize = THUMBNAIL_BYTES;
    SceneRenderer* r = g_SceneRenderer;
    if (!r) return nullptr;
    uint8_t* thumbnail = r->m_saveThumbnail;
    FillBlack(thumbnail);
    BmpView scene;
    int width = g_ClientWidth, height = g_ClientHeight;
    if (!ComposeScene(r) || !ReadBmpView(r->m_workImage.get(), IMAGE_BUFFER_SIZE, false, &scene) ||
        width <= 0 || height <= 0 || width > MAX_SOURCE_SIDE || height > MAX_SOURCE_SIDE)
        return thumbnail;
    ScaleIntoThumbnail(scene, width, height, thumbnail, 0, 0, LARGE_VIEW_WIDTH, LARGE_VIEW_HEIGHT);
    ScaleIntoThumbnail(scene, width, height, thumbnail, 0, LARGE_VIEW_HEIGHT, SMALL_VIEW_WIDTH,
                       SMALL_VIEW_HEIGHT);
    return thumbnail;
}

bool CutThumbnailFromImage(int* size, const char* path, int x, int y) {
    if (!g_SceneRenderer || !path) return false;
    return CutThumbnailCell(g_SceneRenderer, size, path, x, y);
}

void ComposeRecordedScene() {
    if (g_SceneRenderer) ComposeScene(g_SceneRenderer);
}

int ExportSceneBmp(uint64_t freeSpace, const char* fileName) {
    SceneRenderer* r = g_SceneRenderer;
    if (!r || !fileName || g_SceneRecord[SCENE_BACKGROUND_ENTRY].baseName[0] == '\0') return 0;
    BmpView scene;
    if (!ComposeScene(r) || !ReadBmpView(r->m_workImage.get(), IMAGE_BUFFER_SIZE, false, &scene)) return 0;
    return WriteBmpFile(scene, fileName, freeSpace);
}

int ExportPictureFile(const char* path, const char* fileName, uint64_t freeSpace) {
    SceneRenderer* r = g_SceneRenderer;
    if (!r || !path || !fileName) return 0;
    PictureHeader header;
    uint8_t* picture = r->m_decodeBuffer.get();
    picture[0] = 0;
    LoadComposedImage(r, path, picture, IMAGE_BUFFER_SIZE, &header);
    BmpView view;
    if (!ReadBmpView(picture, IMAGE_BUFFER_SIZE, false, &view)) return 0;
    return WriteBmpFile(view, fileName, freeSpace);
}

void CopyRowsBottomUp(uint8_t* destination, int destinationWidth, int x, int y, int width, int height,
                      const uint8_t* source, int sourceOffset, size_t destinationBytes) {
    if (!destination || !source || destinationWidth <= 0 || width <= 0 || height <= 0 || sourceOffset < 0)
        return;
    // Columns outside the destination's rows are left out.
    int first = x < 0 ? -x : 0;
    int last = destinationWidth - x < width ? destinationWidth - x : width;
    if (last <= first) return;
    for (int i = 0; i < height; ++i) {
        int64_t row = static_cast<int64_t>(y) + height - 1 - i;
        if (row < 0) continue;
        size_t at = (static_cast<size_t>(row) * destinationWidth + x + first) * 4;
        if (at >= destinationBytes) continue;
        size_t bytes = static_cast<size_t>(last - first) * 4;
        if (bytes > destinationBytes - at) bytes = destinationBytes - at;
        std::memcpy(destination + at, source + sourceOffset + (static_cast<size_t>(i) * width + first) * 4,
                    bytes);
    }
}

bool MakeBmpExportName(const char* picture, char* out, size_t size, bool* scene) {
    if (!out || size == 0) return false;
    out[0] = '\0';
    char background[17];
    RecordFieldText(background, g_SceneRecord[SCENE_BACKGROUND_ENTRY].baseName);
    bool isScene = background[0] != '\0';
    if (scene) *scene = isScene;
    size_t length = 0;
    bool ok = Append(out, size, &length, "BMP\\");
    if (ok && isScene) {
        ok = Append(out, size, &length, background);
        for (int s = 0; s < 3 && ok; ++s) {
            char name[17];
            RecordFieldText(name, g_SceneRecord[s].baseName);
            if (!IsNullRecordName(name)) ok = Append(out, size, &length, name);
        }
    } else if (ok && picture) {
        ok = Append(out, size, &length, picture);
    }
    // The names stay one file name inside the export folder.
    ok = ok && IsPlainNamePart(out + 4, length - 4) && Append(out, size, &length, ".BMP");
    if (!ok) out[0] = '\0';
    return ok;
}
