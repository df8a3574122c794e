/*
 * Settles which player commands may run and keeps the window menu in step.
 * ComputeCommandAvailability starts with every flag at 0 and its later steps only set flags to 1,
 * so no step can give back a command that another took away. IsCommandBlocked answers the same
 * question for a command class from the screen mode alone. The Enable functions take the opposite
 * sense, non-zero for enabled, and leave the menu alone while there is no main window.
 */
#include "shell/command_availability.h"

#include <initializer_list>
#include <optional>
#include <string>

#include "message/button_panel.h"
#include "message/message_window.h"
#include "platform/files.h"
#include "platform/menu.h"
#include "render/scene_renderer.h"
#include "screens/backlog.h"
#include "screens/menu_screen.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/rewind.h"
#include "script/save_files.h"
#include "script/screen_opcodes.h"
#include "shell/options.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "shell/tick.h"

namespace {

unsigned MenuFlag(int flag) {
    return flag ? plat::MF_ENABLED : plat::MF_GRAYED;
}

void RedrawMenuBar() {
    if (g_MainWindow) plat::DrawMenuBar(g_MainWindow);
}

void RefreshButtonPanel() {
    if (g_ButtonLock && g_WindowShown && g_SceneRenderer && g_SceneRenderer->m_messageWindow.m_buttonPanel)
        g_SceneRenderer->m_messageWindow.m_buttonPanel->Refresh();
}

// Positions count from the left of the bar, so a menu inserted there changes what EnableFileMenu
// (0) and EnableOptionsMenu (2) act on.
void EnableMenuAt(int position, int flag) {
    if (plat::HMENU menu = g_MainWindow ? plat::GetMenu(g_MainWindow) : nullptr)
        plat::EnableMenuItem(menu, static_cast<uint32_t>(position), plat::MF_BYPOSITION | MenuFlag(flag));
}

void EnableItems(std::initializer_list<uint32_t> ids, int flag) {
    if (plat::HMENU menu = g_MainWindow ? plat::GetMenu(g_MainWindow) : nullptr)
        for (uint32_t id : ids) plat::EnableMenuItem(menu, id, plat::MF_BYCOMMAND | MenuFlag(flag));
}

}  // namespace

namespace {

// Whether the rewind history holds a record to go back to: outside a replay the one before the newest,
// in a replay the one before the record being replayed (never one before the oldest).
bool HasRewindTarget() {
    // An offset of 0 marks an empty record. The newest sits in the last slot, so the slot before
    // it is tested here.
    if (g_ReplayIndex == -2) return g_RewindHistory[REWIND_RECORD_COUNT - 2].offset != 0;
    if (g_ReplayIndex <= 0 || g_ReplayIndex >= REWIND_RECORD_COUNT) return false;
    return g_RewindHistory[g_ReplayIndex - 1].offset != 0;
}

void MarkUnavailable(int flags[SYSTEM_COMMAND_COUNT], std::initializer_list<int> commands) {
    for (int command : commands) flags[command] = 1;
}

}  // namespace

void BuildCommandAvailability(int flags[SYSTEM_COMMAND_COUNT]) {
    // Left empty while opcode 69 waits, which greys nothing by itself; a value of -1 greys both
    // load commands.
    std::optional<int> saveProbe;
    if (g_PendingOpcode != 69) {
        // A save file that is not there holds nothing to load; the menu does not make one (nor report
        // that it cannot) just to grey its items.
        std::string path;
        saveProbe = g_SaveFileOpen || plat::ResolvePath(g_SaveFileName, false, path) ? ProbeSaveFiles() : -1;
    }
    ComputeCommandAvailability(saveProbe, flags);
}

