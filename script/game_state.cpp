/*
 * Holds the values a running script works with and puts them, along with many values of
 * neighbouring subsystems, into the state a game starts from. LoadScenarioFile runs this reset
 * before it reads a scenario. The reset mixes fixed numbers with settings from the option file, so
 * the options must be readable by then. Afterwards the interpreter and the opcode handlers read
 * and change these globals directly. The menu update turns the current availability of the player
 * commands into enabled or greyed menu entries, and RunScenario calls it when it leaves its loop.
 */
#include "script/game_state.h"

#include <cstdlib>
#include <cstring>

#include "message/text_layer.h"
#include "render/scene_renderer.h"
#include "screens/menu_screen.h"
#include "script/interpreter.h"
#include "script/layout_state.h"
#include "script/rewind.h"
#include "script/save_files.h"
#include "script/variables.h"
#include "shell/command_availability.h"
#include "shell/options.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "shell/tick.h"
#include "shell/utilities.h"
#include "shell/window_state.h"
#include "sound/sound_manager.h"

ButtonRect g_WindowButtonRects[11];
int g_ChoiceLayout[8];
int g_GalleryLayout[7];
int g_TitleMenuLayout[6];
int g_TextSpeed = 0;
int g_AutoSpeed = 0;
// The speed put aside while another one is in force; at -1 there is none, and RestoreTextSpeed
// changes nothing.
int g_TextSpeedSaved = -1;
int g_SkipKeyState = 0;
// RunScenario copies g_SkipKeyState here on each pass, after the window messages and before the
// opcode runs.
int g_SkipKeyStateAtPass = 0;
// Set by CheckMessageRead when the current message was read before and g_ReadFastForward is on;
// cleared for an unread message.
int g_FastForward = 0;
uint8_t g_SkipAllowed = 1;
uint8_t g_SavePermitted = 1;
uint8_t g_LoadPermitted = 1;
uint8_t g_SystemMenuPermitted = 1;
uint8_t g_HideWindowPermitted = 1;
uint32_t g_ResumeOffset = 0;
// Points at the opcode word itself, not at its operands: with the cursor at 102 just after the
// code was read, 100 is stored.
uint32_t g_LastTextOpcodeOffset = 0;
// Together with g_MessageItemIndex, the place inside a message held over a click: 6 items with 4
// taken means that the next page starts at the fifth.
int g_MessageItemCount = 0;
int g_MessageItemIndex = 0;
// -1 means no message yet; SetPreviousMessageRead ignores it, as it does an id of MESSAGE_ID_COUNT
// or more.
int32_t g_CurrentMessageId = -1;
int32_t g_MessageVoiceIndex = -1;
int32_t g_MessageVoiceOffset = -1;
uint8_t g_ScreenResult = 0;
uint8_t g_ScriptStopped = 0;
int g_ExtrasMode = 0;
int g_CommandRunning = 0;
int32_t g_SceneDimmed = 0;
char g_MessageLines[4][96];
char g_SaveCaption[128];
int32_t g_SpeakerVoiceTable[7];
int g_MessageTextX = -1;
int g_MessageTextY = -1;
int g_NamePlateSpeaker = 0;
int g_SpeakerSlot = 0;
int g_ClickSource = 0;
int g_MovieSkipState = 0;
uint8_t g_SwallowClick = 0;
int g_ButtonBarShown = 0;
int g_MessageBoxFlag = 0;
uint8_t g_ClickInProgress = 0;
int g_GalleryRedraw = 0;
int g_PaintSuppressed = 0;
int g_LoadInProgress = 0;
uint8_t g_CursorHidden = 0;
int g_SeenRecordingOff = 0;
int g_Opcode20Value = 0;
int g_SavedBgmMode = 99;
int g_SavedVoiceOff = 99;
uint8_t g_FontSmoothing = 0;
uint8_t g_TextShadowOn = 0;
int g_TransitionTime = 0;
uint8_t g_HardwareVertexProcessing = 0;
uint8_t g_ReadFastForward = 0;
uint8_t g_SkipUnread = 0;
uint8_t g_SkipKey = 0;
int g_SkipType = 0;
int g_NoMovie = 0;
int g_DxShow = 0;
int g_SaveLoadDisplayMode = 0;
int g_LastSlot = 0;
int g_SlotGroup = 0;
int g_SaveLoadPage = 0;

