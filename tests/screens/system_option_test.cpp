// The system option page: its items where the layout puts them and the ones withheld, the edited choices
// shown from the settings (damaged ones held to the items' ranges), clicks that change nothing until the
// page is left, the settings written to the option file on leaving (and only the changed ones), the exit
// buttons' results, the sliders' ends, the transparency preview after the release, the defaults (also
// while replaying), the display switch with centring, the skip settings' side effects and a rebuild after
// a device reset.
#include "screens/system_option_screen.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../render/render_fixture.h"
#include "message/text_layer.h"
#include "platform/message.h"
#include "render/scene_renderer.h"
#include "screens/widgets.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/message_opcodes.h"
#include "script/rewind.h"
#include "script/save_files.h"
#include "shell/options.h"
#include "shell/startup.h"

namespace {

// Each colour here is a fill from PICTURES with an opaque alpha byte in front, so changing one
// means changing the other. GROUND at a point means that nothing is drawn over the background
// there.
constexpr uint32_t GROUND = 0xFF101010u;
// These are the left and right halves of the parts picture. One pixel read inside an item
// therefore tells which of the two looks is drawn.
constexpr uint32_t HOVER = 0xFF00A000u, SELECTED = 0xFF0000C0u;
constexpr uint32_t BLACK = 0xFF000000u;

// Each half of the parts picture is one flat colour from top to bottom, so the looks can be told
// apart without knowing which part of the sheet an item takes its image from.
const char* const PICTURES = R"(
picture ground 800 600
fill 101010
store iaf CG\MENUS_1
picture parts 320 720
fill 000000
rect 0 0 160 720 00A000
rect 160 0 160 720 0000C0
store iaf CG\MENUS_1B
picture knob 12 16
fill FFFFFF
store iaf CG\CURSOR
)";

// The option file the page starts from; the settings are as the file says.
const std::map<std::string, std::string> OPTIONS = {
    {"SPEED", "30"},      {"ASPEED", "40"},  {"OVERLAP", "150"}, {"WINDWPNTR", "0"},    {"BACKLOGTYPE", "0"},
    {"WAKUBTNLOCK", "0"}, {"MIDOKU", "0"},   {"KIDOKU", "0"},    {"SKIPSTOP", "0"},     {"AUTOSTOP", "0"},
    {"CURSORCLEAR", "0"}, {"WHEELBTN", "0"}, {"SKIPKEY", "16"},  {"FULLSCREEN", "0,0"},
};

struct Spot {
    int x, y;
};
// A point inside an item.
Spot At(int item) {
    // Indexed by item number, so the order must follow the page's item numbering. Items 26 and 27
    // have entries too, because the hit test below probes them and expects to find nothing.
    static const Spot spots[SYSTEM_OPTION_ITEMS] = {
        {176, 118}, {284, 118}, {106, 176}, {106, 228}, {106, 280}, {106, 332}, {284, 482}, {176, 482},
        {284, 534}, {176, 534}, {668, 120}, {584, 120}, {668, 172}, {584, 172}, {584, 224}, {668, 224},
        {584, 276}, {668, 276}, {668, 328}, {584, 328}, {584, 380}, {668, 380}, {584, 404}, {668, 404},
        {584, 428}, {668, 428}, {584, 484}, {668, 484}, {68, 16},   {160, 16},  {304, 16},  {392, 52},
        {68, 52},   {212, 52},  {460, 16},  {580, 16},
    };
    // The six pixels move the point off the table's position and into the item; item 9 at (176,
    // 534) is probed at (182, 540).
    return {spots[item].x + 6, spots[item].y + 6};
}

