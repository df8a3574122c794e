// The scene record: what the three character slots and the background show, by name and path with their
// effects, saved with the game and used to rebuild the scene.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct SceneRecordEntry {
    // Character entries: order[0] is the picture's z order. Background entry: a table from z order to slot.
    uint8_t order[4];
    char baseName[16];
    char path[256];
    char requestedEffect[33];
    char appliedEffect[33];
    uint8_t unused1[2];
    int32_t wordA;  // characters: the x a restore loads at; background: blur x, the left slot's x + 400
    int32_t wordB;  // background: blur y
    int32_t wordC;  // background: blur width, the right slot's x + 400
    int32_t wordD;  // background: blur height
    int32_t wordE;  // characters: the x + 400 a recorded scene loads at; background: the centre slot's x + 400
    uint8_t unused2[16];
    int32_t wordF;  // background: blur kind
    int32_t wordG;  // background: blur passes
    int32_t wordH;  // background: blur cross size
};
static_assert(sizeof(SceneRecordEntry) == 392);
static_assert(offsetof(SceneRecordEntry, order) == 0);
static_assert(offsetof(SceneRecordEntry, baseName) == 4);
static_assert(offsetof(SceneRecordEntry, path) == 20);
static_assert(offsetof(SceneRecordEntry, requestedEffect) == 276);
static_assert(offsetof(SceneRecordEntry, appliedEffect) == 309);
static_assert(offsetof(SceneRecordEntry, unused1) == 342);
static_assert(offsetof(SceneRecordEntry, wordA) == 344);
static_assert(offsetof(SceneRecordEntry, wordB) == 348);
static_assert(offsetof(SceneRecordEntry, wordC) == 352);
static_assert(offsetof(SceneRecordEntry, wordD) == 356);
static_assert(offsetof(SceneRecordEntry, wordE) == 360);
static_assert(offsetof(SceneRecordEntry, unused2) == 364);
static_assert(offsetof(SceneRecordEntry, wordF) == 380);
static_assert(offsetof(SceneRecordEntry, wordG) == 384);
static_assert(offsetof(SceneRecordEntry, wordH) == 388);

constexpr int SCENE_BACKGROUND_ENTRY = 3;

// Entries 0-2 the left, centre and right character slots, entry 3 the background.
extern SceneRecordEntry g_SceneRecord[4];
static_assert(sizeof g_SceneRecord == 1568);

// Clears the base names of the background and the three characters.
void ClearSceneRecordNames();

// A name or path field of the record as a terminated string: a field read from a save may be full.
template <size_t N>
void RecordFieldText(char (&out)[N + 1], const char (&field)[N]) {
    size_t length = strnlen(field, N);
    std::memcpy(out, field, length);
    out[length] = '\0';
}

// A 16-byte name field (of the scene record or a rewind record) as a terminated string.
struct RecordName {
    explicit RecordName(const char (&name)[16]) { RecordFieldText(text, name); }
    char text[17];
};

// An empty character slot is named "NULL".
inline bool IsNullRecordName(const char* name) {
    return std::strcmp(name, "NULL") == 0;
}
