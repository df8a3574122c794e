/*
 * Drives the menu bar, the accelerator table and the modal menu loop against the program's own
 * menu resources, with a null window handle throughout. Both fixtures build the bar and the table
 * from the resource definitions, attach the bar and install a window procedure that records what
 * reaches it. One then calls the menu functions directly. The other runs timed scripts and posted
 * mouse input through a main loop that offers each message to the table before dispatching it. The
 * records are file-level variables because the procedures have no pointer to the fixture, so SetUp
 * has to clear them.
 */
#include "platform/menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/clock.h"
#include "platform/headless.h"
#include "platform/window.h"
#include "resources/resources.h"

namespace {

std::vector<uint16_t> g_commands;

// Keeps only the low word, where WM_COMMAND carries the id. In Win32 the high word tells an
// accelerator from a menu choice, so dropping it lets both compare as the same command.
plat::LRESULT Commands(plat::HWND, uint32_t message, plat::WPARAM wParam, plat::LPARAM) {
    if (message == plat::WM_COMMAND) g_commands.push_back(plat::LoWord(wParam));
    return 0;
}

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The queue outlives a fixture: what an earlier test left in it would otherwise be
        // dispatched into this one's record.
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
        // Key state is global too. A modifier left down by a test that stopped half way would
        // change which accelerators the next test's keys match.
        for (int vk : {plat::VK_CONTROL, plat::VK_MENU, plat::VK_SHIFT}) plat::SetKeyDown(vk, false);
    }
    // Returns whether the table took the key. The message itself holds no modifiers: Ctrl and Alt
    // are read from the key state, so a test sets them with SetKeyDown first. Pass system for keys
    // Windows reports as WM_SYSKEYDOWN, which are those pressed with Alt and F10.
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
    // Positions count from 0, so the last of the five menus is number 4.
    ASSERT_EQ(plat::GetMenuItemCount(m_bar), 5);
    plat::HMENU help = plat::GetSubMenu(m_bar, 4);
    // A lookup by id on the bar searches the drop-downs as well: 32818 sits in the help menu, yet
    // the bar's handle finds it.
    EXPECT_EQ(plat::GetMenuItemText(m_bar, 32818), "パラメータ表示");
    EXPECT_TRUE(plat::DeleteMenu(help, 32818, plat::MF_BYCOMMAND));
    // An id that is no longer found gives -1, which stays distinct from 0, the state of an enabled
    // item.
    EXPECT_EQ(plat::GetMenuState(m_bar, 32818, plat::MF_BYCOMMAND), -1);
    EXPECT_FALSE(plat::DeleteMenu(help, 32818, plat::MF_BYCOMMAND));
    // The result is the state before the call: 0 here because the item was still enabled, and -1
    // further down for an id no menu holds.
    EXPECT_EQ(plat::EnableMenuItem(m_bar, 32813, plat::MF_BYCOMMAND | plat::MF_GRAYED), 0);
    EXPECT_EQ(plat::GetMenuState(m_bar, 32813, plat::MF_BYCOMMAND), static_cast<int>(plat::MF_GRAYED));
    // This query takes the window, not the menu, so it works through the bar that SetUp attached
    // with SetMenu.
    EXPECT_FALSE(plat::IsMenuCommandAvailable(nullptr, 32813));
    EXPECT_TRUE(plat::IsMenuCommandAvailable(nullptr, 32823));
    // Greying a whole menu by position makes all its items unavailable.
    plat::EnableMenuItem(m_bar, 0, plat::MF_BYPOSITION | plat::MF_GRAYED);
    // The item was available a moment ago and its own state has not been touched; only the state
    // of its parent menu differs.
    EXPECT_FALSE(plat::IsMenuCommandAvailable(nullptr, 32823));
    EXPECT_EQ(plat::EnableMenuItem(m_bar, 99999, plat::MF_BYCOMMAND), -1);
}

