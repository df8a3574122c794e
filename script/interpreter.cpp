/*
 * Loads the scenario into memory and runs its opcodes through a table of handlers until one has to
 * wait. LoadScenarioFile comes first, as it resets the game state and sets the image that the
 * script reader's cursor moves through. RunScenario then takes the pending opcode or the next
 * script word, dispatches it and goes on while the handler returns true. A handler that must wait
 * returns false, leaving its code in g_PendingOpcode if it has more to do, and the next
 * RunScenario call resumes there. Read errors travel through g_ScriptFault, which the loop turns
 * into a stop.
 */
#include "script/interpreter.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/window.h"
#include "render/scene_record.h"
#include "render/scene_renderer.h"
#include "screens/menu_screen.h"
#include "script/game_state.h"
#include "script/message_opcodes.h"
#include "script/opcode_table.h"
#include "script/picture_opcodes.h"
#include "script/rewind.h"
#include "script/save_files.h"
#include "script/screen_opcodes.h"
#include "script/settings_opcodes.h"
#include "script/sound_opcodes.h"
#include "script/variables.h"
#include "shell/menu_strings.h"
#include "shell/options.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "shell/tick.h"
#include "shell/utilities.h"
#include "shell/window_state.h"
#include "sound/sound_manager.h"

int g_ScreenMode = 0;
// 0 means that the next code is read from the script. Op80 stores 80 here while a page waits, so
// the next run calls it again without reading a code and the cursor stays inside the item list.
uint32_t g_PendingOpcode = 0;
uint32_t g_LastActivityTime = 0;
int g_InterpreterDisabled = 0;
int g_RestartReason = 0;
// Above zero is skip mode, below zero auto mode, 0 neither.
int g_SkipMode = 0;
int g_DesktopWidth = 0;
int g_DesktopHeight = 0;
int g_DesktopBitsPerPixel = 0;
uint8_t g_KeepMessageWindow = 0;
uint32_t g_RunTextColour = 0;
uint32_t g_RunShadowColour = 0;

namespace {

// Serves the Stop family and, through DispatchOpcode, codes beyond the table.
bool StopHandler(uint32_t) {
    g_ScriptStopped = 1;
    return false;
}

bool NopHandler(uint32_t) { return true; }

bool FlowHandler(uint32_t code) { return RunFlowOpcode(code); }

// Opcodes whose subsystem does not handle them yet still consume exactly their operands.
bool SkipHandler(uint32_t code) {
    // The index is in range because DispatchOpcode has already turned away larger codes.
    const OpcodeInfo& info = OPCODE_TABLE[code];
    if (code == 80) {
        // The message: a count, then its items; a voice item ("V" or "v") carries a word and a dword.
        uint32_t count = ReadScriptWord();
        // The fault test ends the loop at the first bad read, so a damaged count does not keep it
        // going.
        for (uint32_t i = 0; i < count && !g_ScriptFault; ++i) {
            // The letter must be looked at before SkipScriptString moves past it, and the bounds
            // test must come before the look.
            bool voice = g_ScriptCursor < g_ScriptStart + g_ScenarioSize && (*g_ScriptCursor == 'V' || *g_ScriptCursor == 'v');
            SkipScriptString();
            if (voice) {
                ReadScriptWord();
                ReadScriptDword();
            }
        }
        return true;
    }
    // Returning true does not hide the failure: RunScenario checks g_ScriptFault after the handler
    // and stops.
    if (!SkipScriptOperands(info.operands)) g_ScriptFault = true;
    return true;
}

// Builds the table on first use: defaults for each code first, then the subsystems replace those
// they own.
OpcodeHandler* Handlers() {
    static OpcodeHandler handlers[OPCODE_COUNT] = {};
    static bool built = false;
    if (!built) {
        for (int code = 0; code < OPCODE_COUNT; ++code) {
            switch (OPCODE_TABLE[code].family) {
                case OpcodeFamily::Stop: handlers[code] = StopHandler; break;
                case OpcodeFamily::Nop: handlers[code] = NopHandler; break;
                default: handlers[code] = IsFlowOpcode(code) ? FlowHandler : SkipHandler; break;
            }
        }
        // Must be set before the installers run: they call SetOpcodeHandler, which calls Handlers
        // again, and with the flag still false that would recurse without end.
        built = true;
        InstallPictureOpcodes();
        InstallMessageOpcodes();
        InstallSoundOpcodes();
        InstallScreenOpcodes();
        InstallSettingsOpcodes();
        InstallRewindOpcodes();
    }
    return handlers;
}

}  // namespace

OpcodeHandler SetOpcodeHandler(uint32_t code, OpcodeHandler handler) {
    if (code >= OPCODE_COUNT || !handler) return nullptr;
    OpcodeHandler replaced = Handlers()[code];
    Handlers()[code] = handler;
    return replaced;
}

bool DispatchOpcode(uint32_t code) {
    if (code >= OPCODE_COUNT) return StopHandler(code);
    return Handlers()[code](code);
}

