#include "shell/command_availability.h"

#include <gtest/gtest.h>

#include "platform/menu.h"
#include "platform/window.h"
#include "resources/resources.h"
#include "screens/menu_screen.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "shell/shell_state.h"
#include "shell/startup.h"

namespace {

class CommandAvailabilityTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_MainWindow = plat::CreateMainWindow("t", 0, 0, 800, 600);
        m_bar = plat::CreateMenuBar(MainMenuDefinition());
        plat::SetMenu(g_MainWindow, m_bar);
    }
    void TearDown() override {
        plat::SetMenu(g_MainWindow, nullptr);
        plat::DestroyMenu(m_bar);
        plat::DestroyMainWindow();
        g_MainWindow = nullptr;
        g_Busy = 0;
        g_ScreenMode = 0;
        g_MenuBarEnabled = 1;
    }
    bool MenuGreyed(int position) {
        return (plat::GetMenuState(m_bar, static_cast<uint32_t>(position), plat::MF_BYPOSITION) &
                plat::MF_GRAYED) != 0;
    }
    bool ItemGreyed(uint32_t id) {
        return (plat::GetMenuState(m_bar, id, plat::MF_BYCOMMAND) & plat::MF_GRAYED) != 0;
    }
    plat::HMENU m_bar = nullptr;
};

TEST_F(CommandAvailabilityTest, TheMenuIsGreyedWhileTheScriptRunsOrAScreenOwnsTheInput) {
    struct Case {
        int busy, mode;
        bool greyed;
    } const cases[] = {{2, 0, true},  {0, 1, true},  {0, 16, true}, {0, 18, true}, {0, 22, true},
                       {0, 23, true}, {0, 25, true}, {0, 0, false}, {1, 0, false}, {0, 8, false}};
    for (const Case& c : cases) {
        g_Busy = c.busy;
        g_ScreenMode = c.mode;
        UpdateGameMenuState();
        for (int position = 0; position < 5; ++position)
            EXPECT_EQ(MenuGreyed(position), c.greyed)
                << "busy " << c.busy << " mode " << c.mode << " menu " << position;
        EXPECT_EQ(g_MenuBarEnabled, c.greyed ? 0 : 1);
        if (!c.greyed) {
            for (uint32_t id : {32924u, 32927u, 32928u, 32926u, 32920u, 32925u, 32827u, 32822u, 32840u})
                EXPECT_FALSE(ItemGreyed(id)) << id;
        }
    }
    EnableSaveItems(0);
    EXPECT_TRUE(ItemGreyed(32925));
    EXPECT_TRUE(ItemGreyed(32827));
    EXPECT_FALSE(ItemGreyed(32822));
}

TEST(CommandBlocked, EachClassRefusesItsScreenModes) {
    struct Case {
        int commandClass, mode, blocked;
    } const cases[] = {{0, 0, 0}, {0, 18, 1}, {0, 25, 1}, {2, 18, 0}, {2, 19, 0}, {2, 9, 1}, {3, 26, 1},
                       {4, 8, 0}, {5, 16, 1}, {6, 0, 0},  {7, 25, 1}, {7, 1, 0},  {9, 1, 0}};
    for (const Case& c : cases) {
        g_ScreenMode = c.mode;
        EXPECT_EQ(IsCommandBlocked(c.commandClass), c.blocked) << c.commandClass << " in " << c.mode;
    }
    g_ScreenMode = 0;
}

}  // namespace