namespace {

// Both longs start at 0, so a value that OptionValues does not write comes out as 0.
void Pair(int line, int* first, int* second) {
    long a = 0, b = 0;
    OptionValues(line, &a, &b);
    *first = static_cast<int>(a);
    *second = static_cast<int>(b);
}

}  // namespace

// g_InstallFlags must be set before the call, since the voice switch depends on them.
// g_ScriptStopped is not touched here; LoadScenarioFile clears it once the new image is in place.
void SetStartOfGameState() {
    g_WindowButtonRects[2] = {653, 460, 38, 40};
    g_WindowButtonRects[3] = {696, 460, 38, 40};
    g_WindowButtonRects[4] = {739, 460, 38, 40};
    g_WindowButtonRects[5] = {653, 505, 124, 40};
    g_WindowButtonRects[6] = {653, 550, 124, 40};
    // The saved copies are dropped, not put back: with -1 in the first one, a later
    // RestoreAltWindowLayout leaves the start rectangles above as they are.
    for (int& saved : g_AltWindowSaved) saved = -1;
    SetStartOfLayoutState();
    // The last two values are the size and weight of the choice text font, 24 and 900, which Op81
    // and ChoiceTextStyle use.
    const int choice[8] = {8, 192, 784, 32, 64, 3, 24, 900};
    std::memcpy(g_ChoiceLayout, choice, sizeof choice);
    const int gallery[7] = {0, 96, 64, 210, 90, 160, 112};
    std::memcpy(g_GalleryLayout, gallery, sizeof gallery);
    const int title[6] = {4, 16, 20, 320, 60, 100};
    std::memcpy(g_TitleMenuLayout, title, sizeof title);
    g_TextSpeed = static_cast<int>(OptionValue(OPT_SPEED));
    g_AutoSpeed = static_cast<int>(OptionValue(OPT_ASPEED));
    g_TextSpeedSaved = -1;
    g_SkipMode = g_SkipKeyState = g_FastForward = 0;
    g_SkipAllowed = 1;
    g_SavePermitted = g_LoadPermitted = g_SystemMenuPermitted = g_HideWindowPermitted = 1;
    g_MenuBarEnabled = 1;
    g_Busy = 1;
    g_PendingOpcode = 0;
    g_ResumeOffset = 0;
    g_MessageItemCount = g_MessageItemIndex = 0;
    g_CurrentMessageId = -1;
    g_ScreenMode = 0;
    g_ScreenResult = 0;
    // Stays at this high value until StampActivityTime or the end of a RunScenario call writes a
    // clock time.
    g_LastActivityTime = 0x7FFFFFFF;
    // -2 is the mark for no replay; with another value the message opcodes act as in a replay and
    // write no backlog entries.
    g_ReplayIndex = -2;
    g_ExtrasMode = g_CommandRunning = g_SaveFileOpen = 0;
    g_SceneDimmed = 0;
    g_InputCode = 0;
    g_BgmNumber = g_BgmLoops = g_BgmRequest = g_BgmRequestLoops = g_SeNumber = g_SeLoops = 0;
    ResetBgmFade();
    g_SavedBgmMode = 99;
    g_SavedVoiceOff = 99;
    // The voice switch is forced off unless voice data is installed (CG and VOICE1, or VOICE2).
    g_VoiceOff = static_cast<uint8_t>(OptionValue(OPT_VOICE));
    if (!((g_InstallFlags[0] == 1 && g_InstallFlags[3] == 1) || g_InstallFlags[4] == 1)) g_VoiceOff = 1;
    g_BgmMode = static_cast<uint8_t>(OptionValue(OPT_BGM));
    g_SeOff = static_cast<uint8_t>(OptionValue(OPT_SE));
    // The BG setting is read with the option file but has no effect: a game always starts without it.
    g_BackgroundSetting = 0;
    g_FontSmoothing = static_cast<uint8_t>(OptionValue(OPT_FONTSMTH));
    g_TextShadowOn = static_cast<uint8_t>(OptionValue(OPT_FONTSHADOW));
    g_TransitionTime = static_cast<int>(OptionValue(OPT_OVERLAP));
    g_HardwareVertexProcessing = static_cast<uint8_t>(OptionValue(OPT_EFFECT));
    g_SkipType = static_cast<int>(OptionValue(OPT_SKIPTYPE));
    // These two settings steer CheckMessageRead: the first turns on fast-forward for read text,
    // the second keeps skipping allowed on unread text.
    g_ReadFastForward = static_cast<uint8_t>(OptionValue(OPT_KIDOKU));
    g_SkipUnread = static_cast<uint8_t>(OptionValue(OPT_MIDOKU));
    g_SkipKey = static_cast<uint8_t>(OptionValue(OPT_SKIPKEY));
    g_NoMovie = static_cast<int>(OptionValue(OPT_NOMOVIE));
    g_DxShow = static_cast<int>(OptionValue(OPT_DXSHOW));
    Pair(OPT_SAVELOADD, &g_SaveLoadDisplayMode, &g_LastSlot);
    Pair(OPT_SAVELOADBP, &g_SlotGroup, &g_SaveLoadPage);
    std::memset(g_OverlayName, 0, sizeof g_OverlayName);
    g_OverlayY = -1;
    g_OverlayHeight = 0;
    std::memset(g_MessageLines, 0, sizeof g_MessageLines);
    std::memset(g_SaveCaption, 0, sizeof g_SaveCaption);
    std::memset(g_SpeakerVoiceTable, 0, sizeof g_SpeakerVoiceTable);
    g_MessageTextX = g_MessageTextY = -1;
    g_NamePlateSpeaker = g_SpeakerSlot = 0;
    g_WindowShown = 0;
    g_AltWindowLayout = 0;
    g_TickPhase = -1;
    g_EffectState = g_TimedWait = g_ClickSource = 0;
    // Only the pointers here and in the next line are cleared, nothing is deleted, so objects
    // still alive must be released, or held by another pointer, before the reset.
    g_SceneRenderer = nullptr;
    g_SystemOptionScreen = g_SoundOptionScreen = g_SaveLoadListScreen = g_SaveLoadGridScreen = nullptr;
    g_AppActive = g_MenuPopupOpen = g_MovieSkipState = 0;
    g_VoicePlaying = 0;
    g_InterpreterDisabled = 0;
    g_SwallowClick = 0;
    g_DialogUp = 0;
    g_RestartReason = 0;
    g_SoundBufferLocked = g_ButtonBarShown = g_MessageBoxFlag = 0;
    g_MouseMoveBusy = 0;
    g_ClickInProgress = 0;
    g_SaveFile = nullptr;
    g_TickDeadline = 0;
    g_GalleryRedraw = g_CdTrack = g_CdLoops = g_PaintSuppressed = g_LoadInProgress = 0;
    g_PendingSyntheticClick = 0;
    g_Opcode167Last = 0;
    g_SeenRecordingOff = g_Opcode20Value = 0;
}

