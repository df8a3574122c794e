#include "script/screen_opcodes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "message/message_text.h"
#include "message/message_window.h"
#include "platform/clock.h"
#include "platform/message.h"
#include "platform/window.h"
#include "render/animations.h"
#include "render/scene_record.h"
#include "render/scene_renderer.h"
#include "render/transition.h"
#include "screens/bgm_gallery_screen.h"
#include "screens/choice_window.h"
#include "screens/menu_screen.h"
#include "screens/screen_stand_ins.h"
#include "screens/title_menu_screen.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/message_opcodes.h"
#include "script/picture_commands.h"
#include "script/read_flags.h"
#include "script/rewind.h"
#include "script/save_files.h"
#include "script/script_reader.h"
#include "script/sound_opcodes.h"
#include "script/variables.h"
#include "shell/command_availability.h"
#include "shell/commands.h"
#include "shell/menu_strings.h"
#include "shell/options.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "shell/tick.h"
#include "shell/utilities.h"
#include "shell/window_state.h"
#include "sound/sound_manager.h"

int32_t g_GalleryPlayback = 0;
uint8_t g_CgChosenCell = 0;
uint8_t g_CgViewerResult = 255;
int g_SkipModeBeforeChoice = 99;
ParkedCursor g_ParkedCursorPos = {0, 0};

int32_t g_CreditPictureCount = 0;
const char* g_CreditPictureNames[CREDIT_PICTURE_SLOTS] = {"CG\\SR01.IAF", "CG\\SR02.IAF", "CG\\SR03.IAF",
                                                          "CG\\SR04.IAF", "CG\\SR05.IAF", "CG\\SR06.IAF",
                                                          "CG\\SR07.IAF"};
int32_t g_CreditPictureStart[CREDIT_PICTURE_SLOTS] = {};
int32_t g_CreditPictureEnd[CREDIT_PICTURE_SLOTS] = {999};
int32_t g_CreditCueCount = 0;
int32_t g_CreditCueTimes[CREDIT_CUE_SLOTS] = {};
int32_t g_CreditCueVoices[CREDIT_CUE_SLOTS] = {};
int32_t g_CreditCueArgs[CREDIT_CUE_SLOTS] = {};

