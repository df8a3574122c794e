/*
 * Moves the main window between a framed window with a menu and a bare full-screen popup, and
 * answers the messages for moving, sizing, activation and painting. ToggleFullScreen stops the
 * tick phase, changes style, menu and placement, stores the option and starts the phase again. The
 * movie functions wrap that toggle around a display mode change and pump messages until the screen
 * has the wanted size. The handlers share g_FullScreen, g_Busy, g_RepaintNeeded and the tick
 * phase, so the order in which these are set decides what a message arriving in the middle of a
 * switch may do.
 */
#include "shell/window_state.h"

#include "message/button_panel.h"
#include "message/message_window.h"
#include "platform/menu.h"
#include "platform/message.h"
#include "platform/system.h"
#include "platform/text.h"
#include "render/scene_renderer.h"
#include "resources/resources.h"
#include "screens/backlog.h"
#include "screens/backlog_screen.h"
#include "screens/menu_screen.h"
#include "screens/message_box.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/message_opcodes.h"
#include "script/sound_opcodes.h"
#include "shell/command_availability.h"
#include "shell/commands.h"
#include "shell/menu_strings.h"
#include "shell/options.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "shell/tick.h"
#include "shell/utilities.h"
#include "sound/movie_player.h"
#include "sound/sound_manager.h"

int g_AppActive = 0;
int g_ScreenSaverActive = 0;
int g_ToggleBusy = 0;
int g_RepaintNeeded = 0;
int g_SuspendedTickPhase = -1;
int g_DisplaySwitchPending = 0;
// A width of 0 means no mode has been picked yet; once SwitchDisplayModeForMovie has filled it in,
// later movies reuse it.
plat::DisplayMode g_MovieDisplayMode;
int g_PaintDepth = 0;

namespace {

constexpr int SYSTEM_OPTIONS_CLASS = 5;
// Menu positions count from zero, so this is the fifth entry of the menu bar; a menu inserted
// before it shifts the number.
constexpr int HELP_MENU_POSITION = 4;

// Chooses between two sets of frame corrections in OnSize, OnGetMinMaxInfo and the movie's
// placement: Windows 5.1 gets the old set, 6.0 (Vista) and later the new one.
bool NewFrameFormulas() {
    return g_OsVersionInfo.major >= 6;
}

void RefreshPanelWhenShown() {
    if (g_ButtonLock && g_WindowShown && g_SceneRenderer && g_SceneRenderer->m_messageWindow.m_buttonPanel)
        g_SceneRenderer->m_messageWindow.m_buttonPanel->Refresh();
}

// Does nothing while the window has no menu, which is the case after EnterFullScreenStyle.
void CheckItem(uint32_t id, unsigned state) {
    if (plat::HMENU menu = plat::GetMenu(g_MainWindow))
        plat::CheckMenuItem(menu, id, plat::MF_BYCOMMAND | state);
}

// One smaller dimension is enough: 800 x 600 on a 1920 x 1080 desktop gives true, the desktop's
// own size gives false.
bool ScreenSmallerThanDesktop() {
    return plat::GetSystemMetrics(plat::SM_CXSCREEN) < g_DesktopWidth ||
           plat::GetSystemMetrics(plat::SM_CYSCREEN) < g_DesktopHeight;
}

// The framed window again: its style, menu 300 without the items the game never offers, its place.
void BuildWindowMode() {
    if (g_SceneRenderer) g_SceneRenderer->RebuildDeviceResources(1);
    plat::SetWindowStyle(g_MainWindow, plat::WS_CAPTION | plat::WS_SYSMENU | plat::WS_MINIMIZEBOX);
    plat::HMENU menu = plat::CreateMenuBar(MainMenuDefinition());
    plat::SetMenu(g_MainWindow, menu);
    plat::HMENU help = plat::GetSubMenu(menu, HELP_MENU_POSITION);
    // The items are deleted by command id, because deleting by position would renumber the items
    // that follow.
    for (uint32_t id : {IDM_SAVE_BMP, IDM_PARAMETERS, IDM_HELP_RETURN_TO_MENU})
        plat::DeleteMenu(help, id, plat::MF_BYCOMMAND);
    // The hardware item stays in the menu from now on.
    if (g_HardwareVertexProcessing)
        plat::CheckMenuItem(menu, IDM_HARDWARE, plat::MF_BYCOMMAND | plat::MF_CHECKED);
    plat::DrawMenuBar(g_MainWindow);
    RefreshPanelWhenShown();
    const int x = g_MainWindowX, y = g_MainWindowY;
    plat::SetWindowPos(g_MainWindow, x, y, g_ClientWidth + 2 * g_CxFrame,
                       g_ClientHeight + g_CyMenu + 2 * g_CyFrame + g_CyCaption + 8);
    plat::WindowPlacement placement;
    placement.showCommand = plat::SW_SHOWNORMAL;
    placement.left = x;
    placement.top = y;
    placement.right = x + g_CxFrame + g_ClientWidth;
    placement.bottom = y + g_CyMenu + g_CyCaption + g_CyFrame + g_ClientHeight;
    plat::SetWindowPlacement(g_MainWindow, placement);
    CheckItem(IDM_FULL_SCREEN, plat::MF_UNCHECKED);
    // The screen saver is the desktop's business: the switch leaves it alone.
}

// ToggleFullScreen with g_Busy cleared for the call and put back afterwards.
void ToggleWithBusyCleared() {
    const int busy = g_Busy;
    // ToggleFullScreen refuses to run while g_Busy is set and leaves it at 0 when it succeeds, so
    // the caller's value has to be saved around the call.
    g_Busy = 0;
    ToggleFullScreen();
    g_Busy = busy;
}

}  // namespace