TEST_F(MenuTest, ChoosingAnItemGivesItsCommandUnlessGreyed) {
    plat::ChooseMenuCommand(nullptr, 32823);
    plat::EnableMenuItem(m_bar, 32822, plat::MF_BYCOMMAND | plat::MF_GRAYED);
    plat::ChooseMenuCommand(nullptr, 32822);
    // No item has this id, so choosing it must give nothing, just like the greyed one before it.
    // Only the first of the three choices leaves a command.
    plat::ChooseMenuCommand(nullptr, 12345);
    Dispatch();
    EXPECT_EQ(g_commands, std::vector<uint16_t>{32823});
}

TEST_F(MenuTest, AcceleratorsSendTheirCommandAndGreyedItemsFireNothing) {
    // Function key codes are consecutive, so VK_F1 + 8 is F9.
    EXPECT_TRUE(Key(plat::VK_F1 + 8));  // F9: load
    plat::SetKeyDown(plat::VK_CONTROL, true);
    EXPECT_TRUE(Key('S'));
    // A combination outside the table is not consumed, which lets the main loop dispatch it as an
    // ordinary key.
    EXPECT_FALSE(Key('Z'));
    plat::SetKeyDown(plat::VK_CONTROL, false);
    EXPECT_FALSE(Key('S'));  // S alone is no accelerator
    plat::SetKeyDown(plat::VK_MENU, true);
    EXPECT_TRUE(Key(plat::VK_RETURN, true));
    plat::SetKeyDown(plat::VK_MENU, false);
    // F10 arrives as a system key even with Alt up, and still has to match an entry without
    // modifiers.
    EXPECT_TRUE(Key(plat::VK_F10, true));
    // Nothing was dispatched before this check, so translation calls the procedure directly
    // instead of queueing the command. Save appears twice, once for Ctrl+S and once for F10.
    EXPECT_EQ(g_commands, (std::vector<uint16_t>{32822, 32925, 32813, 32925}));
    g_commands.clear();
    plat::EnableMenuItem(m_bar, 32822, plat::MF_BYCOMMAND | plat::MF_GRAYED);
    EXPECT_TRUE(Key(plat::VK_F1 + 8));  // consumed, but no command
    EXPECT_TRUE(g_commands.empty());
    // F1 is in the table, but only its press may count; if releases matched too, one keystroke
    // would fire the command twice.
    plat::Msg up{nullptr, plat::WM_KEYUP, plat::VK_F1, 1, 0};
    EXPECT_FALSE(plat::TranslateAccelerator(nullptr, m_table, up));
}


// The window menu as the player sees it: every menu by position, every item with its id, text and the
// key shown beside it.
TEST(MenuResources, MenuHoldsEveryItemWithItsIdTextAndShortcut) {
    // The shortcut is only the text drawn beside the item and need not name its accelerator: 32927
    // shows an arrow, while the accelerator table binds it to F5 and Ctrl+A.
    struct Row {
        int menu;
        uint32_t id;
        const char* text;
        const char* shortcut;
    };
    const Row rows[] = {
        {0, 32781, "最初に戻る", ""},
        {0, 32924, "メニューに戻る", ""},
        {0, 32925, "セーブする...", "F10"},
        {0, 32822, "ロードする...", "F9"},
        {0, 32827, "クイックセーブ", "F11"},
        {0, 32840, "クイックロード", "F12"},
        {0, 32823, "ゲームの終了", ""},
        {1, 32927, "自動送り", "→"},
        {1, 32928, "巻き戻し", "↑"},
        {1, 32926, "枠消去", "←"},
        {1, 32920, "SKIP", "F8"},
        {2, 32842, "設定画面１", "F2"},
        {2, 32923, "設定画面２", "F3"},
        {2, 32846, "Direct3D HAL 使用する", ""},
        {3, 32813, "フルスクリーン", "Alt+Enter"},
        {4, 32824, "ヘルプ", "F1"},
        {4, 32819, "Wendal web site", ""},
        {4, 32815, "BMPファイルを作成する", ""},
        {4, 32818, "パラメータ表示", ""},
        {4, 32825, "メニューに戻る", ""},
    };
    const auto& menus = MainMenuDefinition();
    // Has to stop the test on failure, because the rows index menus 0 to 4 below.
    ASSERT_EQ(menus.size(), 5u);
    size_t commands = 0;
    for (const auto& menu : menus)
        commands += std::count_if(menu.items.begin(), menu.items.end(), [](auto& item) { return item.id != 0; });
    // The loop below proves that every listed row exists; this count proves that the menus hold no
    // further commands. Entries with id 0 carry no command and are left out.
    EXPECT_EQ(commands, std::size(rows));
    for (const Row& row : rows) {
        const auto& items = menus[row.menu].items;
        auto found = std::find_if(items.begin(), items.end(), [&](auto& item) { return item.id == row.id; });
        // Stops before the iterator is dereferenced when the id is missing.
        ASSERT_NE(found, items.end()) << row.id;
        EXPECT_STREQ(found->text, row.text) << row.id;
        EXPECT_STREQ(found->shortcut, row.shortcut) << row.id;
    }
    // The File menu keeps its order: restart, return, save and load, quit last.
    std::vector<uint32_t> file;
    // The lookup by id above would pass in any order, so the sequence needs a check of its own.
    for (auto& item : menus[0].items)
        if (item.id) file.push_back(item.id);
    EXPECT_EQ(file, (std::vector<uint32_t>{32781, 32924, 32925, 32822, 32827, 32840, 32823}));
}