namespace {

constexpr uint32_t EXIT_CONFIRMATION_COMMAND = 32823;
constexpr uint8_t LOAD_SCREEN_CANCELLED = 99;
constexpr uint8_t NO_VIEWER_RESULT = 255;
constexpr uint8_t VIEWER_AUTO_ADVANCE = 3;
constexpr int NO_CHOICE_OPEN = 99;
constexpr int SKIP_MODE_BIAS = 200;
// Gallery results 1 to 20 are cells; the buttons answer above them.
constexpr int GALLERY_CELLS = 20;
constexpr int SCENE_ID_COUNT = 26;
constexpr int CREDIT_LINE_COUNT = 170;
constexpr int CREDIT_FADE_STEP_MS = 150;
// The last ending flag: the credits roll was seen to its end.
constexpr int CREDITS_ENDING_FLAG = 27;
constexpr int CREDIT_RESET_SLIDES = 255;
constexpr int CREDIT_UNSET_TIME = 9999;
constexpr int PARK_CURSOR = 0;
constexpr int RESTORE_CURSOR = 99;
constexpr int MUSIC_NONE = 0;
// The music that the galleries leave playing when it already runs.
constexpr int GALLERY_KEEPS_MUSIC = 6;
constexpr int GALLERY_MUSIC = 2;
constexpr int ENDLESS = 255;

// Names of the credits slides that opcode 147 gives, ".IAF" appended.
char g_creditNameSlots[CREDIT_PICTURE_SLOTS][CREDIT_NAME_SIZE] = {};
// The slides of the game's own credits, until the script gives others.
const char* const START_UP_CREDIT_PICTURES[] = {"CG\\SR01.IAF", "CG\\SR02.IAF", "CG\\SR03.IAF",
                                                "CG\\SR04.IAF", "CG\\SR05.IAF", "CG\\SR06.IAF",
                                                "CG\\SR07.IAF"};
// The text lines of the credits roll: all empty in this game, the text is in the pictures.
const char* const CREDIT_LINES[CREDIT_LINE_COUNT] = {};

int Word() {
    return static_cast<int>(ReadScriptWord());
}

// The offset of the code of the opcode whose operands have all been read (it has none).
uint32_t OwnCodeOffset() {
    return ScriptOffset() - 2;
}

// Skipping as the waiting opcodes see it: the skip key counts as it was at the start of the pass.
bool SkippingThisPass() {
    return g_SkipMode > 0 || (g_SkipMode < 0 && g_FastForward) || g_SkipKeyStateAtPass == 1;
}

SceneRecordEntry& RecordedBackground() {
    return g_SceneRecord[SCENE_BACKGROUND_ENTRY];
}

void SetRecordedBackground(const char* name) {
    SceneRecordEntry& background = RecordedBackground();
    CopyStringBounded(background.baseName, sizeof background.baseName, name);
    background.wordF = background.wordG = background.wordH = 0;
}

// The scene as the galleries leave it: black, no characters.
void RecordBlackScene() {
    SetRecordedBackground("BLACK");
    for (int slot = 0; slot < SCENE_BACKGROUND_ENTRY; ++slot)
        CopyStringBounded(g_SceneRecord[slot].baseName, sizeof g_SceneRecord[slot].baseName, "NULL");
}

void ShowBlackScene() {
    if (std::strcmp(RecordedBackground().baseName, "BLACK") != 0) {
        int time = IsFastForwarding() || g_TransitionTime == 0 || !g_AppActive ? 0 : 10;
        ShowBackgroundPicture("BLACK", 0, 0, g_ClientWidth, g_ClientHeight, time, 0);
    }
    RecordBlackScene();
}

// Closes the screen that the opcode opened and forgets it.
void CloseScreen(MenuScreen*& screen) {
    SetCurrentScreen(nullptr);
    delete screen;
    screen = nullptr;
}

// A screen that is still open in the slot (its opcode entered again before it was closed) goes first.
void OpenScreen(MenuScreen*& slot, MenuScreen* screen) {
    MenuScreen* old = slot != screen ? slot : nullptr;
    slot = screen;
    SetCurrentScreen(screen);
    delete old;
}

bool IsReentry(uint32_t code) {
    return g_PendingOpcode == code;
}

void EndWait() {
    g_PendingOpcode = 0;
    g_ScreenMode = 0;
    g_ResumeOffset = 0;
}

// The gallery cell of a result 1 to 20 (row (c / 5), column (c mod 5)); 254 (empty) for any other result.
int GalleryCellEntry(int cell) {
    if (cell < 0 || cell >= GALLERY_CELLS) return 254;
    return g_GalleryCells[cell / 5 + 4 * (cell % 5)];
}

bool IsGalleryCell(int result) {
    return result >= 1 && result <= GALLERY_CELLS;
}

void StopGalleryMusic() {
    if (g_BgmNumber != MUSIC_NONE && g_BgmNumber != GALLERY_KEEPS_MUSIC) PlayBgm(0, 0, 0);
}

const char* PictureName(int index) {
    if (index < 0 || index >= g_PictureNameCount || index >= PICTURE_NAME_COUNT || !g_PictureNames[index])
        return "";
    return g_PictureNames[index];
}

// The viewer shows picture `index` of the picture name list, recorded as the scene's background.
void SetViewerPicture(int index) {
    CopyStringBounded(g_ViewerPictureName, sizeof g_ViewerPictureName, PictureName(index));
    SetRecordedBackground(g_ViewerPictureName);
}

// 15: the system option page.
bool Op15(uint32_t code) {
    if (IsReentry(code)) {
        g_PendingOpcode = 0;
        return true;
    }
    g_PendingOpcode = code;
    // The command refuses itself while the interpreter runs.
    g_Busy = 0;
    CmdSystemOptions();
    g_Busy = 2;
    return false;
}

// 31: the quit question; the shell clears the pending click when the player answers No.
bool Op31(uint32_t code) {
    if (IsReentry(code)) {
        if (g_PendingSyntheticClick) return false;
        EndWait();
        return true;
    }
    g_PendingSyntheticClick = 1;
    plat::PostMessage(g_MainWindow, plat::WM_COMMAND, EXIT_CONFIRMATION_COMMAND, 0);
    g_PendingOpcode = code;
    g_ScreenMode = 2;
    return false;
}

// 40: restarts the game with a reason the script reads back.
bool Op40(uint32_t) {
    int reason = Word();
    if (g_ScriptFault) return true;
    g_RestartReason = reason & 0xFF;
    RestartGame();
    return false;
}

void CloseSaveFileHandle() {
    if (g_SaveFile) g_SaveFile->Close();
    g_SaveFileOpen = 0;
}

// 69: the load screen.
bool Op69(uint32_t code) {
    if (IsReentry(code) && g_ScreenResult == LOAD_SCREEN_CANCELLED) {
        CloseSaveFileHandle();
        g_PendingOpcode = 0;
        g_ScreenMode = 0;
        g_ScreenResult = 0;
        ClearMessagePage(1);
        if (g_ResumeOffset != 0) JumpToScriptOffset(g_ResumeOffset);
        g_ResumeOffset = 0;
        return true;
    }
    CopyStringBounded(g_SaveFileName, sizeof g_SaveFileName, "SAVE\\SaveData.SAV");
    RenderSceneThumbnail(&g_ThumbnailSize);
    if (OpenSaveFile(0, -1) < 0) {
        CloseSaveFileHandle();
        // Nothing to load: the opcode passes, and is not run again as pending.
        if (IsReentry(code)) g_PendingOpcode = 0;
        return true;
    }
    std::memset(g_SlotTitle, 0, sizeof g_SlotTitle);
    CreateSaveLoadScreen(0);
    g_GalleryPictureIndex = 0;
    g_ScreenMode = 1;
    g_ScreenResult = 0;
    g_PendingOpcode = code;
    return false;
}

// 71: forgets the pending opcode.
bool Op71(uint32_t) {
    g_PendingOpcode = 0;
    return true;
}

// 89: whether a click or wheel message was waiting.
bool Op89(uint32_t) {
    uint32_t v = ReadScriptWord();
    if (g_ScriptFault) return true;
    SetScriptVar(v, static_cast<uint32_t>(PollMouseInput()));
    return true;
}

// 92: waits for a click or a menu command; saving and loading wait with it.
bool Op92(uint32_t code) {
    if (IsReentry(code)) {
        EndWait();
        if (!g_ExtrasMode) g_SavePermitted = g_LoadPermitted = 1;
        return true;
    }
    if (SkippingThisPass()) return true;
    ClearMessagePage(1);
    g_PendingOpcode = code;
    g_ScreenMode = 2;
    g_ResumeOffset = OwnCodeOffset();
    if (!g_ExtrasMode) g_SavePermitted = g_LoadPermitted = 0;
    return false;
}

// 103: the music gallery, with the music on whatever the player's switch.
bool Op103(uint32_t code) {
    g_ExtrasMode = 1;
    StopSkipMode();
    if (!IsReentry(code)) {
        ShowBlackScene();
        PlayBgm(0, 0, 0);
        g_GalleryPictureIndex = g_BgmMode;
        g_BgmMode = 1;
        OpenScreen(g_BgmGalleryScreen, CreateBgmGalleryScreen());
        GalleryScreenPlayPageTransition(g_BgmGalleryScreen, 0);
        g_ScreenResult = 0;
        g_ScreenMode = 4;
        g_PendingOpcode = code;
        return false;
    }
    RecordBlackScene();
    g_BgmMode = static_cast<uint8_t>(g_GalleryPictureIndex & 0xFF);
    uint32_t v = ReadScriptWord();
    if (!g_ScriptFault) SetScriptVar(v, g_ScreenResult);
    EndWait();
    g_ScreenResult = 0;
    GalleryScreenPlayPageTransition(g_BgmGalleryScreen, 3);
    CloseScreen(g_BgmGalleryScreen);
    return true;
}

// 104: the picture gallery; a chosen group shows its first seen picture.
bool Op104(uint32_t code) {
    g_ExtrasMode = 1;
    StopSkipMode();
    if (!IsReentry(code)) {
        uint32_t pageVar = ReadScriptWord();
        if (g_ScriptFault) return true;
        g_GalleryPlayback = 2;
        ShowBlackScene();
        StopGalleryMusic();
        g_CgViewerVar = static_cast<int32_t>(pageVar);
        OpenScreen(g_CgGalleryScreen, CreateCgGalleryScreen(GetScriptVar(pageVar)));
        GalleryScreenPlayPageTransition(g_CgGalleryScreen, 0);
        PlayBgm(GALLERY_MUSIC, ENDLESS, 0);
        g_ScreenResult = 0;
        g_ScreenMode = 5;
        g_PendingOpcode = code;
        return false;
    }
    g_ViewerReturnValue = GetScriptVar(static_cast<uint32_t>(g_CgViewerVar));
    g_ScreenMode = 0;
    g_ResumeOffset = 0;
    GalleryScreenPlayPageTransition(g_CgGalleryScreen, 3);
    CloseScreen(g_CgGalleryScreen);
    RecordBlackScene();
    uint32_t r = ReadScriptWord();
    g_PendingOpcode = 0;
    if (g_ScriptFault) return true;
    int result = g_ScreenResult;
    SetScriptVar(r, static_cast<uint32_t>(result));
    g_CgChosenCell = static_cast<uint8_t>(result - 1);
    if (IsGalleryCell(result)) {
        int cell = result - 1;
        g_ScreenResult = static_cast<uint8_t>(cell);
        g_GalleryPictureIndex = FindNextSeenCg(GalleryCellEntry(cell), -1);
        SetViewerPicture(g_GalleryPictureIndex);
        ShowBackgroundPicture(g_ViewerPictureName, 0, 0, g_ClientWidth, g_ClientHeight, g_TransitionTime / 10,
                              0);
    } else {
        g_GalleryPlayback = 0;
        std::memset(g_ViewerPictureName, 0, sizeof g_ViewerPictureName);
    }
    return true;
}

// 105: the next seen picture of the chosen group; 0 when there is none.
bool Op105(uint32_t) {
    int next = FindNextSeenCg(GalleryCellEntry(g_CgChosenCell), g_GalleryPictureIndex);
    g_GalleryPictureIndex = next;
    uint32_t v = ReadScriptWord();
    if (g_ScriptFault) return true;
    if (next == 0) {
        SetScriptVar(v, 0);
        g_ScreenResult = 0;
        return true;
    }
    SetScriptVar(v, 1);
    SetViewerPicture(next);
    if (g_TransitionTime != 0) {
        CrossFadeToBackground(g_ViewerPictureName, 5, 0, 0, 0);
    } else {
        ShowBackgroundPicture(g_ViewerPictureName, 0, 0, g_ClientWidth, g_ClientHeight, 0, 0);
    }
    return true;
}

// 106: the viewer panel, or the pause of an automatic advance.
bool Op106(uint32_t code) {
    if (g_CgViewerResult == VIEWER_AUTO_ADVANCE) {
        if (IsReentry(code)) {
            uint32_t v = ReadScriptWord();
            if (!g_ScriptFault) SetScriptVar(v, VIEWER_AUTO_ADVANCE);
            g_PendingOpcode = 0;
            g_ScreenMode = 0;
            if (g_CgViewerPanel) CloseScreen(g_CgViewerPanel);
            return true;
        }
        g_PendingOpcode = code;
        g_ScreenMode = 27;
        uint32_t start = plat::GetTimeMs();
        uint32_t end = start + 1000u + 20u * static_cast<uint32_t>(std::max(g_TransitionTime, 0));
        for (;;) {
            WaitForDeadline(0, 50);
            if (WaitForDeadline(1, 1) == 1) {
                g_CgViewerResult = NO_VIEWER_RESULT;
                break;
            }
            if (plat::TimeDiff(plat::GetTimeMs(), end) > 0) break;
        }
        // The next pass runs the opcode again as pending.
        return true;
    }
    if (!IsReentry(code)) {
        OpenScreen(g_CgViewerPanel, CreateCgViewerPanel());
        RedrawScreen();
        g_PendingOpcode = code;
        g_ScreenMode = 27;
        g_CgViewerResult = NO_VIEWER_RESULT;
        return false;
    }
    uint32_t v = ReadScriptWord();
    if (!g_ScriptFault) SetScriptVar(v, g_CgViewerResult);
    g_PendingOpcode = 0;
    g_ScreenMode = 0;
    g_CgViewerResult = NO_VIEWER_RESULT;
    CloseScreen(g_CgViewerPanel);
    return true;
}

// 109: the scene gallery; a chosen scene answers 100 + its id.
bool Op109(uint32_t code) {
    StopSkipMode();
    if (!IsReentry(code)) {
        uint32_t pageVar = ReadScriptWord();
        if (g_ScriptFault) return true;
        g_GalleryPlayback = 3;
        ShowBlackScene();
        g_ExtrasMode = 1;
        g_CgViewerVar = static_cast<int32_t>(pageVar);
        StopGalleryMusic();
        OpenScreen(g_SceneGalleryScreen, CreateSceneGalleryScreen(GetScriptVar(pageVar)));
        GalleryScreenPlayPageTransition(g_SceneGalleryScreen, 0);
        PlayBgm(GALLERY_MUSIC, ENDLESS, 0);
        g_ScreenResult = 0;
        g_ScreenMode = 7;
        g_PendingOpcode = code;
        return false;
    }
    EndWait();
    GalleryScreenPlayPageTransition(g_SceneGalleryScreen, 3);
    CloseScreen(g_SceneGalleryScreen);
    RecordBlackScene();
    uint32_t r = ReadScriptWord();
    if (g_ScriptFault) return true;
    int result = g_ScreenResult;
    if (IsGalleryCell(result)) {
        int entry = GalleryCellEntry(result - 1);
        // The ids are followed by a 0; an entry found nowhere gives the index past it.
        int k = 0;
        while (k <= SCENE_ID_COUNT && (k < SCENE_ID_COUNT ? g_SceneIds[k] : 0) != entry) ++k;
        SetScriptVar(r, static_cast<uint32_t>(101 + k));
    } else {
        SetScriptVar(r, static_cast<uint32_t>(result));
        g_GalleryPlayback = 0;
    }
    SetScriptVar(static_cast<uint32_t>(g_CgViewerVar), static_cast<uint32_t>(g_GalleryPageIndex + 1));
    g_ScreenResult = 0;
    return true;
}

// 110: the title menu.
bool Op110(uint32_t code) {
    g_CgViewerResult = NO_VIEWER_RESULT;
    StopSkipMode();
    g_ExtrasMode = 0;
    if (!IsReentry(code)) {
        ClearRewindHistory();
        if (g_BgmNumber != MUSIC_NONE && g_BgmNumber != g_TitleMusicNumber) PlayBgm(0, 0, 0);
        OpenScreen(g_TitleMenuScreen, CreateTitleMenuScreen());
        TitleMenuScreenFadeIn(g_TitleMenuScreen);
        PlayBgm(g_TitleMusicNumber, ENDLESS, 0);
        g_ScreenResult = 0;
        g_ScreenMode = 8;
        g_PendingOpcode = code;
        StartIdleTimeout();
        return false;
    }
    SetTickPhase(1, 0, 0);
    EndWait();
    CloseScreen(g_TitleMenuScreen);
    uint32_t v = ReadScriptWord();
    if (!g_ScriptFault) SetScriptVar(v, g_ScreenResult);
    g_ScreenResult = 0;
    return true;
}

// What the choice in the choice-text font puts aside while its window is made.
struct ChoiceFontState {
    int fontSize, fontWeight;
    uint32_t textColour, shadowColour;
    int fastForward, messageWasRead, paintSuppressed;
};

ChoiceFontState KeepChoiceFontState() {
    return {g_FontSize,    g_FontWeight,     g_TextColour,     g_TextShadowColour,
            g_FastForward, g_MessageWasRead, g_PaintSuppressed};
}

void PutBackChoiceFontState(const ChoiceFontState& s) {
    g_FontSize = s.fontSize;
    g_FontWeight = s.fontWeight;
    g_TextColour = s.textColour;
    g_TextShadowColour = s.shadowColour;
    g_FastForward = s.fastForward;
    g_MessageWasRead = s.messageWasRead;
    g_PaintSuppressed = s.paintSuppressed;
}

// 112 and 113 (with item flags), 200 and 201 (in the choice-text font): the choice window.
bool OpChoice(uint32_t code) {
    const bool withFlags = code == 112 || code == 113;
    if (g_ReplayIndex != -2) {
        // A replay takes the item chosen before and opens no window.
        for (int k = 0; withFlags && k < 6; ++k) ReadScriptWord();
        if (code == 201) ReadScriptWord();
        uint32_t v = ReadScriptWord();
        if (g_ScriptFault) return true;
        SetScriptVar(v, static_cast<uint16_t>(static_cast<int8_t>(RewindRecordType(g_ReplayIndex))));
        return true;
    }
    const int skipKeyAtPass = g_SkipKeyStateAtPass;
    StopSkipMode();
    // The choice in the choice-text font keeps a held skip key in force.
    g_SkipKeyState = code == 201 ? skipKeyAtPass : 0;
    if (IsReentry(code)) {
        EndWait();
        if (g_SkipModeBeforeChoice != NO_CHOICE_OPEN) g_SkipMode = g_SkipModeBeforeChoice - SKIP_MODE_BIAS;
        g_SkipModeBeforeChoice = NO_CHOICE_OPEN;
        g_FastForward = 0;
        uint32_t v = ReadScriptWord();
        if (!g_ScriptFault) {
            SetScriptVar(v, g_ScreenResult);
            SetRewindRecordType(NEWEST_REWIND_RECORD, g_ScreenResult);
        }
        StopSoundsForSkip();
        g_ScreenResult = 0;
        std::memset(g_ChoiceTexts, 0, sizeof g_ChoiceTexts);
        if (code == 201) std::memset(g_MessageLines, 0, sizeof g_MessageLines);
        CloseScreen(g_ChoiceWindow);
        RestoreCursorPosition();
        return true;
    }
    ChoiceFontState kept{};
    if (code == 201) {
        kept = KeepChoiceFontState();
        g_FastForward = 0;
        g_MessageWasRead = 0;
        g_FontSize = g_ChoiceLayout[6];
        g_FontWeight = g_ChoiceLayout[7];
        g_TextColour = 0xFFFFFF;
        g_TextShadowColour = 0x010101;
        g_PaintSuppressed = 1;
        ReadScriptWord();
    }
    g_ChoiceCount = std::clamp(g_ChoiceCount, 0, CHOICE_TEXT_COUNT);
    auto* window = new ChoiceWindow();
    OpenScreen(g_ChoiceWindow, window);
    g_ImeKeyGuard = 1;
    window->PlayOpeningAnimation(1 + GetRandomNumber(2));
    g_ImeKeyGuard = 0;
    if (code == 201) PutBackChoiceFontState(kept);
    g_PendingOpcode = code;
    g_CgViewerResult = NO_VIEWER_RESULT;
    g_ScreenResult = 0;
    g_ScreenMode = code == 112 ? 10 : 11;
    g_SkipModeBeforeChoice = g_SkipMode + SKIP_MODE_BIAS;
    g_SkipMode = 0;
    // A game saved (or a backlog closed) during the choice runs the choice texts again first.
    g_ResumeOffset = g_LastTextOpcodeOffset;
    for (int k = 0; withFlags && k < 6; ++k)
        g_ChoiceItemEnabled[k] = static_cast<uint8_t>(ReadScriptWord() & 0xFF);
    MoveCursorTo(g_ChoiceLayout[0] + 4, g_ChoiceLayout[1] + 4, 1);
    if (RewindRecordType(NEWEST_REWIND_RECORD) != REWIND_OPEN_CHOICE)
        AppendRewindRecord(RewindEvent::Choice, 0);
    return false;
}

// 146: the credits roll.
bool Op146(uint32_t) {
    StopVoice();
    PlaySoundEffect(0, 0, 0);
    PlayBgm(0, 0, 0);
    int music = Word(), loops = Word(), scrollPeriod = Word();
    if (g_ScriptFault) return true;
    HideMessageFrame();
    ShowBackgroundPicture("BLACK", 0, 0, g_ClientWidth, g_ClientHeight, 0, 0);
    std::memset(g_MessageLines, 0, sizeof g_MessageLines);
    ClearRewindHistory();
    EnableMenuBar(0);
    g_ScreenMode = 15;
    RunCreditsRoll(CREDIT_LINES, CREDIT_LINE_COUNT, scrollPeriod, g_CreditPictureNames,
                   std::clamp<int32_t>(g_CreditPictureCount, 0, CREDIT_PICTURE_SLOTS), g_CreditPictureStart,
                   g_CreditPictureEnd, std::clamp<int32_t>(g_CreditCueCount, 0, CREDIT_CUE_SLOTS),
                   g_CreditCueTimes, g_CreditCueVoices, g_CreditCueArgs, CREDIT_FADE_STEP_MS, music, loops);
    g_ScreenMode = 0;
    g_EndingFlags[CREDITS_ENDING_FLAG - 1] = READ_FLAG_MASKS[(CREDITS_ENDING_FLAG - 1) % 7];
    SavePictureFlags();
    EnableMenuBar(1);
    SetRecordedBackground("BLACK");
    ShowBackgroundPicture("BLACK", 0, 0, g_ClientWidth, g_ClientHeight, 0, 0);
    return true;
}

// 147: a credits slide, or (index 255) every slide's times reset. Indices past the table are ignored.
bool Op147(uint32_t) {
    int index = Word();
    // Room for ".IAF" in the slot.
    char name[CREDIT_NAME_SIZE - 4];
    ReadScriptString(name);
    int start = Word(), end = Word();
    if (g_ScriptFault) return true;
    if (index == CREDIT_RESET_SLIDES) {
        std::fill(std::begin(g_CreditPictureStart), std::end(g_CreditPictureStart), CREDIT_UNSET_TIME);
        std::fill(std::begin(g_CreditPictureEnd), std::end(g_CreditPictureEnd), CREDIT_UNSET_TIME);
        g_CreditPictureCount = 0;
        return true;
    }
    if (index >= CREDIT_PICTURE_SLOTS) return true;
    std::snprintf(g_creditNameSlots[index], CREDIT_NAME_SIZE, "%s.IAF", name);
    g_CreditPictureCount = index + 1;
    g_CreditPictureNames[index] = g_creditNameSlots[index];
    g_CreditPictureStart[index] = start;
    g_CreditPictureEnd[index] = end;
    return true;
}

// 148: a credits voice cue; index 0 first resets them. Indices past the table are ignored.
bool Op148(uint32_t) {
    int index = Word(), time = Word(), voice = Word();
    uint32_t offset = ReadScriptDword();
    if (g_ScriptFault) return true;
    if (index == 0) {
        std::fill(std::begin(g_CreditCueTimes), std::end(g_CreditCueTimes), -1);
        std::fill(std::begin(g_CreditCueVoices), std::end(g_CreditCueVoices), -1);
        std::fill(std::begin(g_CreditCueArgs), std::end(g_CreditCueArgs), -1);
        g_CreditCueCount = 0;
    }
    if (index >= CREDIT_CUE_SLOTS) return true;
    g_CreditCueTimes[index] = time * 100;
    g_CreditCueVoices[index] = voice;
    g_CreditCueArgs[index] = static_cast<int32_t>(offset);
    g_CreditCueCount = index + 1;
    return true;
}

// 171: parks the cursor in the corner at full screen, brings it back, or waits m tenths of a second.
bool Op171(uint32_t) {
    int m = Word();
    if (g_ScriptFault) return true;
    if (m == PARK_CURSOR) {
        if (g_FullScreen) {
            plat::GetCursorPos(&g_ParkedCursorPos.x, &g_ParkedCursorPos.y);
            plat::SetCursorPos(799, 599);
        }
        return true;
    }
    if (m == RESTORE_CURSOR) {
        if (g_FullScreen) plat::SetCursorPos(g_ParkedCursorPos.x, g_ParkedCursorPos.y);
        return true;
    }
    if (g_TransitionTime == 0 || SkippingThisPass() || !g_AppActive) return true;
    WaitForDeadline(0, m * 100);
    g_ScriptWaitActive = 1;
    WaitForDeadline(1, 0);
    g_ScriptWaitActive = 0;
    return true;
}

// 172: waits time tenths of a second whatever the skip state; reports whether the wait was cut short.
bool Op172(uint32_t) {
    int kind = Word(), time = Word();
    uint32_t v = ReadScriptWord();
    if (g_ScriptFault) return true;
    WaitForDeadline(0, time * 100);
    g_ScriptWaitActive = 1;
    int cut = WaitForDeadline(1, kind);
    g_ScriptWaitActive = 0;
    SetScriptVar(v, static_cast<uint32_t>(cut));
    return true;
}

bool Op223(uint32_t) {
    CmdHelp();
    return true;
}

bool Op224(uint32_t) {
    CmdWebSite();
    return true;
}

}  // namespace

