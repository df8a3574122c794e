/*
 * Checks how the shell decides which commands the player may use. The tests write the screen mode,
 * permission, recording and rewind globals directly, then read the result in one of three forms:
 * the greyed state of a real menu bar, the answer of IsCommandBlocked for a command class, or a
 * row of flags in which 1 means unavailable. Because these globals outlive a test, the fixtures
 * and the plain tests put shared values such as g_ScreenMode back when they finish. Expected
 * results are held in tables, and each failure message names the case that broke.
 */
#include "shell/command_availability.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/menu.h"
#include "platform/window.h"
#include "resources/resources.h"
#include "screens/menu_screen.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "shell/shell_state.h"
#include "screens/backlog.h"
#include "script/rewind.h"
#include "script/save_files.h"
#include "script/screen_opcodes.h"
#include "shell/startup.h"
#include "shell/tick.h"
#include "test_support.h"

namespace {

// Gives each test a real window with the main menu attached, since the functions under test change
// the menu itself and the helpers read it back. The globals are set so that nothing but the value
// a test changes can grey a command.
class CommandAvailabilityTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_MainWindow = plat::CreateMainWindow("t", 0, 0, 800, 600);
        m_bar = plat::CreateMenuBar(MainMenuDefinition());
        plat::SetMenu(g_MainWindow, m_bar);
        // Every command available in play: a record to rewind to, recording on, the save file left alone.
        g_BacklogRecording = 1;
        // With g_ReplayIndex at -2, only this record counts as one to go back to. The rewind cases
        // below show it as index 38, so the history holds 40 records.
        g_RewindHistory[REWIND_RECORD_COUNT - 2].offset = 100;
        g_PendingOpcode = 69;
        g_SystemMenuPermitted = g_SavePermitted = g_LoadPermitted = g_SkipAllowed = g_HideWindowPermitted = 1;
        g_ReplayIndex = -2;
    }
    void TearDown() override {
        // The bar is detached before it is destroyed so that the window does not keep a handle to
        // a dead menu, and the window goes last.
        plat::SetMenu(g_MainWindow, nullptr);
        plat::DestroyMenu(m_bar);
        plat::DestroyMainWindow();
        g_MainWindow = nullptr;
        g_Busy = 0;
        g_ScreenMode = 0;
        g_MenuBarEnabled = 1;
        g_BacklogRecording = 0;
        ClearRewindHistory();
        g_PendingOpcode = 0;
    }
    bool MenuGreyed(int position) {
        return (plat::GetMenuState(m_bar, static_cast<uint32_t>(position), plat::MF_BYPOSITION) &
                plat::MF_GRAYED) != 0;
    }
    bool ItemGreyed(uint32_t id) {
        return (plat::GetMenuState(m_bar, id, plat::MF_BYCOMMAND) & plat::MF_GRAYED) != 0;
    }
    // As a member, the directory exists before SetUp runs and is removed only after TearDown.
    test::TempDir m_dir;
    plat::HMENU m_bar = nullptr;
};

TEST_F(CommandAvailabilityTest, TheMenuIsGreyedWhileTheScriptRunsOrAScreenOwnsTheInput) {
    // A busy value of 2 greys the whole bar while 1 leaves it usable, so the busy flag is not a
    // plain yes or no. Mode 8 also leaves the bar usable although it is not normal play.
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
        // Single items are checked in mode 0 only. Mode 8 keeps its menus open but still refuses
        // some commands, as its row in the availability tables shows.
        if (c.mode == 0 && !c.greyed) {
            for (uint32_t id : {32924u, 32927u, 32928u, 32926u, 32920u, 32925u, 32827u, 32822u, 32840u})
                EXPECT_FALSE(ItemGreyed(id)) << id;
        }
    }
    // The two save items must grey together, while 32822, one of the load items, stays enabled.
    EnableSaveItems(0);
    EXPECT_TRUE(ItemGreyed(32925));
    EXPECT_TRUE(ItemGreyed(32827));
    EXPECT_FALSE(ItemGreyed(32822));
}

