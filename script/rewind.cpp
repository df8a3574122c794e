/*
 * Keeps a fixed-length history of script events, each stored with the script offset and, for
 * nearly all events, the pictures, music and effects of that moment. AppendRewindRecord shifts the
 * history down one place and fills the newest slot from the global scene, sound and message state.
 * g_ReplayIndex is the switch between two modes: at -2 events are recorded, at any other value
 * recording stands still while TakeReplayRecord steps through the stored records. Clearing the
 * history also returns to recording.
 */
#include "script/rewind.h"

#include <cstring>

#include "render/scene_record.h"
#include "render/scene_renderer.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/message_opcodes.h"
#include "sound/sound_manager.h"
#include "sound/sound_state.h"

// -2 means recording. During a replay it is the index of the record taken last, so -1 makes record
// 0 the next one.
int g_ReplayIndex = -2;
uint8_t g_RewindRestored = 0;
RewindRecord g_RewindHistory[REWIND_RECORD_COUNT] = {};

namespace {

// Speakers 0 to 6 have a name state; the others keep 0.
int32_t VoiceCategoryOf(int speaker) {
    return speaker >= 0 && speaker < 7 ? g_SpeakerVoiceTable[speaker] : 0;
}

// The source field may fill all 16 bytes without a terminator, so at most 15 are copied and the
// end is always written.
void CopyRecordName(char (&out)[16], const char (&field)[16]) {
    size_t length = strnlen(field, sizeof field - 1);
    std::memcpy(out, field, length);
    out[length] = '\0';
}

// Scene entries 0 to 2 are the characters. Their order value is narrowed to 8 bits, so it must lie
// within -128 to 127 to survive.
void FillScene(RewindRecord& record) {
    CopyRecordName(record.backgroundName, g_SceneRecord[SCENE_BACKGROUND_ENTRY].baseName);
    for (int i = 0; i < 3; ++i) {
        CopyRecordName(record.characterNames[i], g_SceneRecord[i].baseName);
        record.zOrders[i] = static_cast<int8_t>(g_SceneRecord[i].order[0]);
    }
}

// The music a rewind puts back follows the fade: none while fading out to silence, the queued piece while
// fading out towards it, else the piece asked for last.
void FillMusic(RewindRecord& record) {
    // Loaded once, so that every test below judges the same value even if the fade moves on
    // meanwhile.
    int fade = g_BgmFadeState.load();
    if (fade == -1 || fade == -3) {
        record.music = record.musicLoops = 0;
    } else if (fade == -5) {
        record.music = g_QueuedBgm;
        record.musicLoops = g_QueuedBgmLoops;
    } else {
        record.music = g_BgmRequest;
        record.musicLoops = g_BgmRequestLoops;
    }
}

void FillOverlayAndEffects(RewindRecord& record) {
    // Overlay names are at most 18 bytes; a longer one is cut rather than run into the next fields.
    size_t length = strnlen(g_OverlayName, sizeof record.overlayName - 1);
    // No terminator is copied: the record must already be zeroed, as AppendRewindRecord does, and
    // the last byte is left untouched.
    std::memcpy(record.overlayName, g_OverlayName, length);
    record.overlayY = g_OverlayY;
    record.overlayHeight = g_OverlayHeight;
    static_assert(sizeof record.effects == sizeof g_EffectTable);
    std::memcpy(record.effects, g_EffectTable, sizeof record.effects);
    record.effectCount = g_EffectCount;
}

void FillSceneAndSound(RewindRecord& record) {
    FillScene(record);
    FillMusic(record);
    record.soundEffect = g_SeNumber;
    record.soundEffectLoops = g_SeLoops;
    FillOverlayAndEffects(record);
}

bool Op13(uint32_t) {
    ClearRewindHistory();
    return true;
}

}  // namespace

uint32_t NewestRewindOffset() {
    return g_RewindHistory[NEWEST_REWIND_RECORD].offset;
}

