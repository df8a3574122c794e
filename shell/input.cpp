/*
 * Turns mouse and key messages into script steps, commands and clicks on the open screen, with
 * g_ScreenMode choosing the route. A left button-up passes the guards of OnLeftButtonUp, then
 * HandleButtonUp and DispatchButtonUp bring it to a screen's handler or to ClickInPlay. Keys, the
 * wheel and a press in play join that same path with a button-up of their own, and g_ClickSource
 * tells it from a real one. Flags such as g_ClickInProgress, g_MouseMoveBusy and g_ImeKeyGuard are
 * held during the work, so that messages arriving in the middle of it are dropped.
 */
#include "shell/input.h"

#include "message/button_panel.h"
#include "message/message_window.h"
#include "platform/clock.h"
#include "platform/message.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/window.h"
#include "render/scene_renderer.h"
#include "screens/backlog.h"
#include "screens/menu_screen.h"
#include "screens/message_box.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/message_opcodes.h"
#include "script/rewind.h"
#include "script/save_files.h"
#include "script/sound_opcodes.h"
#include "script/variables.h"
#include "shell/commands.h"
#include "shell/input_stand_ins.h"
#include "shell/menu_strings.h"
#include "shell/options.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "shell/tick.h"
#include "shell/utilities.h"
#include "shell/window_state.h"
#include "sound/sound_manager.h"
#include "sound/sound_state.h"

// The time at which the click gate opens again, not the time of the last click.
uint32_t g_ClickGateTime = 0;
// The CONTROL code of the script button last found by a press, a click or the moving pointer;
// CONTROL_NONE when there was none.
uint8_t g_PressedButton = 0;
// One-shot: the next button-up that gets as far as this test clears it and does nothing else.
int g_IgnoreNextButtonUp = 0;
uint8_t g_WheelBusy = 0;
uint8_t g_RightButtonBusy = 0;
uint8_t g_MiddleButtonBusy = 0;
// 0 when idle, 1 while OnKeyDown works, 2 when the skip key came up during that work. OnKeyDown
// then replays the release at its end.
int g_SkipKeyDownBusy = 0;
// Serves as a flag: nonzero once the cursor has been hidden over the picture, so PutCursorBack has
// something to undo.
uintptr_t g_SavedCursor = 0;