TEST(CommandBlocked, EachClassRefusesItsScreenModes) {
    // A sample of class and mode pairs. Class 2 accepts modes 18 and 19, which class 0 refuses,
    // and class 9 lies past the last known class and is not blocked.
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

// The availability flags as a row of 17 digits, command 0 first.
std::string AvailabilityRow(std::optional<int> probe) {
    // A flag of 1 means the command is unavailable. Adding the flag to '0' gives one readable
    // digit per command, which relies on flags being 0 or 1.
    int flags[SYSTEM_COMMAND_COUNT];
    ComputeCommandAvailability(probe, flags);
    std::string row;
    for (int flag : flags) row += static_cast<char>('0' + flag);
    return row;
}

// Permissions granted, backlog recording on, one record to rewind to, not replaying.
class AvailabilityTest : public ::testing::Test {
  protected:
    void SetUp() override { Reset(); }
    void TearDown() override {
        // Reset grants everything and fills a rewind record, so the record and the recording flag
        // have to be undone after it, not before.
        Reset();
        g_RewindHistory[REWIND_RECORD_COUNT - 2].offset = 0;
        g_BacklogRecording = 0;
    }
    static void Reset() {
        g_ScreenMode = 0;
        g_SystemMenuPermitted = g_SavePermitted = g_LoadPermitted = g_SkipAllowed = g_HideWindowPermitted = 1;
        g_BacklogRecording = 1;
        ClearRewindHistory();
        g_RewindHistory[REWIND_RECORD_COUNT - 2].offset = 100;
        g_PendingOpcode = 0;
    }
};

//                                      commands 0         1
//                                               01234567890123456
constexpr const char* PLAY_ROW = /*          */ "00000000000000001";
// Commands 0 to 3 and 6 to 9 are refused here, while 4, 5 and 10 to 15 stay available. Command 16
// is unavailable in both rows.
constexpr const char* HELD_ROW = /*          */ "11110011110000001";

TEST_F(AvailabilityTest, EveryScreenModeWithSlotsAndAQuickSave) {
    // Covers modes 0 to 27 and two values outside that range, -1 and 255, which must behave like
    // normal play. The probe of 2 used below refuses nothing by itself, so the differences between
    // rows come from the mode alone.
    struct Case {
        int mode;
        const char* row;
    } const cases[] = {
        {0, PLAY_ROW},  {1, PLAY_ROW},  {2, "11110000000000001"}, {3, PLAY_ROW},  {4, HELD_ROW},
        {5, HELD_ROW},  {6, HELD_ROW},  {7, HELD_ROW},           {8, "11110010100000001"},
        {9, HELD_ROW},  {10, PLAY_ROW}, {11, "10010000000000001"}, {12, HELD_ROW}, {13, HELD_ROW},
        {14, HELD_ROW}, {15, PLAY_ROW}, {16, PLAY_ROW},          {17, PLAY_ROW}, {18, HELD_ROW},
        {19, PLAY_ROW}, {20, PLAY_ROW}, {21, PLAY_ROW},          {22, PLAY_ROW}, {23, PLAY_ROW},
        {24, HELD_ROW}, {25, HELD_ROW}, {26, PLAY_ROW},          {27, HELD_ROW}, {-1, PLAY_ROW},
        {255, PLAY_ROW},
    };
    for (const Case& c : cases) {
        g_ScreenMode = c.mode;
        EXPECT_EQ(AvailabilityRow(2), c.row) << "mode " << c.mode;
    }
}

TEST_F(AvailabilityTest, TheSaveProbeDecidesLoadAndQuickLoad) {
    // In mode 0 a probe of -1 sets digits 7 and 9, a probe of 0 sets only digit 7, and 1 or no
    // probe sets neither. The mode's own refusals are added on top: mode 8 with -1 gives exactly
    // HELD_ROW, and in modes 9 and 25 the probe changes nothing because both digits are already
    // set.
    struct Case {
        int mode;
        std::optional<int> probe;
        const char* row;
    } const cases[] = {
        {0, -1, "00000001010000001"},  {0, 0, "00000001000000001"},  {0, 1, PLAY_ROW},
        {0, std::nullopt, PLAY_ROW},   {8, -1, "11110011110000001"}, {8, 0, "11110011100000001"},
        {8, 1, "11110010100000001"},   {11, -1, "10010001010000001"}, {11, 0, "10010001000000001"},
        {11, 1, "10010000000000001"},  {25, -1, HELD_ROW},           {25, 0, HELD_ROW},
        {25, 1, HELD_ROW},             {9, -1, HELD_ROW},            {9, 1, HELD_ROW},
        {2, -1, "11110001010000001"},  {2, 0, "11110001000000001"},  {2, 1, "11110000000000001"},
        {16, -1, "00000001010000001"}, {16, 0, "00000001000000001"}, {16, 1, PLAY_ROW},
    };
    for (const Case& c : cases) {
        g_ScreenMode = c.mode;
        // A case without a probe is printed as 99, a value that no case uses.
        EXPECT_EQ(AvailabilityRow(c.probe), c.row)
            << "mode " << c.mode << " probe " << (c.probe ? *c.probe : 99);
    }
}

TEST_F(AvailabilityTest, ThePermissionsGreyTheirCommands) {
    // Each permission owns certain digits: system 4 to 10, save 6 and 8, load 7 and 9, skip 3,
    // hide 2 and recording 1. Refusals combine and do not cancel out. Mode 2 already sets digits 0
    // to 3, so taking away skip, hide and recording there leaves its row unchanged.
    struct Case {
        int mode, system, save, load, skip, hide, recording;
        const char* row;
    } const cases[] = {
        {0, 0, 1, 1, 1, 1, 1, "00001111111000001"},  {0, 1, 0, 1, 1, 1, 1, "00000010100000001"},
        {0, 1, 1, 0, 1, 1, 1, "00000001010000001"},  {0, 1, 1, 1, 0, 1, 1, "00010000000000001"},
        {0, 1, 1, 1, 1, 0, 1, "00100000000000001"},  {0, 1, 1, 1, 1, 1, 0, "01000000000000001"},
        {0, 0, 0, 0, 0, 0, 0, "01111111111000001"},  {8, 0, 1, 1, 1, 1, 1, "11111111111000001"},
        {11, 1, 0, 0, 1, 1, 1, "10010011110000001"}, {11, 1, 1, 1, 1, 1, 0, "11010000000000001"},
        {2, 1, 1, 1, 0, 0, 0, "11110000000000001"},  {9, 0, 0, 0, 0, 0, 0, "11111111111000001"},
    };
    for (const Case& c : cases) {
        g_ScreenMode = c.mode;
        g_SystemMenuPermitted = static_cast<uint8_t>(c.system);
        g_SavePermitted = static_cast<uint8_t>(c.save);
        g_LoadPermitted = static_cast<uint8_t>(c.load);
        g_SkipAllowed = static_cast<uint8_t>(c.skip);
        g_HideWindowPermitted = static_cast<uint8_t>(c.hide);
        g_BacklogRecording = c.recording;
        EXPECT_EQ(AvailabilityRow(1), c.row) << "mode " << c.mode << " system " << c.system << " save "
                                             << c.save << " load " << c.load << " skip " << c.skip << " hide "
                                             << c.hide << " recording " << c.recording;
    }
}

TEST_F(AvailabilityTest, RewindIsAvailableOnlyWithARecordToGoBackTo) {
    // At replay index -2 only record 38 makes rewinding possible. From 1 to 39 the record just
    // before the index decides, so 5 needs record 4 and record 3 is not enough. Index 0 has
    // nothing before it, and -1, -7, 40 and 1000 are refused even with a filled record.
    struct Case {
        int replayIndex;
        int filledRecord;  // -1 none
        int mode;
        char rewind;
    } const cases[] = {
        {-2, 38, 0, '0'}, {-2, -1, 0, '1'}, {-2, 39, 0, '1'}, {-2, 37, 0, '1'}, {-2, -1, 11, '1'},
        {-2, -1, 8, '1'}, {0, 0, 0, '1'},   {1, 0, 0, '0'},   {5, 4, 0, '0'},   {5, 3, 0, '1'},
        {39, 38, 0, '0'}, {40, 39, 0, '1'}, {-1, 38, 0, '1'}, {-7, 38, 0, '1'}, {1000, 38, 0, '1'},
    };
    for (const Case& c : cases) {
        ClearRewindHistory();
        if (c.filledRecord >= 0) g_RewindHistory[c.filledRecord].offset = 64;
        g_ReplayIndex = c.replayIndex;
        g_ScreenMode = c.mode;
        EXPECT_EQ(AvailabilityRow(1)[CMD_BACKLOG], c.rewind)
            << "replaying " << c.replayIndex << " filled " << c.filledRecord << " mode " << c.mode;
    }
    // Reset does not assign this index itself, so the test puts back the value for not replaying.
    g_ReplayIndex = -2;
}

TEST_F(AvailabilityTest, WithNoSaveFileLoadAndQuickLoadAreUnavailable) {
    test::TempDir dir;
    int flags[SYSTEM_COMMAND_COUNT];
    // Both load flags come out as 1, matching a probe of -1; a probe of 0 would refuse only one of
    // them. Saving stays available because it does not need an existing file.
    BuildCommandAvailability(flags);
    EXPECT_EQ(flags[CMD_LOAD], 1);
    EXPECT_EQ(flags[CMD_QUICK_LOAD], 1);
    EXPECT_EQ(flags[CMD_SAVE], 0);
    // While the save screen's opcode waits, the save file is left alone.
    g_PendingOpcode = 69;
    // Skipping the file gives the same answer as an empty probe: loading is not refused when
    // nothing is known about the saves.
    BuildCommandAvailability(flags);
    EXPECT_EQ(flags[CMD_LOAD], 0);
    EXPECT_EQ(flags[CMD_QUICK_LOAD], 0);
}

// Every class over every screen mode, as the refusing modes of each class.
TEST(CommandBlocked, EveryClassOverEveryScreenMode) {
    // These lists are separate from the availability rows and do not agree with them. Mode 1 has
    // the normal play row yet blocks classes 0 to 6, and mode 2 refuses commands 0 to 3 in its row
    // yet blocks no class.
    const std::vector<int> held = {1, 4, 5, 6, 7, 8, 9, 12, 13, 14, 16, 18, 19, 22, 23, 24, 25, 26};
    const std::vector<int> hide = {1, 4, 5, 6, 7, 8, 9, 12, 13, 14, 16, 22, 23, 24, 25, 26};
    const std::vector<int> screens = {1, 16, 18, 22, 23, 25, 26};
    const std::vector<int> help = {18, 25, 26};
    const std::vector<int> none;
    // The position in this array is the class number, so the order matters. Classes 0, 1 and 3
    // share one list, and class 2 differs from them only by accepting modes 18 and 19.
    const std::vector<int>* classes[] = {&held, &held, &hide, &held, &screens, &screens, &screens, &help, &none};
    for (int commandClass = 0; commandClass < 9; ++commandClass) {
        // The range runs past the listed modes at both ends, so an unknown mode is shown to block
        // nothing.
        for (int mode = -1; mode <= 30; ++mode) {
            g_ScreenMode = mode;
            const std::vector<int>& refusing = *classes[commandClass];
            int expected = std::find(refusing.begin(), refusing.end(), mode) != refusing.end() ? 1 : 0;
            EXPECT_EQ(IsCommandBlocked(commandClass), expected) << "class " << commandClass << " mode " << mode;
        }
    }
    g_ScreenMode = 0;
    EXPECT_EQ(IsCommandBlocked(-1), 0);
}

TEST_F(CommandAvailabilityTest, RestoringTheMenusStartsTheTickOfTheMode) {
    // Only modes 0 and 8 with the interpreter enabled get a tick phase of their own, 8 and 97. A
    // disabled interpreter, or mode 11 or 25, must give -1.
    struct Case {
        int mode, disabled, phase;
        bool menuGreyed;  // the backlog keeps the menu greyed
    } const cases[] = {{0, 0, 8, false},   {8, 0, 97, false},  {0, 1, -1, false},
                       {8, 1, -1, false},  {11, 0, -1, false}, {25, 0, -1, true}};
    for (const Case& c : cases) {
        // Each pass starts from values that differ from the expected ones, including a greyed bar,
        // so a call that did nothing, or a result left by the case before, cannot pass.
        SetTickPhase(1, 0, 0);
        g_ScreenMode = c.mode;
        g_InterpreterDisabled = c.disabled;
        g_CgViewerResult = 3;
        g_ScreenResult = 4;
        g_PendingOpcode = 69;
        EnableMenuBar(0);
        RestoreMenusAndTick();
        EXPECT_EQ(g_TickPhase, c.phase) << "mode " << c.mode << " disabled " << c.disabled;
        EXPECT_EQ(g_CgViewerResult, 255);
        EXPECT_EQ(g_ScreenResult, 0);
        EXPECT_EQ(g_ScreenMode, c.mode);
        EXPECT_EQ(MenuGreyed(0), c.menuGreyed) << "mode " << c.mode;
    }
    SetTickPhase(1, 0, 0);
    g_InterpreterDisabled = 0;
    g_PendingOpcode = 0;
}

TEST_F(CommandAvailabilityTest, MessageItemsChangeWithoutTouchingOtherItems) {
    // Lists the exact items each function may change. Item 32840 belongs to both EnableLoadItems
    // and EnableQuickLoadItem, so quick load can be greyed alone or together with load.
    struct Case {
        void (*enable)(int);
        std::vector<uint32_t> ids;
    } const cases[] = {
        {EnableSkipItem, {32920}},         {EnableAutoItem, {32927}},       {EnableRewindItem, {32928}},
        {EnableHideWindowItem, {32926}},   {EnableReturnToMenuItem, {32924}}, {EnableSaveItems, {32925, 32827}},
        {EnableLoadItems, {32822, 32840}}, {EnableQuickLoadItem, {32840}},
    };
    const uint32_t all[] = {32920, 32927, 32928, 32926, 32924, 32925, 32827, 32822, 32840};
    for (const Case& c : cases) {
        // Everything is enabled first so that any greyed item found afterwards is the work of the
        // function being tested.
        for (uint32_t id : all) plat::EnableMenuItem(m_bar, id, plat::MF_BYCOMMAND | plat::MF_ENABLED);
        c.enable(0);
        for (uint32_t id : all) {
            bool expected = std::find(c.ids.begin(), c.ids.end(), id) != c.ids.end();
            EXPECT_EQ(ItemGreyed(id), expected) << "item " << id << " of " << c.ids[0];
        }
        c.enable(1);
        for (uint32_t id : all) EXPECT_FALSE(ItemGreyed(id)) << id;
    }
    // These two grey whole menus by position, 0 and 2, and must leave the other three alone.
    // EnableMenuBar(1) then has to bring back all five, including menus greyed one at a time.
    EnableFileMenu(0);
    EnableOptionsMenu(0);
    for (int position = 0; position < 5; ++position) EXPECT_EQ(MenuGreyed(position), position == 0 || position == 2);
    EnableMenuBar(1);
    for (int position = 0; position < 5; ++position) EXPECT_FALSE(MenuGreyed(position));
    EXPECT_EQ(g_MenuBarEnabled, 1);
}

}  // namespace