TEST(MenuResources, AcceleratorTableHoldsTheFunctionKeysCtrlLettersAndAltEnter) {
    using Entry = std::tuple<int, int, int>;  // modifiers, key, command
    // VK_F1 + n stands for the key F(n+1), so VK_F1 + 4 is F5. F4 has no entry, which the script
    // test below relies on.
    std::vector<Entry> expected = {
        {0, plat::VK_F1, 32824},        {0, plat::VK_F1 + 1, 32842}, {0, plat::VK_F1 + 2, 32923},
        {0, plat::VK_F1 + 4, 32927},    {0, plat::VK_F1 + 5, 32928}, {0, plat::VK_F1 + 6, 32926},
        {0, plat::VK_F1 + 7, 32920},    {0, plat::VK_F1 + 8, 32822}, {0, plat::VK_F10, 32925},
        {0, plat::VK_F1 + 10, 32827},   {0, plat::VK_F12, 32840},    {plat::FCONTROL, 'S', 32925},
        {plat::FCONTROL, 'O', 32822},   {plat::FCONTROL, 'Q', 32827}, {plat::FCONTROL, 'L', 32840},
        {plat::FCONTROL, 'A', 32927},   {plat::FCONTROL, 'R', 32928}, {plat::FCONTROL, 'E', 32926},
        {plat::FCONTROL, 'F', 32920},   {plat::FCONTROL, 'D', 32842}, {plat::FCONTROL, 'V', 32923},
        {plat::FALT, plat::VK_RETURN, 32813},
    };
    std::vector<Entry> actual;
    for (const plat::Accel& a : MainAccelerators()) {
        // FVIRTKEY marks the key as a virtual-key code and not a character. It is checked here and
        // then masked off, so that the tuples compare modifiers alone.
        EXPECT_TRUE(a.flags & plat::FVIRTKEY);
        actual.emplace_back(a.flags & ~plat::FVIRTKEY, a.key, a.command);
    }
    // Sorting makes the order of the table irrelevant, while a missing, extra or duplicate entry
    // still makes the vectors differ.
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    EXPECT_EQ(actual, expected);
}

TEST(MenuResources, IconIsAFullSquareWithAVisiblePicture) {
    const auto& pixels = MainIconPixels();
    ASSERT_EQ(pixels.size(), static_cast<size_t>(MAIN_ICON_SIZE * MAIN_ICON_SIZE));
    // The top byte of a pixel is its alpha. The solid pixels must be more than a quarter but not
    // all, so that there is both a picture and something around it: with a side of 32, from 257 to
    // 1023 of the 1024.
    size_t opaque = std::count_if(pixels.begin(), pixels.end(), [](uint32_t p) { return (p >> 24) == 0xFF; });
    EXPECT_GT(opaque, pixels.size() / 4);
    EXPECT_LT(opaque, pixels.size());
}

