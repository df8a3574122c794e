#include "shell/command_availability.h"

#include <initializer_list>

#include "message/button_panel.h"
#include "message/message_window.h"
#include "platform/menu.h"
#include "render/scene_renderer.h"
#include "screens/menu_screen.h"
#include "script/interpreter.h"
#include "shell/options.h"
#include "shell/shell_state.h"
#include "shell/startup.h"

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

void EnableMenuAt(int position, int flag) {
    if (plat::HMENU menu = g_MainWindow ? plat::GetMenu(g_MainWindow) : nullptr)
        plat::EnableMenuItem(menu, static_cast<uint32_t>(position), plat::MF_BYPOSITION | MenuFlag(flag));
}

void EnableItems(std::initializer_list<uint32_t> ids, int flag) {
    if (plat::HMENU menu = g_MainWindow ? plat::GetMenu(g_MainWindow) : nullptr)
        for (uint32_t id : ids) plat::EnableMenuItem(menu, id, plat::MF_BYCOMMAND | MenuFlag(flag));
}

}  // namespace

// The availability of the commands comes with the player commands; until then every command but the
// BMP export counts as available.
void BuildCommandAvailability(int flags[SYSTEM_COMMAND_COUNT]) {
    for (int i = 0; i < SYSTEM_COMMAND_COUNT; ++i) flags[i] = 0;
    flags[16] = 1;
}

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
