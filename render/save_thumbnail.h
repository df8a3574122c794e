// Save thumbnails and BMP export: the scene composed off screen from the scene record (not from the
// textures on screen), scaled into the thumbnail a save carries, or written out as a 24-bit BMP file.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int THUMBNAIL_WIDTH = 120;
constexpr int THUMBNAIL_HEIGHT = 144;
constexpr int THUMBNAIL_BYTES = THUMBNAIL_WIDTH * THUMBNAIL_HEIGHT * 4;  // 69120
// Byte offset of the 120 x 90 view in the bottom-up thumbnail (the 72 x 54 view comes first).
constexpr int THUMBNAIL_LARGE_VIEW_OFFSET = 25920;

// Bytes of the last thumbnail made: 0 until the first one of the run.
extern int g_ThumbnailSize;

// The thumbnail block of the renderer; the preview block (THUMBNAIL_BYTES more) follows it.
uint8_t* GetSaveThumbnail();
uint8_t* GetThumbnailPreview();
void MakeSaveThumbnail();
const uint8_t* RenderSceneThumbnail(int* size);
// Cuts the 120 x 144 cell at (x, y) of the picture into the thumbnail; false when the picture gave nothing
// or the cell does not lie inside it (the thumbnail then holds what the cut gave, black past the picture).
bool CutThumbnailFromImage(int* size, const char* path, int x, int y);
void ComposeRecordedScene();
// Bytes written, 0 on failure.
int ExportSceneBmp(uint64_t freeSpace, const char* fileName);
int ExportPictureFile(const char* path, const char* fileName, uint64_t freeSpace);
// Copies `height` rows of `width` 32-bit pixels from consecutive source rows (from `sourceOffset` bytes
// on) into a 32-bit image `destinationWidth` pixels wide (`destinationBytes` long; rows outside it are
// left out), the first source row to row y + height - 1.
void CopyRowsBottomUp(uint8_t* destination, int destinationWidth, int x, int y, int width, int height,
                      const uint8_t* source, int sourceOffset, size_t destinationBytes);

// The export's file name for the current scene record: "BMP\" + the background name + the character
// names that are not "NULL" + ".BMP" when a background is recorded (scene export), else "BMP\" + `picture`
// + ".BMP" (picture export, *scene false). False when a name would leave the "BMP\" folder (a separator
// or "..") or does not fit.
bool MakeBmpExportName(const char* picture, char* out, size_t size, bool* scene);
