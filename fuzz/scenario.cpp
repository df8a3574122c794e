// Random scenario images run for a bounded number of opcodes: nothing may crash or read outside the image.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/sound_ends.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/script_reader.h"
#include "script/variables.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("YOMITE_BACKEND", "headless", 1);
    plat::SetWindowProc(nullptr, fuzz_support::SoundEndsProc);
    return 0;
}

namespace {

// The timed waits take their time in tenths of a second from the script, up to almost two hours, which the
// virtual clock walks through a millisecond at a time: their time words are cut to a second, so that every
// input runs in a moment. (Opcode 171's word is its time, 0 and 99 being cursor commands; 172 and 165 have
// theirs second.)
void LimitWaitTime(std::vector<uint8_t>& image, uint32_t code) {
    size_t at = static_cast<size_t>(g_ScriptCursor - g_ScriptStart);
    if (code == 171) {
    } else if (code == 172 || code == 165) {
        at += 2;
    } else {
        return;
    }
    if (at + 2 > image.size()) return;
    uint16_t value = static_cast<uint16_t>(image[at] | image[at + 1] << 8);
    if (value <= 10 || (code == 171 && value == 99)) return;
    image[at] = 10;
    image[at + 1] = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte chooses whether codes are taken as they are or folded into the defined range, so
    // that most passes reach a handler.
    if (size == 0) return 0;
    bool fold = data[0] & 1;
    ++data;
    --size;
    // An exactly sized copy, so that a read past the image is caught.
    std::vector<uint8_t> image(data, data + size);
    SetScenarioImage(image.empty() ? nullptr : image.data(), static_cast<uint32_t>(image.size()));
    std::memset(g_ScriptVars, 0, sizeof g_ScriptVars);
    g_ReturnDepth = 0;
    g_ScriptStopped = 0;
    g_PendingOpcode = 0;
    for (int pass = 0; pass < 2000 && !g_ScriptStopped; ++pass) {
        g_ScriptFault = false;
        uint32_t code = ReadScriptWord();
        if (g_ScriptFault) break;
        if (fold) code %= 232;
        LimitWaitTime(image, code);
        bool goOn = DispatchOpcode(code);
        if (g_ScriptFault || !goOn) break;
        if (image.empty() || g_ScriptCursor < g_ScriptStart ||
            g_ScriptCursor > g_ScriptStart + g_ScenarioSize)
            abort();
    }
    SetScenarioImage(nullptr, 0);
    return 0;
}