// Every test starts from a freshly written option file and globals that agree with it, so any
// difference found later comes from the test's own edits. m_file holds the bytes the file is
// expected to keep while nothing has been applied.
class SystemOptionTest : public RendererFixture {
  protected:
    // The order matters: the option file must exist before it is read, the pictures are stored
    // before Make(), and m_file is read last so that it records the finished starting state.
    void SetUp() override {
        RendererFixture::SetUp();
        std::string text, error;
        ASSERT_TRUE(BuildOptionFile(OPTIONS, text, error)) << error;
        test::WriteFile("DT", text);
        ASSERT_EQ(ReadOptionFile(), 1);
        // These repeat the numbers in OPTIONS. If they drifted apart, the slider values the tests
        // expect, such as 90 for a text speed of 30, would no longer follow from the file.
        g_TextSpeed = 30;
        g_AutoSpeed = 40;
        g_TransitionTime = 150;
        g_ReadFastForward = g_SkipUnread = 0;
        g_SkipKey = 16;
        g_FullScreen = g_CentreOnScreen = 0;
        Pictures(PICTURES);
        Make();
        ASSERT_EQ(mkdir("SAVE", 0755), 0);
        // The whole buffer is kept, not just the string, so that TearDown can put back exactly
        // what was there.
        std::memcpy(m_fileName, g_SaveFileName, sizeof m_fileName);
        std::strcpy(g_SaveFileName, "SAVE\\SaveData.SAV");
        g_ScreenMode = 0;
        g_PreviousScreenMode = 0;
        // With -2 no replay is running; the cases that want one set 3 or 5 instead.
        g_ReplayIndex = -2;
        g_LoadPermitted = 0;
        g_SavePermitted = 1;
        g_CommandRunning = 0;
        g_MessageWasRead = 0;
        g_SkipAllowed = 0;
        // Commands left in the queue would otherwise be counted by PostedCommands() as posted by
        // the page.
        plat::ResetMessageQueue();
        m_file = test::ReadFile("DT");
    }
    // The page goes before the base fixture is torn down, and the globals that outlive a test are
    // put back for the next one.
    void TearDown() override {
        Close();
        std::memcpy(g_SaveFileName, m_fileName, sizeof m_fileName);
        g_ScreenMode = 0;
        g_ReplayIndex = -2;
        RendererFixture::TearDown();
    }
    // The page takes its choices from the globals when it is created, so a test must set the
    // globals it cares about before calling this. An earlier page is closed first, and the redraw
    // makes pixels readable at once. The result is null if the created screen is of another type.
    SystemOptionScreen* Open() {
        Close();
        g_SystemOptionScreen = CreateSystemOptionScreen();
        SetCurrentScreen(g_SystemOptionScreen);
        RedrawScreen();
        return dynamic_cast<SystemOptionScreen*>(g_SystemOptionScreen);
    }
    // The screen is withdrawn as the current one before it is deleted, so that the current screen
    // never points at a dead object. This is not the SYSOPT_CLOSE button: tests that expect edits
    // to be applied click that first. Calling it with no page open is harmless, since deleting
    // null does nothing.
    void Close() {
        SetCurrentScreen(nullptr);
        delete g_SystemOptionScreen;
        g_SystemOptionScreen = nullptr;
    }
    // Goes through the page's public click handler, so the result is the answer its caller would
    // act on: 0 while the page stays, another value for the buttons that leave it.
    int Click(int item) { return SystemOptionScreenOnClick(At(item).x, At(item).y); }
    // Drags a slider's knob to x and releases it there; the click's result.
    int DragSlider(int item, int x, bool release = true) {
        // The press lands just inside the knob at its present place, so the drag works wherever
        // the setting has put it. The move is a single jump to x. With release false the drag is
        // left open, and the caller has to finish it with a click of its own.
        SliderWidget* slider = g_SystemOptionScreen->Item(item)->Slider();
        const int y = g_SystemOptionScreen->Item(item)->y + 8;
        g_SystemOptionScreen->OnMouseDown(slider->KnobX() + 2, y);
        g_SystemOptionScreen->OnMouseMove(static_cast<int>(plat::MK_LBUTTON), x, y);
        return release ? SystemOptionScreenOnClick(x, y) : 0;
    }
    // The commands posted to the main window, in order.
    std::vector<plat::WPARAM> PostedCommands() {
        // The filter takes WM_COMMAND alone and removes what it finds, so a second call returns
        // just the commands posted since the first.
        std::vector<plat::WPARAM> ids;
        plat::Msg msg;
        while (plat::PeekMessage(&msg, plat::WM_COMMAND, plat::WM_COMMAND, true)) ids.push_back(msg.wParam);
        return ids;
    }
    std::string m_file;
    char m_fileName[260] = {};
};

}  // namespace

