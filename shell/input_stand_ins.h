// Stand-ins for what the input handlers reach but what is not built yet: player commands, the command
// availability, the backlog screen and the other game screens. Included by
// shell/input.cpp only. Each free function carries the name of the operation it stands for, so that the
// real one, once its header is included, collides with it and the stand-in goes; an operation of a screen
// class stands in as a free function named after the class and the operation. Each does what the
// operation does with no screen open: nothing, or the one value the handlers route by.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "message/message_window.h"
#include "platform/message.h"
#include "render/scene_renderer.h"
#include "screens/menu_screen.h"
#include "render/save_thumbnail.h"
#include "screens/save_load_screen.h"
#include "screens/screen_stand_ins.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/message_opcodes.h"
#include "script/save_files.h"
#include "script/screen_opcodes.h"
#include "shell/command_availability.h"
#include "shell/input.h"
#include "shell/menu_strings.h"
#include "shell/options.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "shell/tick.h"
#include "sound/sound_manager.h"

namespace {

// --- Global state of modes that are not built yet.

// The number of title menu items.
int g_TitleMenuParam2 = 0;

// --- Player commands.

// Skipping starts: the voice, the music and the effect stop; the music is kept as the requested one so
// that it can be started again when skipping ends.
void StopSoundsToSkip() { StopSoundsKeepingMusic(); }

// The refusal every command shares; an auto-shown bar goes away before the command's work.
bool IsCommandRefused(int commandClass) {
    if (g_PopupItemCount && !g_ClickInProgress) return true;
    if (IsCommandBlocked(commandClass) || g_Busy) return true;
    if (g_ButtonBarShown) {
        if (!g_ButtonLock) SlideOutButtonBar();
        g_ButtonBarShown = 0;
        SetTickPhase(0, 8, 100);
    }
    return false;
}

void PostClickOffThePicture() {
    g_ClickSource = 2;
    plat::PostMessage(g_MainWindow, plat::WM_LBUTTONUP, 0, plat::MakePointParam(-1, -1));
}

void CmdSkip() {
    g_SwallowClick = 0;
    if (IsCommandRefused(3)) return;
    if (!g_SkipUnread && !g_FastForward && !g_MessageWasRead) return;
    if (g_SkipMode != 0 || g_CommandRunning) return;
    g_CommandRunning = 1;
    StopSkipMode();
    if (IsScriptAtSafePoint() && !g_Busy) {
        StopSoundsToSkip();
        g_SkipMode = 2;
        PostClickOffThePicture();
    }
    g_CommandRunning = 0;
}

void CmdAutoMode() {
    g_SwallowClick = 0;
    if (IsCommandRefused(0)) return;
    StopSkipMode();
    if (!IsScriptAtSafePoint() || g_Busy) return;
    if (g_FastForward == 1) StopSoundsToSkip();
    g_SkipMode = -2;
    PostClickOffThePicture();
}

// Hides the message window (screen mode 18) until the next click; in that mode it is the click.
void CmdHideWindow() {
    if (g_ScreenMode == 18 || g_ScreenMode == 19) {
        if (!g_SwallowClick) PostSyntheticClick();
        return;
    }
    g_SwallowClick = 0;
    if (IsCommandRefused(2) || g_SkipMode != 0 || g_CommandRunning) return;
    if (g_ScreenMode != 0 && g_ScreenMode != 11) return;
    if (g_ScreenMode == 0) SetTickPhase(1, 0, 0);
    EnableMenuBar(0);
    g_PreviousScreenMode = g_ScreenMode;
    g_ScreenMode = 18;
    if (g_SceneRenderer) {
        g_SceneRenderer->m_messageWindow.SetShown(0);
        g_SceneRenderer->m_messageWindow.m_namePlateShown = 0;
    }
    if (g_ButtonLock || g_ButtonBarShown || g_PreviousScreenMode == 11) SetCurrentScreen(nullptr);
    RedrawScreen();
}


// --- The backlog screen.

void CloseBacklogAndResume() {}
void OnBacklogClick(int, int) {}
void OnBacklogMouseDown(int, int) {}
void OnBacklogMouseMove(int, int) {}
void OnBacklogWheel(int) {}
void OnBacklogKey(int) {}

// --- Galleries.

void OnGalleryClick(int, int) {}
void OnBgmGalleryClick(int, int) {}

// --- Operations of the screen classes.

// TitleMenuScreen::IsItemSelectable.
int TitleMenuScreenIsItemSelectable(int) {
    return 0;
}
// SystemOptionScreen:: and SoundOptionScreen::OnClick (0 stay) and ::Apply; the pages' construction.
int OptionScreenOnClick(int, int) {
    return 0;
}
void ApplySoundOptions() {}
MenuScreen* CreateSystemOptionScreen() {
    return nullptr;
}
MenuScreen* CreateSoundOptionScreen() {
    return nullptr;
}
// SlotCommentEditor::OnMouseDown, ::OnMouseUp and ::OnMouseMove.
void SlotCommentEditorOnMouseDown(int, int) {}
void SlotCommentEditorOnMouseUp(int, int) {}
void SlotCommentEditorOnMouseMove(int, int, int) {}
// EditBoxWidget::OnKeyDown, ::OnKeyUp (-2 confirm, -1 cancel, else go on) and ::GetText of the focused box.
void EditBoxWidgetOnKeyDown(int) {}
int EditBoxWidgetOnKeyUp(int) {
    return 0;
}
void EditBoxWidgetGetText(char* text, size_t size) {
    if (size) text[0] = '\0';
}
// CgViewerPanel::OnClick (the item, -1 none).
int CgViewerPanelOnClick(int, int) {
    return -1;
}

}  // namespace