void AppendRewindRecord(RewindEvent event, uint32_t offset, int32_t value) {
    if (g_ReplayIndex != -2) return;
    // Taken before the newest slot is wiped. Events without an offset of their own inherit it, so
    // NewestRewindOffset still gives the last position recorded by a page, call, return or
    // condition.
    uint32_t previousOffset = NewestRewindOffset();
    std::memmove(&g_RewindHistory[0], &g_RewindHistory[1], sizeof(RewindRecord) * NEWEST_REWIND_RECORD);
    RewindRecord& record = g_RewindHistory[NEWEST_REWIND_RECORD];
    // The slot still holds the previous record after the shift. Zeroing it makes every field that
    // an event does not fill read as 0.
    std::memset(&record, 0, sizeof record);
    switch (event) {
        case RewindEvent::MessagePage:
            record.type = REWIND_MESSAGE_PAGE;
            record.offset = offset;
            FillSceneAndSound(record);
            record.countOrOutcome = g_MessageItemCount;
            record.itemIndex = g_MessageItemIndex;
            record.speaker = g_SpeakerSlot;
            record.voiceCategory = VoiceCategoryOf(g_SpeakerSlot);
            record.pendingOpcode = static_cast<int32_t>(g_PendingOpcode);
            break;
        case RewindEvent::Call:
        case RewindEvent::Return:
        case RewindEvent::Condition:
            record.type = event == RewindEvent::Call     ? REWIND_CALL
                          : event == RewindEvent::Return ? REWIND_RETURN
                                                         : REWIND_CONDITION;
            record.offset = offset;
            FillSceneAndSound(record);
            if (event == RewindEvent::Condition) record.countOrOutcome = value;
            break;
        case RewindEvent::ComputedJump:
            // The selector alone, in the music field.
            record.type = REWIND_COMPUTED_JUMP;
            record.offset = previousOffset;
            record.music = value;
            break;
        case RewindEvent::RandomDraw:
        case RewindEvent::CounterRead:
            // The value is packed into the type: a draw of 0 gives 1, distinct from a cleared
            // record's 0, and a counter of 5 gives 105. The two ranges stay apart only for draws
            // below 99 and counters from 0 to 155.
            record.type = static_cast<uint8_t>(event == RewindEvent::RandomDraw ? value + 1 : 100 + value);
            record.offset = previousOffset;
            FillSceneAndSound(record);
            break;
        case RewindEvent::Choice:
            record.type = REWIND_OPEN_CHOICE;
            record.offset = previousOffset;
            // Same as FillSceneAndSound but without the sound effect, whose number and loops stay
            // 0.
            FillScene(record);
            FillMusic(record);
            FillOverlayAndEffects(record);
            break;
    }
}

// Steps first, then reads. Past the end it yields a shared zeroed record, so the reference is
// valid either way, but the index goes on rising.
const RewindRecord& TakeReplayRecord() {
    static const RewindRecord empty{};
    ++g_ReplayIndex;
    if (g_ReplayIndex < 0 || g_ReplayIndex >= REWIND_RECORD_COUNT) return empty;
    return g_RewindHistory[g_ReplayIndex];
}

// Updates the newest record in place, for a speaker set after the record was appended.
void RecordSpeakerInHistory() {
    if (g_ReplayIndex != -2) return;
    RewindRecord& record = g_RewindHistory[NEWEST_REWIND_RECORD];
    record.speaker = g_SpeakerSlot;
    record.voiceCategory = VoiceCategoryOf(g_SpeakerSlot);
}

int32_t GetRewindVoiceCategory(int index) {
    return index >= 0 && index < REWIND_RECORD_COUNT ? g_RewindHistory[index].voiceCategory : 0;
}

void ClearRewindHistory() {
    std::memset(g_RewindHistory, 0, sizeof g_RewindHistory);
    g_ReplayIndex = -2;
}

uint8_t RewindRecordType(int index) {
    return index >= 0 && index < REWIND_RECORD_COUNT ? g_RewindHistory[index].type : 0;
}

// Changes the type alone and keeps the stored offset and scene; an index outside the history is
// ignored.
void SetRewindRecordType(int index, uint8_t type) {
    if (index >= 0 && index < REWIND_RECORD_COUNT) g_RewindHistory[index].type = type;
}

void InstallRewindOpcodes() {
    SetOpcodeHandler(13, Op13);
}
