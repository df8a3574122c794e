/*
 * Runs short assembled scripts through the interpreter and checks what the settings opcodes write
 * into the global layout, permission, gallery, voice and caption values. The fixture builds a
 * window with the main menu bar, installs a probe as opcode 2 and copies the layout values; its
 * Run adds a stop word, executes the source and checks where the cursor ended. Menu tests close
 * their source with undefined_2, so that the greyed states reach g_seen before the run's end
 * alters them. The opcodes write to globals, so successive Run calls within a test build on each
 * other.
 */
#include "script/settings_opcodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "message/message_window.h"
#include "platform/menu.h"
#include "platform/message.h"
#include "platform/window.h"
#include "render/scene_renderer.h"
#include "resources/resources.h"
#include "screens/menu_screen.h"
#include "screens/screen_stand_ins.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/layout_state.h"
#include "script/opcode_table.h"
#include "script/save_record.h"
#include "script/script_reader.h"
#include "script/variables.h"
#include "shell/menu_strings.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "shell/tick.h"
#include "tools/mkgame/assembler.h"

namespace {

// What the probe opcode saw of the menu while the script ran (the end of a run sets the menu again).
struct MenuSnapshot {
    // Top-level menus, queried by position 0 to 4 because the command ids below cover only single
    // items.
    bool barGreyed[5];
    std::vector<std::pair<uint32_t, bool>> items;
};
// Overwritten by each probe and not cleared by Run, so a script without undefined_2 leaves the
// states of an earlier run here.
MenuSnapshot g_seen;
// Set in SetUp and null again after TearDown. It is a global because Probe is a plain function and
// cannot reach the fixture's members.
plat::HMENU g_bar = nullptr;

// The permission tests fix the groups: 32925 and 32827 depend on saving, 32822 and 32840 on
// loading, 32926 on hiding the window, and 32924 on the system menu alone, which also gates the
// save and load items.
constexpr uint32_t MENU_ITEMS[] = {32924, 32925, 32827, 32822, 32840, 32926};
// Scripts write this opcode as undefined_2. Its own handler is swapped out in SetUp and put back
// in TearDown.
constexpr uint32_t PROBE_OPCODE = 2;

bool ItemGreyedNow(uint32_t id) {
    return (plat::GetMenuState(g_bar, id, plat::MF_BYCOMMAND) & plat::MF_GRAYED) != 0;
}

// Takes no operands from the script, so undefined_2 stands alone on its line. Returning true lets
// the interpreter go on to the stop word, which Run needs for its cursor check.
bool Probe(uint32_t) {
    for (int position = 0; position < 5; ++position)
        g_seen.barGreyed[position] =
            (plat::GetMenuState(g_bar, static_cast<uint32_t>(position), plat::MF_BYPOSITION) &
             plat::MF_GRAYED) != 0;
    g_seen.items.clear();
    for (uint32_t id : MENU_ITEMS) g_seen.items.emplace_back(id, ItemGreyedNow(id));
    return true;
}

// Gives each test a window, a menu bar and known script state, and undoes the changes to the
// shared globals afterwards. A test sets its starting values directly, calls Run one or more times
// and then compares the globals.
class SettingsOpcodeTest : public ::testing::Test {
  protected:
    // The window exists before the bar is attached to it, and the start layout is set before the
    // copy for TearDown is taken.
    void SetUp() override {
        plat::ResetMessageQueue();
        plat::SetWindowProc(nullptr, nullptr);
        g_MainWindow = plat::CreateMainWindow("t", 0, 0, 800, 600);
        g_bar = plat::CreateMenuBar(MainMenuDefinition());
        plat::SetMenu(g_MainWindow, g_bar);
        std::memset(g_ScriptVars, 0, sizeof g_ScriptVars);
        g_ReturnDepth = 0;
        g_ScriptStopped = 0;
        g_PendingOpcode = 0;
        g_ScreenMode = 0;
        g_TickPhase = -1;
        g_SavePermitted = g_LoadPermitted = g_SystemMenuPermitted = g_HideWindowPermitted = 1;
        g_AltWindowLayout = 0;
        // A slot of -1 means that nothing is saved there; switching the alternate layout off skips
        // such slots.
        for (int& saved : g_AltWindowSaved) saved = -1;
        SetStartOfLayoutState();
        m_replaced = SetOpcodeHandler(PROBE_OPCODE, Probe);
        // Taken last: it replaces the copy made when the fixture was constructed, so Restore
        // brings back the values that SetStartOfLayoutState left and not those from before it.
        m_saved = Saved{};
    }
    // Undoes SetUp: the probe goes first, then the scenario image is withdrawn while m_image still
    // exists, then the menu and the window, and finally the plain values.
    void TearDown() override {
        SetOpcodeHandler(PROBE_OPCODE, m_replaced);
        SetScenarioImage(nullptr, 0);
        // Detached before it is destroyed, so that the window no longer refers to the bar.
        plat::SetMenu(g_MainWindow, nullptr);
        plat::DestroyMenu(g_bar);
        g_bar = nullptr;
        plat::DestroyMainWindow();
        g_MainWindow = nullptr;
        g_Busy = 0;
        g_MenuBarEnabled = 1;
        g_PendingSyntheticClick = 0;
        g_AltWindowLayout = 0;
        for (int& saved : g_AltWindowSaved) saved = -1;
        g_SavePermitted = g_LoadPermitted = g_SystemMenuPermitted = g_HideWindowPermitted = 1;
        m_saved.Restore();
    }
    // The layout values the tests change, put back for the tests that follow.
    struct Saved {
        // Index 0 is copied too, although the scripts number their buttons from 1 to 10.
        ButtonRect buttons[11];
        // The copies go by the sizes of these arrays, so they must match the globals: a shorter
        // array here would leave the tail of its global changed for later tests.
        int choice[8], gallery[7], title[6];
        // The order must be the same as in the live array of Restore, which pairs the values by
        // index alone.
        int window[8] = {g_WindowX,          g_WindowY,          g_WindowWidth, g_WindowHeight,
                         g_ClickIconOffsetX, g_ClickIconOffsetY, g_TextAreaX,   g_TransitionTime};
        SceneRect background = g_BackgroundRect;
        int titleMusic = g_TitleMusicNumber;
        // The member initializers above have already read the window values, the background and
        // the title music when this body copies the arrays, so constructing the object is the
        // whole snapshot.
        Saved() {
            std::memcpy(buttons, g_WindowButtonRects, sizeof buttons);
            std::memcpy(choice, g_ChoiceLayout, sizeof choice);
            std::memcpy(gallery, g_GalleryLayout, sizeof gallery);
            std::memcpy(title, g_TitleMenuLayout, sizeof title);
        }
        void Restore() const {
            std::memcpy(g_WindowButtonRects, buttons, sizeof buttons);
            std::memcpy(g_ChoiceLayout, choice, sizeof choice);
            std::memcpy(g_GalleryLayout, gallery, sizeof gallery);
            std::memcpy(g_TitleMenuLayout, title, sizeof title);
            int* live[8] = {&g_WindowX,          &g_WindowY,          &g_WindowWidth, &g_WindowHeight,
                            &g_ClickIconOffsetX, &g_ClickIconOffsetY, &g_TextAreaX,   &g_TransitionTime};
            for (int i = 0; i < 8; ++i) *live[i] = window[i];
            g_BackgroundRect = background;
            g_TitleMusicNumber = titleMusic;
            // The caption is not part of the snapshot; it is emptied instead of put back.
            std::memset(g_SaveCaption, 0, sizeof g_SaveCaption);
        }
    };
    Saved m_saved;
    // Runs the lines, then a stop; the cursor must end right after the stop, so that every opcode read
    // exactly its operands.
    void Run(const std::string& source) {
        std::string error;
        // The appended word 0 is the stop. A failed assertion leaves only Run and not the test
        // that called it, so the checks after the call still execute.
        ASSERT_TRUE(AssembleScenario(source + "\nword 0\n", m_image, error)) << error;
        SetScenarioImage(m_image.data(), static_cast<uint32_t>(m_image.size()));
        g_ScriptStopped = 0;
        // The end of the previous run set the menu by the availability of the commands: start from an
        // enabled menu so that the probe sees only what the opcodes changed.
        for (uint32_t id : MENU_ITEMS) plat::EnableMenuItem(g_bar, id, plat::MF_BYCOMMAND | plat::MF_ENABLED);
        EXPECT_EQ(RunScenario(), 0u) << source;
        // The image size includes the two bytes of the stop word. A handler that read a word too
        // few or too many would leave the cursor somewhere else, even if the values it stored
        // looked right.
        EXPECT_EQ(ScriptOffset(), m_image.size()) << source;
    }
    // Holds the bytes that the interpreter reads, so it must stay unchanged while a run is going
    // on.
    std::vector<uint8_t> m_image;
    OpcodeHandler m_replaced = nullptr;
};

// A value other than 255 moves the current time into the single saved slot; 255 copies the slot
// back and sets it to 0. Thus 50 over 30 saves 30, the first 255 brings 30 back, and a second 255
// finds 0. The steps are not independent: each starts from what the one before left.
TEST_F(SettingsOpcodeTest, TransitionTimeKeepsOneSavedValueToPutBack) {
    g_TransitionTime = 30;
    struct Step {
        int t, time, saved;
    } const steps[] = {{50, 50, 30}, {255, 30, 0}, {255, 0, 0}, {80, 80, 0}, {120, 120, 80}, {255, 80, 0}};
    for (const Step& s : steps) {
        Run("set_transition_time " + std::to_string(s.t));
        EXPECT_EQ(g_TransitionTime, s.time) << s.t;
        EXPECT_EQ(g_TransitionTimeSaved, s.saved) << s.t;
    }
}

// Switching on saves the layout and moves the text 40 to the left, even when it is on already.
// From 100 the text goes to 60, then to 20 with 60 saved, so switching off ends at 60 and not at
// 100.
TEST_F(SettingsOpcodeTest, AlternateLayoutOnOnOffLeavesTheTextFortyPixelsLeft) {
    g_WindowX = 12, g_WindowY = 400, g_WindowWidth = 776, g_WindowHeight = 190;
    g_ClickIconOffsetX = 700, g_ClickIconOffsetY = 150;
    g_TextAreaX = 100;
    // Each button gets its own x and y, so a value that lands in the wrong slot can be told from
    // its number: 604 can only be the x of button 4.
    for (int n = 1; n <= 10; ++n) g_WindowButtonRects[n] = {600 + n, 460 + n, 38, 40};
    ButtonRect before[11];
    std::memcpy(before, g_WindowButtonRects, sizeof before);

    Run("set_alt_window_layout 1");
    EXPECT_EQ(g_AltWindowLayout, 1);
    EXPECT_EQ(g_TextAreaX, 60);
    // The slots in order: frame x, y, width and height, click icon x and y, the x of buttons 2 to
    // 6, the y of button 6, the x of buttons 7 to 10, and the text x. Button 1 has no slot, and 6
    // is the one button whose y is kept.
    const int firstSaved[ALT_WINDOW_VALUE_COUNT] = {12,  400, 776, 190, 700, 150, 602, 603, 604,
                                                    605, 606, 466, 607, 608, 609, 610, 100};
    for (int i = 0; i < ALT_WINDOW_VALUE_COUNT; ++i) EXPECT_EQ(g_AltWindowSaved[i], firstSaved[i]) << i;
    // Switching on moves the text alone; the frame stays where it was.
    EXPECT_EQ(g_WindowX, 12);

    // Again: the shifted text x is what is saved now.
    Run("set_alt_window_layout 1");
    EXPECT_EQ(g_TextAreaX, 20);
    EXPECT_EQ(g_AltWindowSaved[ALT_TEXT_X], 60);

    // The script moves the frame and the buttons while the layout is on; off puts the saved values back.
    g_WindowX = 300, g_WindowHeight = 10, g_ClickIconOffsetY = 3;
    // Operands are x, y, width, height and two spare words, so button 6 gets x 1, y 2 and width 3,
    // and button 9 gets x 7 and y 8.
    Run("set_window_button_6 1 2 3 4 5 6\nset_window_button_9 7 8 9 10 0 0");
    Run("set_alt_window_layout 0");
    EXPECT_EQ(g_AltWindowLayout, 0);
    EXPECT_EQ(g_TextAreaX, 60);
    EXPECT_EQ(g_WindowX, 12);
    EXPECT_EQ(g_WindowHeight, 190);
    EXPECT_EQ(g_ClickIconOffsetY, 150);
    EXPECT_EQ(g_WindowButtonRects[6].x, 606);
    EXPECT_EQ(g_WindowButtonRects[6].y, 466);
    EXPECT_EQ(g_WindowButtonRects[9].x, 609);
    // Only x and y of the buttons are part of the layout; what else the script set stays.
    EXPECT_EQ(g_WindowButtonRects[6].width, 3);
    // The y of button 9 has no slot, so the 8 from the script survives while its x returns to 609.
    EXPECT_EQ(g_WindowButtonRects[9].y, 8);
    for (int saved : g_AltWindowSaved) EXPECT_EQ(saved, -1);
}

// Sets the switch by hand without a save, so the slots still hold -1. Were those copied back, the
// frame, the text and the buttons would land at -1.
TEST_F(SettingsOpcodeTest, AlternateLayoutOffWithNothingSavedChangesOnlyTheSwitch) {
    g_AltWindowLayout = 1;
    g_WindowX = 5, g_TextAreaX = 77, g_WindowButtonRects[2].x = 9;
    Run("set_alt_window_layout 0");
    EXPECT_EQ(g_AltWindowLayout, 0);
    EXPECT_EQ(g_WindowX, 5);
    EXPECT_EQ(g_TextAreaX, 77);
    EXPECT_EQ(g_WindowButtonRects[2].x, 9);
    for (int saved : g_AltWindowSaved) EXPECT_EQ(saved, -1);
}

// The first operand is the page, counted from 1, followed by four row counts. Page one also sets
// the first group of both pages: its own to 0 and that of page two to the sum of its rows, as in 4
// + 3 + 0 + 2 = 9. The sum 200 + 100 = 300 wraps to 44. Page two changes its rows only.
TEST_F(SettingsOpcodeTest, GalleryRowsSetTheirPageAndPageOneFixesWherePageTwoBegins) {
    struct Case {
        const char* operands;
        uint8_t rows[2][4];
        uint8_t firstGroups[2];
    } const cases[] = {
        {"1 5 5 5 5", {{5, 5, 5, 5}, {9, 9, 9, 9}}, {0, 20}},
        {"2 1 2 3 4", {{9, 9, 9, 9}, {1, 2, 3, 4}}, {7, 7}},
        {"1 4 3 0 2", {{4, 3, 0, 2}, {9, 9, 9, 9}}, {0, 9}},
        {"1 200 100 0 0", {{200, 100, 0, 0}, {9, 9, 9, 9}}, {0, 44}},  // summed in a byte
        {"0 1 1 1 1", {{9, 9, 9, 9}, {9, 9, 9, 9}}, {7, 7}},           // no such page
        {"3 1 1 1 1", {{9, 9, 9, 9}, {9, 9, 9, 9}}, {7, 7}},
    };
    for (const Case& c : cases) {
        // The fill values 9 and 7 mark what the opcode did not touch; a page number outside 1 and
        // 2 must leave them in place.
        std::memset(g_GalleryRowCounts, 9, sizeof g_GalleryRowCounts);
        g_CgPageFirstGroup[0] = g_CgPageFirstGroup[1] = 7;
        Run(std::string("set_gallery_rows ") + c.operands);
        EXPECT_EQ(std::memcmp(g_GalleryRowCounts, c.rows, sizeof c.rows), 0) << c.operands;
        EXPECT_EQ(g_CgPageFirstGroup[0], c.firstGroups[0]) << c.operands;
        EXPECT_EQ(g_CgPageFirstGroup[1], c.firstGroups[1]) << c.operands;
    }
    // The fixture does not restore these two, so they are set here; 0 and 20 are what page one
    // with rows 5 5 5 5 gives.
    g_CgPageFirstGroup[0] = 0;
    g_CgPageFirstGroup[1] = 20;
}

TEST_F(SettingsOpcodeTest, PermissionsGateTheirMenuItems) {
    struct Case {
        const char* source;
        uint8_t* flag;
        // Items that must be greyed when the flag is 0; the loop expects the other entries of
        // MENU_ITEMS to be enabled.
        std::vector<uint32_t> greyed;
    } const cases[] = {
        {"permit_save 0", &g_SavePermitted, {32925, 32827}},
        {"permit_load 0", &g_LoadPermitted, {32822, 32840}},
        {"permit_hide_window 0", &g_HideWindowPermitted, {32926}},
        {"permit_system_menu 0", &g_SystemMenuPermitted, {32924, 32925, 32827, 32822, 32840}},
    };
    for (const Case& c : cases) {
        // Starts each case with everything allowed, since the save and load items depend on two
        // flags at once.
        g_SavePermitted = g_LoadPermitted = g_SystemMenuPermitted = g_HideWindowPermitted = 1;
        Run(std::string(c.source) + "\nundefined_2");
        EXPECT_EQ(*c.flag, 0) << c.source;
        for (const auto& [id, greyed] : g_seen.items) {
            bool expected = std::find(c.greyed.begin(), c.greyed.end(), id) != c.greyed.end();
            EXPECT_EQ(greyed, expected) << c.source << " item " << id;
        }
        // Allowed again, the items come back.
        std::string again = c.source;
        // Relies on each source ending in the digit 0: replacing that one character turns
        // permit_save 0 into permit_save 1.
        again.back() = '1';
        Run(again + "\nundefined_2");
        EXPECT_EQ(*c.flag, 1) << again;
        for (const auto& [id, greyed] : g_seen.items) EXPECT_FALSE(greyed) << again << " item " << id;
    }
    // Saving forbidden stays forbidden when the system menu comes back.
    Run("permit_save 0\npermit_system_menu 0\npermit_system_menu 1\nundefined_2");
    // The load items and 32924 come back with the system menu, while the save items still answer
    // to their own flag.
    for (const auto& [id, greyed] : g_seen.items)
        EXPECT_EQ(greyed, id == 32925 || id == 32827) << "item " << id;
}

// Disabling greys the five top-level menus and sets the pending click to 1; enabling undoes both.
// The click value is read after the run, so it must outlast the end of the script.
TEST_F(SettingsOpcodeTest, MenuBarGreyedArmsTheSyntheticClick) {
    Run("enable_menu_bar 0\nundefined_2");
    for (bool greyed : g_seen.barGreyed) EXPECT_TRUE(greyed);
    EXPECT_EQ(g_PendingSyntheticClick, 1);
    Run("enable_menu_bar 1\nundefined_2");
    for (bool greyed : g_seen.barGreyed) EXPECT_FALSE(greyed);
    EXPECT_EQ(g_MenuBarEnabled, 1);
    EXPECT_EQ(g_PendingSyntheticClick, 0);
}

TEST_F(SettingsOpcodeTest, ScriptButtonsTakeTheirRectanglesAndKeepTheSpareWords) {
    for (int n = 1; n <= 10; ++n) {
        // Operands count up from ten times the button number, so button 3 takes 30 to 35 and no
        // two buttons share a value.
        int b = n * 10;
        Run("set_window_button_" + std::to_string(n) + " " + std::to_string(b) + " " + std::to_string(b + 1) +
            " " + std::to_string(b + 2) + " " + std::to_string(b + 3) + " " + std::to_string(b + 4) + " " +
            std::to_string(b + 5));
    }
    // Checked only after all ten opcodes have run, so that a write into a neighbour's entry by a
    // later one would show.
    for (int n = 1; n <= 10; ++n) {
        const ButtonRect& r = g_WindowButtonRects[n];
        EXPECT_EQ(r.x, n * 10) << n;
        EXPECT_EQ(r.y, n * 10 + 1) << n;
        EXPECT_EQ(r.width, n * 10 + 2) << n;
        EXPECT_EQ(r.height, n * 10 + 3) << n;
        EXPECT_EQ(g_WindowButtonExtras[n][0], n * 10 + 4) << n;
        EXPECT_EQ(g_WindowButtonExtras[n][1], n * 10 + 5) << n;
    }
}

TEST_F(SettingsOpcodeTest, LayoutsAndStoredValuesTakeTheirOperandsInOrder) {
    // Numbers are chosen to show the conversions: 70000 does not fit in 16 bits, -5 needs a sign,
    // the 9 title items exceed the limit, and the second operand of set_values_72 is stored
    // doubled, 21 as 42.
    Run("set_choice_layout 1 2 3 4 5 6 7 8\n"
        "set_title_menu_layout \"TITLEBG\" \"TITLEPARTS\" 12 9 30 40 300 50 70\n"
        "set_gallery_layout 11 12 13 14 15 16 17 18\n"
        "set_background_position 70000 -5\n"
        "set_values_72 3 21\n"
        "set_value_97 4\nset_value_142 5\nset_value_20 6\nset_seen_recording_off 1\n"
        "set_save_caption \"第一章\"");
    for (int i = 0; i < 8; ++i) EXPECT_EQ(g_ChoiceLayout[i], i + 1);
    EXPECT_STREQ(g_TitleBackgroundName, "TITLEBG");
    EXPECT_STREQ(g_TitlePartsName, "TITLEPARTS");
    EXPECT_EQ(g_TitleMusicNumber, 12);
    const int title[6] = {5, 30, 40, 300, 50, 70};  // at most five items
    for (int i = 0; i < 6; ++i) EXPECT_EQ(g_TitleMenuLayout[i], title[i]) << i;
    // The first six operands go to entries 1 to 6, leaving entry 0 out; the last two are kept
    // apart as the sheet tops.
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(g_GalleryLayout[i], 10 + i) << i;
    EXPECT_EQ(g_GallerySceneSheetTop, 17);
    EXPECT_EQ(g_GalleryPictureSheetTop, 18);
    EXPECT_EQ(g_BackgroundRect.x, 70000);
    EXPECT_EQ(g_BackgroundRect.y, -5);
    EXPECT_EQ(g_Opcode72Value1, 3);
    EXPECT_EQ(g_Opcode72Value2, 42);
    EXPECT_EQ(g_Opcode97Value, 4);
    EXPECT_EQ(g_Opcode142Value, 5);
    EXPECT_EQ(g_Opcode20Value, 6);
    EXPECT_EQ(g_SeenRecordingOff, 1);
    EXPECT_EQ(std::strlen(g_SaveCaption), 6u);  // three Shift-JIS characters
    // Not covered by the fixture's snapshot, so it is reset here for the tests that follow.
    g_SeenRecordingOff = 0;
}

// With the terminator the caption fills 128 bytes and the picture name 260. Cutting affects only
// what is stored: the whole string is still consumed, or the short second name and the numbers
// after it would be read from the wrong place.
TEST_F(SettingsOpcodeTest, LongCaptionsAndPictureNamesAreCut) {
    std::string caption(200, 'c'), name(300, 'n');
    Run("set_save_caption \"" + caption + "\"\nset_title_menu_layout \"" + name + "\" \"P\" 1 2 3 4 5 6 7");
    EXPECT_EQ(std::strlen(g_SaveCaption), 127u);
    EXPECT_EQ(std::strlen(g_TitleBackgroundName), 259u);
    EXPECT_STREQ(g_TitlePartsName, "P");
}

// Valid speakers are 0 to 6 for the voice state and 0 to 4 for the test voices, whose entries run
// from 0 to 2. The sources use the last valid number, the first invalid one and a far larger one.
// An ignored opcode still consumes its operands.
TEST_F(SettingsOpcodeTest, OutOfRangeSpeakersAndEntriesAreIgnored) {
    std::memset(g_SpeakerVoiceTable, 0, sizeof g_SpeakerVoiceTable);
    std::memset(g_TestVoiceTable, 0, sizeof g_TestVoiceTable);
    Run("set_speaker_voice_state 6 9\nset_speaker_voice_state 0 2\nset_speaker_voice_state 7 5\n"
        "set_speaker_voice_state 30000 5\n"
        "set_test_voice 4 2 11 70000\nset_test_voice 0 0 3 100\n"
        "set_test_voice 5 0 1 1\nset_test_voice 0 3 1 1\nset_test_voice 20000 1 1 1");
    const int32_t speakers[7] = {2, 0, 0, 0, 0, 0, 9};
    EXPECT_EQ(std::memcmp(g_SpeakerVoiceTable, speakers, sizeof speakers), 0);
    // Walks the whole table, because an unchecked entry number past the end of a row would show up
    // in another speaker's row.
    for (int s = 0; s < TEST_VOICE_SPEAKERS; ++s)
        for (int e = 0; e < TEST_VOICE_ENTRIES; ++e) {
            const TestVoice& v = g_TestVoiceTable[s][e];
            int32_t archive = s == 4 && e == 2 ? 11 : s == 0 && e == 0 ? 3 : 0;
            uint32_t offset = s == 4 && e == 2 ? 70000u : s == 0 && e == 0 ? 100u : 0u;
            EXPECT_EQ(v.archive, archive) << s << " " << e;
            EXPECT_EQ(v.offset, offset) << s << " " << e;
        }
    std::memset(g_SpeakerVoiceTable, 0, sizeof g_SpeakerVoiceTable);
}

// The values any of the opcodes could touch, to compare before and after an opcode with no effect.
std::vector<uint8_t> SettingsSnapshot() {
    std::vector<uint8_t> bytes;
    auto add = [&](const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    };
    add(g_WindowButtonRects, sizeof g_WindowButtonRects);
    add(g_WindowButtonExtras, sizeof g_WindowButtonExtras);
    add(g_ChoiceLayout, sizeof g_ChoiceLayout);
    add(g_GalleryLayout, sizeof g_GalleryLayout);
    add(g_TitleMenuLayout, sizeof g_TitleMenuLayout);
    add(g_GalleryRowCounts, sizeof g_GalleryRowCounts);
    add(g_CgPageFirstGroup, sizeof g_CgPageFirstGroup);
    add(g_AltWindowSaved, sizeof g_AltWindowSaved);
    add(&g_AltWindowLayout, 1);
    add(&g_TransitionTime, sizeof g_TransitionTime);
    add(&g_TransitionTimeSaved, sizeof g_TransitionTimeSaved);
    add(g_SpeakerVoiceTable, sizeof g_SpeakerVoiceTable);
    add(g_TestVoiceTable, sizeof g_TestVoiceTable);
    add(g_SaveCaption, sizeof g_SaveCaption);
    add(&g_BackgroundRect, sizeof g_BackgroundRect);
    add(&g_TextAreaX, sizeof g_TextAreaX);
    for (const uint8_t* flag :
         {&g_SavePermitted, &g_LoadPermitted, &g_SystemMenuPermitted, &g_HideWindowPermitted})
        add(flag, 1);
    for (const int32_t* value : {&g_Opcode72Value1, &g_Opcode72Value2, &g_Opcode97Value, &g_Opcode142Value})
        add(value, sizeof *value);
    return bytes;
}

TEST_F(SettingsOpcodeTest, IgnoredOpcodesConsumeExactlyTheirWords) {
    struct Case {
        uint32_t code;
        int words;
    } const cases[] = {{8, 3}, {10, 1}, {11, 1}, {35, 6}, {135, 11}, {137, 6}, {138, 6}, {139, 6}};
    for (const Case& c : cases) {
        std::string source = std::to_string(c.code);
        // Operands count down from 255, so they are not zero: a handler that read too few words
        // would leave one of them to be taken as the next opcode.
        for (int i = 0; i < c.words; ++i) source += " " + std::to_string(255 - i);
        // The opcode that follows must run from its own first byte.
        source += "\nset_var v5 " + std::to_string(c.code);
        std::vector<uint8_t> before = SettingsSnapshot();
        g_ScriptVars[5] = 0;
        Run(source);
        EXPECT_EQ(g_ScriptVars[5], c.code);
        // Two bytes for the opcode, two for each operand word, six for set_var and two for the
        // stop. Opcode 8 with 3 words gives 2 + 6 + 6 + 2 = 16.
        EXPECT_EQ(m_image.size(), 2u + 2u * c.words + 6u + 2u) << c.code;
        EXPECT_TRUE(SettingsSnapshot() == before) << c.code;
    }
}

TEST_F(SettingsOpcodeTest, ATruncatedOperandStopsTheScriptWithoutAWrite) {
    // Opcode 141 cut inside its offset: the script stops and the table is left alone.
    std::memset(g_TestVoiceTable, 0, sizeof g_TestVoiceTable);
    // Little-endian words: opcode 141, speaker 1, entry 1, archive 7, then just the low half of
    // the offset. Run is not used here, since it would append a stop word that could complete the
    // operand.
    m_image = {141, 0, 1, 0, 1, 0, 7, 0, 0x10, 0x27};
    SetScenarioImage(m_image.data(), static_cast<uint32_t>(m_image.size()));
    RunScenario();
    EXPECT_EQ(g_ScriptStopped, 1);
    // The archive number 7 was complete in the image, yet it is not stored: the operands must be
    // read in full before the table is written.
    EXPECT_EQ(g_TestVoiceTable[1][1].archive, 0);
    EXPECT_EQ(g_TestVoiceTable[1][1].offset, 0u);
}

}  // namespace