void ResetCreditTables() {
    std::memset(g_creditNameSlots, 0, sizeof g_creditNameSlots);
    g_CreditPictureCount = 0;
    for (int i = 0; i < CREDIT_PICTURE_SLOTS; ++i) {
        g_CreditPictureNames[i] =
            i < static_cast<int>(std::size(START_UP_CREDIT_PICTURES)) ? START_UP_CREDIT_PICTURES[i] : nullptr;
        g_CreditPictureStart[i] = 0;
        g_CreditPictureEnd[i] = i == 0 ? 999 : 0;
    }
    g_CreditCueCount = 0;
    std::fill(std::begin(g_CreditCueTimes), std::end(g_CreditCueTimes), 0);
    std::fill(std::begin(g_CreditCueVoices), std::end(g_CreditCueVoices), 0);
    std::fill(std::begin(g_CreditCueArgs), std::end(g_CreditCueArgs), 0);
}

// The choice window's layout: x, top, width, height, pitch, a kept value, and the choices' font size and
// weight, in that order.
static bool Op132(uint32_t) {
    for (int& value : g_ChoiceLayout) value = static_cast<int>(ReadScriptWord());
    return true;
}

void InstallScreenOpcodes() {
    static const struct {
        uint32_t code;
        OpcodeHandler handler;
    } handlers[] = {
        {15, Op15},      {31, Op31},      {40, Op40},   {69, Op69},      {71, Op71},
        {89, Op89},      {92, Op92},      {103, Op103}, {104, Op104},    {105, Op105},
        {106, Op106},    {109, Op109},    {110, Op110}, {112, OpChoice}, {113, OpChoice},
        {146, Op146},    {147, Op147},    {148, Op148}, {171, Op171},    {172, Op172},
        {200, OpChoice}, {201, OpChoice}, {223, Op223}, {224, Op224},    {132, Op132},
    };
    for (const auto& h : handlers) SetOpcodeHandler(h.code, h.handler);
}
