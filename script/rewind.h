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
// 100 + n counter read, 255 open choice (then the item chosen when it closes).
constexpr uint8_t REWIND_MESSAGE_PAGE = 0;
constexpr uint8_t REWIND_CALL = 99;
constexpr uint8_t REWIND_RETURN = 97;
constexpr uint8_t REWIND_CONDITION = 98;
constexpr uint8_t REWIND_COMPUTED_JUMP = 96;
constexpr uint8_t REWIND_OPEN_CHOICE = 255;
constexpr int NEWEST_REWIND_RECORD = REWIND_RECORD_COUNT - 1;

// -2 in normal play; otherwise the record being replayed (-1 just after a rewind to the oldest record).
extern int g_ReplayIndex;
// Set when a rewind has put a record back; a restart clears it.
extern uint8_t g_RewindRestored;

// What appended a record; it decides the type byte, the offset kept and the fields filled.
enum class RewindEvent { MessagePage, Call, Return, Condition, ComputedJump, RandomDraw, CounterRead, Choice };

// In normal play only: drops the oldest record and fills the newest. `offset` is the script offset to
// continue at for a message page, call, return and condition; the other events keep the offset of the
// record before them. `value` is the condition's outcome, the computed jump's selector, the random draw
// or the counter value given to the script.
void AppendRewindRecord(RewindEvent event, uint32_t offset, int32_t value = 0);
// The offset of the newest record.
uint32_t NewestRewindOffset();
// In replay: steps to the next record and gives it; past the newest, an empty record.
const RewindRecord& TakeReplayRecord();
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
// Opcode 13: clears the history.
void InstallRewindOpcodes();