TEST_F(SystemOptionTest, ItemsAreHitWhereTheLayoutPutsThemAndTheEmptyOnesNever) {
    SystemOptionScreen* page = Open();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->m_itemCount, SYSTEM_OPTION_ITEMS);
    for (int i = 0; i < SYSTEM_OPTION_ITEMS; ++i) {
        // Items 26 and 27 are the empty ones: a point inside them must give -1, not their number.
        const int expected = i == 26 || i == 27 ? -1 : i;
        EXPECT_EQ(page->HitTest(At(i).x, At(i).y), expected) << i;
    }
    // The page is the picture's whole size and makes screen mode 22; closing puts the mode back.
    EXPECT_EQ(g_ScreenMode, 22);
    // A point close to the bottom right corner of the 800 x 600 background shows that it is drawn
    // to its full size.
    EXPECT_EQ(Pixel(790, 590), GROUND);
    Close();
    EXPECT_EQ(g_ScreenMode, 0);
}

TEST_F(SystemOptionTest, TheSaveLoadButtonAndTheBacklogChoiceAreWithheldWhenUnavailable) {
    struct Case {
        uint8_t save, load;
        int commandRunning, replay;
        bool saveLoad, backlog;
    } const cases[] = {
        {1, 0, 0, -2, true, true},
        {1, 0, 1, -2, false, true},  // saving while a command runs is not offered
        {0, 1, 0, -2, false, true},  // loading with nothing saved is not either
        {0, 0, 0, 3, false, false},  // replaying: the backlog cannot be chosen
    };
    for (const Case& c : cases) {
        // The braces turn the uint8_t flags into int; streamed as they are, they would print as
        // characters instead of 0 and 1.
        SCOPED_TRACE(testing::Message() << int{c.save} << int{c.load} << c.commandRunning << c.replay);
        g_SavePermitted = c.save;
        g_LoadPermitted = c.load;
        g_CommandRunning = c.commandRunning;
        g_ReplayIndex = c.replay;
        SystemOptionScreen* page = Open();
        EXPECT_EQ(page->HitTest(At(SYSOPT_SAVE_LOAD).x, At(SYSOPT_SAVE_LOAD).y),
                  c.saveLoad ? SYSOPT_SAVE_LOAD : -1);
        EXPECT_EQ(page->HitTest(At(SYSOPT_BACKLOG_LIST).x, At(SYSOPT_BACKLOG_LIST).y),
                  c.backlog ? SYSOPT_BACKLOG_LIST : -1);
        // The click answers 0 whether or not the item is offered, so only the choice tells the
        // cases apart: it becomes 1 where the item can be hit and stays 0 during a replay.
        EXPECT_EQ(Click(SYSOPT_BACKLOG_LIST), 0);
        EXPECT_EQ(page->m_choices[CHOICE_BACKLOG_TYPE], c.backlog ? 1 : 0);
    }
}