// The window as the main loop drives it: keys and clicks come from the headless run script or the input
// queue, accelerators are translated before dispatch, and the procedure keeps the menu-loop flags.
struct Seen {
    std::vector<uint16_t> commands;
    // Enter, init, popup open, popup close and exit, in order of arrival. WM_MENUSELECT is left
    // out and shows only in loopActive.
    std::vector<uint32_t> menuMessages;
    // Set by the first WM_MENUSELECT, not by WM_ENTERMENULOOP, and cleared when the loop exits.
    int loopActive = 0;
    int popupOpen = 0;
    // Timer messages that arrived while the loop was active and a drop-down was open, which shows
    // that the modal loop still delivers timers.
    int ticksInMenu = 0;
    // Plain key presses that no accelerator or menu took. System key presses are not counted.
    int keysSeen = 0;
    std::vector<plat::Msg> onPopup;  // input posted when the first drop-down opens
    // Limits the posting to the first drop-down; assigning a fresh Seen arms it again.
    bool posted = false;
    int escapeUps = 0;
};
Seen g_seen;

// Messages that break out of the switch go on to DefWindowProc. That path must stay open: in Win32
// it is the default handling of the Alt key and of a click on the bar that starts the menu loop.
plat::LRESULT Procedure(plat::HWND window, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
    switch (message) {
        case plat::WM_COMMAND: g_seen.commands.push_back(plat::LoWord(wParam)); return 0;
        case plat::WM_TIMER:
            if (g_seen.loopActive && g_seen.popupOpen) ++g_seen.ticksInMenu;
            return 0;
        case plat::WM_KEYDOWN:
            // Ctrl+S also delivers a press of Ctrl itself, which is no accelerator and would spoil
            // a count that is expected to be zero.
            if (wParam != plat::VK_CONTROL && wParam != plat::VK_SHIFT) ++g_seen.keysSeen;
            return 0;
        case plat::WM_KEYUP:
            if (wParam == plat::VK_ESCAPE) ++g_seen.escapeUps;
            return 0;
        case plat::WM_ENTERMENULOOP:
        case plat::WM_INITMENU: g_seen.menuMessages.push_back(message); break;
        case plat::WM_INITMENUPOPUP:
            g_seen.menuMessages.push_back(message);
            g_seen.popupOpen = 1;
            if (!g_seen.posted) {
                g_seen.posted = true;
                // Posted while the menu is open, so the menu's own loop reads this input and not
                // the main loop.
                for (const plat::Msg& m : g_seen.onPopup) plat::PostInputMessage(m.message, m.wParam, m.lParam);
            }
            return 0;
        case plat::WM_UNINITMENUPOPUP:
            g_seen.menuMessages.push_back(message);
            g_seen.popupOpen = 0;
            return 0;
        case plat::WM_MENUSELECT: g_seen.loopActive = 1; break;
        case plat::WM_EXITMENULOOP:
            g_seen.menuMessages.push_back(message);
            g_seen.loopActive = 0;
            break;
        default: break;
    }
    return plat::DefWindowProc(window, message, wParam, lParam);
}

class MenuWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::ResetMessageQueue();
        plat::SetWindowProc(nullptr, Procedure);
        plat::StartHeadlessInput();
        g_seen = Seen{};
        m_bar = plat::CreateMenuBar(MainMenuDefinition());
        plat::SetMenu(nullptr, m_bar);
        m_table = plat::CreateAcceleratorTable(MainAccelerators().data(), static_cast<int>(MainAccelerators().size()));
    }
    void TearDown() override {
        plat::KillTimer(nullptr, 10);
        plat::SetEventSource(nullptr);
        plat::DestroyMenu(m_bar);
        plat::DestroyAcceleratorTable(m_table);
        for (int vk : {plat::VK_CONTROL, plat::VK_MENU, plat::VK_SHIFT}) plat::SetKeyDown(vk, false);
    }
    // Runs the main loop over a script whose times count from now, until its end.
    void Run(const std::string& script) {
        // The virtual clock runs on from test to test while script times are absolute. With the
        // clock at 5000, "100 key Alt" becomes "5100 key Alt".
        uint64_t base = plat::VirtualNow();
        std::string shifted, line;
        std::istringstream in(script);
        while (std::getline(in, line)) {
            // Each line needs a leading number and a space. The space stays with the second part,
            // so the shifted line keeps its form.
            size_t space = line.find(' ');
            shifted += std::to_string(std::stoull(line.substr(0, space)) + base) + line.substr(space) + "\n";
        }
        std::string error;
        // A failed assertion leaves only Run, not the test that called it, so that test's own
        // checks still execute afterwards.
        ASSERT_TRUE(plat::LoadRunScript(shifted, &error)) << error;
        plat::Msg msg;
        while (plat::GetMessage(&msg, 0, 0)) {
            if (msg.message == plat::WM_RUN_END) break;
            // A key taken by the table is not dispatched, so the procedure sees its command but
            // never the key.
            if (!plat::TranslateAccelerator(nullptr, m_table, msg)) plat::DispatchMessage(msg);
        }
    }
    static plat::Msg Input(uint32_t message, int x, int y, plat::WPARAM wParam = 0) {
        return plat::Msg{nullptr, message, wParam, plat::MakePointParam(x, y), 0};
    }
    plat::HMENU m_bar = nullptr;
    plat::HACCEL m_table = nullptr;
};

TEST_F(MenuWindowTest, KeysOfTheTableDeliverTheirMenuCommands) {
    // F4 and Z are in no table entry, so seven keystrokes give five commands.
    Run("10 key F9\n20 key Ctrl+S\n30 key Alt+Enter\n40 key F1\n50 key Ctrl+V\n60 key F4\n70 key Z\n100 end\n");
    EXPECT_EQ(g_seen.commands, (std::vector<uint16_t>{32822, 32925, 32813, 32824, 32923}));
    // Alt+Enter ends with Alt released: that is no lone Alt, so no menu loop ran.
    EXPECT_TRUE(g_seen.menuMessages.empty());
}

TEST_F(MenuWindowTest, GreyedItemsAcceleratorDoesNothing) {
    plat::EnableMenuItem(m_bar, 32822, plat::MF_BYCOMMAND | plat::MF_GRAYED);
    plat::EnableMenuItem(m_bar, 32842, plat::MF_BYCOMMAND | plat::MF_GRAYED);
    // Greying belongs to the command, not to a key: F9 and Ctrl+O both lead to 32822, F2 and
    // Ctrl+D to 32842. Only F3 and F12 are left to fire.
    Run("10 key F9\n20 key Ctrl+O\n30 key F2\n40 key Ctrl+D\n50 key F3\n60 key F12\n100 end\n");
    EXPECT_EQ(g_seen.commands, (std::vector<uint16_t>{32923, 32840}));
    // The keys of greyed items are taken all the same: none reaches the procedure as a key.
    EXPECT_EQ(g_seen.keysSeen, 0);
}

TEST_F(MenuWindowTest, AltOpensTheMenuLoopAndTheTimerKeepsTicking) {
    plat::SetTimer(nullptr, 10, 50);
    // The one Esc closes the drop-down, and the end of the script then has to bring the loop
    // itself to an exit.
    Run("100 key Alt\n1100 key Esc\n1200 end\n");
    // The menu is open from 100 to 1100, room for 20 ticks of 50; asking for 15 leaves some slack
    // at both ends.
    EXPECT_GE(g_seen.ticksInMenu, 15);
    EXPECT_EQ(g_seen.loopActive, 0);
    EXPECT_EQ(g_seen.popupOpen, 0);
    EXPECT_EQ(g_seen.menuMessages, (std::vector<uint32_t>{plat::WM_ENTERMENULOOP, plat::WM_INITMENU,
                                                          plat::WM_INITMENUPOPUP, plat::WM_UNINITMENUPOPUP,
                                                          plat::WM_EXITMENULOOP}));
    EXPECT_TRUE(g_seen.commands.empty());
    EXPECT_FALSE(plat::IsMenuLoopRunning());
}