// The menu follows the permissions once the player commands exist.
void UpdateGameMenuState() {
    // Non-zero marks a command that the player cannot use now.
    int unavailable[SYSTEM_COMMAND_COUNT];
    BuildCommandAvailability(unavailable);
    EnableMenuBar(1);
    int mode = g_ScreenMode;
    // While the interpreter runs, or in one of these screen modes, the bar is off and the item
    // calls below are not reached. RunScenario therefore sets g_Busy to 0 before it calls here;
    // with 2 still set the bar would be off during the click wait.
    if (g_Busy == 2 || mode == 1 || mode == 16 || mode == 18 || mode == 22 || mode == 23 || mode == 25) {
        EnableMenuBar(0);
        return;
    }
    // Turns the table's sense round: 0 there gives 1, enabled, and a non-zero entry gives 0.
    auto available = [&](int command) { return unavailable[command] ? 0 : 1; };
    EnableReturnToMenuItem(available(5));
    EnableAutoItem(available(0));
    EnableRewindItem(available(1));
    EnableHideWindowItem(available(2));
    EnableSkipItem(available(3));
    EnableFileMenu(available(4));
    EnableSaveItems(available(8));
    EnableLoadItems(available(9));
    EnableQuickLoadItem(available(7));
    EnableOptionsMenu(available(12));
}