void ComputeCommandAvailability(std::optional<int> saveProbe, int flags[SYSTEM_COMMAND_COUNT]) {
    for (int i = 0; i < SYSTEM_COMMAND_COUNT; ++i) flags[i] = 0;
    flags[CMD_SAVE_BMP] = 1;
    // A negative probe takes away both load commands and 0 the quick load only; a positive one
    // takes neither.
    if (saveProbe && *saveProbe < 0) MarkUnavailable(flags, {CMD_LOAD, CMD_QUICK_LOAD});
    if (saveProbe && *saveProbe == 0) MarkUnavailable(flags, {CMD_QUICK_LOAD});
    switch (g_ScreenMode) {
        case 4:
        case 5:
        case 6:
        case 7:
        case 9:
        case 12:
        case 13:
        case 14:
        case 18:
        case 24:
        case 27:
            MarkUnavailable(flags, {CMD_AUTO, CMD_BACKLOG, CMD_HIDE_WINDOW, CMD_SKIP, CMD_QUICK_SAVE,
                                    CMD_QUICK_LOAD, CMD_SAVE, CMD_LOAD});
            break;
        case 25:
        case 8:
        case 11:
        default:
            // The tests add up: mode 25 loses all of these commands, mode 8 keeps loading, and
            // mode 11 loses only auto and skip.
            if (g_ScreenMode == 25) MarkUnavailable(flags, {CMD_QUICK_LOAD, CMD_LOAD});
            if (g_ScreenMode == 25 || g_ScreenMode == 8)
                MarkUnavailable(flags, {CMD_BACKLOG, CMD_HIDE_WINDOW, CMD_QUICK_SAVE, CMD_SAVE});
            if (g_ScreenMode == 25 || g_ScreenMode == 8 || g_ScreenMode == 11)
                MarkUnavailable(flags, {CMD_AUTO, CMD_SKIP});
            if (!HasRewindTarget()) flags[CMD_BACKLOG] = 1;
            break;
    }
    if (!g_SystemMenuPermitted)
        MarkUnavailable(flags, {CMD_RESTART, CMD_RETURN_TO_MENU, CMD_QUICK_SAVE, CMD_QUICK_LOAD, CMD_SAVE,
                                CMD_LOAD, CMD_QUIT});
    if (!g_SavePermitted) MarkUnavailable(flags, {CMD_QUICK_SAVE, CMD_SAVE});
    if (!g_LoadPermitted) MarkUnavailable(flags, {CMD_QUICK_LOAD, CMD_LOAD});
    if (!g_SkipAllowed) flags[CMD_SKIP] = 1;
    if (!g_HideWindowPermitted) flags[CMD_HIDE_WINDOW] = 1;
    if (g_ScreenMode == 2) MarkUnavailable(flags, {CMD_AUTO, CMD_BACKLOG, CMD_HIDE_WINDOW, CMD_SKIP});
    if (!g_BacklogRecording) flags[CMD_BACKLOG] = 1;
}

void RestoreMenusAndTick() {
    g_CgViewerResult = 255;
    g_ScreenResult = 0;
    // The whole bar is enabled first and then narrowed to the permissions; the other way round,
    // the blanket enable would come last.
    EnableMenuBar(1);
    UpdateGameMenuState();
    // RestartGame relies on this: it sets g_InterpreterDisabled before calling, gets the menus
    // back and starts its own tick later.
    if (g_InterpreterDisabled) return;
    if (g_ScreenMode == 8) {
        StartIdleTimeout();
    } else if (g_ScreenMode == 0) {
        SetTickPhase(0, 8, 100);
    }
}

// Class 2 differs from 0, 1 and 3 only in leaving out modes 18 and 19, in which CmdHideWindow acts
// as a click. A class without a case is never blocked.
int IsCommandBlocked(int commandClass) {
    int mode = g_ScreenMode;
    auto in = [mode](std::initializer_list<int> modes) {
        for (int m : modes)
            if (m == mode) return 1;
        return 0;
    };
    switch (commandClass) {
        case 0:
        case 1:
        case 3:
            return in({1, 4, 5, 6, 7, 8, 9, 12, 13, 14, 16, 18, 19, 22, 23, 24, 25, 26});
        case 2:
            return in({1, 4, 5, 6, 7, 8, 9, 12, 13, 14, 16, 22, 23, 24, 25, 26});
        case 4:
        case 5:
        case 6:
            return in({1, 16, 18, 22, 23, 25, 26});
        case 7:
            return in({18, 25, 26});
        default:
            return 0;
    }
}

void EnableMenuBar(int flag) {
    g_MenuBarEnabled = flag;
    for (int position = 0; position < 5; ++position) EnableMenuAt(position, flag);
    RedrawMenuBar();
}

void EnableFileMenu(int flag) {
    EnableMenuAt(0, flag);
    RedrawMenuBar();
    RefreshButtonPanel();
}

void EnableOptionsMenu(int flag) {
    EnableMenuAt(2, flag);
    RedrawMenuBar();
    RefreshButtonPanel();
}

void EnableReturnToMenuItem(int flag) {
    EnableItems({32924}, flag);
    RedrawMenuBar();
}

void EnableSaveItems(int flag) {
    EnableItems({32925, 32827}, flag);
    RedrawMenuBar();
    RefreshButtonPanel();
}

// Also switches the quick-load item, so a caller that wants that one grey has to call
// EnableQuickLoadItem(0) afterwards.
void EnableLoadItems(int flag) {
    EnableItems({32822, 32840}, flag);
    RedrawMenuBar();
    RefreshButtonPanel();
}

void EnableQuickLoadItem(int flag) {
    EnableItems({32840}, flag);
    RedrawMenuBar();
    RefreshButtonPanel();
}

// Unlike the functions above, this one and the three below redraw neither the bar nor the button
// panel.
void EnableSkipItem(int flag) {
    EnableItems({32920}, flag);
}
void EnableAutoItem(int flag) {
    EnableItems({32927}, flag);
}
void EnableRewindItem(int flag) {
    EnableItems({32928}, flag);
}
void EnableHideWindowItem(int flag) {
    EnableItems({32926}, flag);
}
