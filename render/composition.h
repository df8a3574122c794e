// Pictures built from parts: character sprite codes, close-up codes and the records of the composition
// table "CG\EVINFO.BIN" name a base image and up to three part images, each laid over the base through
// its mask. Every picture the engine shows is composed here, whether it has parts or not.
#pragma once

#include <cstddef>
#include <cstdint>

class SceneRenderer;
struct PictureHeader;
struct TransitionRecord;

// One record of the composition table (84 bytes): the name it answers, the base and up to three parts,
// all last components (the folder of the requested name goes in front).
struct CompositionRecord {
    char name[16];
    char base[16];
    char parts[3][16];
    int32_t partCount;
};
static_assert(sizeof(CompositionRecord) == 84);

constexpr int COMPOSITION_RECORD_SIZE = 84;

struct CloseUpLayout {
    char code[4];
    int32_t x, y, width, height;
};
extern const CloseUpLayout CLOSE_UP_LAYOUT[7];

// Builds the picture of the full name into the destination; the header values are the base image's and
// the result is the base image's load result.
int LoadComposedImage(SceneRenderer* renderer, const char* name, uint8_t* destination, size_t capacity,
                      PictureHeader* header);
// 1 and the record filled when the last component is a character sprite code (a close-up code).
int ComposeSpriteCode(const char* code, CompositionRecord* record);
int ComposeCloseUpCode(const char* code, CompositionRecord* record);
// The source picture (colour image and mask) over the destination's colour image at (x, y) from the top.
void OverlayMaskedImage(uint8_t* destination, size_t destinationSize, const uint8_t* source, size_t sourceSize,
                        int x, int y);
// One rectangle of the source: words 0-3 the source rectangle, words 6 and 7 the destination position,
// all counted in stored rows from the bottom.
void OverlayMaskedRect(uint8_t* destination, size_t destinationSize, const uint8_t* source, size_t sourceSize,
                       const TransitionRecord* record);
// Merges the part's mask into the destination's mask.
void CombineMasks(uint8_t* destination, size_t destinationSize, const uint8_t* part, size_t partSize);
// Halves every colour value of an in-memory BMP image.
void HalveImageColours(uint8_t* image, size_t size);
// The close-up layout index (1 to 6) for the first three characters of the name, else 0.
int FindCloseUpLayout(const char* name);
// The frame images take the window transparency through their mask.
bool IsFrameImageName(const char* lastComponent);
