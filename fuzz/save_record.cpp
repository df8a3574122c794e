// Fuzzes the loading of a save record: DataLoad reads a game state from a file in a private directory, with
// a headless renderer, over a fixed scenario image. The first byte chooses the state:
//   0  the rest of the input, repeated to the length of a state (random states);
//   1  a valid state cut short at a length the next three bytes give;
//   2  a valid state with single bytes replaced: groups of (three offset bytes, one value byte);
//   3  a valid state with 32-bit words replaced: groups of (three offset bytes, four value bytes).
// When bits 2 to 5 of the first byte are all set, the load runs with the renderer (the scene, the message
// page and the device resources are rebuilt, which is slow); otherwise without one.
// The valid state is a record written by DataSave from a game state set up once. A state that loads must
// leave the script's cursor, return stack and the rings inside their bounds.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_renderer.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "render/picture_effects.h"
#include "render/save_thumbnail.h"
#include "render/scene_record.h"
#include "screens/backlog.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/rewind.h"
#include "script/save_files.h"
#include "script/save_record.h"
#include "script/script_reader.h"
#include "script/variables.h"
#include "shell/menu_strings.h"

namespace {

constexpr uint32_t SCENARIO_BYTES = 4096;
std::vector<uint8_t> g_image(SCENARIO_BYTES, 0);
std::vector<uint8_t> g_validState;
SceneRenderer* g_renderer = nullptr;

[[noreturn]] void Fail(const char* what, long a) {
    std::fprintf(stderr, "save record fuzz: %s (%ld)\n", what, a);
    std::abort();
}

void SetName(char* field, size_t size, const char* name) {
    std::memset(field, 0, size);
    std::strncpy(field, name, size - 1);
}

// A game in the middle of a scene: a call, a message page, a character, the backlog and the history.
void SetUpGameState() {
    SetScenarioImage(g_image.data(), SCENARIO_BYTES);
    g_ReturnDepth = 2;
    g_ReturnStack[0] = 100;
    g_ReturnStack[1] = 2000;
    g_ScriptCursor = g_ScriptStart + 1500;
    g_ScriptAnchor = g_ScriptStart;
    g_PendingOpcode = 80;
    g_CurrentMessageId = 12;
    g_ReplayIndex = -2;
    SetName(g_SaveCaption, sizeof g_SaveCaption, "caption");
    SetName(g_MessageLines[0], sizeof g_MessageLines[0], "line");
    for (int i = 0; i < 3; ++i) SetName(g_SceneRecord[i].baseName, 16, i == 1 ? "CH01" : "NULL");
    SetName(g_SceneRecord[SCENE_BACKGROUND_ENTRY].baseName, 16, "BG01");
    SetName(g_EffectTable[0].key, sizeof g_EffectTable[0].key, "ALL");
    SetName(g_EffectTable[0].effect, sizeof g_EffectTable[0].effect, "SEPIA");
    g_EffectCount = 1;
    ResetBacklog();
    g_BacklogStore[0].scriptOffset = 1400;
    g_BacklogControl.writeIndex = 1;
    g_RewindHistory[39].offset = 1400;
    SetName(g_RewindHistory[39].backgroundName, 16, "BG01");
    SetName(g_OverlayName, sizeof g_OverlayName, "BAND");
    g_OverlayY = 500;
    g_OverlayHeight = 100;
}

bool WriteState(const uint8_t* data, size_t size) {
    plat::File file;
    if (!file.Open("state.bin", plat::File::kWrite, plat::File::kCreateAlways)) return false;
    uint32_t done = 0;
    return size == 0 || (file.Write(data, static_cast<uint32_t>(size), &done) && done == size);
}

uint32_t Read24(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    g_renderer = fuzz_support::MakeHeadlessRenderer(argc, argv, "save_record");
    // Scene changes at once, so that a pass takes no frames of a transition.
    g_TransitionTime = 0;
    g_ScenarioFileName = "";
    g_ThumbnailSize = SAVE_THUMBNAIL_BYTES;
    g_SaveFileSize = SAVE_RECORD_BYTES;
    SetUpGameState();
    plat::File file;
    if (!file.Open("record.bin", plat::File::kRead | plat::File::kWrite, plat::File::kCreateAlways))
        Fail("cannot make the record", 0);
    g_SaveFile = &file;
    if (!DataSave(plat::SystemTime{})) Fail("cannot write the record", 0);
    g_SaveFile = nullptr;
    g_validState.resize(SAVE_LOADED_STATE_BYTES);
    if (!ReadLoadableState(&file, 0, g_validState.data())) Fail("the record written is not loadable", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    int mode = data[0] & 3;
    g_SceneRenderer = (data[0] >> 2 & 15) == 15 ? g_renderer : nullptr;
    ++data;
    --size;
    std::vector<uint8_t> state;
    if (mode == 0) {
        if (size) {
            state.resize(SAVE_LOADED_STATE_BYTES);
            for (size_t i = 0; i < state.size(); ++i) state[i] = data[i % size];
        }
    } else if (mode == 1) {
        size_t length = size >= 3 ? Read24(data) % SAVE_LOADED_STATE_BYTES : 0;
        state.assign(g_validState.begin(), g_validState.begin() + static_cast<std::ptrdiff_t>(length));
    } else {
        state = g_validState;
        size_t group = mode == 2 ? 4 : 7;
        for (size_t at = 0; at + group <= size; at += group) {
            size_t offset = Read24(data + at) % SAVE_LOADED_STATE_BYTES;
            size_t width = mode == 2 ? 1 : 4;
            for (size_t b = 0; b < width && offset + b < state.size(); ++b)
                state[offset + b] = data[at + 3 + b];
        }
    }
    if (!WriteState(state.data(), state.size())) Fail("cannot write the state", long(state.size()));

    // The game as it stands before the load; the load's refusal box is answered at once.
    SetScenarioImage(g_image.data(), SCENARIO_BYTES);
    plat::File file;
    if (!file.Open("state.bin", plat::File::kRead, plat::File::kOpenExisting))
        Fail("cannot read the state", 0);
    g_SaveFile = &file;
    plat::QueueBoxAnswer(plat::IDOK);
    bool loaded = DataLoad();
    int unused = 0;
    while (plat::TakeBoxAnswer(&unused)) {
    }
    g_SaveFile = nullptr;

    if (loaded) {
        if (state.size() != SAVE_LOADED_STATE_BYTES) Fail("a short state loaded", long(state.size()));
        if (g_ReturnDepth > RETURN_STACK_SIZE) Fail("depth", g_ReturnDepth);
        for (int i = 0; i < g_ReturnDepth; ++i)
            if (g_ReturnStack[i] >= SCENARIO_BYTES) Fail("return entry", i);
        if (ScriptOffset() >= SCENARIO_BYTES) Fail("cursor", long(ScriptOffset()));
        if (g_EffectCount < 0 || g_EffectCount > 32) Fail("effect count", g_EffectCount);
        if (g_ReplayIndex != -2 && (g_ReplayIndex < 0 || g_ReplayIndex >= REWIND_RECORD_COUNT))
            Fail("replay index", g_ReplayIndex);
        if (g_BacklogControl.writeIndex < 0 || g_BacklogControl.writeIndex >= BACKLOG_ENTRY_COUNT)
            Fail("backlog write index", g_BacklogControl.writeIndex);
        if (g_LoadInProgress) Fail("load still in progress", 0);
    } else if (state == g_validState) {
        Fail("the valid state was refused", 0);
    }
    return 0;
}
