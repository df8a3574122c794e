// The rewind history: every opcode whose outcome a rewind must reproduce appends a record here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/picture_effects.h"

// One step of the history: the scene, sound and outcome at an opcode that a rewind must reproduce. The
// layout is part of the save file.
#pragma pack(push, 1)
struct RewindRecord {
    uint32_t offset;  // script offset to continue at; 0 = empty record
    char backgroundName[16];
    char characterNames[3][16];
    int32_t zOrders[3];
    int32_t countOrOutcome;
    int32_t itemIndex;
    int32_t speaker;
    int32_t voiceCategory;
    int32_t music;
    int32_t musicLoops;
    int32_t soundEffect;
    int32_t soundEffectLoops;
    int32_t pendingOpcode;
    uint8_t type;
    char overlayName[19];
    int32_t overlayY;
    int32_t overlayHeight;
    EffectChannelEntry effects[32];
    int32_t effectCount;
};
#pragma pack(pop)
static_assert(sizeof(RewindRecord) == 1684);
static_assert(offsetof(RewindRecord, type) == 116 && offsetof(RewindRecord, effects) == 144);

constexpr int REWIND_RECORD_COUNT = 40;
// Oldest first; record 39 is the newest.
extern RewindRecord g_RewindHistory[REWIND_RECORD_COUNT];

// Record types: 0 message page, 99 call, 97 return, 98 condition, 96 computed jump, 1 + n random draw,
// 100 + n counter read, 255 open choice.
constexpr uint8_t REWIND_CALL = 99;
constexpr uint8_t REWIND_RETURN = 97;
constexpr uint8_t REWIND_CONDITION = 98;
constexpr uint8_t REWIND_COMPUTED_JUMP = 96;

// -2 in normal play; otherwise the record being replayed.
extern int g_ReplayIndex;

// Appends a record of the given type with its script offset and outcome.
void AppendRewindRecord(uint8_t type, uint32_t offset, int32_t outcome);
// Outside replay: the current speaker and its voice category go into the newest record (a message page
// that is left).
void RecordSpeakerInHistory();
// The voice category (the speaker's name state) that a record keeps.
int32_t GetRewindVoiceCategory(int index);
// Empties the history.
void ClearRewindHistory();
// The type byte of record `index` (39 the newest), and setting it.
uint8_t RewindRecordType(int index);
void SetRewindRecordType(int index, uint8_t type);