TEST_F(SystemOptionTest, TheChoicesShowTheSettingsAndDamagedOnesSelectNothing) {
    g_ButtonLock = 1;
    g_SkipStop = 1;
    g_WheelButton = 3;
    SystemOptionScreen* page = Open();
    EXPECT_EQ(page->GetItemValue(SYSOPT_WINDOW), 1);
    EXPECT_EQ(page->GetItemValue(SYSOPT_FULL_SCREEN), 0);
    // The speed and transition sliders run against their settings: the item shows the top of the
    // range less the setting. Here that is 120 - 30 = 90, then 120 - 40 = 80 and 200 - 150 = 50.
    // Transparency is shown as it is stored.
    EXPECT_EQ(page->GetItemValue(SYSOPT_TEXT_SPEED), 90);
    EXPECT_EQ(page->GetItemValue(SYSOPT_AUTO_SPEED), 80);
    EXPECT_EQ(page->GetItemValue(SYSOPT_TRANSITION), 50);
    EXPECT_EQ(page->GetItemValue(SYSOPT_TRANSPARENCY), 0);
    // A two-way setting has a pair of neighbouring radios, the second standing for 1; button lock
    // uses items 8 and 9.
    EXPECT_EQ(page->GetItemValue(9), 1) << "button lock on";
    EXPECT_EQ(page->GetItemValue(15), 1) << "skip stop on";
    EXPECT_EQ(page->GetItemValue(SYSOPT_WHEEL_FIRST + 3), 1);
    EXPECT_EQ(page->GetItemValue(SYSOPT_TAB_SYSTEM), 1);
    EXPECT_EQ(Pixel(At(9).x, At(9).y), SELECTED);
    // Settings beyond the items' ranges: the sliders stop at their ends, the radios select nothing, and
    // leaving the page unchanged writes nothing back.
    g_TextSpeed = 500;
    g_TransitionTime = -300;
    g_WindowAlpha = 9999;
    g_WheelButton = 9;
    g_BacklogType = -4;
    page = Open();
    // The subtraction is followed by a clamp: 120 - 500 falls below 0 and gives 0, while 200 + 300
    // is above the range and gives 200.
    EXPECT_EQ(page->GetItemValue(SYSOPT_TEXT_SPEED), 0);
    EXPECT_EQ(page->GetItemValue(SYSOPT_TRANSITION), 200);
    EXPECT_EQ(page->GetItemValue(SYSOPT_TRANSPARENCY), 255);
    // Neither -4 nor 9 names a radio in its group, so the two backlog items and the six wheel
    // items all stay unselected.
    for (int i = 6; i < 8; ++i) EXPECT_EQ(page->GetItemValue(i), 0) << i;
    for (int i = 20; i < 26; ++i) EXPECT_EQ(page->GetItemValue(i), 0) << i;
    EXPECT_EQ(page->GetItemValue(SYSOPT_TAB_SYSTEM), 1) << "the groups after them as before";
    EXPECT_EQ(Click(SYSOPT_CLOSE), 1);
    EXPECT_EQ(test::ReadFile("DT"), m_file);
    // The clamped values exist on the page only. Leaving compares choices with what the page
    // opened with, so an untouched setting keeps even an out-of-range value.
    EXPECT_EQ(g_TextSpeed, 500);
    EXPECT_EQ(g_WheelButton, 9);
    EXPECT_EQ(g_WindowAlpha, 9999);
}

TEST_F(SystemOptionTest, OpeningAndClosingWithoutChangesWritesNothing) {
    Open();
    EXPECT_EQ(Click(SYSOPT_CLOSE), 1);
    EXPECT_EQ(test::ReadFile("DT"), m_file);
    // Choosing a setting and then its old value again writes nothing either.
    Open();
    // Item 19 turns cursor clearing on and item 18 turns it off again. What counts on leaving is
    // the final choice, not whether the item was touched.
    EXPECT_EQ(Click(19), 0);
    EXPECT_EQ(Click(18), 0);
    EXPECT_EQ(Click(SYSOPT_CLOSE), 1);
    EXPECT_EQ(test::ReadFile("DT"), m_file);
}