int ToggleFullScreen() {
    g_SwallowClick = 0;
    // A click still being handled refuses the switch, unless g_PopupItemCount is nonzero; the -1
    // of a forced switch passes here too.
    if (g_ClickInProgress && !g_PopupItemCount) return 0;
    // A switch forced from a screen (the system option page, which sets g_PopupItemCount to -1 around the
    // call) runs in that screen's mode.
    const bool forced = g_PopupItemCount < 0;
    if ((!forced && IsCommandBlocked(SYSTEM_OPTIONS_CLASS)) || g_Busy || g_ToggleBusy) return 0;
    // Other phases may not be interrupted: the end of this function can start only 8 and 97 again,
    // and -1 needs no restart.
    if (g_TickPhase != -1 && g_TickPhase != 8 && g_TickPhase != 97) return 0;
    const int rememberedPhase = g_TickPhase;
    if (rememberedPhase != -1) SetTickPhase(1, 0, 0);

    if (g_ButtonBarShown) {
        if (!g_ButtonLock) SlideOutButtonBar();
        g_ButtonBarShown = 0;
    }
    // Both flags go up before the window is touched, so that a second switch request arriving
    // through a message sent by these calls is refused.
    g_ToggleBusy = 1;
    g_Busy = 1;
    g_FullScreen = !g_FullScreen;
    plat::WindowPlacement placement;
    plat::GetWindowPlacement(g_MainWindow, &placement);
    if (IsClientAreaVisible()) g_RepaintNeeded = 1;

    if (g_FullScreen) {
        if (g_SceneRenderer) g_SceneRenderer->RebuildDeviceResources(1);
        EnterFullScreenStyle();
        CheckItem(IDM_FULL_SCREEN, plat::MF_CHECKED);
        plat::SetWindowPos(g_MainWindow, 0, 0, g_DisplayWidth, g_DisplayHeight);
        plat::PostMessage(g_MainWindow, plat::WM_ACTIVATEAPP, 1, 0);
    } else {
        // The full-screen mode is still set while the screen is smaller than the desktop, or while the layer
        // reports a mode set (one of the desktop's own size included).
        if (ScreenSmallerThanDesktop() || plat::GetDisplayModeSet(nullptr, nullptr)) {
            BuildWindowMode();
        } else if (g_ClientWidth >= g_DesktopWidth || g_ClientHeight >= g_DesktopHeight) {
            // The framed window would not fit, so the flag flipped above goes back and the option
            // line below records full screen. The test includes equality: a client area 1280 wide
            // on a desktop 1280 wide leaves no room for the frame.
            g_FullScreen = 1;
        }
        plat::ValidateWindow();
    }

    WriteOptionLine(OPT_FULLSCREEN, g_FullScreen, g_CentreOnScreen);
    if (g_SceneRenderer) {
        g_SceneRenderer->RecreateWindowButtonPanel();
        g_SceneRenderer->MoveMessageWindow(0);
    }
    UpdateGameMenuState();

    g_ToggleBusy = 0;
    g_Busy = 0;
    // The phase stopped at the top starts again only now, when window, panel and menu are in their
    // new state.
    if (rememberedPhase == 8) SetTickPhase(0, 8, 100);
    if (rememberedPhase == 97) StartIdleTimeout();
    return 1;
}