namespace {

// A further button-up is not taken within this time of the last one.
constexpr int CLICK_GATE_MS = 10;
constexpr uint32_t IDM_BACKLOG_OR_REWIND = IDM_BACKLOG;
constexpr int VK_NUMPAD0 = 0x60;
constexpr int VK_MULTIPLY = 0x6A;
// The key code that the keyboard's colon position gives; it picks the tenth item like the 0 keys.
constexpr int VK_COLON_POSITION = 0x3A;
// The context bit of a key message's flags (the high word of its lParam): Alt was held.
constexpr int KEY_FLAG_ALT = 0x2000;

// The code each script button (1 to 10) gives g_PressedButton.
constexpr uint8_t SCRIPT_BUTTON_CODES[11] = {
    CONTROL_NONE, CONTROL_LOCK,           CONTROL_BACKLOG_TYPE, CONTROL_AUTO,
    CONTROL_SKIP, CONTROL_SYSTEM_OPTIONS, CONTROL_HIDE,         CONTROL_SAVE,
    CONTROL_LOAD, CONTROL_QUICK_SAVE,     CONTROL_QUICK_LOAD,
};

// Which script buttons a test looks at, in its order.
constexpr int PRESS_ORDER[] = {4, 2, 3, 6};
// The first button hit wins, so the order matters where rectangles overlap.
constexpr int CLICK_ORDER[] = {4, 2, 3, 6, 7, 8, 5, 9, 10, 1};
constexpr int HOVER_ORDER[] = {4, 2, 3, 6, 5, 7, 8, 9, 10, 1};

// What a test of the script buttons is for: the press, the click (with the save files probed) or the
// pointer passing over them.
enum class ButtonTest { Press, Click, Hover };
// A click on the skip button while skipping is not allowed: the click ends there.
constexpr int SKIP_REFUSED = -1;

// How far the window (and the hide button with it) is raised while the bar is locked.
int LockedRaise() {
    // The bar needs 20 rows, and the gap already below the window counts towards them. With a
    // client height of 600 and a window at y 440 of height 150 the gap is 10, so the raise is 10.
    // A gap above 20 gives a negative raise.
    return 20 - (g_ClientHeight - g_WindowHeight - g_WindowY);
}

// The message that is being handled was sent after the interpreter last left (clicks queued while it ran
// are older).
bool IsMessageAfterActivity() {
    // Strictly later: a message stamped in the same millisecond as the last activity counts as
    // older and is refused.
    return plat::TimeDiff(plat::GetMessageTime(), g_LastActivityTime) > 0;
}

// With the gate at 1010, a click at 1003 has 7 ms left and is refused; at 1010 it is taken. The
// upper bound keeps a gate value far ahead of the clock from blocking clicks.
bool IsClickGateClosed() {
    int32_t left = plat::TimeDiff(g_ClickGateTime, plat::GetTimeMs());
    return left > 0 && left <= CLICK_GATE_MS;
}

void CloseClickGate() {
    g_ClickGateTime = plat::GetTimeMs() + CLICK_GATE_MS;
}

// In other tick phases HandleButtonUp drops the click instead of keeping it for later.
bool IsTickTakingClicks() {
    return g_TickPhase == -1 || g_TickPhase == 8 || g_TickPhase == 9 || g_TickPhase == 97;
}

// State 2 is not held yet: OnKeyDown sets it, and the next button-up turns it into 1.
bool IsSkipKeyHeld() {
    return g_SkipKeyState == 1;
}

// -2 alone means no replay; any other index, -1 included, counts as one.
bool IsReplaying() {
    return g_ReplayIndex != -2;
}

// Whether script button n takes part in the test at all.
bool IsScriptButtonTested(int n, ButtonTest test, int probe) {
    // The probe result matters for clicks alone: load needs 0 or more and quick load more than 0.
    // Hovering does no file probe, so both can light up without a usable file. The skip button
    // stays in the click test even when skipping is not allowed, so that FindScriptButton can
    // report the refusal.
    switch (n) {
        case 2:
            return g_ScreenMode != 25 && !IsReplaying();
        case 4:
            return test == ButtonTest::Click || g_SkipAllowed;
        case 7:
        case 9:
            return g_SavePermitted != 0;
        case 8:
            return g_LoadPermitted && (test == ButtonTest::Hover || probe >= 0);
        case 10:
            return g_LoadPermitted && (test == ButtonTest::Hover || probe > 0);
        default:
            return true;
    }
}

// The code of the first script button of `order` under the pointer; SKIP_REFUSED for the skip button
// clicked while skipping is not allowed.
template <size_t N>
int FindScriptButton(const int (&order)[N], int x, int y, ButtonTest test, int probe) {
    for (int n : order) {
        if (!IsScriptButtonTested(n, test, probe) || !IsOverScriptButton(n, x, y)) continue;
        // Without this result, a click on the disabled skip button would count as a click on
        // nothing and turn the page.
        if (n == 4 && !g_SkipAllowed) return SKIP_REFUSED;
        return SCRIPT_BUTTON_CODES[n];
    }
    return CONTROL_NONE;
}

WindowButtonPanel* ButtonPanel() {
    // Null until there is a scene renderer, so callers test the panel before using it.
    return g_SceneRenderer ? g_SceneRenderer->m_messageWindow.m_buttonPanel : nullptr;
}

void RefreshButtonPanel() {
    if (WindowButtonPanel* panel = ButtonPanel()) panel->Refresh();
}

// The bar that the pointer brought up goes away.
void HideButtonBar() {
    // A locked bar stays on the screen; just the flag that the pointer raised it is cleared.
    if (!g_ButtonLock) SlideOutButtonBar();
    g_ButtonBarShown = 0;
}

void StartRedrawTick() {
    SetTickPhase(0, 8, 100);
}

void StopTick() {
    SetTickPhase(1, 0, 0);
}

void SendCommand(unsigned id) {
    // Sent, not posted: the command has run when this returns, so the caller's next lines see the
    // state it left.
    plat::SendMessage(g_MainWindow, plat::WM_COMMAND, id, 0);
}

void PostCommand(unsigned id) {
    // Posted, so the command runs after the current handler has returned and its busy flags are
    // cleared.
    plat::PostMessage(g_MainWindow, plat::WM_COMMAND, id, 0);
}

// Skip and auto mode stop on a click in play; auto mode takes its speed from the option file again.
void StopSkipOrAuto() {
    // Auto mode is turned into running skip first, so StopSkipMode sees 1 and not -1. The final 0
    // holds whatever that call leaves behind.
    if (g_SkipMode == -1) {
        g_AutoSpeed = static_cast<int>(OptionValue(OPT_ASPEED));
        g_SkipMode = 1;
    }
    StopSkipMode();
    g_SkipMode = 0;
}

// A skip or auto mode that a command started becomes the running one.
void SettleSkipMode() {
    // Positive values are skip and negative ones auto; 2 and -2 mark a mode that has just been
    // started. Until they are settled, a press in play does not take them for a running mode to be
    // stopped.
    if (g_SkipMode == 2) {
        g_SkipMode = 1;
    } else if (g_SkipMode == -2) {
        g_SkipMode = -1;
    }
}

// The cursor's position in client coordinates, from its screen position and the window's frame.
void GetCursorClientPosition(int* x, int* y) {
    plat::GetCursorPos(x, y);
    // In full screen the screen position serves unchanged. In a window, a cursor at x 500 with the
    // window at 100 and a frame of 4 gives 500 - 100 - 4 + 1 = 397; y also loses the caption and
    // the menu bar.
    if (g_FullScreen) return;
    *x = *x - g_MainWindowX - plat::GetSystemMetrics(plat::SM_CXFRAME) + 1;
    *y = *y - g_MainWindowY - plat::GetSystemMetrics(plat::SM_CYFRAME) -
         plat::GetSystemMetrics(plat::SM_CYCAPTION) - plat::GetSystemMetrics(plat::SM_CYMENU) + 1;
}

// CURSORCLEAR: the cursor is hidden over the picture above the message window.
bool IsAboveMessageWindow(int y) {
    // A locked bar lifts the message window, so the border moves up by the same raise.
    return y < g_WindowY - LockedRaise() * (g_ButtonLock ? 1 : 0);
}

void HideCursorForPicture() {
    g_SavedCursor = 1;
    plat::HideCursorUntilMove();
    g_CursorHidden = 1;
}

void PutCursorBack() {
    if (g_SavedCursor) plat::ShowCursorAgain();
    g_CursorHidden = 0;
}

// Tells the player that the volume cannot be changed here because sound is not played through
// DirectSound, and points to the Windows volume control.
void ShowSoundDeviceNotice() {
    ShowGameMessageBox(
        plat::Sjis("現在音声の再生にDirectSoundを使用していないのでボリュームは\n変更できません。\n"
                   "ボリュームの変更はWindowsのボリュームコントロールをご使用\nください。"),
        g_GameTitle, plat::MB_OK);
}

// Gives a reference to the global pointer, so that CloseScreen can clear it. It follows
// g_SaveLoadDisplayMode, so the open screen has to be closed before that setting is flipped, or
// the other pointer would be picked.
MenuScreen*& OpenSaveLoadScreen() {
    return g_SaveLoadDisplayMode ? g_SaveLoadGridScreen : g_SaveLoadListScreen;
}

// Takes a screen off and deletes it.
void CloseScreen(MenuScreen*& screen) {
    // The current screen is unset before the delete, so it does not go on naming a dead object.
    // The pointer is then nulled because the mouse handlers test it before use.
    SetCurrentScreen(nullptr);
    delete screen;
    screen = nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Button-up by screen mode.

// Play: a script button, or the click that advances the script.
void ClickInPlay(int x, int y) {
    g_PressedButton = CONTROL_NONE;
    // With the skip key held no button is looked for: the code stays CONTROL_NONE and the click
    // goes on to the script wherever the pointer is.
    if (!IsSkipKeyHeld()) {
        int probe = ProbeSaveFiles();
        int found = FindScriptButton(CLICK_ORDER, x, y, ButtonTest::Click, probe);
        if (found == SKIP_REFUSED) return;
        g_PressedButton = static_cast<uint8_t>(found);
    }
    uint8_t code = g_PressedButton;
    if (!g_ButtonBarShown) StopTick();
    // The bar that the pointer raised goes away before these commands act. Lock, backlog type,
    // hide and quick save leave it up.
    if (g_ButtonBarShown && (code == CONTROL_SKIP || code == CONTROL_SYSTEM_OPTIONS || code == CONTROL_AUTO ||
                             code == CONTROL_LOAD || code == CONTROL_SAVE || code == CONTROL_QUICK_LOAD))
        HideButtonBar();
    switch (code) {
        case CONTROL_LOCK:
            g_ButtonLock = !g_ButtonLock;
            WriteOptionLine(OPT_WAKUBTNLOCK, g_ButtonLock, 0);
            RefreshButtonPanel();
            RedrawScreen();
            break;
        case CONTROL_BACKLOG_TYPE:
            g_BacklogType = !g_BacklogType;
            WriteOptionLine(OPT_BACKLOGTYPE, g_BacklogType, 0);
            RefreshButtonPanel();
            RedrawScreen();
            break;
        case CONTROL_AUTO:
            SendCommand(IDM_AUTO);
            break;
        case CONTROL_SKIP:
            // The click source is changed so that this same click passes the test below and runs
            // the script at once; as a plain button-up it would be stopped there.
            StopSoundsToSkip();
            g_SkipMode = 1;
            g_ClickSource = CLICK_SYNTHETIC;
            break;
        case CONTROL_SYSTEM_OPTIONS:
            // The command is handled inside this click and would otherwise find g_ClickInProgress
            // set. The same holds for the cases below that clear it.
            g_ClickInProgress = 0;
            SendCommand(IDM_SYSTEM_OPTIONS);
            break;
        case CONTROL_HIDE:
            g_ClickInProgress = 0;
            SendCommand(IDM_HIDE_WINDOW);
            break;
        case CONTROL_SAVE:
            g_ClickInProgress = 0;
            SendCommand(IDM_SAVE);
            break;
        case CONTROL_LOAD:
            g_ClickInProgress = 0;
            SendCommand(IDM_LOAD);
            break;
        case CONTROL_QUICK_SAVE:
            g_ClickInProgress = 0;
            SendCommand(IDM_QUICK_SAVE);
            RefreshButtonPanel();
            break;
        case CONTROL_QUICK_LOAD:
            g_ClickInProgress = 0;
            SendCommand(IDM_QUICK_LOAD);
            break;
        default:
            break;
    }
    // A real button-up does not advance the script here, because the press already did so under
    // CLICK_FROM_PRESS. While the bar is up, a click beside its buttons does nothing unless the
    // skip key is held.
    if ((code == CONTROL_NONE || code == CONTROL_SKIP) && g_ClickSource != CLICK_FROM_SYSTEM &&
        (!g_ButtonBarShown || IsSkipKeyHeld())) {
        RunScenario();
        // CLICK_FROM_PRESS is left alone: OnLeftButtonDown resets that one itself after its call
        // returns.
        if (g_ClickSource == CLICK_SYNTHETIC) g_ClickSource = CLICK_FROM_SYSTEM;
    }
    if (g_ScreenMode == 0 && g_TickPhase == -1 && code != CONTROL_BACKLOG_TYPE && !g_ButtonBarShown)
        StartRedrawTick();
}

// The save and load screens: the click and what its result asks for.
void ClickSaveLoadScreen(int x, int y) {
    int result = SaveLoadScreenOnClick(x, y);
    // 2 and the negative results close the screen; 0 and the other positive ones leave it open
    // with nothing more to do here.
    if (result != 2 && result >= 0) return;
    bool saving = g_ScreenMode == 16;
    CloseScreen(OpenSaveLoadScreen());
    switch (result) {
        // -1 swaps the list and the grid, -2 swaps saving and loading. Either way the screen is
        // built anew, after the thumbnail and the save file it depends on; slot group 2 opens the
        // file from slot 100.
        case -1:
        case -2:
            if (result == -1) {
                g_SaveLoadDisplayMode = !g_SaveLoadDisplayMode;
            } else {
                g_SaveLoadMode = !g_SaveLoadMode;
            }
            WriteOptionLine(OPT_SAVELOADD, g_SaveLoadDisplayMode, g_LastSlot);
            MakeSaveThumbnail();
            OpenSaveFile(g_SaveLoadMode, g_SlotGroup * 50);
            CreateSaveLoadScreen(g_SaveLoadMode);
            break;
        case -3:
            g_ScreenResult = 99;
            if (saving) {
                CloseSaveScreen();
            } else {
                CloseLoadScreen();
            }
            // Mode 8 is the title menu; if closing the screen has led back to it, no restart is
            // needed.
            if (g_ScreenMode != 8) {
                g_RestartReason = 1;
                RestartGame();
            }
            break;
        default:
            RefreshButtonPanel();
            g_ScreenResult = 99;
            if (saving) {
                // A load screen that the script asked for has the interpreter waiting on it, so
                // the script is resumed. Otherwise the screen just closes back to where it was
                // opened.
                CloseSaveScreen();
            } else if (IsLoadScreenFromScript() || g_PendingOpcode == 15) {
                CloseSaveFile();
                RunScenario();
            } else {
                CloseLoadScreen();
            }
            break;
    }
}

// A choice: the answer goes to the interpreter, and into the backlog entry of the choice.
void ClickChoice(int x, int y) {
    // Items count from 0 and answers from 1, so a miss (-1) becomes 0 and the choice stays open,
    // while item 2 is answered as 3.
    int item = g_ChoiceWindow ? g_ChoiceWindow->OnMouseUp(x, y) : -1;
    g_ScreenResult = static_cast<uint8_t>(item + 1);
    if (g_ScreenResult == 0) return;
    if (g_BacklogRecording && !IsReplaying()) {
        // The entry of the choice is the last one written. The store is a ring, so with writeIndex
        // 0 that is entry BACKLOG_ENTRY_COUNT - 1.
        int32_t previous = g_BacklogControl.writeIndex - 1;
        if (previous < 0) previous = BACKLOG_ENTRY_COUNT - 1;
        if (previous < BACKLOG_ENTRY_COUNT) g_BacklogStore[previous].kind = g_ScreenResult;
    }
    RunScenario();
}

// The message window comes back after the hide-window command.
void ShowHiddenWindow() {
    EnableMenuBar(1);
    // Restored first, because the tests below ask for the mode that was active before hiding.
    g_ScreenMode = g_PreviousScreenMode;
    g_PaintSuppressed = 0;
    if (g_ScreenMode == 11 && g_ChoiceWindow) SetCurrentScreen(g_ChoiceWindow);
    if (g_ScreenMode == 0 && g_SceneRenderer) {
        g_SceneRenderer->m_messageWindow.SetShown(1);
        ShowSpeakerName(g_NamePlateSpeaker);
        g_NamePlateSpeaker = 0;
        WindowButtonPanel* panel = ButtonPanel();
        if (panel && (g_ButtonLock || g_ButtonBarShown)) SetCurrentScreen(panel);
        RefreshButtonPanel();
    }
    RedrawScreen();
    // A made-up mouse move lets the pointer's place be judged again without the player moving it.
    // It is posted because OnMouseMove ignores moves while this click is still in progress.
    int x = 0, y = 0;
    GetCursorClientPosition(&x, &y);
    plat::PostMessage(g_MainWindow, plat::WM_MOUSEMOVE, 0, plat::MakePointParam(x, y));
    if (g_ScreenMode == 0) StartRedrawTick();
}

// The system (22) and sound (23) option pages: the click and what its result asks for.
void ClickOptionPage(int x, int y) {
    bool systemPage = g_ScreenMode == 22;
    MenuScreen*& page = systemPage ? g_SystemOptionScreen : g_SoundOptionScreen;
    int result = OptionScreenOnClick(x, y);
    if (result == 0) return;
    if (result == 1 || result == 2 || result < 0) {
        // The choice is read while the page still exists and carried out after it is gone. Result
        // 2 closes the page without changing the screen mode.
        bool toggle = systemPage && result != 2 && SystemOptionFullScreenChoice() != (g_FullScreen != 0);
        CloseScreen(page);
        if (toggle) {
            int items = g_PopupItemCount;
            g_PopupItemCount = -1;
            ToggleFullScreen();
            g_PopupItemCount = items;
        }
        // On the sound page this value ends the program: nothing below may run after ShutdownGame.
        if (!systemPage && g_InterpreterDisabled == 255) {
            ShutdownGame();
            return;
        }
    }
    switch (result) {
        case -3:
            if (g_BgmGalleryScreen) g_BgmMode = static_cast<uint8_t>(g_GalleryPictureIndex & 0xFF);
            g_RestartReason = 1;
            RestartGame();
            break;
        case -2:
            g_ClickInProgress = 0;
            // Loading is preferred when it is permitted and the probe finds save files; otherwise
            // the save screen opens.
            if (g_LoadPermitted && ProbeSaveFiles() >= 0) {
                CmdLoad();
            } else {
                CmdSave();
            }
            break;
        case -1:
            if (systemPage) {
                if (g_DirectSoundStatus != 1 || g_WaveOutMode != 0) ShowSoundDeviceNotice();
                g_SoundOptionScreen = CreateSoundOptionScreen();
                if (g_SoundOptionScreen) SetCurrentScreen(g_SoundOptionScreen);
            } else {
                g_SystemOptionScreen = CreateSystemOptionScreen();
                if (g_SystemOptionScreen) SetCurrentScreen(g_SystemOptionScreen);
            }
            break;
        case 1:
        case 2:
            RefreshButtonPanel();
            RedrawScreen();
            // With opcode 15 pending the script is waiting for this page, so it is resumed. If
            // not, the title menu gets its idle timeout back, or play its redraw tick, which stays
            // stopped while the bar is shown.
            if (g_PendingOpcode == 15) {
                RunScenario();
            } else if (g_ScreenMode == 8 && !g_Busy) {
                StartIdleTimeout();
            } else if (g_ScreenMode == 0 && !g_Busy && !g_ButtonBarShown) {
                StartRedrawTick();
            }
            break;
        default:
            break;
    }
}

void DispatchButtonUp(int x, int y) {
    int mode = g_ScreenMode;
    switch (mode) {
        case 0:
            ClickInPlay(x, y);
            return;
        case 1:
        case 16:
            ClickSaveLoadScreen(x, y);
            return;
        case 4:
            OnBgmGalleryClick(x, y);
            return;
        case 5:
        case 6:
        case 7:
        case 24:
            OnGalleryClick(x, y);
            return;
        case 8: {
            int item = g_TitleMenuScreen ? g_TitleMenuScreen->OnMouseUp(x, y) : -1;
            if (item >= 0) {
                g_ScreenResult = static_cast<uint8_t>(item + 1);
                RunScenario();
            }
            return;
        }
        // These modes take the click and do nothing, unlike the waiting modes in the default
        // branch, which run the script.
        case 9:
        case 12:
        case 20:
            return;
        case 10:
        case 11:
            ClickChoice(x, y);
            return;
        case 17:
            SlotCommentEditorOnMouseUp(x, y);
            return;
        case 18:
            ShowHiddenWindow();
            return;
        case 19:
            // Like mode 18, this one ends on a click anywhere and gives back the mode it covered.
            g_ScreenMode = g_PreviousScreenMode;
            RedrawScreen();
            EnableMenuBar(1);
            if (g_ScreenMode == 0) StartRedrawTick();
            return;
        case 22:
        case 23:
            ClickOptionPage(x, y);
            return;
        case 25:
            if (!g_BacklogOpen) OnBacklogClick(x, y);
            return;
        case 26:
            if (g_SceneRenderer && g_SceneRenderer->m_topScreen) GameMessageBoxOnClick(x, y);
            return;
        case 27:
            CgViewerPanelOnClick(x, y);
            return;
        default:
            // 2 and 3 (a menu or quit wait), 13 to 15, and every mode above 27: the waiting opcode resumes.
            if (mode == 2 || mode == 3 || (mode >= 13 && mode <= 15) || mode > 27) RunScenario();
            return;
    }
}

// What a button-up does once it holds the click.
void HandleButtonUp(int x, int y) {
    // One-shot: this click is used up, and in play the redraw tick starts again.
    if (g_SwallowClick) {
        g_SwallowClick = 0;
        if (g_ScreenMode == 0) StartRedrawTick();
        return;
    }
    // A click refused here is lost, but OnLeftButtonUp still closes the gate after it.
    if (g_MouseMoveBusy || !IsTickTakingClicks() || !IsMessageAfterActivity()) return;
    // The voice is cut before the dispatch, so that a voice started by the next page is not the
    // one stopped. A click on button 6 spares it, since hiding the window does not move the script
    // on.
    if (IsScriptAtSafePoint() && g_VoicePlaying && g_VoiceCut && !IsOverScriptButton(6, x, y)) StopVoice();
    DispatchButtonUp(x, y);
}

// ---------------------------------------------------------------------------------------------------------
// The pointer in play: the lit control, the button bar's strip and the cursor over the picture.

void MoveInPlay(int x, int y) {
    g_PressedButton = static_cast<uint8_t>(FindScriptButton(HOVER_ORDER, x, y, ButtonTest::Hover, 0));
    // The tick rests while the pointer is on the hide button or the bar is up. It is started from
    // phase -1 alone, so a tick already under way is not set back by each move.
    if (g_PressedButton == CONTROL_HIDE || g_ButtonBarShown) {
        StopTick();
    } else if (g_TickPhase == -1) {
        StartRedrawTick();
    }
    // The strip is the lowest 20 rows: with a client height of 600 and no offsets it covers y 580
    // to 599. A pointer below it changes nothing; only moving above it takes the bar away.
    int strip = g_LetterboxOffsetY + g_ButtonBarOffsetY + g_ClientHeight - 20;
    if (y >= strip && y < strip + 20) {
        if (!g_ButtonBarShown) {
            StopTick();
            if (!g_ButtonLock) SlideInButtonBar();
            g_ButtonBarShown = 1;
        }
    } else if (y < strip && g_ButtonBarShown) {
        HideButtonBar();
        StartRedrawTick();
    }
    // An open popup menu needs its cursor, so the cursor is left alone meanwhile.
    if (g_CursorClear && !g_MenuPopupOpen) {
        if (IsAboveMessageWindow(y)) {
            HideCursorForPicture();
        } else {
            PutCursorBack();
        }
    }
}

void MoveOverScreen(int keys, int x, int y) {
    // The pointers are tested because a mode can be set while its screen does not exist; modes
    // without a case ignore the pointer.
    switch (g_ScreenMode) {
        case 1:
        case 16:
            if (MenuScreen* screen = OpenSaveLoadScreen()) screen->OnMouseMove(keys, x, y);
            break;
        case 4:
            if (MenuScreen* screen = g_BgmGalleryScreen) screen->OnMouseMove(keys, x, y);
            break;
        case 5:
            if (MenuScreen* screen = g_CgGalleryScreen) screen->OnMouseMove(keys, x, y);
            break;
        case 7:
            if (MenuScreen* screen = g_SceneGalleryScreen) screen->OnMouseMove(keys, x, y);
            break;
        case 8:
            if (MenuScreen* screen = g_TitleMenuScreen) screen->OnMouseMove(keys, x, y);
            break;
        case 11:
            if (MenuScreen* screen = g_ChoiceWindow) screen->OnMouseMove(keys, x, y);
            break;
        case 17:
            SlotCommentEditorOnMouseMove(keys, x, y);
            break;
        case 22:
            if (MenuScreen* screen = g_SystemOptionScreen) screen->OnMouseMove(keys, x, y);
            break;
        case 23:
            SoundOptionScreenOnMouseMove(keys, x, y);
            break;
        case 25:
            if (!g_BacklogOpen) OnBacklogMouseMove(x, y);
            break;
        case 26:
            if (MenuScreen* screen = g_SceneRenderer ? g_SceneRenderer->m_topScreen : nullptr)
                screen->OnMouseMove(keys, x, y);
            break;
        case 27:
            if (MenuScreen* screen = g_CgViewerPanel) screen->OnMouseMove(keys, x, y);
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Keys.

bool IsModeTakingKeysWithSaveFileOpen() {
    // These modes work with the save file themselves; in the others an open save file makes keys
    // be ignored.
    return g_ScreenMode == 1 || g_ScreenMode == 16 || g_ScreenMode == 17;
}

// Modes in which the skip key does nothing.
bool IsModeRefusingSkipKey(int mode) {
    return mode == 1 || (mode >= 4 && mode <= 9) || (mode >= 12 && mode <= 14) || mode == 16 || mode == 19 ||
           (mode >= 22 && mode <= 24) || mode == 26;
}

bool IsEnterWithoutAlt(int key, int flags) {
    // Alt with Enter is not an advance. The message's own Alt flag and the key's present state
    // (negative means down) are both asked, and either one is enough to refuse.
    return key == plat::VK_RETURN && !(flags & KEY_FLAG_ALT) && plat::GetAsyncKeyState(plat::VK_MENU) >= 0;
}

bool IsAdvanceKey(int key, int flags) {
    return IsEnterWithoutAlt(key, flags) || key == plat::VK_SPACE;
}

// The digit keys of either row pick items 0 to 8; the 0 keys, the numeric pad's multiply key and the
// colon position the tenth. -1 for any other key.
int DigitKeyIndex(int key) {
    // The 3 key and the numeric pad's 3 (0x63) both give 2.
    if (key >= '1' && key <= '9') return key - '1';
    if (key >= VK_NUMPAD0 + 1 && key <= VK_NUMPAD0 + 9) return key - VK_NUMPAD0 - 1;
    if (key == '0' || key == VK_NUMPAD0 || key == VK_MULTIPLY || key == VK_COLON_POSITION) return 9;
    return -1;
}

void OpenBacklogByKey() {
    if (g_BacklogRecording && !g_BacklogOpen) SendCommand(IDM_BACKLOG_OR_REWIND);
}

void TitleMenuKeyUp(int key) {
    int index = DigitKeyIndex(key);
    if (index >= 0) {
        // The tenth key picks item 10.
        int item = index == 9 ? 10 : index;
        // The item must exist and be selectable, else the key does nothing. The 0 key therefore
        // gives item 10 and the answer 11, while the 1 key gives item 0 and the answer 1.
        if (item < g_TitleMenuParam2 && TitleMenuScreenIsItemSelectable(item)) {
            g_ScreenResult = static_cast<uint8_t>(item + 1);
            RunScenario();
        }
        return;
    }
    if (key == plat::VK_ESCAPE) PostCommand(IDM_EXIT);
}

void ChoiceKeyUp(int key, int flags) {
    int wanted = DigitKeyIndex(key);
    if (wanted >= 0) {
        // Digits count just the enabled items, in order. With items 0, 2 and 3 enabled, the 2 key
        // gives wanted 1, which is item 2 and the answer 3. A digit beyond the last enabled item
        // does nothing.
        for (int i = 0, offered = 0; i < CHOICE_TEXT_COUNT; ++i) {
            if (!g_ChoiceItemEnabled[i]) continue;
            if (offered++ == wanted) {
                g_ScreenResult = static_cast<uint8_t>(i + 1);
                RunScenario();
                return;
            }
        }
        return;
    }
    if (key == plat::VK_BACK || key == plat::VK_UP) {
        OpenBacklogByKey();
    } else if (IsAdvanceKey(key, flags)) {
        PostSyntheticClick();
    } else if (key == plat::VK_ESCAPE) {
        PostCommand(IDM_EXIT);
    }
}

void SlotCommentKeyUp(int key) {
    int result = EditBoxWidgetOnKeyUp(key);
    // -2 accepts the comment and -1 gives it up; with any other result the editing goes on.
    if (result != -2 && result != -1) return;
    if (result == -2) {
        // The text has to be taken out before the editor is deleted below. The save itself waits
        // until the editor is gone and the menu is up to date.
        EditBoxWidgetGetText(g_SlotTitle, sizeof g_SlotTitle);
    } else {
        SaveLoadScreenCancelComment();
    }
    delete g_SlotCommentEditor;
    g_SlotCommentEditor = nullptr;
    UpdateGameMenuState();
    if (result == -2) {
        SaveLoadScreenSaveWithComment();
    } else {
        RedrawScreen();
    }
}

void OtherModeKeyUp(int key, int flags) {
    int mode = g_ScreenMode;
    // While a click is being handled, or the script is busy with no backlog recorded, advancing
    // and leaving are the two things a key can do. Modes 12, 18, 19 and 26 are exempt from the
    // click condition.
    bool clickOutsideOwnModes = g_ClickInProgress && mode != 12 && mode != 18 && mode != 19 && mode != 26;
    if ((g_Busy && !g_BacklogRecording) || clickOutsideOwnModes) {
        if (IsAdvanceKey(key, flags)) {
            PostSyntheticClick();
        } else if (key == plat::VK_ESCAPE) {
            PostCommand(IDM_EXIT);
        }
        return;
    }
    switch (key) {
        case plat::VK_BACK:
        case plat::VK_UP:
            if (mode != 25) OpenBacklogByKey();
            break;
        case plat::VK_ESCAPE:
            PostCommand(IDM_EXIT);
            break;
        case plat::VK_LEFT:
            if (mode != 25) CmdHideWindow();
            break;
        case plat::VK_RIGHT:
            if (mode != 25) CmdAutoMode();
            break;
        case plat::VK_DOWN:
            // In a replay the down key steps forward. The click is sent at once with the point (0,
            // 0), not posted with the cursor's position as PostSyntheticClick does.
            if (IsReplaying() && !g_Busy && mode != 25) {
                g_ClickSource = CLICK_SYNTHETIC;
                plat::SendMessage(g_MainWindow, plat::WM_LBUTTONUP, 0, plat::MakePointParam(0, 0));
            }
            break;
        case plat::VK_F1:
            if (mode == 22 || mode == 23) CmdHelp();
            break;
        default:
            if (IsAdvanceKey(key, flags)) PostSyntheticClick();
            break;
    }
}

void HandleKeyUp(int key, int flags) {
    if (g_SaveFileOpen && !IsModeTakingKeysWithSaveFileOpen()) return;
    if (key == plat::VK_ESCAPE) g_InputCode = 1;
    if (g_ScreenMode == 0 && IsSkipKeyHeld() && key == g_SkipKey) {
        // OnKeyDown is still at work on the press, so the release is only noted as 2 and replayed
        // later. Stopping here would let the rest of that press go on after its own end.
        if (g_SkipKeyDownBusy == 1) {
            g_SkipKeyDownBusy = 2;
        } else {
            StopSkipMode();
        }
    }
    switch (g_ScreenMode) {
        case 1:
        case 16:
            if (key == plat::VK_F1) CmdHelp();
            SaveLoadScreenOnKey(key);
            break;
        case 8:
            TitleMenuKeyUp(key);
            break;
        case 11:
            ChoiceKeyUp(key, flags);
            break;
        case 17:
            SlotCommentKeyUp(key);
            break;
        default:
            OtherModeKeyUp(key, flags);
            break;
    }
}

}  // namespace

bool IsOverScriptButton(int n, int x, int y) {
    // g_WindowButtonRects is indexed from 1 to 10, so other numbers are refused before it is read.
    if (n < 1 || n > 10) return false;
    const ButtonRect& r = g_WindowButtonRects[n];
    int left = r.x + g_LetterboxOffsetX;
    int top = r.y + g_LetterboxOffsetY + g_ButtonBarOffsetY;
    // Button 6 travels with the raised message window when the bar is locked; the others keep
    // their place.
    if (n == 6 && g_ButtonLock) top -= LockedRaise();
    // The right and bottom edges are outside: a button at x 100 of width 20 covers 100 to 119.
    return x >= left && x < left + r.width && y >= top && y < top + r.height;
}

void OnLeftButtonDown(int keys, int x, int y) {
    if (g_MessageBoxFlag) return;
    // A press ends a timed wait or asks a movie to stop and then goes on through the tests below;
    // a running effect instead uses up the press.
    if (g_TimedWait == 1 || g_TimedWait == 2) g_TimedWait = 99;
    if (g_MovieSkipState == 2) g_MovieSkipState = 3;
    if (g_EffectState == 1) {
        g_EffectState = 2;
        return;
    }
    // The press that stops skip or auto is used up, so the page does not turn as well. Its
    // button-up does not turn it either, being CLICK_FROM_SYSTEM in ClickInPlay.
    if (g_ScreenMode == 0 && (g_SkipMode == 1 || g_SkipMode == -1)) {
        StopSkipOrAuto();
        return;
    }
    if (g_ScreenMode != 0) SettleSkipMode();
    // Past this point the press would start work on a screen, so it is dropped while other input
    // or the script is being handled.
    if (g_SwallowClick || g_ClickInProgress || g_PaintSuppressed || g_Busy) return;
    switch (g_ScreenMode) {
        case 8:
            if (MenuScreen* screen = g_TitleMenuScreen) screen->OnMouseDown(x, y);
            break;
        case 17:
            SlotCommentEditorOnMouseDown(x, y);
            break;
        case 22:
            if (MenuScreen* screen = g_SystemOptionScreen) screen->OnMouseDown(x, y);
            break;
        case 23:
            if (MenuScreen* screen = g_SoundOptionScreen) screen->OnMouseDown(x, y);
            break;
        case 25:
            if (!g_BacklogOpen) OnBacklogMouseDown(x, y);
            break;
        case 0: {
            g_PressedButton = CONTROL_NONE;
            if (g_WindowShown)
                g_PressedButton =
                    static_cast<uint8_t>(FindScriptButton(PRESS_ORDER, x, y, ButtonTest::Press, 0));
            // If one of these holds, the press does nothing more and the button-up decides. That
            // is how the buttons of a raised bar and the hide button act on release.
            bool held = !IsMessageAfterActivity() || g_SwallowClick || g_SkipMode != 0 || IsSkipKeyHeld() ||
                        g_MessageBoxFlag || g_MovieSkipState || g_EffectState || g_TimedWait ||
                        g_ClickSource != CLICK_FROM_SYSTEM || g_ButtonBarShown ||
                        g_PressedButton == CONTROL_HIDE;
            if (held) break;
            // In play the page turns on the press; the window's own button-up that follows does not turn it
            // again.
            g_ClickSource = CLICK_FROM_PRESS;
            OnLeftButtonUp(keys, x, y);
            g_ClickSource = CLICK_FROM_SYSTEM;
            break;
        }
        default:
            break;
    }
}

void OnLeftButtonUp(int, int x, int y) {
    // The gate is not asked in auto mode or just after skip was started (2), so a quick click
    // still gets through there.
    if (g_SkipMode != 2 && g_SkipMode >= 0 && IsClickGateClosed()) return;
    if (g_MessageBoxFlag) return;
    // This and the text speed below come before the busy test, so they take effect even when the
    // click itself is refused. The first button-up after the skip key went down thus makes the key
    // count as held.
    if (g_SkipKeyState == 2) g_SkipKeyState = 1;
    // -1 means that no speed was put aside; otherwise the click gives the saved text speed back
    // once.
    if (g_TextSpeedSaved != -1) {
        g_TextSpeed = g_TextSpeedSaved;
        g_TextSpeedSaved = -1;
    }
    if (g_Busy) return;
    if (g_IgnoreNextButtonUp) {
        g_IgnoreNextButtonUp = 0;
        return;
    }
    // A click during another click, or while painting is suppressed, is lost and also starts the
    // 10 ms in which further ones are refused.
    if (g_ClickInProgress || g_PaintSuppressed) {
        CloseClickGate();
        return;
    }
    // Set for the whole dispatch, because commands sent from it run inside this call.
    // HandleButtonUp may return early, so the flag is cleared here and not there.
    g_ClickInProgress = 1;
    SettleSkipMode();
    GetRandomNumber(64);
    g_InputCode = 1;
    HandleButtonUp(x, y);
    g_ClickInProgress = 0;
    // The gate counts from the end of the work, however long that took, and not from the click.
    CloseClickGate();
}

void OnLeftButtonDoubleClick(int keys, int x, int y) {
    if (g_MouseMoveBusy) return;
    if (g_ScreenMode == 1 || g_ScreenMode == 16) SaveLoadScreenOnDoubleClick();
    // Windows reports the second press of a quick pair as a double click in place of a
    // button-down. Posting it as a press keeps fast clicking from losing that one.
    plat::PostMessage(g_MainWindow, plat::WM_LBUTTONDOWN, static_cast<plat::WPARAM>(keys),
                      plat::MakePointParam(x, y));
}

void OnRightButtonDown(int, int, int) {
    if (g_SkipMode == 1 || g_SkipMode == -1) {
        StopSkipMode();
    } else {
        SettleSkipMode();
    }
}

void OnRightButtonUp(int, int, int) {
    if (g_MouseMoveBusy || g_Busy || g_SwallowClick || g_ClickInProgress || g_PaintSuppressed ||
        g_ImeKeyGuard)
        return;
    if (g_TimedWait == 1) g_TimedWait = 99;
    if (g_CommandRunning) return;
    // In play, a right click during auto mode ends auto mode and nothing else. In other modes auto
    // is cleared and the click goes on to the screen.
    if (g_SkipMode < 0) {
        if (g_ScreenMode == 0) {
            g_AutoSpeed = static_cast<int>(OptionValue(OPT_ASPEED));
            g_SkipMode = 0;
            return;
        }
        g_SkipMode = -1;
    }
    g_SkipMode = 0;
    if (g_SkipModeBeforeChoice == 199 || g_SkipModeBeforeChoice == 201) g_SkipModeBeforeChoice = 200;
    if (g_EffectState || g_RightButtonBusy) return;
    // OnMouseMove also stops on this flag. Each case therefore has to leave by break, not return,
    // or right clicks and pointer moves would stay blocked.
    g_RightButtonBusy = 1;
    switch (g_ScreenMode) {
        case 22: {
            // A right click accepts the page: the settings are applied and the full-screen choice
            // read before the page is deleted.
            ApplySystemOptions();
            bool toggle = SystemOptionFullScreenChoice() != (g_FullScreen != 0);
            CloseScreen(g_SystemOptionScreen);
            if (toggle) {
                int items = g_PopupItemCount;
                g_PopupItemCount = -1;
                ToggleFullScreen();
                g_PopupItemCount = items;
            }
            RedrawScreen();
            if (g_PendingOpcode == 15) RunScenario();
            break;
        }
        case 23:
            ApplySoundOptions();
            CloseScreen(g_SoundOptionScreen);
            if (g_InterpreterDisabled == 255) {
                ShutdownGame();
            } else {
                RedrawScreen();
                if (g_PendingOpcode == 15) RunScenario();
            }
            break;
        default:
            if (g_MenuPopupOpen || g_ButtonBarShown) break;
            if (g_ScreenMode == 1 || g_ScreenMode == 16) {
                // Has to be read before the mode is set to 0 on the next line, since it decides
                // which close function runs.
                bool saving = g_ScreenMode == 16;
                g_ScreenMode = 0;
                CloseScreen(OpenSaveLoadScreen());
                RefreshButtonPanel();
                g_ScreenResult = 99;
                if (saving) {
                    CloseSaveScreen();
                } else {
                    // Asked before CloseLoadScreen, so that closing cannot change the answer. A
                    // load screen of the script's own is not closed by that call; the resumed
                    // script carries on from it.
                    bool fromScript = IsLoadScreenFromScript() != 0;
                    if (!fromScript) CloseLoadScreen();
                    if (fromScript || g_PendingOpcode == 15) RunScenario();
                }
            } else if (g_ScreenMode == 17) {
                delete g_SlotCommentEditor;
                g_SlotCommentEditor = nullptr;
                SaveLoadScreenCancelComment();
                UpdateGameMenuState();
                RedrawScreen();
            } else if (g_ScreenMode == 25) {
                if (!g_BacklogOpen) CloseBacklogAndResume();
            } else {
                // Where no screen of its own needs closing, the right button hides the message
                // window.
                CmdHideWindow();
            }
            break;
    }
    g_RightButtonBusy = 0;
}

void OnMiddleButtonUp(int, int, int y) {
    if (g_TimedWait == 1) g_TimedWait = 99;
    if (g_EffectState) return;
    if (g_SkipMode != 0) {
        // During a busy skip the button just stops the skipping; running auto mode in play is
        // ended in the same way. In both cases the button's own command is not carried out.
        if (g_Busy && g_SkipMode == 1) {
            StopSkipMode();
            return;
        }
        if (g_SkipMode == -1 && g_ScreenMode == 0) {
            StopSkipOrAuto();
            return;
        }
        SettleSkipMode();
    }
    if (g_ButtonBarShown || g_MenuPopupOpen) return;
    // The backlog closes first, and then the chosen command below still runs.
    if (g_ScreenMode == 25 && !g_BacklogOpen) CloseBacklogAndResume();
    if (!g_MiddleButtonBusy) {
        g_MiddleButtonBusy = 1;
        // The option value picks the command; values without a case do nothing. Exit is posted, so
        // it comes after this handler is done, and is refused while a comment is being edited.
        switch (g_WheelButton) {
            case 0:
                CmdSkip();
                break;
            case 1:
                CmdSave();
                break;
            case 2:
                CmdSystemOptions();
                break;
            case 3:
                CmdQuickSave();
                break;
            case 5:
                if (g_ScreenMode != 17) PostCommand(IDM_EXIT);
                break;
            default:
                break;
        }
        g_MiddleButtonBusy = 0;
    }
    // Tested after the command, which may have left play.
    if (g_ScreenMode == 0 && g_CursorClear && IsAboveMessageWindow(y)) HideCursorForPicture();
}

void OnMouseWheel(int, unsigned rotationWord, int, int) {
    // The rotation arrives as an unsigned word and gets its sign back here: 0xFF88 becomes -120.
    // Positive is away from the player.
    int rotation = static_cast<int16_t>(rotationWord & 0xFFFF);
    if (g_ButtonBarShown) {
        HideButtonBar();
        StartRedrawTick();
    }
    if (g_WheelBusy || g_ClickInProgress) return;
    g_WheelBusy = 1;
    int mode = g_ScreenMode;
    if (mode == 1 || mode == 16) {
        if (rotation != 0) {
            // The wheel is passed on as an arrow key: up and down in the list, left and right in
            // the grid.
            int key = g_SaveLoadDisplayMode ? (rotation > 0 ? plat::VK_LEFT : plat::VK_RIGHT)
                                            : (rotation > 0 ? plat::VK_UP : plat::VK_DOWN);
            SaveLoadScreenOnKey(key);
        }
    } else if ((mode >= 4 && mode <= 7) || (mode >= 17 && mode <= 19) || (mode >= 22 && mode <= 24)) {
        // The galleries, the comment editor, the hidden window and the option pages take no wheel.
    } else if (mode == 25) {
        if (!g_BacklogOpen) OnBacklogWheel(rotation);
    } else if (g_BacklogRecording && !g_Busy) {
        if (rotation > 0) {
            if (!g_PopupItemCount && !g_BacklogOpen) SendCommand(IDM_BACKLOG_OR_REWIND);
        } else if (rotation < 0 && IsScriptAtSafePoint()) {
            // Turned back, the wheel turns the page as a click would.
            g_ClickSource = CLICK_SYNTHETIC;
            // (-1, -1) lies outside the client area, so the click moves the script on and does not
            // land on a script button that happens to be under the pointer.
            plat::PostMessage(g_MainWindow, plat::WM_LBUTTONUP, 0, plat::MakePointParam(-1, -1));
        }
    }
    g_WheelBusy = 0;
}

void OnMouseMove(int keys, int x, int y) {
    if (g_MouseMoveBusy || g_Busy || g_SwallowClick || g_ClickInProgress || g_RightButtonBusy ||
        g_PaintSuppressed || g_ImeKeyGuard)
        return;
    // HandleButtonUp and the double and right click handlers refuse to work while this is set.
    g_MouseMoveBusy = 1;
    if (g_ScreenMode == 0) {
        // With the message window hidden, the pointer in play has no buttons or bar to bring up.
        if (g_WindowShown) MoveInPlay(x, y);
    } else {
        MoveOverScreen(keys, x, y);
    }
    g_MouseMoveBusy = 0;
}

void OnKeyDown(int key, int, int) {
    if (g_CommandRunning) return;
    if (g_SaveFileOpen && !IsModeTakingKeysWithSaveFileOpen()) return;
    // The comment editor gets its keys before the tests below, which belong to the running script.
    if (g_ScreenMode == 17) {
        EditBoxWidgetOnKeyDown(key);
        return;
    }
    if (!IsScriptAtSafePoint() || g_ImeKeyGuard || g_SkipKeyDownBusy || g_EffectState) return;
    if (g_ClickInProgress && g_Busy) return;
    int mode = g_ScreenMode;
    // The skip key works on text that may be passed over: unread text is allowed, fast-forward is
    // on, the message was read before, or a replay runs.
    bool mayBeSkipped = g_SkipUnread || g_FastForward || g_MessageWasRead || IsReplaying();
    if (mayBeSkipped && g_SkipMode == 0 && g_SkipKeyState == 0 && mode != 18 && mode != 25 &&
        !g_ButtonBarShown && g_SkipAllowed) {
        // Popup items and a click in progress are accepted together or not at all: one without the
        // other refuses the key.
        bool refused = (g_PopupItemCount && !g_ClickInProgress) || (g_ClickInProgress && !g_PopupItemCount) ||
                       IsModeRefusingSkipKey(mode) || g_CommandRunning;
        if (!refused) {
            // Set for whichever key came, so a further key-down arriving during this work is
            // refused above.
            g_SkipKeyDownBusy = 1;
            if (key == g_SkipKey) {
                // Held, the skip key fast-forwards from the page after this one.
                g_SkipKeyState = 2;
                // The posted click turns state 2 into 1 in OnLeftButtonUp. If the script is busy
                // no click is posted, and the state waits for the next button-up.
                if (IsScriptAtSafePoint() && !g_Busy) {
                    StopSoundsToSkip();
                    PostSyntheticClick();
                }
            }
        }
    } else if (mode == 25 && !g_Busy) {
        OnBacklogKey(key);
    }
    // The flag is still 2 during this call, so HandleKeyUp now stops the skipping and does not put
    // the release off again. It is cleared only afterwards.
    if (g_SkipKeyDownBusy == 2) OnKeyUp(g_SkipKey, 1, 0);
    g_SkipKeyDownBusy = 0;
}

void OnKeyUp(int key, int, int flags) {
    // A key-up that arrives while another is handled is dropped. Key-downs, right clicks and
    // pointer moves are refused for that time too.
    if (g_ImeKeyGuard) return;
    g_ImeKeyGuard = 1;
    HandleKeyUp(key, flags);
    g_ImeKeyGuard = 0;
}

// The click carries the real cursor position, so in play it can press a script button under the
// pointer unless the skip key is held. Being posted, it is handled after the current message;
// CLICK_SYNTHETIC is what lets it turn the page in ClickInPlay.
int PostSyntheticClick() {
    int x = 0, y = 0;
    GetCursorClientPosition(&x, &y);
    g_ClickSource = CLICK_SYNTHETIC;
    return plat::PostMessage(g_MainWindow, plat::WM_LBUTTONUP, 0, plat::MakePointParam(x, y)) ? 1 : 0;
}