TEST_F(SystemOptionTest, ARadioChangesNothingUntilThePageIsLeftAndThenWritesItsSetting) {
    // The setting is a function rather than a value because it has to be read several times:
    // before the click, after it, and after leaving. The settings differ in type, so each function
    // widens its own to int.
    struct Case {
        int item;
        int line;
        const char* text;  // the line's value afterwards
        std::function<int()> setting;
    } const cases[] = {
        {7, OPT_BACKLOGTYPE, "1", [] { return g_BacklogType; }},
        {9, OPT_WAKUBTNLOCK, "1", [] { return g_ButtonLock; }},
        {11, OPT_MIDOKU, "1", [] { return int{g_SkipUnread}; }},
        {13, OPT_KIDOKU, "1", [] { return int{g_ReadFastForward}; }},
        {15, OPT_SKIPSTOP, "1", [] { return int{g_SkipStop}; }},
        {17, OPT_AUTOSTOP, "1", [] { return int{g_AutoStop}; }},
        {19, OPT_CURSORCLEAR, "1", [] { return g_CursorClear; }},
        {SYSOPT_WHEEL_FIRST + 5, OPT_WHEELBTN, "5", [] { return g_WheelButton; }},
        {SYSOPT_WHEEL_FIRST + 2, OPT_WHEELBTN, "2", [] { return g_WheelButton; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // Read afresh in each round, because the rounds build on one another: the wheel row for 5
        // leaves g_WheelButton at 5, and the next row starts there and goes to 2.
        const int before = c.setting();
        SystemOptionScreen* page = Open();
        EXPECT_EQ(Click(c.item), 0);
        EXPECT_EQ(page->GetItemValue(c.item), 1);
        EXPECT_EQ(c.setting(), before) << "not yet";
        EXPECT_EQ(test::ReadFile("DT"), m_file);
        EXPECT_EQ(Click(SYSOPT_CLOSE), 1);
        // The option text in memory ends its line with a bare newline, whereas the file on disk
        // ends it with a carriage return and a newline; the two checks differ for that reason.
        EXPECT_EQ(std::string(OptionValueText(c.line)), std::string(c.text) + "\n");
        EXPECT_EQ(c.setting(), std::atoi(c.text));
        // Cutting the format at its key length leaves the key alone, and the expected value is
        // then appended to form the line searched for on disk.
        const std::string key = std::string(OPTION_KEY_FORMATS[c.line], g_OptionKeyLengths[c.line]);
        EXPECT_NE(test::ReadFile("DT").find(key + c.text + "\r\n"), std::string::npos) << "on disk";
        // The next case starts from the file as it is now.
        m_file = test::ReadFile("DT");
    }
}

TEST_F(SystemOptionTest, TheExitButtonsApplyTheEditsAndAnswer) {
    // Every row makes the same pending edit and then presses one button. The row tells the answer,
    // whether the edit reached the global, and which commands were posted to the main window.
    struct Case {
        int item;
        int result;
        bool applied;
        std::vector<plat::WPARAM> posted;
    } const cases[] = {
        {SYSOPT_HELP, 0, false, {32824}},
        {SYSOPT_TITLE, -3, true, {}},
        {SYSOPT_QUIT, 0, true, {32823}},
        {SYSOPT_SAVE_LOAD, -2, true, {}},
        {SYSOPT_TAB_SOUND, -1, true, {}},
        {SYSOPT_TAB_SYSTEM, 0, false, {}},  // the page's own tab is selected and does nothing
        {SYSOPT_CLOSE, 1, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // Put back before the page opens, so that the click on item 19 is a real change in every
        // row and not only in the first one that applies it.
        g_CursorClear = 0;
        Open();
        ASSERT_EQ(Click(19), 0);
        EXPECT_EQ(Click(c.item), c.result);
        // Help and the page's own tab leave the page open, so the edit is still pending after
        // them. Quit also answers 0 but applies the edit, so the answer alone does not tell
        // whether the settings were written.
        EXPECT_EQ(g_CursorClear, c.applied ? 1 : 0);
        EXPECT_EQ(PostedCommands(), c.posted);
    }
}

TEST_F(SystemOptionTest, ClosingFromAScreenModeOf30LeavesMode29) {
    // Normally the old mode comes back on closing, as the first test shows with 0; 30 is the
    // exception and comes back as 29.
    g_ScreenMode = 30;
    Open();
    EXPECT_EQ(Click(SYSOPT_CLOSE), 1);
    Close();
    EXPECT_EQ(g_ScreenMode, 29);
}

// For the speeds and the transition time the right end is the smallest setting and the left end
// the largest, because these sliders show the range reversed. Transparency rises to the right, up
// to 255.
TEST_F(SystemOptionTest, TheSlidersEndsGiveTheSettingsEnds) {
    struct Case {
        int item;
        bool right;
        int line;
        int value;
        std::function<int()> setting;
    } const cases[] = {
        {SYSOPT_TEXT_SPEED, true, OPT_SPEED, 0, [] { return g_TextSpeed; }},
        {SYSOPT_TEXT_SPEED, false, OPT_SPEED, 120, [] { return g_TextSpeed; }},
        {SYSOPT_AUTO_SPEED, true, OPT_ASPEED, 0, [] { return g_AutoSpeed; }},
        {SYSOPT_AUTO_SPEED, false, OPT_ASPEED, 120, [] { return g_AutoSpeed; }},
        {SYSOPT_TRANSITION, true, OPT_OVERLAP, 0, [] { return g_TransitionTime; }},
        {SYSOPT_TRANSITION, false, OPT_OVERLAP, 200, [] { return g_TransitionTime; }},
        {SYSOPT_TRANSPARENCY, true, OPT_WINDWPNTR, 255, [] { return g_WindowAlpha; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.item << (c.right ? " right" : " left"));
        Open();
        // Both targets are far enough out for the knob to stop at its end, so the exact track
        // length does not matter here.
        EXPECT_EQ(DragSlider(c.item, c.right ? 700 : 20), 0);
        EXPECT_EQ(Click(SYSOPT_CLOSE), 1);
        EXPECT_EQ(c.setting(), c.value);
        // The global and the option line are separate copies of the setting, and both must have
        // followed the slider.
        EXPECT_EQ(OptionValue(c.line), c.value);
    }
}

TEST_F(SystemOptionTest, TheTransparencyPreviewFollowsTheSliderOnlyAfterTheRelease) {
    SystemOptionScreen* page = Open();
    // WINDWPNTR 0: the preview's body is black.
    EXPECT_EQ(Pixel(100, 400), BLACK);
    // This point lies just left of the preview's body, so the black seen at x = 100 belongs to the
    // preview and not to the background.
    EXPECT_EQ(Pixel(79, 400), GROUND);
    // The button stays down: the item's value already follows the knob, while the preview keeps
    // its old look even through a full redraw.
    DragSlider(SYSOPT_TRANSPARENCY, 700, false);
    EXPECT_EQ(page->GetItemValue(SYSOPT_TRANSPARENCY), 255);
    RedrawScreen();
    EXPECT_EQ(Pixel(100, 400), BLACK) << "still dragging";
    // The release ends the drag, stores the value as the page's choice and repaints the preview.
    // At 255 the body covers nothing, so the ground shows through without another RedrawScreen().
    EXPECT_EQ(SystemOptionScreenOnClick(700, 340), 0);
    EXPECT_EQ(Pixel(100, 400), GROUND) << "fully transparent";
    EXPECT_EQ(page->m_choices[CHOICE_TRANSPARENCY], 255);
    EXPECT_EQ(g_WindowAlpha, 0) << "written only on leaving";
}

TEST_F(SystemOptionTest, DefaultsAreShownAndWrittenOnlyOnLeaving) {
    // Outside a replay the defaults turn the backlog choice from 0 to 1; in a replay, where that
    // choice is withheld, it keeps its 0.
    struct Case {
        int replay;
        int backlogBefore, backlogAfter;
    } const cases[] = {{-2, 0, 1}, {5, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replay);
        g_ReplayIndex = c.replay;
        g_BacklogType = c.backlogBefore;
        g_FullScreen = 0;
        // Cursor clearing and the wheel button are moved off their defaults in both rounds, since
        // the first round leaves default values behind and the second would otherwise have less to
        // change.
        g_CursorClear = 1;
        g_WheelButton = 4;
        SystemOptionScreen* page = Open();
        EXPECT_EQ(Click(SYSOPT_DEFAULTS), 0);
        struct Shown {
            int item, value;
        } const shown[] = {
            {SYSOPT_WINDOW, 1},
            {SYSOPT_TEXT_SPEED, 60},
            {SYSOPT_AUTO_SPEED, 60},
            {SYSOPT_TRANSITION, 100},
            {SYSOPT_TRANSPARENCY, 128},
            {8, 1},
            {10, 1},
            {12, 1},
            {15, 1},
            {16, 1},
            {18, 1},
            {SYSOPT_WHEEL_FIRST, 1},
            {SYSOPT_TAB_SYSTEM, 1},
        };
        for (const Shown& s : shown) EXPECT_EQ(page->GetItemValue(s.item), s.value) << s.item;
        // The backlog radios follow one another, so adding the expected setting to the first gives
        // the one that should be selected.
        EXPECT_EQ(page->GetItemValue(SYSOPT_BACKLOG_REWIND + c.backlogAfter), 1);
        EXPECT_EQ(test::ReadFile("DT"), m_file) << "nothing written yet";
        EXPECT_EQ(Click(SYSOPT_CLOSE), 1);
        EXPECT_EQ(g_TextSpeed, 60);
        EXPECT_EQ(g_AutoSpeed, 60);
        EXPECT_EQ(g_TransitionTime, 100);
        EXPECT_EQ(g_WindowAlpha, 128);
        EXPECT_EQ(g_SkipStop, 1);
        EXPECT_EQ(g_CursorClear, 0);
        EXPECT_EQ(g_WheelButton, 0);
        EXPECT_EQ(g_SkipKey, 17) << "the Ctrl key";
        EXPECT_EQ(OptionValue(OPT_SKIPKEY), 17);
        EXPECT_EQ(g_BacklogType, c.backlogAfter);
        m_file = test::ReadFile("DT");
    }
}

TEST_F(SystemOptionTest, LeavingFullScreenThroughThePageWritesItWithCentringOff) {
    g_FullScreen = 1;
    g_CentreOnScreen = 1;
    SystemOptionScreen* page = Open();
    EXPECT_EQ(page->GetItemValue(SYSOPT_FULL_SCREEN), 1);
    EXPECT_EQ(Click(SYSOPT_WINDOW), 0);
    // The page's choice and g_FullScreen now disagree, and that difference is what tells a caller
    // that the display has to be switched.
    EXPECT_FALSE(SystemOptionFullScreenChoice());
    EXPECT_EQ(g_FullScreen, 1) << "not yet";
    EXPECT_EQ(Click(SYSOPT_CLOSE), 1);
    EXPECT_EQ(g_FullScreen, 0);
    EXPECT_EQ(g_CentreOnScreen, 0);
    EXPECT_EQ(std::string(OptionValueText(OPT_FULLSCREEN)), "0,0\n");
    EXPECT_NE(test::ReadFile("DT").find("FULLSCREEN=0,0\r\n"), std::string::npos);
    // The handler's own switch then finds nothing left to do.
    EXPECT_FALSE(SystemOptionFullScreenChoice() != (g_FullScreen != 0));
}

TEST_F(SystemOptionTest, TheSkipSettingsDecideSkippingAndFastForwardingNow) {
    // The two items are clicks to make, the fields after them the state before leaving, and the
    // last two the state expected afterwards.
    struct Case {
        int unreadItem, readItem;  // -1: unchanged
        uint8_t unreadBefore, readBefore;
        int messageWasRead, fastForward, skipAllowed;
        int skipAllowedAfter, fastForwardAfter;
    } const cases[] = {
        {11, -1, 0, 0, 0, 0, 0, 1, 0},  // unread skipping on: skipping allowed
        {10, -1, 1, 0, 0, 0, 1, 0, 0},  // off on new text: withheld
        {10, -1, 1, 0, 1, 0, 1, 1, 0},  // off on read text: still allowed
        {-1, 13, 0, 0, 1, 0, 0, 0, 1},  // read skipping on at read text: fast-forwarding now
        {-1, 13, 0, 0, 0, 0, 0, 0, 0},  // at new text: not
        {-1, 12, 0, 1, 1, 1, 0, 0, 0},  // read skipping off: fast-forwarding ends
        {-1, -1, 0, 1, 0, 1, 0, 0, 1},  // nothing changed: fast-forwarding goes on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.unreadItem << " " << c.readItem << " " << c.messageWasRead);
        g_SkipUnread = c.unreadBefore;
        g_ReadFastForward = c.readBefore;
        Open();
        // Set after the page has opened, because what counts is the message state at the moment
        // the page is left.
        g_MessageWasRead = c.messageWasRead;
        g_FastForward = c.fastForward;
        g_SkipAllowed = static_cast<uint8_t>(c.skipAllowed);
        if (c.unreadItem >= 0) Click(c.unreadItem);
        if (c.readItem >= 0) Click(c.readItem);
        EXPECT_EQ(Click(SYSOPT_CLOSE), 1);
        // Only a changed setting has an effect. In the last row fast-forwarding survives although
        // the message is unread, because neither skip setting was edited.
        EXPECT_EQ(g_SkipAllowed, c.skipAllowedAfter);
        EXPECT_EQ(g_FastForward, c.fastForwardAfter);
    }
}

TEST_F(SystemOptionTest, ARebuildAfterADeviceResetKeepsEveryEdit) {
    SystemOptionScreen* page = Open();
    ASSERT_EQ(Click(SYSOPT_FULL_SCREEN), 0);
    ASSERT_EQ(Click(17), 0);
    ASSERT_EQ(Click(SYSOPT_WHEEL_FIRST + 4), 0);
    DragSlider(SYSOPT_TEXT_SPEED, 700);
    DragSlider(SYSOPT_TRANSPARENCY, 700);
    ASSERT_EQ(Pixel(100, 400), GROUND);
    // The rebuild has to restore the pictures and widgets from the choices held by the page, as
    // the globals still contain the old settings at this point.
    ASSERT_EQ(g_SceneRenderer->RebuildDeviceResources(1), 0);
    RedrawScreen();
    // The same object must still be there; a newly created page would have read the globals again
    // and lost the edits.
    ASSERT_EQ(g_SystemOptionScreen, page);
    // Both sides of a changed radio group are listed, to show that the old choice was not selected
    // again next to the new one. The auto speed was not touched and still shows 120 - 40 = 80.
    const struct {
        int item, value;
    } kept[] = {{SYSOPT_FULL_SCREEN, 1},
                {17, 1},
                {16, 0},
                {SYSOPT_WHEEL_FIRST + 4, 1},
                {SYSOPT_WHEEL_FIRST, 0},
                {SYSOPT_TEXT_SPEED, 120},
                {SYSOPT_TRANSPARENCY, 255},
                {SYSOPT_AUTO_SPEED, 80},
                {SYSOPT_TAB_SYSTEM, 1}};
    for (const auto& k : kept) EXPECT_EQ(page->GetItemValue(k.item), k.value) << k.item;
    EXPECT_EQ(Pixel(100, 400), GROUND) << "the preview again";
    EXPECT_EQ(Pixel(At(17).x, At(17).y), SELECTED);
    // Hovering after the rebuild shows that the mouse handling and the hover images work again,
    // not only the still picture.
    page->OnMouseMove(0, At(SYSOPT_CLOSE).x, At(SYSOPT_CLOSE).y);
    EXPECT_EQ(Pixel(At(SYSOPT_CLOSE).x, At(SYSOPT_CLOSE).y), HOVER);
    EXPECT_EQ(Click(SYSOPT_CLOSE), 1);
    // The slider was kept at 120, which is written as 120 - 120 = 0.
    EXPECT_EQ(g_TextSpeed, 0);
    EXPECT_EQ(g_WheelButton, 4);
    EXPECT_EQ(g_AutoStop, 1);
}

TEST_F(SystemOptionTest, WithoutAPageOrARendererNothingHappens) {
    // No page has been opened yet, so both the click handler and the apply function must cope with
    // a null page.
    EXPECT_EQ(SystemOptionScreenOnClick(At(SYSOPT_CLOSE).x, At(SYSOPT_CLOSE).y), 0);
    ApplySystemOptions();
    EXPECT_EQ(test::ReadFile("DT"), m_file);
    delete g_SceneRenderer;
    g_SceneRenderer = nullptr;
    // Created directly rather than through Open(), which would also make it the current screen and
    // redraw. TearDown deletes it through Close().
    g_SystemOptionScreen = CreateSystemOptionScreen();
    EXPECT_EQ(SystemOptionScreenOnClick(At(SYSOPT_CLOSE).x, At(SYSOPT_CLOSE).y), 0);
    g_SystemOptionScreen->Rebuild();
    ApplySystemOptions();
    EXPECT_EQ(test::ReadFile("DT"), m_file);
}