void EnterFullScreenStyle() {
    plat::SetWindowStyle(g_MainWindow, plat::WS_POPUP);
    plat::HMENU menu = plat::GetMenu(g_MainWindow);
    // A menu taken off its window is no longer destroyed with it, so the handle is fetched first
    // and destroyed here; BuildWindowMode creates a new one each time.
    plat::SetMenu(g_MainWindow, nullptr);
    if (menu) plat::DestroyMenu(menu);
    plat::DrawMenuBar(g_MainWindow);
    RefreshPanelWhenShown();
}

void WaitForDisplayMode() {
    while (g_DisplaySwitchPending) {
        PumpMessages();
        // The target is read again on each pass, because the messages just pumped may have changed
        // the pending value.
        const int wantedWidth = g_DisplaySwitchPending == 1 ? g_MovieDisplayMode.width : g_DesktopWidth;
        const int wantedHeight = g_DisplaySwitchPending == 1 ? g_MovieDisplayMode.height : g_DesktopHeight;
        if (plat::GetSystemMetrics(plat::SM_CXSCREEN) == wantedWidth &&
            plat::GetSystemMetrics(plat::SM_CYSCREEN) == wantedHeight) {
            g_DisplaySwitchPending = 0;
            return;
        }
    }
}

void SwitchDisplayModeForMovie() {
    ToggleWithBusyCleared();
    // Nothing else names the movie's mode: the one chosen for full screen is taken.
    if (g_MovieDisplayMode.width == 0) g_MovieDisplayMode = g_FullScreenMode;
    // Raised before the mode changes, so that OnSize does not answer a maximize message with
    // another toggle. Each failure path has to clear it, or later maximizing would stay ignored.
    g_DisplaySwitchPending = 1;
    const int result = plat::ChangeDisplaySettings(&g_MovieDisplayMode);
    if (result == plat::DISP_CHANGE_RESTART) {
        // The engine restarts nobody's computer: the player is told, and the game goes on.
        g_DisplaySwitchPending = 0;
        ShowGameMessageBox(plat::Sjis("再起動が必要です。\nプログラムが終了したら再起動してください。"),
                           g_GameTitle, plat::MB_OK);
        return;
    }
    if (result != plat::DISP_CHANGE_SUCCESSFUL) {
        // A mode the display cannot take: the movie plays in the window as it is.
        g_DisplaySwitchPending = 0;
        return;
    }
    WaitForDisplayMode();
    const bool newFrames = NewFrameFormulas() && g_CxFrame != 4;
    // Pushes the frame, caption and menu off the screen's edge. With old frames of 3, a caption of
    // 19 and a menu of 20, x is 1 - 3 = -2 and y is 1 - 20 - 19 - 3 = -41.
    const int x = (newFrames ? 5 : 1) - g_CxFrame;
    const int y = (newFrames ? 5 : 1) - g_CyMenu - g_CyCaption - g_CyFrame;
    // The move fails only without a window: the system's text for that.
    if (!plat::MoveWindowTo(g_MainWindow, x, y))
        ShowGameMessageBox(plat::Sjis("ウィンドウ ハンドルが無効です。"), "SetWindowPos", plat::MB_OK);
}

// Undoes the movie switch in reverse order: the desktop's mode is set and waited for first, then
// the toggle flips the window state back.
void RestoreDisplayModeAfterMovie() {
    g_DisplaySwitchPending = -1;
    plat::ChangeDisplaySettings(nullptr);
    WaitForDisplayMode();
    ToggleWithBusyCleared();
}

