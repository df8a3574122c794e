// The save record. One table lists every field of the game state in file order with its width and how it
// is converted; the writer, the loader, the check of a loaded state and the compile-time checks of the
// layout all walk that table, so the order and the widths are written down once.
#include "script/save_record.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <type_traits>

#include "message/message_text.h"
#include "message/message_window.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text.h"
#include "render/picture_effects.h"
#include "render/save_thumbnail.h"
#include "render/scene_record.h"
#include "render/scene_renderer.h"
#include "screens/backlog.h"
#include "screens/message_box.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/layout_state.h"
#include "script/message_opcodes.h"
#include "script/opcode_table.h"
#include "script/picture_commands.h"
#include "script/read_flags.h"
#include "script/rewind.h"
#include "script/save_files.h"
#include "script/script_reader.h"
#include "script/variables.h"
#include "shell/command_availability.h"
#include "shell/input.h"
#include "shell/menu_strings.h"
#include "shell/options.h"
#include "shell/utilities.h"
#include "sound/sound_manager.h"

int32_t g_Opcode142Value = 0;
int32_t g_Opcode72Value1 = 0;
int32_t g_Opcode72Value2 = 0;
int32_t g_Opcode97Value = 0;
int32_t g_SaveReservedWords[2] = {};
const uint8_t* g_ScriptAnchor = nullptr;

// The fields are copied byte for byte: the record is little-endian, and so is every host we build for.
static_assert(std::endian::native == std::endian::little);