// The first Escape only closes the drop-down: the loop goes on and takes that key's release, so the game
// never sees an Escape (its quit key) from closing a menu; the second Escape ends the loop.
TEST_F(MenuWindowTest, EscapeClosesTheDropDownBeforeItEndsTheLoop) {
    Run("100 key Alt\n200 key Esc\n400 end\n");
    EXPECT_EQ(g_seen.escapeUps, 0);
    EXPECT_EQ(g_seen.popupOpen, 0);
    // Starts the record afresh for the second script. Run adds the current clock, so its 100 falls
    // after the end of the first script.
    g_seen = Seen{};
    Run("100 key Alt\n200 key Esc\n300 key Esc\n400 end\n");
    EXPECT_EQ(g_seen.menuMessages.back(), plat::WM_EXITMENULOOP);
    EXPECT_EQ(g_seen.escapeUps, 1) << "only the release of the Escape that ended the loop";
    EXPECT_TRUE(g_seen.commands.empty());
    EXPECT_FALSE(plat::IsMenuLoopRunning());
}

TEST_F(MenuWindowTest, KeyboardWalksTheMenusAndEnterChooses) {
    // Alt opens File; Right goes to Message with its first item; Down twice reaches the third item.
    Run("100 key Alt\n200 key Right\n300 key Down\n400 key Down\n500 key Enter\n600 end\n");
    // The selection moves from 32927 to 32928 to 32926, the third row of that menu in the resource
    // test.
    EXPECT_EQ(g_seen.commands, std::vector<uint16_t>{32926});
}

// A click on the bar opens that menu; a click on a greyed item leaves the menu open and gives nothing, and
// the click on an enabled item after it gives that item's command.
TEST_F(MenuWindowTest, ClickOnAGreyedItemDoesNothing) {
    plat::EnableMenuItem(m_bar, 32925, plat::MF_BYCOMMAND | plat::MF_GRAYED);
    int titleX = -1;
    // The bar lies above the client area, hence the negative y. Searching for the first column of
    // title 0 keeps the test independent of font and padding.
    for (int x = 0; x < 800 && titleX < 0; ++x)
        if (plat::MenuBarHitTest(nullptr, x, -10) == 0) titleX = x;
    ASSERT_GE(titleX, 0);
    EXPECT_EQ(plat::MenuBarHitTest(nullptr, titleX, 5), -1);  // the client area is not the bar
    // The drop-down's geometry is asked for once it is open: posted from the procedure then.
    struct Poster {
        // A static member of a local struct can serve as a window procedure, which a capturing
        // lambda could not. It sets posted before calling Procedure, so the onPopup input there is
        // skipped.
        static plat::LRESULT Proc(plat::HWND w, uint32_t message, plat::WPARAM wp, plat::LPARAM lp) {
            if (message == plat::WM_INITMENUPOPUP && !g_seen.posted) {
                g_seen.posted = true;
                plat::MenuRect greyed, quit;
                EXPECT_TRUE(plat::GetPopupItemRect(32925, &greyed));
                EXPECT_TRUE(plat::GetPopupItemRect(32823, &quit));
                // The greyed item comes first on purpose: if its click closed the menu, the click
                // on quit would find no item and the command would be missing.
                for (const plat::MenuRect& r : {greyed, quit}) {
                    // The middle of the item, clear of its borders: x 10 with width 100 gives 60.
                    int x = r.x + r.width / 2, y = r.y + r.height / 2;
                    plat::PostInputMessage(plat::WM_MOUSEMOVE, 0, plat::MakePointParam(x, y));
                    plat::PostInputMessage(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::MakePointParam(x, y));
                    plat::PostInputMessage(plat::WM_LBUTTONUP, 0, plat::MakePointParam(x, y));
                }
            }
            // Procedure still has to see every message, or the commands and the popup state would
            // go unrecorded.
            return Procedure(w, message, wp, lp);
        }
    };
    plat::SetWindowProc(nullptr, Poster::Proc);
    // HTMENU in wParam says the press hit the bar. It is queued before the script starts, so the
    // script needs nothing but its end.
    plat::PostInputMessage(plat::WM_NCLBUTTONDOWN, plat::HTMENU, plat::MakePointParam(titleX, -10));
    Run("500 end\n");
    EXPECT_EQ(g_seen.commands, std::vector<uint16_t>{32823});
}

