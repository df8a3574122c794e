#include "platform/menu.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/window.h"
#include "resources/resources.h"

namespace {

std::vector<uint16_t> g_commands;

plat::LRESULT Commands(plat::HWND, uint32_t message, plat::WPARAM wParam, plat::LPARAM) {
    if (message == plat::WM_COMMAND) g_commands.push_back(plat::LoWord(wParam));
    return 0;
}

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::ResetMessageQueue();
        plat::SetWindowProc(nullptr, Commands);
        g_commands.clear();
        m_bar = plat::CreateMenuBar(MainMenuDefinition());
        plat::SetMenu(nullptr, m_bar);
        m_table = plat::CreateAcceleratorTable(MainAccelerators().data(), static_cast<int>(MainAccelerators().size()));
    }
    void TearDown() override {
        plat::DestroyMenu(m_bar);
        plat::DestroyAcceleratorTable(m_table);
        for (int vk : {plat::VK_CONTROL, plat::VK_MENU, plat::VK_SHIFT}) plat::SetKeyDown(vk, false);
    }
    bool Key(int vk, bool system = false) {
        plat::Msg msg{nullptr, system ? plat::WM_SYSKEYDOWN : plat::WM_KEYDOWN, static_cast<plat::WPARAM>(vk), 1, 0};
        return plat::TranslateAccelerator(nullptr, m_table, msg);
    }
    void Dispatch() {
        plat::Msg msg;
        while (plat::PeekMessage(&msg, 0, 0, true)) plat::DispatchMessage(msg);
    }
    plat::HMENU m_bar = nullptr;
    plat::HACCEL m_table = nullptr;
};

TEST_F(MenuTest, MenusByPositionAndItemsById) {
    ASSERT_EQ(plat::GetMenuItemCount(m_bar), 5);
    plat::HMENU help = plat::GetSubMenu(m_bar, 4);
    EXPECT_EQ(plat::GetMenuItemText(m_bar, 32818), "パラメータ表示");
    EXPECT_TRUE(plat::DeleteMenu(help, 32818, plat::MF_BYCOMMAND));
    EXPECT_EQ(plat::GetMenuState(m_bar, 32818, plat::MF_BYCOMMAND), -1);
    EXPECT_FALSE(plat::DeleteMenu(help, 32818, plat::MF_BYCOMMAND));
    EXPECT_EQ(plat::EnableMenuItem(m_bar, 32813, plat::MF_BYCOMMAND | plat::MF_GRAYED), 0);
    EXPECT_EQ(plat::GetMenuState(m_bar, 32813, plat::MF_BYCOMMAND), static_cast<int>(plat::MF_GRAYED));
    EXPECT_FALSE(plat::IsMenuCommandAvailable(nullptr, 32813));
    EXPECT_TRUE(plat::IsMenuCommandAvailable(nullptr, 32823));
    // Greying a whole menu by position makes all its items unavailable.
    plat::EnableMenuItem(m_bar, 0, plat::MF_BYPOSITION | plat::MF_GRAYED);
    EXPECT_FALSE(plat::IsMenuCommandAvailable(nullptr, 32823));
    EXPECT_EQ(plat::EnableMenuItem(m_bar, 99999, plat::MF_BYCOMMAND), -1);
}

TEST_F(MenuTest, ChoosingAnItemGivesItsCommandUnlessGreyed) {
    plat::ChooseMenuCommand(nullptr, 32823);
    plat::EnableMenuItem(m_bar, 32822, plat::MF_BYCOMMAND | plat::MF_GRAYED);
    plat::ChooseMenuCommand(nullptr, 32822);
    plat::ChooseMenuCommand(nullptr, 12345);
    Dispatch();
    EXPECT_EQ(g_commands, std::vector<uint16_t>{32823});
}

TEST_F(MenuTest, AcceleratorsSendTheirCommandAndGreyedItemsFireNothing) {
    EXPECT_TRUE(Key(plat::VK_F1 + 8));  // F9: load
    plat::SetKeyDown(plat::VK_CONTROL, true);
    EXPECT_TRUE(Key('S'));
    EXPECT_FALSE(Key('Z'));
    plat::SetKeyDown(plat::VK_CONTROL, false);
    EXPECT_FALSE(Key('S'));  // S alone is no accelerator
    plat::SetKeyDown(plat::VK_MENU, true);
    EXPECT_TRUE(Key(plat::VK_RETURN, true));
    plat::SetKeyDown(plat::VK_MENU, false);
    EXPECT_TRUE(Key(plat::VK_F10, true));
    EXPECT_EQ(g_commands, (std::vector<uint16_t>{32822, 32925, 32813, 32925}));
    g_commands.clear();
    plat::EnableMenuItem(m_bar, 32822, plat::MF_BYCOMMAND | plat::MF_GRAYED);
    EXPECT_TRUE(Key(plat::VK_F1 + 8));  // consumed, but no command
    EXPECT_TRUE(g_commands.empty());
    plat::Msg up{nullptr, plat::WM_KEYUP, plat::VK_F1, 1, 0};
    EXPECT_FALSE(plat::TranslateAccelerator(nullptr, m_table, up));
}

}  // namespace