namespace {

enum class FieldKind : uint8_t {
    Bytes,           // the global's bytes as they are; its size is the field's width
    Date,            // year, month, day, hour and minute of the time of saving; not read back
    Title,           // the first 24 bytes of g_SlotTitle; not read back
    LowByte,         // the low byte of an int global, read back zero-extended
    MessageId,       // g_CurrentMessageId; its read state is refreshed as soon as it is read back
    ReturnStack,     // 128 return positions as signed offsets into the scenario image
    Anchor,          // g_ScriptAnchor as an offset into the image
    ResumePosition,  // g_ResumeOffset when set, else the cursor's offset; read back into the cursor
    ScreenMode,      // the low byte of g_PreviousScreenMode, read back into g_ScreenMode
    SoundByte,       // the low byte of a sound global, read into the loader's own copy (by `local`)
    Discarded,       // written from the global, read and thrown away
};

struct SaveField {
    void* address;
    int width;
    FieldKind kind;
    uint8_t local;  // SoundByte: which of the loaded sound values
};

// The four sound values a load keeps for itself (the sound globals are cleared by the caller and set
// again only by the restarts).
enum SoundLocal : uint8_t { SE_NUMBER, BGM_NUMBER, SE_LOOPS, BGM_LOOPS, SOUND_LOCAL_COUNT };

template <auto& G, int W>
constexpr SaveField Bytes() {
    static_assert(sizeof(G) == W, "a global of the record changed its size");
    return {&G, W, FieldKind::Bytes, 0};
}

template <auto& G, FieldKind K, int W>
constexpr SaveField Converted(uint8_t local = 0) {
    if constexpr (K == FieldKind::LowByte || K == FieldKind::ScreenMode || K == FieldKind::SoundByte) {
        static_assert(std::is_same_v<std::remove_cvref_t<decltype(G)>, int> && W == 1);
    } else if constexpr (K == FieldKind::ReturnStack) {
        static_assert(sizeof(G) == W && sizeof(G[0]) == 4);
    } else if constexpr (K == FieldKind::Anchor || K == FieldKind::ResumePosition) {
        static_assert(W == 4);
    } else {
        static_assert(sizeof(G) == W);
    }
    return {&G, W, K, local};
}

constexpr SaveField SAVE_FIELDS[] = {
    {nullptr, 10, FieldKind::Date, 0},  // made from the time of saving
    {&g_SlotTitle, 24, FieldKind::Title, 0},
    Bytes<g_SaveCaption, 128>(),
    Converted<g_Opcode142Value, FieldKind::Discarded, 4>(),
    Bytes<g_MenuStringField11, 17>(),
    Bytes<g_MenuStringField12, 17>(),
    Bytes<g_ScriptVars, 2048>(),
    Converted<g_ReturnStack, FieldKind::ReturnStack, 512>(),
    Converted<g_ScriptAnchor, FieldKind::Anchor, 4>(),
    Bytes<g_ReturnDepth, 1>(),
    Converted<g_ScriptCursor, FieldKind::ResumePosition, 4>(),
    Bytes<g_ResumeOffset, 4>(),
    Bytes<g_PendingOpcode, 4>(),
    Bytes<g_MessageItemCount, 4>(),
    Bytes<g_MessageItemIndex, 4>(),
    Converted<g_CurrentMessageId, FieldKind::MessageId, 4>(),
    Converted<g_PreviousScreenMode, FieldKind::ScreenMode, 1>(),
    Bytes<g_ScreenResult, 1>(),
    Bytes<g_SaveReservedWords, 8>(),
    Converted<g_SeNumber, FieldKind::SoundByte, 1>(SE_NUMBER),
    Converted<g_BgmNumber, FieldKind::SoundByte, 1>(BGM_NUMBER),
    Converted<g_SeLoops, FieldKind::SoundByte, 1>(SE_LOOPS),
    Converted<g_BgmLoops, FieldKind::SoundByte, 1>(BGM_LOOPS),
    Bytes<g_Opcode72Value1, 4>(),
    Bytes<g_Opcode72Value2, 4>(),
    Bytes<g_TextColour, 4>(),
    Bytes<g_TextShadowColour, 4>(),
    Bytes<g_TextSpeed, 4>(),
    Bytes<g_AutoSpeed, 4>(),
    Bytes<g_TextSpeedSaved, 4>(),
    Bytes<g_FontSize, 4>(),
    Bytes<g_FontWeight, 4>(),
    Converted<g_FontFace, FieldKind::LowByte, 1>(),
    Bytes<g_MessageLines, 384>(),
    Bytes<g_NamePlateSpeaker, 4>(),
    Converted<g_SpeakerSlot, FieldKind::LowByte, 1>(),
    Bytes<g_AltWindowLayout, 1>(),
    Converted<g_WindowShown, FieldKind::LowByte, 1>(),
    Bytes<g_SceneRecord, 1568>(),
    Bytes<g_SceneDimmed, 4>(),
    Bytes<g_RewindHistory, 67360>(),
    Bytes<g_ReplayIndex, 4>(),
    Bytes<g_Opcode20Value, 4>(),
    Bytes<g_BacklogStore, 4020>(),
    Bytes<g_BacklogControl, 144>(),
    Bytes<g_BacklogOpen, 4>(),
    // The eight values of opcode 132.
    Bytes<g_ChoiceLayout, 32>(),
    Bytes<g_SpeakerVoiceTable, 28>(),
    Bytes<g_MessageCounters, 8192>(),
    Bytes<g_OverlayName, 260>(),
    Bytes<g_OverlayY, 4>(),
    Bytes<g_OverlayHeight, 4>(),
    Bytes<g_MessageVoiceIndex, 4>(),
    Bytes<g_MessageVoiceOffset, 4>(),
    Bytes<g_EffectTable, 1536>(),
    Bytes<g_EffectCount, 4>(),
    Bytes<g_BackgroundRect, 16>(),
    Bytes<g_CharacterPositions, 20>(),
};
constexpr int FIELD_COUNT = static_cast<int>(std::size(SAVE_FIELDS));
// The first field a load reads: the caption.
constexpr int FIRST_LOADED_FIELD = 2;

constexpr int FieldsWidth(int first, int end) {
    int sum = 0;
    for (int i = first; i < end; ++i) sum += SAVE_FIELDS[i].width;
    return sum;
}

// The offset of a global's field in the loaded state (from the caption on); -1 when it has none.
constexpr int StateOffset(const void* address) {
    int at = 0;
    for (int i = FIRST_LOADED_FIELD; i < FIELD_COUNT; ++i) {
        if (SAVE_FIELDS[i].address == address) return at;
        at += SAVE_FIELDS[i].width;
    }
    return -1;
}
// The same from the start of the record.
constexpr int RecordOffset(const void* address) {
    return SAVE_THUMBNAIL_BYTES + SAVE_DATE_AND_TITLE_BYTES + StateOffset(address);
}

static_assert(FieldsWidth(0, FIRST_LOADED_FIELD) == SAVE_DATE_AND_TITLE_BYTES);
static_assert(FieldsWidth(0, FIELD_COUNT) == SAVE_GAME_STATE_BYTES);
static_assert(FieldsWidth(FIRST_LOADED_FIELD, FIELD_COUNT) == SAVE_LOADED_STATE_BYTES);
static_assert(SAVE_THUMBNAIL_BYTES + FieldsWidth(0, FIELD_COUNT) == SAVE_RECORD_BYTES);
static_assert(SAVE_RECORD_BYTES == 155563);
static_assert(SAVE_THUMBNAIL_BYTES == THUMBNAIL_BYTES);
// The places other code reads directly, and a few landmarks of the layout.
static_assert(RecordOffset(&g_SaveCaption) == SAVE_OFFSET_CAPTION);
static_assert(RecordOffset(&g_ScriptVars) == SAVE_OFFSET_VARIABLES);
static_assert(RecordOffset(&g_ReturnStack) == 71368);
static_assert(RecordOffset(&g_CurrentMessageId) == 71905);
static_assert(RecordOffset(&g_SceneRecord) == 72351);
static_assert(RecordOffset(&g_RewindHistory) == 73923);
static_assert(RecordOffset(&g_BacklogStore) == 141291);
static_assert(RecordOffset(&g_ChoiceLayout) == 145459);
static_assert(RecordOffset(&g_EffectTable) == 153987);
static_assert(RecordOffset(&g_CharacterPositions) == 155543);
static_assert(SAVE_OFFSET_TITLE == SAVE_THUMBNAIL_BYTES + 10 && SAVE_OFFSET_MONTH == SAVE_OFFSET_YEAR + 2);

// Offsets in the loaded state of the fields the check reads.
constexpr int AT_CAPTION = StateOffset(&g_SaveCaption);
constexpr int AT_FIELD11 = StateOffset(&g_MenuStringField11);
constexpr int AT_FIELD12 = StateOffset(&g_MenuStringField12);
constexpr int AT_RETURN_STACK = StateOffset(&g_ReturnStack);
constexpr int AT_ANCHOR = StateOffset(&g_ScriptAnchor);
constexpr int AT_DEPTH = StateOffset(&g_ReturnDepth);
constexpr int AT_RESUME_POSITION = StateOffset(&g_ScriptCursor);
constexpr int AT_RESUME_OFFSET = StateOffset(&g_ResumeOffset);
constexpr int AT_PENDING = StateOffset(&g_PendingOpcode);
constexpr int AT_MESSAGE_ID = StateOffset(&g_CurrentMessageId);
constexpr int AT_LINES = StateOffset(&g_MessageLines);
constexpr int AT_SCENE = StateOffset(&g_SceneRecord);
constexpr int AT_REWIND = StateOffset(&g_RewindHistory);
constexpr int AT_REPLAY = StateOffset(&g_ReplayIndex);
constexpr int AT_BACKLOG = StateOffset(&g_BacklogStore);
constexpr int AT_BACKLOG_CONTROL = StateOffset(&g_BacklogControl);
constexpr int AT_OVERLAY_NAME = StateOffset(&g_OverlayName);
constexpr int AT_EFFECTS = StateOffset(&g_EffectTable);
constexpr int AT_EFFECT_COUNT = StateOffset(&g_EffectCount);

int32_t ReadInt32(const uint8_t* p) {
    int32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

void WriteInt32(uint8_t* p, int32_t value) {
    std::memcpy(p, &value, 4);
}

bool Terminated(const uint8_t* p, size_t size) {
    return std::memchr(p, 0, size) != nullptr;
}

// An offset that points into the scenario image.
bool InsideScenario(int64_t offset) {
    return offset >= 0 && offset < static_cast<int64_t>(g_ScenarioSize);
}

// The strings and the count of an effect table stored at `p` with its count at `count`.
const char* CheckEffectTable(const uint8_t* p, const uint8_t* count) {
    int32_t n = ReadInt32(count);
    if (n < 0 || n > 32) return "effect count outside 0 to 32";
    for (int i = 0; i < 32; ++i) {
        const uint8_t* entry = p + i * sizeof(EffectChannelEntry);
        if (!Terminated(entry + offsetof(EffectChannelEntry, key), sizeof(EffectChannelEntry::key)) ||
            !Terminated(entry + offsetof(EffectChannelEntry, effect), sizeof(EffectChannelEntry::effect)))
            return "effect table string without terminator";
    }
    return nullptr;
}

// The read state of the message id just restored, from the read bits as they are now.
void RefreshReadState() {
    int32_t id = g_CurrentMessageId;
    bool read = id >= 0 && id < MESSAGE_ID_COUNT && (g_MessageReadBits[id / 8] & READ_FLAG_MASKS[id % 8]);
    if (read) {
        g_SkipAllowed = 1;
        EnableSkipItem(1);
        g_MessageWasRead = 1;
        g_FastForward = g_ReadFastForward ? 1 : 0;
    } else {
        if (!g_SkipUnread) {
            g_SkipAllowed = 0;
            EnableSkipItem(0);
        }
        g_FastForward = 0;
        g_MessageWasRead = 0;
    }
}

// A lost device is tried again this many times, with the window's messages pumped and a short pause
// between attempts; after that the load goes on with what the device has.
constexpr int DEVICE_REBUILD_ATTEMPTS = 200;
constexpr uint32_t DEVICE_REBUILD_PAUSE_MS = 10;

void RebuildDeviceAfterLoad() {
    if (!g_SceneRenderer) return;
    for (int attempt = 0; attempt < DEVICE_REBUILD_ATTEMPTS; ++attempt) {
        if (g_SceneRenderer->RebuildDeviceResources(0) >= 0) return;
        if (!PumpMessages() || !g_SceneRenderer) return;
        plat::SleepMs(DEVICE_REBUILD_PAUSE_MS);
    }
}

// The anchor's offset in the scenario image. The anchor belongs to the image: one that does not point
// into the image now (none set yet, or left from an image that has gone) counts as its start.
int32_t AnchorOffset() {
    uintptr_t anchor = reinterpret_cast<uintptr_t>(g_ScriptAnchor);
    uintptr_t start = reinterpret_cast<uintptr_t>(g_ScriptStart);
    if (!g_ScriptAnchor || !g_ScriptStart || anchor < start || anchor - start >= g_ScenarioSize) return 0;
    return static_cast<int32_t>(anchor - start);
}

void RefuseLoad() {
    ShowGameMessageBox(plat::Sjis("セーブデータが壊れているため読み込めません。"), plat::Sjis("読み込み"),
                       plat::MB_OK);
}

}  // namespace

bool DataSave(const plat::SystemTime& time) {
    if (!g_SaveFile) return false;
    int expected = g_ThumbnailSize + SAVE_GAME_STATE_BYTES;
    if (expected != g_SaveFileSize) {
        std::snprintf(g_StringBuffer, sizeof g_StringBuffer,
                      plat::Sjis("g_SaveFileSize(%d:MenuStr.txt) と \nセーブしたサイズ(%d)が違います。"),
                      g_SaveFileSize, expected);
        char line[STRING_BUFFER_SIZE + 32];
        std::snprintf(line, sizeof line, "%s\tvoid DataSave", g_StringBuffer);
        plat::DebugOutput(line);
        ShowGameMessageBox(g_StringBuffer, "void DataSave", plat::MB_OK);
        return false;
    }
    if (g_ThumbnailSize < 0 || g_ThumbnailSize > THUMBNAIL_BYTES) return false;

    size_t size = static_cast<size_t>(expected);
    std::unique_ptr<uint8_t[]> record(new uint8_t[size]());
    if (const uint8_t* thumbnail = GetSaveThumbnail())
        std::memcpy(record.get(), thumbnail, static_cast<size_t>(g_ThumbnailSize));
    uint8_t* out = record.get() + g_ThumbnailSize;
    for (const SaveField& field : SAVE_FIELDS) {
        switch (field.kind) {
            case FieldKind::Date: {
                const uint16_t words[5] = {time.year, time.month, time.day, time.hour, time.minute};
                std::memcpy(out, words, sizeof words);
                break;
            }
            case FieldKind::Title:
                std::memcpy(out, g_SlotTitle, 24);
                break;
            case FieldKind::Bytes:
            case FieldKind::MessageId:
            case FieldKind::Discarded:
                std::memcpy(out, field.address, static_cast<size_t>(field.width));
                break;
            case FieldKind::LowByte:
            case FieldKind::ScreenMode:
            case FieldKind::SoundByte:
                out[0] = static_cast<uint8_t>(*static_cast<const int*>(field.address));
                break;
            case FieldKind::ReturnStack:
                for (int i = 0; i < RETURN_STACK_SIZE; ++i)
                    WriteInt32(out + 4 * i, static_cast<int32_t>(g_ReturnStack[i]));
                break;
            case FieldKind::Anchor:
                WriteInt32(out, AnchorOffset());
                break;
            case FieldKind::ResumePosition:
                WriteInt32(out, static_cast<int32_t>(g_ResumeOffset ? g_ResumeOffset : ScriptOffset()));
                break;
        }
        out += field.width;
    }
    uint32_t done = 0;
    bool written = g_SaveFile->Write(record.get(), static_cast<uint32_t>(size), &done);
    return written && done == size;
}

const char* CheckLoadedState(const uint8_t* state, size_t length) {
    if (!state || length < static_cast<size_t>(SAVE_LOADED_STATE_BYTES)) return "state shorter than a record";
    const uint8_t* s = state;
    if (!Terminated(s + AT_CAPTION, sizeof g_SaveCaption)) return "caption without terminator";
    if (!Terminated(s + AT_FIELD11, sizeof g_MenuStringField11) ||
        !Terminated(s + AT_FIELD12, sizeof g_MenuStringField12))
        return "menu-string field without terminator";

    int depth = s[AT_DEPTH];
    if (depth > RETURN_STACK_SIZE) return "call depth above 128";
    for (int i = 0; i < depth; ++i)
        if (!InsideScenario(ReadInt32(s + AT_RETURN_STACK + 4 * i)))
            return "return position outside the scenario";
    if (!InsideScenario(ReadInt32(s + AT_ANCHOR))) return "anchor outside the scenario";
    if (!InsideScenario(ReadInt32(s + AT_RESUME_POSITION))) return "resume position outside the scenario";
    uint32_t resumeOffset = static_cast<uint32_t>(ReadInt32(s + AT_RESUME_OFFSET));
    if (resumeOffset != 0 && !InsideScenario(resumeOffset)) return "resume offset outside the scenario";
    uint32_t pending = static_cast<uint32_t>(ReadInt32(s + AT_PENDING));
    if (pending >= static_cast<uint32_t>(OPCODE_COUNT)) return "pending opcode undefined";
    int32_t messageId = ReadInt32(s + AT_MESSAGE_ID);
    if (messageId < -1 || messageId >= MESSAGE_ID_COUNT) return "message id outside the read bits";

    for (int line = 0; line < 4; ++line)
        if (!Terminated(s + AT_LINES + line * sizeof g_MessageLines[0], sizeof g_MessageLines[0]))
            return "message line without terminator";

    for (int i = 0; i < 4; ++i) {
        const uint8_t* entry = s + AT_SCENE + i * sizeof(SceneRecordEntry);
        if (!Terminated(entry + offsetof(SceneRecordEntry, baseName), sizeof(SceneRecordEntry::baseName)) ||
            !Terminated(entry + offsetof(SceneRecordEntry, path), sizeof(SceneRecordEntry::path)) ||
            !Terminated(entry + offsetof(SceneRecordEntry, requestedEffect),
                        sizeof(SceneRecordEntry::requestedEffect)) ||
            !Terminated(entry + offsetof(SceneRecordEntry, appliedEffect),
                        sizeof(SceneRecordEntry::appliedEffect)))
            return "scene record string without terminator";
    }

    for (int i = 0; i < REWIND_RECORD_COUNT; ++i) {
        const uint8_t* record = s + AT_REWIND + i * sizeof(RewindRecord);
        uint32_t offset = static_cast<uint32_t>(ReadInt32(record + offsetof(RewindRecord, offset)));
        if (offset != 0 && !InsideScenario(offset)) return "rewind record outside the scenario";
        if (!Terminated(record + offsetof(RewindRecord, backgroundName),
                        sizeof(RewindRecord::backgroundName)) ||
            !Terminated(record + offsetof(RewindRecord, overlayName), sizeof(RewindRecord::overlayName)))
            return "rewind record name without terminator";
        for (int c = 0; c < 3; ++c)
            if (!Terminated(record + offsetof(RewindRecord, characterNames) + 16 * c, 16))
                return "rewind record name without terminator";
        if (const char* fault = CheckEffectTable(record + offsetof(RewindRecord, effects),
                                                 record + offsetof(RewindRecord, effectCount)))
            return fault;
    }
    int32_t replay = ReadInt32(s + AT_REPLAY);
    // -1: saved between a rewind to the oldest record and the page it replays.
    if (replay != -2 && (replay < -1 || replay >= REWIND_RECORD_COUNT))
        return "replay index outside the history";

    for (int i = 0; i < BACKLOG_ENTRY_COUNT + 1; ++i) {
        const uint8_t* entry = s + AT_BACKLOG + i * sizeof(BacklogEntry);
        uint32_t offset = static_cast<uint32_t>(ReadInt32(entry + offsetof(BacklogEntry, scriptOffset)));
        if (offset != 0 && !InsideScenario(offset)) return "backlog entry outside the scenario";
        if (!Terminated(entry + offsetof(BacklogEntry, voiceCode), sizeof(BacklogEntry::voiceCode)))
            return "backlog voice code without terminator";
    }
    const uint8_t* control = s + AT_BACKLOG_CONTROL;
    int32_t top = ReadInt32(control + offsetof(BacklogControl, top));
    int32_t writeIndex = ReadInt32(control + offsetof(BacklogControl, writeIndex));
    if (top < 0 || top >= BACKLOG_ENTRY_COUNT || writeIndex < 0 || writeIndex >= BACKLOG_ENTRY_COUNT)
        return "backlog index outside the ring";

    if (!Terminated(s + AT_OVERLAY_NAME, sizeof g_OverlayName)) return "overlay name without terminator";
    return CheckEffectTable(s + AT_EFFECTS, s + AT_EFFECT_COUNT);
}

bool ReadLoadableState(plat::File* file, int64_t recordStart, uint8_t* state) {
    if (!file || !state || recordStart < 0) return false;
    if (file->Seek(recordStart + g_ThumbnailSize + SAVE_DATE_AND_TITLE_BYTES, plat::File::kBegin) < 0)
        return false;
    uint32_t done = 0;
    if (!file->Read(state, SAVE_LOADED_STATE_BYTES, &done)) return false;
    return CheckLoadedState(state, done) == nullptr;
}

bool DataLoad() {
    if (!g_SaveFile) return false;
    std::unique_ptr<uint8_t[]> state(new uint8_t[SAVE_LOADED_STATE_BYTES]);
    uint32_t done = 0;
    if (!g_SaveFile->Read(state.get(), SAVE_LOADED_STATE_BYTES, &done)) done = 0;
    if (CheckLoadedState(state.get(), done)) {
        RefuseLoad();
        return false;
    }

    g_LoadInProgress = 1;
    std::memset(g_MessageLines, 0, sizeof g_MessageLines);
    g_NamePlateSpeaker = 0;
    ShowBackgroundPicture("BLACK", 0, 0, g_ClientWidth, g_ClientHeight, 10, 0);

    uint8_t sound[SOUND_LOCAL_COUNT] = {};
    const uint8_t* in = state.get();
    for (int i = FIRST_LOADED_FIELD; i < FIELD_COUNT; ++i) {
        const SaveField& field = SAVE_FIELDS[i];
        switch (field.kind) {
            case FieldKind::Date:
            case FieldKind::Title:
            case FieldKind::Discarded:
                break;
            case FieldKind::Bytes:
                std::memcpy(field.address, in, static_cast<size_t>(field.width));
                break;
            case FieldKind::MessageId:
                std::memcpy(field.address, in, static_cast<size_t>(field.width));
                RefreshReadState();
                break;
            case FieldKind::LowByte:
                *static_cast<int*>(field.address) = in[0];
                break;
            case FieldKind::ScreenMode:
                g_ScreenMode = in[0];
                break;
            case FieldKind::SoundByte:
                sound[field.local] = in[0];
                break;
            case FieldKind::ReturnStack:
                for (int e = 0; e < RETURN_STACK_SIZE; ++e)
                    g_ReturnStack[e] = static_cast<uint32_t>(ReadInt32(in + 4 * e));
                break;
            case FieldKind::Anchor:
                g_ScriptAnchor = g_ScriptStart + ReadInt32(in);
                break;
            case FieldKind::ResumePosition:
                g_ScriptCursor = g_ScriptStart + ReadInt32(in);
                break;
        }
        in += field.width;
    }
    ResetCursorStack();

    if (sound[BGM_NUMBER] && sound[BGM_LOOPS]) PlayBgm(sound[BGM_NUMBER], sound[BGM_LOOPS], 0);
    if (sound[SE_NUMBER] && sound[SE_LOOPS] == 255) PlaySoundEffect(sound[SE_NUMBER], 255, 0);

    int speaker = g_NamePlateSpeaker;
    g_WindowShown = 0;
    g_PaintSuppressed = 1;
    RebuildSceneAfterLoad(10);
    g_NamePlateSpeaker = speaker;
    g_SpeakerSlot = speaker & 0xFF;
    RedrawMessagePage();
    g_PaintSuppressed = 0;

    if (g_ScenarioFileName && g_ScenarioFileName[0]) ReloadScenarioFile(g_ScenarioFileName);

    if (g_InstallOption == 1 && g_BgmMode == 0) g_BgmMode = 1;
    if (g_InstallOption == 2 && g_BgmMode == 0 && g_VoiceOff == 0) g_BgmMode = 1;

    g_SavePermitted = 1;
    EnableSaveItems(1);
    g_LoadPermitted = 1;
    EnableLoadItems(1);
    g_Opcode97Value = 1;
    g_PressedButton = 0;

    RebuildDeviceAfterLoad();
    if (g_SceneRenderer && g_FullScreen && g_ScreenMode != 25) RedrawScreen();
    g_LoadInProgress = 0;
    return true;
}