bool LoadScenarioFile() {
    SetStartOfGameState();
    std::memset(g_ScriptVars, 0, sizeof g_ScriptVars);
    std::memset(g_MessageCounters, 0, sizeof g_MessageCounters);
    g_DesktopWidth = plat::GetSystemMetrics(plat::SM_CXSCREEN);
    g_DesktopHeight = plat::GetSystemMetrics(plat::SM_CYSCREEN);
    g_ScreenSaverActive = plat::GetScreenSaverActive() ? 1 : 0;
    ClearSceneRecordNames();
    g_ResumeOffset = 0;
    // The old image goes before the new one is read, so a failed load leaves no scenario in
    // memory.
    FreeScenarioImage();
    plat::File file;
    int64_t size = file.Open(g_ScenarioFileName, plat::File::kRead, plat::File::kOpenExisting) ? file.Size() : -1;
    // A size of -1 stands for a failed open and gives no buffer. The extra byte is not counted in
    // the image's size; an empty file still gets a block of 1 byte.
    uint8_t* image = size >= 0 && size < (1LL << 31) ? new (std::nothrow) uint8_t[size + 1] : nullptr;
    uint32_t got = 0;
    // A short read counts as a failure too, so a partly filled image is never run.
    if (!image || !file.Read(image, static_cast<uint32_t>(size), &got) || got != size) {
        delete[] image;
        plat::ShowSystemMessageBox(plat::Sjis("シナリオファイルのオープンに失敗しました！"), nullptr, plat::MB_OK);
        ShutdownGame();
        return false;
    }
    // From here the buffer belongs to the script reader's globals, and FreeScenarioImage deletes
    // it.
    SetScenarioImage(image, static_cast<uint32_t>(size));
    g_ScriptAnchor = g_ScriptStart;
    g_ScriptStopped = 0;
    g_ReturnDepth = 0;
    ClearRewindHistory();
    ComputeCgGroupStarts();
    GetRandomNumber(0);
    g_MessageLoopRunning = 1;
    CopyStringBounded(g_SaveFileName, sizeof g_SaveFileName, "SAVE\\SaveData.SAV");
    // The save-file probe: no page read yet, so the next screen opens on the last slot's page.
    g_SaveLoadFirstSlot = -1;
    return true;
}

// Overwrites the image in place, so pointers into it stay valid. A longer file is cut at the old
// size; if the open fails, the image is unchanged.
void ReloadScenarioFile(const char* name) {
    if (!g_ScenarioImage) return;
    plat::File file;
    if (!file.Open(name, plat::File::kRead, plat::File::kOpenExisting)) return;
    uint32_t got = 0;
    file.Read(g_ScenarioImage, g_ScenarioSize, &got);
}

// May be called with no image loaded, since deleting null does nothing; the reset to null keeps a
// second call harmless.
void FreeScenarioImage() {
    delete[] g_ScenarioImage;
    SetScenarioImage(nullptr, 0);
}

void StampActivityTime() { g_LastActivityTime = plat::GetTimeMs(); }

uint32_t RunScenario() {
    if (g_InterpreterDisabled) return 0;
    plat::HideCursorUntilMove();
    g_Busy = 2;
    plat::SetCapture(g_MainWindow);
    // While a replay runs, the text keeps the colours it had on entry; an opcode can end the replay, so
    // the test is made again after every opcode and on the way out.
    g_RunTextColour = g_TextColour;
    g_RunShadowColour = g_TextShadowColour;
    uint32_t last = 0;
    for (;;) {
        if (g_BgmFadeState == -3) PlayBgm(0, 0, 0);
        // Cleared before each opcode, so a handler's request to keep the window lasts for that
        // opcode only.
        g_KeepMessageWindow = 0;
        PumpMessages();
        g_SkipKeyStateAtPass = g_SkipKeyState;
        // Must precede the read of the code, which can itself raise the fault.
        g_ScriptFault = false;
        uint32_t code = g_PendingOpcode;
        if (code == 0) {
            code = ReadScriptWord();
            // Opcode 90 ends a message and so keeps its voice; a resumed opcode does not come
            // through here and keeps it too.
            if (code != 90) g_MessageVoiceIndex = g_MessageVoiceOffset = -1;
        }
        last = code;
        bool goOn = !g_ScriptFault && DispatchOpcode(code);
        if (g_ScriptFault) {
            // A read past the image or a jump outside it stops the script as an undefined code does.
            g_ScriptStopped = 1;
            goOn = false;
        }
        if (!goOn || g_ScriptStopped) break;
        if (g_ReplayIndex != -2) {
            // Op14 may have changed the run colours during the replay, and this is where they take
            // effect.
            g_TextColour = g_RunTextColour;
            g_TextShadowColour = g_RunShadowColour;
        }
    }
    if (g_ReplayIndex != -2) {
        g_TextColour = g_RunTextColour;
        g_TextShadowColour = g_RunShadowColour;
    }
    g_LastActivityTime = plat::GetTimeMs();
    // Must be cleared before UpdateGameMenuState below, which switches the menu bar off while it
    // is 2.
    g_Busy = 0;
    plat::ReleaseCapture();
    if (g_ScreenMode == 0) {
        // Auto mode that gets through a page stays in the loop, so leaving it in play mode ends
        // auto mode and takes its speed from the options again.
        if (g_SkipMode < 0) {
            g_AutoSpeed = static_cast<int>(OptionValue(OPT_ASPEED));
            g_SkipMode = 0;
        }
        g_TextSpeed = static_cast<int>(OptionValue(OPT_SPEED));
        SetTickPhase(0, 8, 100);
    }
    if (g_CursorHidden) plat::ShowCursorAgain();
    UpdateGameMenuState();
    return last;
}
