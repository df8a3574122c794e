// Pictures by name: a "%s.PNG" file, the archives "CG\EV.CGF", "CG\ST.CGF" and "CG\EVB.CGF", the
// packed-image cache, a loose "%s.IAF" file, or the dummy picture. Each is delivered as the in-memory
// picture: a 24-bit BMP image, usually followed by its 8-bit mask image.
#pragma once

#include <cstddef>
#include <cstdint>

class SceneRenderer;

struct PictureHeader {
    int32_t x = 0;
    int32_t y = 0;
    int32_t kind = 0;  // 400: a mask image follows the colour image
    int32_t extra = 0;
};

// Unpacks the picture into the destination (of the given capacity) and returns the bytes it counts:
// both images of an archive picture, the colour image of a PNG picture, the unpacked size otherwise.
int LoadImageByName(SceneRenderer* renderer, const char* name, uint8_t* destination, size_t capacity,
                    PictureHeader* header);
// The "%s.PNG" file of the name as an in-memory picture; 1 with the destination's first byte 0 when the
// file is missing or damaged.
int LoadPngAsBmp(SceneRenderer* renderer, const char* name, uint8_t* destination, size_t capacity);
// Writes a BMP file header and info header for an image of the given size and depth (24 or 8 bits, no
// colour table); returns the header size (54).
size_t WriteBmpHeader(uint8_t* destination, int width, int height, int bitsPerPixel);

// The cache: the index of a name (the record count when absent), a fetch that makes the record the newest
// and copies it to the renderer's packed buffer, and an insert that drops the oldest records as needed.
int FindCachedImage(SceneRenderer* renderer, const char* name);
uint32_t FetchCachedImage(SceneRenderer* renderer, int index, PictureHeader* header, size_t* packedLength);
void InsertCachedImage(SceneRenderer* renderer, const char* name, const uint8_t* record, size_t packedLength);

// Loads a picture into the renderer's decode buffer and remembers its name and header values.
int LoadCurrentImage(SceneRenderer* renderer, const char* name);
