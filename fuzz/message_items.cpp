// Fuzzes the item lists of the message opcode. The input's first byte chooses the skip and auto state,
// backlog recording and replay; the second where the backlog ring stands; the rest is the message's count
// and items, run page by page as clicks would resume it. Nothing may read outside the image, write outside
// the page lines, the choice texts or the backlog ring, or leave the opcode in a state it cannot resume.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_renderer.h"
#include "fuzz/sound_ends.h"
#include "render/scene_renderer.h"
#include "screens/backlog.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/message_opcodes.h"
#include "script/rewind.h"
#include "script/script_reader.h"
#include "shell/options.h"
#include "shell/utilities.h"
#include "sound/sound_manager.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "message items fuzz: %s\n", what);
    std::abort();
}

// Keeps the wait items short (two digits: under ten seconds), so that one input runs in bounded time; the
// item list is walked as the opcode walks it.
void ShortenWaits(std::vector<uint8_t>& image) {
    size_t at = 2;
    if (image.size() < at + 2) return;
    uint32_t count = image[at] | image[at + 1] << 8;
    at += 2;
    for (uint32_t i = 0; i < count && at < image.size(); ++i) {
        size_t start = at;
        while (at < image.size() && image[at]) ++at;
        if (at >= image.size()) return;
        if (image[start] == 'W' || image[start] == 'w') {
            size_t digits = start + 1;
            if (digits < at && (image[digits] == '-' || image[digits] == '+')) ++digits;
            for (size_t k = digits + 2; k < at && image[k] >= '0' && image[k] <= '9'; ++k) image[k] = 'x';
        }
        bool voice = image[start] == 'V' || image[start] == 'v';
        ++at;
        if (voice) at += 6;
    }
}

void CheckState() {
    if (g_ScriptCursor < g_ScriptStart || g_ScriptCursor > g_ScriptStart + g_ScenarioSize) Fail("cursor");
    if (g_PendingOpcode != 0 && g_PendingOpcode != 80) Fail("pending opcode");
    if (g_PendingOpcode == 80 &&
        (g_MessageItemIndex <= 0 || g_MessageItemIndex > g_MessageItemCount || g_MessageItemCount > 65535))
        Fail("item progress");
    for (const auto& line : g_MessageLines)
        if (!std::memchr(line, 0, sizeof line)) Fail("an unterminated page line");
    if (g_PageCharCount < 0 || g_PageCharCount > 4 * MESSAGE_LINE_BYTES) Fail("page characters");
    // 200 stands only for a ring about to wrap at the next entry.
    if (g_BacklogControl.writeIndex < 0 || g_BacklogControl.writeIndex > BACKLOG_ENTRY_COUNT)
        Fail("write index");
    static const BacklogEntry zero{};
    if (std::memcmp(&g_BacklogStore[BACKLOG_ENTRY_COUNT], &zero, sizeof zero) != 0) Fail("the spare entry");
    for (int i = 0; i < BACKLOG_ENTRY_COUNT; ++i)
        if (g_BacklogStore[i].scriptOffset > g_ScenarioSize) Fail("an entry outside the image");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz_support::MakeHeadlessRenderer(argc, argv, "message_items");
    plat::SetWindowProc(nullptr, fuzz_support::SoundEndsProc);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t flags = data[0], ring = data[1];
    // An exactly sized image, the message's code and then the input, so that a read past it is caught.
    std::vector<uint8_t> image = {80, 0};
    image.insert(image.end(), data + 2, data + size);
    ShortenWaits(image);
    SetScenarioImage(image.data(), static_cast<uint32_t>(image.size()));

    static const int SKIP_MODES[4] = {0, 1, -1, -1};
    g_SkipMode = SKIP_MODES[flags & 3];
    g_FastForward = (flags & 3) == 2;
    g_SkipKeyState = flags & 4 ? 1 : 0;
    g_ReplayIndex = flags & 8 ? 30 + (flags >> 5) : -2;
    g_TextSpeed = g_AutoSpeed = 0;
    g_TextSpeedSaved = -1;
    g_PendingOpcode = 0;
    g_MessageItemCount = g_MessageItemIndex = 0;
    g_ScriptStopped = 0;
    g_VoicePlaying = 0;
    g_EffectState = 0;
    ResetBacklog();
    g_BacklogRecording = flags & 16 ? 1 : 0;
    g_BacklogControl.writeIndex = ring % (BACKLOG_ENTRY_COUNT + 1);
    g_BacklogControl.wrapped = ring & 1;
    // Now and then the entry before holds this message already.
    if (ring & 2 && image.size() >= 4) {
        int previous =
            g_BacklogControl.writeIndex > 0 ? g_BacklogControl.writeIndex - 1 : BACKLOG_ENTRY_COUNT - 1;
        g_BacklogStore[previous].scriptOffset = 4;
    }

    for (int run = 0; run < 200; ++run) {
        g_ScriptFault = false;
        uint32_t code = g_PendingOpcode ? g_PendingOpcode : ReadScriptWord();
        if (g_ScriptFault || code != 80) break;
        DispatchOpcode(code);
        CheckState();
        // The message ended or its list was damaged: nothing is left pending.
        if (g_ScriptFault || g_PendingOpcode == 0) break;
    }
    if (g_ScriptFault && g_PendingOpcode != 0) Fail("a damaged list left the opcode pending");
    g_PendingOpcode = 0;
    g_MessageItemCount = g_MessageItemIndex = 0;
    g_ReplayIndex = -2;
    SetScenarioImage(nullptr, 0);
    return 0;
}
