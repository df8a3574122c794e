// The backlog: the ring of past messages and choices. An entry holds no text: it points at the item list
// in the scenario image, which the backlog screen reads again. The store and its control block are saved
// whole with the game, so both layouts are fixed to the byte.
#pragma once

#include <cstddef>
#include <cstdint>

struct BacklogEntry {
    uint32_t scriptOffset;  // of the item list, from the start of the image; 0 = empty entry
    uint32_t voiceOffset;   // the voice's byte offset in its archive
    char voiceCode[3];      // the speaker code of the voice name (two characters, terminated)
    uint8_t unused11;
    uint8_t voiceArchive;  // BACKLOG_NO_VOICE when the message has no voice
    uint8_t lineCount;     // text lines of a message, answers of a choice
    uint8_t itemIndex;     // items taken when the entry was closed
    uint8_t fontFace;
    uint8_t speakerCode;  // the name-table number the name plate showed; 0 narration
    uint8_t kind;         // 0 message; a choice: BACKLOG_CHOICE until answered, then the answer (from 1)
    uint8_t unused18[2];
};
static_assert(sizeof(BacklogEntry) == 20);
static_assert(offsetof(BacklogEntry, voiceArchive) == 12 && offsetof(BacklogEntry, kind) == 17);

constexpr int BACKLOG_ENTRY_COUNT = 200;
constexpr uint8_t BACKLOG_NO_VOICE = 255;
constexpr uint8_t BACKLOG_CHOICE = 255;

// Entries 0 to 199 form the ring; the last one stays zero.
extern BacklogEntry g_BacklogStore[BACKLOG_ENTRY_COUNT + 1];

struct BacklogControl {
    int32_t savedCursor;  // script offset of the cursor while the backlog is open
    int32_t resetCursor;  // script offset of the cursor when the store was reset
    int32_t unused8;
    int32_t top;         // entry shown in the first row
    int32_t writeIndex;  // the entry being filled, 0 to 199
    int32_t unused20;
    int32_t savedPendingOpcode;  // while the backlog is open
    int32_t recording;           // messages are recorded (script opcode 7)
    int32_t wrapped;             // the write index has passed from 199 to 0: all 200 entries are used
    int32_t rowsPerPage;         // 8 while the backlog is open, else 0
    int32_t wheelDivisor;        // 1, 2, 4 or 8
    int32_t unused44;
    int32_t unused48;
    int32_t textX;       // x of the text lines
    int32_t value56;     // 12
    int32_t lineHeight;  // 22
    int32_t value64;     // client height / 96
    int32_t value68;     // 100
    int32_t value72;     // 50
    int32_t textHitWidth;
    int32_t thumbGrab;  // grab position on the track while the thumb is dragged, else 0
    int32_t thumbGrabDistance;
    int32_t thumbLength;  // 16 to 500 pixels of the 500-pixel track
    int32_t thumbPosition;
    int32_t openValues[3];
    int32_t savedNamePlateSpeaker;
    int32_t hoverEntry;
    int32_t previousHoverEntry;
    int32_t hoverCode;
    int32_t previousHoverCode;
    int32_t savedScreenMode;
    int32_t replayedEntry;
    int32_t replayedVoiceArchive;
    int32_t replayedVoiceOffset;
};
static_assert(sizeof(BacklogControl) == 144);
static_assert(offsetof(BacklogControl, writeIndex) == 16 && offsetof(BacklogControl, recording) == 28 &&
              offsetof(BacklogControl, wrapped) == 32 && offsetof(BacklogControl, textX) == 52 &&
              offsetof(BacklogControl, thumbPosition) == 92 &&
              offsetof(BacklogControl, savedScreenMode) == 128 &&
              offsetof(BacklogControl, replayedVoiceOffset) == 140);

extern BacklogControl g_BacklogControl;
inline int32_t& g_BacklogRecording = g_BacklogControl.recording;
// Set while a backlog handler runs; the save and load commands refuse meanwhile.
extern int g_BacklogOpen;

// Empties the store and sets its control block to the defaults; recording is off.
void ResetBacklog();
// The name-table number under which the name plate shows the speaker (0 narration).
int GetBacklogSpeakerCode(int speaker);

// Recording, as the message and choice opcodes do it.
// The entry at the write index (index 0 while the index is out of the ring).
BacklogEntry& CurrentBacklogEntry();
// Starts an entry: at index 200 the ring wraps; the entry is cleared, with no voice.
void PrepareBacklogEntry();
// Gives the entry its script offset. The same item list shown again (after a load or a rewind) takes the
// entry before the write index back instead of adding one.
void ClaimBacklogEntry(uint32_t scriptOffset);
// Closes the entry: the write index moves on and the next entry is prepared.
void CloseBacklogEntry();