TEST_F(MenuWindowTest, ClickOutsideClosesWithoutACommand) {
    // Press and release are queued together once the drop-down is open, at a point well away from
    // it.
    g_seen.onPopup = {Input(plat::WM_LBUTTONDOWN, 700, 500, plat::MK_LBUTTON), Input(plat::WM_LBUTTONUP, 700, 500)};
    plat::PostInputMessage(plat::WM_NCLBUTTONDOWN, plat::HTMENU, plat::MakePointParam(2, -10));
    Run("500 end\n");
    EXPECT_TRUE(g_seen.commands.empty());
    EXPECT_EQ(g_seen.menuMessages.back(), plat::WM_EXITMENULOOP);
    // The up that follows the closing click is not the game's: it went to the menu.
}

TEST_F(MenuWindowTest, NoMenuNoLoop) {
    // Only detaches the bar; the fixture still holds the handle and destroys it in TearDown.
    plat::SetMenu(nullptr, nullptr);  // full screen
    plat::PostInputMessage(plat::WM_NCLBUTTONDOWN, plat::HTMENU, plat::MakePointParam(2, -10));
    // Alt and the posted click are two ways into the menu loop, and neither may enter it without a
    // bar. The accelerator table does not depend on the bar, so F10 still gives its command.
    Run("100 key Alt\n200 key F10\n300 end\n");
    EXPECT_TRUE(g_seen.menuMessages.empty());
    EXPECT_EQ(g_seen.commands, std::vector<uint16_t>{32925});  // F10 stays the save key
}

// The drawn bar: enabled titles in the text colour, greyed ones in grey.
TEST_F(MenuWindowTest, GreyedMenusAreDrawnGrey) {
    plat::EnableMenuItem(m_bar, 1, plat::MF_BYPOSITION | plat::MF_GRAYED);
    const int width = 400;
    std::vector<uint32_t> pixels(width * plat::MENU_BAR_HEIGHT, 0);
    plat::PaintMenuBar(nullptr, pixels.data(), width, width);
    // Counts the dark and the grey pixels in the columns of one title. The hit test decides which
    // columns belong to it, so no layout is written down here.
    auto titleColours = [&](int position, int* dark, int* grey) {
        *dark = *grey = 0;
        for (int x = 0; x < width; ++x) {
            if (plat::MenuBarHitTest(nullptr, x, -10) != position) continue;
            for (int y = 0; y < plat::MENU_BAR_HEIGHT; ++y) {
                uint32_t p = pixels[y * width + x];
                // The lowest byte serves as brightness: 0x20 counts as dark, 0x80 as grey, and
                // 0x50 as neither.
                int level = p & 0xFF;
                if (level < 0x40) ++*dark;
                if (level >= 0x70 && level <= 0xA0) ++*grey;
            }
        }
    };
    int dark = 0, grey = 0;
    titleColours(0, &dark, &grey);
    // More than ten pixels shows that text was really drawn, without tying the test to a font.
    EXPECT_GT(dark, 10);
    titleColours(1, &dark, &grey);
    EXPECT_EQ(dark, 0);
    EXPECT_GT(grey, 10);
    // The last pixel of the top row lies at the right end of the bar. The buffer began as zeros,
    // so this also checks that the background is filled to the full width.
    EXPECT_EQ(pixels[width - 1], plat::MENU_BACK_COLOUR);
}

}  // namespace