void OnSize(int type, int, int) {
    // Maximizing is taken as a request for full screen, except while a display switch is pending.
    if (type == plat::SIZE_MAXIMIZED && !g_FullScreen && !g_DisplaySwitchPending) {
        ToggleFullScreen();
        return;
    }
    if (type == plat::SIZE_MINIMIZED) return;
    if (g_FullScreen) return;
    // The window keeps its size: the normal placement is put back around the client area.
    const int less = NewFrameFormulas() ? 8 : 0;
    plat::WindowPlacement placement;
    placement.showCommand = plat::SW_SHOWNORMAL;
    placement.left = g_MainWindowX;
    placement.top = g_MainWindowY;
    // With the corner at 100, a client width of 640 and a frame of 4, the right edge is 100 + 640
    // + 8 - 2 = 746, or 738 with the new frames.
    placement.right = g_MainWindowX + g_ClientWidth + 2 * g_CxFrame - 2 - less;
    placement.bottom = g_MainWindowY + g_ClientHeight + 2 * g_CyFrame + g_CyMenu + g_CyCaption - 2 - less;
    plat::SetWindowPlacement(g_MainWindow, placement);
}

void OnMoving(void* rect) {
    // A phase of -1 is not stored, so a later move message of the same drag cannot overwrite the
    // saved phase with "none".
    if (g_TickPhase != -1) {
        g_SuspendedTickPhase = g_TickPhase;
        SetTickPhase(1, 0, 0);
    }
    if (!g_FullScreen && rect) {
        const auto* dragged = static_cast<const plat::WindowRect*>(rect);
        g_MainWindowX = dragged->left;
        g_MainWindowY = dragged->top;
    }
}

void OnMove(int, int) {
    // WM_MOVE carries the client area's corner, so the arguments are ignored and the window corner
    // kept by OnMoving is stored.
    if (!g_FullScreen) WriteOptionLine(OPT_POSITION, g_MainWindowX, g_MainWindowY);
}

void OnExitSizeMove() {
    if (g_SuspendedTickPhase != -1) SetTickPhase(0, g_SuspendedTickPhase, 100);
    // Reset so that the next drag does not restart a phase it never stopped.
    g_SuspendedTickPhase = -1;
}

void OnGetMinMaxInfo(void* info) {
    if (!info) return;
    auto* limits = static_cast<plat::MinMaxInfo*>(info);
    const bool newFrames = NewFrameFormulas();
    const int origin = newFrames ? 5 : 1;
    // For a display 800 wide and a frame of 8, the new formulas give x = 5 - 8 = -3 and a width of
    // 800 + 16 = 816.
    limits->maxPosition.x = origin - g_CxFrame;
    limits->maxPosition.y = origin - g_CyMenu - g_CyCaption - g_CyFrame;
    const int width = g_DisplayWidth + 2 * g_CxFrame + (newFrames ? 0 : 3);
    const int height = g_DisplayHeight + 2 * g_CyFrame + g_CyMenu + g_CyCaption + (newFrames ? 8 : 3);
    limits->maxSize = {width, height};
    limits->maxTrackSize = {width, height};
}

void OnDisplayChange() {
    g_RepaintNeeded = 2;
}

void OnActivate(int state, int) {
    // These steps run on activation and deactivation alike. The ones below the load check are held
    // back during a load; among them, 1 to 2 ends a WaitForDeadline of kind 4.
    if (g_MovieSkipState == 2) g_MovieSkipState = 3;
    if (g_EffectState == 5) g_EffectState = 6;
    if (g_LoadInProgress) return;
    if (g_EffectState == 11) g_EffectState = 12;
    if (g_EffectState == 1) g_EffectState = 2;

    if (state == plat::WA_ACTIVE || state == plat::WA_CLICKACTIVE) {
        const int mode = g_ScreenMode;
        const bool barlessMode =
            mode == 1 || mode == 16 || mode == 18 || mode == 22 || mode == 23 || mode == 25 || mode == 26;
        EnableMenuBar(g_TitleMenuScreen || !(g_Busy || barlessMode) ? 1 : 0);
        g_AppActive = 1;
        if (state == plat::WA_CLICKACTIVE) {
            int x = 0, y = 0;
            plat::GetCursorPos(&x, &y);
            x = x - g_MainWindowX - g_CxFrame + 1;
            y = y - g_MainWindowY - g_CyFrame - g_CyCaption - g_CyMenu + 1;
            // Only an activating click inside the client area sets the flag; one on the caption or
            // menu gives a negative y.
            if (x >= 0 && y >= 0 && x < g_ClientWidth && y < g_ClientHeight) g_SwallowClick = 1;
        }
        g_DialogUp = 0;
        if (g_RepaintNeeded == 0) g_RepaintNeeded = 1;
        if (g_SceneRenderer) {
            // A lost device comes back before anything is drawn.
            while (g_SceneRenderer->RebuildDeviceResources(0) != 0 && g_Device) {
            }
            if (g_FullScreen && g_ScreenMode != 25) RedrawScreen();
        }
        plat::SetCapture(g_MainWindow);
        plat::ReleaseCapture();
        if (!g_Busy && g_ScreenMode == 8) StartIdleTimeout();
        if (!g_Busy && g_ScreenMode == 0 && !g_ButtonBarShown) SetTickPhase(0, 8, 100);
        return;
    }

    g_AppActive = 0;
    // While g_DialogUp is set, losing activation leaves skipping and the tick phase as they are.
    if (g_DialogUp) return;
    if (g_SkipMode > 0 || g_SkipKeyState == 1) {
        StopSkipMode();
        g_SkipMode = 0;
    }
    if (g_SkipMode < 0 && g_ScreenMode == 0) {
        // Negative skip modes are the automatic ones; leaving them reloads the speed from the
        // stored option.
        g_AutoSpeed = static_cast<int>(OptionValue(OPT_ASPEED));
        g_SkipMode = 0;
    }
    if ((g_ScreenMode == 0 || g_TickPhase == 97) && g_TickPhase != -1) {
        g_SuspendedTickPhase = g_TickPhase;
        SetTickPhase(1, 0, 0);
    }
}

int IsClientAreaVisible() {
    return plat::IsClientAreaShown(g_MainWindow) ? 1 : 0;
}

void RepaintGameScreen() {
    RepaintScreen();
}

void PaintWindow() {
    // A busy game is painted only in automatic mode without fast-forward, outside it during a
    // movie, or in a script wait or while a voice plays.
    if (g_Busy) {
        const bool autoMode = g_SkipMode < 0;
        const bool allowed = (autoMode && !g_FastForward) || (!autoMode && g_MovieSkipState) ||
                             g_ScriptWaitActive || g_VoicePlaying;
        if (!allowed) return;
    }
    if (IsClientAreaVisible() && g_RepaintNeeded == 0) return;
    if (g_ScreenMode == 25) {
        DrawBacklogPage(g_BacklogControl.top, 1);
        return;
    }
    if (g_PaintSuppressed) return;
    // Blocks a nested paint. The request is cleared before drawing, so one raised during the
    // drawing survives for the next pass.
    g_PaintSuppressed = 1;
    g_RepaintNeeded = 0;
    if (g_MovieSkipState && g_MoviePlayer) {
        g_MoviePlayer->Paint(g_MainWindow);
    } else {
        RepaintGameScreen();
    }
    g_PaintSuppressed = 0;
}

void OnPaint() {
    // While a movie plays, the player paints its video instead of the scene.
    if (g_MovieSkipState && g_MoviePlayer) {
        g_MoviePlayer->Paint(g_MainWindow);
        return;
    }
    if (IsClientAreaVisible()) g_RepaintNeeded = 1;
    // Drawing can bring in another paint message; one nested level is let through, and the outer
    // call validates the window when it finishes.
    if (g_PaintDepth >= 2) return;
    ++g_PaintDepth;
    PaintWindow();
    plat::ValidateWindow();
    if (!g_FullScreen) plat::DrawMenuBar(g_MainWindow);
    RefreshPanelWhenShown();
    --g_PaintDepth;
}
