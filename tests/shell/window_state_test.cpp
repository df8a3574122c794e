/*
 * Drives the window-state handlers on the headless platform and checks what they leave behind:
 * full-screen switching, activation, painting, moving and sizing. The handlers share their state
 * through globals, so a test sets those globals, makes one call or sends one message, then reads
 * back the globals, the platform's window and menu, the option text and the device's present
 * count. Table-driven tests put the globals into a known state at the start of a pass, because one
 * fixture serves the whole loop. Messages posted by a switch stay in the queue until a test drains
 * them, and some are then handed to MainWindowProc by hand so that their effect can be checked on
 * its own.
 */
#include "shell/window_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/menu.h"
#include "platform/message.h"
#include "platform/window.h"
#include "render/render_fixture.h"
#include "render/scene_renderer.h"
#include "resources/resources.h"
#include "screens/menu_screen.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/picture_commands.h"
#include "script/sound_opcodes.h"
#include "shell/command_availability.h"
#include "shell/commands.h"
#include "shell/menu_strings.h"
#include "shell/options.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "shell/tick.h"
#include "sound/sound_manager.h"
#include "test_support.h"

namespace {

// A copy of a queued message's number and parameters, kept so that a test can look at it after the
// queue has been emptied.
struct Posted {
    uint32_t message;
    plat::WPARAM wParam;
    plat::LPARAM lParam;
};

// A game in play on the headless back end: the renderer with a background picture, the window menu as
// start-up leaves it, the window shown at (100, 50) and the redraw tick running.
class WindowStateTest : public RendererFixture {
  protected:
    void SetUp() override {
        RendererFixture::SetUp();
        Pictures("picture bg 800 600\nfill 203040\nstore iaf CG\\BG01\n");
        plat::HMENU menu = plat::CreateMenuBar(MainMenuDefinition());
        plat::SetMenu(g_MainWindow, menu);
        // Submenus are found by zero-based position, so 4 here and 2 below depend on the order of
        // the bar in MainMenuDefinition. Reordering the bar would make these deletions look in the
        // wrong submenu.
        plat::HMENU help = plat::GetSubMenu(menu, 4);
        for (uint32_t id : {IDM_SAVE_BMP, IDM_PARAMETERS, IDM_HELP_RETURN_TO_MENU})
            plat::DeleteMenu(help, id, plat::MF_BYCOMMAND);
        plat::DeleteMenu(plat::GetSubMenu(menu, 2), IDM_HARDWARE, plat::MF_BYCOMMAND);
        g_MainWindowX = 100;
        g_MainWindowY = 50;
        // The outer size is the 800 by 600 client area plus the frame, caption and menu. The
        // switch tests expect that same client size once the window is back.
        plat::SetWindowPos(g_MainWindow, g_MainWindowX, g_MainWindowY, 800 + 2 * g_CxFrame,
                           600 + g_CyMenu + 2 * g_CyFrame + g_CyCaption + 8);
        plat::ShowWindow(g_MainWindow);
        ASSERT_TRUE(Make()->IsUsable());
        ShowBackgroundPicture("BG01", 0, 0, 800, 600, 0, 0);
        // The mode a centred switch is expected to set. It differs from both the 800x600 picture
        // and the 1920x1080 desktop, so the three sizes can't be mistaken for one another in the
        // checks.
        g_FullScreenMode = plat::DisplayMode{1280, 720, 24, 60};
        // These two feed the letterbox arithmetic: the message window's height of 100 is added
        // below the 600 lines of the picture.
        g_WindowY = 450;
        g_WindowHeight = 100;
        g_ScreenMode = 0;
        g_Busy = 0;
        g_ClickInProgress = 0;
        g_PopupItemCount = 0;
        g_ToggleBusy = 0;
        g_RepaintNeeded = 0;
        g_PaintDepth = 0;
        g_SuspendedTickPhase = -1;
        g_DialogUp = 0;
        g_LoadInProgress = 0;
        g_MovieSkipState = 0;
        g_ScriptWaitActive = 0;
        g_VoicePlaying = 0;
        g_PaintSuppressed = 0;
        g_SwallowClick = 0;
        g_ButtonBarShown = 0;
        // A first argument of 0 starts the tick, here phase 8 at an interval of 100; a first
        // argument of 1 stops it and leaves g_TickPhase at -1. Many tests expect to find phase 8
        // running.
        SetTickPhase(0, 8, 100);
        // Creating, placing and showing the window may post messages; they are dropped so that a
        // later Drain returns what the test itself caused.
        Drain();
    }
    void TearDown() override {
        SetTickPhase(1, 0, 0);
        // The menu is detached before it is destroyed, so the window doesn't keep a dead handle.
        // It is null when a test ends at full screen, where the window has no bar.
        plat::HMENU menu = plat::GetMenu(g_MainWindow);
        plat::SetMenu(g_MainWindow, nullptr);
        if (menu) plat::DestroyMenu(menu);
        g_SkipMode = 0;
        g_Busy = 0;
        RendererFixture::TearDown();
    }
    // Takes what was posted off the queue without dispatching it.
    std::vector<Posted> Drain() {
        // Paint and timer messages are taken off the queue as well but left out of the result,
        // since the redraw tick can produce them at moments unrelated to the call under test.
        std::vector<Posted> posted;
        plat::Msg msg;
        while (plat::PeekMessage(&msg, 0, 0, true))
            if (msg.message != plat::WM_PAINT && msg.message != plat::WM_TIMER)
                posted.push_back({msg.message, msg.wParam, msg.lParam});
        return posted;
    }
    // Returns the first match, or null if there is none. The pointer leads into the caller's
    // vector and is good only until that vector is changed or reassigned.
    static const Posted* Find(const std::vector<Posted>& posted, uint32_t message) {
        for (const Posted& p : posted)
            if (p.message == message) return &p;
        return nullptr;
    }
    static int Screen(int index) { return plat::GetSystemMetrics(index); }
    static plat::HMENU Menu() { return plat::GetMenu(g_MainWindow); }
    // Reads one pixel of the frame last presented, stored row by row. The coordinates must lie
    // inside that frame; callers mask off the top byte and compare colour alone.
    uint32_t Shown(int x, int y) {
        std::vector<uint32_t> frame;
        int width = 0, height = 0;
        plat::GetPresentedFrame(frame, &width, &height);
        return frame[static_cast<size_t>(y) * width + x];
    }
};

// --- The switch.

TEST_F(WindowStateTest, FullScreenSetsTheChosenModeAndTheWindowComesBackAsItWas) {
    struct Case {
        int centre;
        int modeWidth, modeHeight;  // the display mode the switch sets
    } const cases[] = {{1, 1280, 720}, {0, 800, 600}};
    // Centred, the switch takes g_FullScreenMode; not centred, it takes 800x600, the size of the
    // picture itself. The second pass starts from the window that the first one restored.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.centre ? "centred" : "not centred");
        g_CentreOnScreen = c.centre;
        ASSERT_EQ(ToggleFullScreen(), 1);
        EXPECT_EQ(g_FullScreen, 1);
        EXPECT_EQ(Screen(plat::SM_CXSCREEN), c.modeWidth);
        EXPECT_EQ(Screen(plat::SM_CYSCREEN), c.modeHeight);
        EXPECT_EQ(g_Device->BackBufferWidth(), c.modeWidth);
        EXPECT_EQ(g_Device->BackBufferHeight(), c.modeHeight);
        EXPECT_EQ(Menu(), nullptr) << "no menu bar at full screen";
        EXPECT_EQ(plat::GetWindowStyle(g_MainWindow), plat::WS_POPUP);
        int clientWidth = 0, clientHeight = 0;
        plat::GetClientSize(&clientWidth, &clientHeight);
        EXPECT_EQ(clientWidth, c.modeWidth);
        EXPECT_EQ(clientHeight, c.modeHeight);
        int windowX = -1, windowY = -1;
        plat::GetWindowPosition(&windowX, &windowY);
        EXPECT_EQ(windowX, 0) << "the window covers the screen";
        EXPECT_EQ(windowY, 0);
        std::vector<Posted> posted = Drain();
        const Posted* change = Find(posted, plat::WM_DISPLAYCHANGE);
        ASSERT_NE(change, nullptr);
        EXPECT_EQ(change->wParam, 24u);
        // Width sits in the low word and height in the high word, so the centred case gives 1280 +
        // 720 * 65536 = 47187200.
        EXPECT_EQ(change->lParam, c.modeWidth | c.modeHeight << 16);
        EXPECT_NE(Find(posted, plat::WM_ACTIVATEAPP), nullptr);
        // The text is the full-screen flag, a comma, the centring flag and a newline: "1,1" when
        // centred and "1,0" when not. Going back to the window changes just the first number.
        EXPECT_EQ(std::string(OptionValueText(OPT_FULLSCREEN)),
                  std::string("1,") + (c.centre ? "1" : "0") + "\n");
        EXPECT_EQ(g_TickPhase, 8) << "the redraw tick goes on";
        EXPECT_EQ(g_Busy, 0);

        // A repaint asked for by a display change only once the desktop's size is back.
        g_RepaintNeeded = 0;
        MainWindowProc(g_MainWindow, change->message, change->wParam, change->lParam);
        EXPECT_EQ(g_RepaintNeeded, 0);

        // SetUp took IDM_HARDWARE off the bar. With this flag set, the bar that returns must have
        // the item again, and checked.
        g_HardwareVertexProcessing = 1;
        ASSERT_EQ(ToggleFullScreen(), 1);
        EXPECT_EQ(g_FullScreen, 0);
        EXPECT_EQ(Screen(plat::SM_CXSCREEN), 1920);
        EXPECT_EQ(Screen(plat::SM_CYSCREEN), 1080);
        EXPECT_EQ(g_Device->BackBufferWidth(), 800);
        EXPECT_EQ(plat::GetWindowStyle(g_MainWindow),
                  plat::WS_CAPTION | plat::WS_SYSMENU | plat::WS_MINIMIZEBOX);
        ASSERT_NE(Menu(), nullptr);
        // GetMenuState gives -1 for an item that isn't there. The three entries removed at
        // start-up must therefore be missing from the restored bar too, while IDM_FULL_SCREEN
        // gives 0, present and unchecked.
        for (uint32_t id : {IDM_SAVE_BMP, IDM_PARAMETERS, IDM_HELP_RETURN_TO_MENU})
            EXPECT_EQ(plat::GetMenuState(Menu(), id, plat::MF_BYCOMMAND), -1) << id;
        EXPECT_EQ(plat::GetMenuState(Menu(), IDM_HARDWARE, plat::MF_BYCOMMAND),
                  static_cast<int>(plat::MF_CHECKED));
        EXPECT_EQ(plat::GetMenuState(Menu(), IDM_FULL_SCREEN, plat::MF_BYCOMMAND), 0);
        int x = 0, y = 0;
        plat::GetWindowPosition(&x, &y);
        EXPECT_EQ(x, 100);
        EXPECT_EQ(y, 50);
        plat::GetClientSize(&clientWidth, &clientHeight);
        EXPECT_EQ(clientWidth, 800);
        EXPECT_EQ(clientHeight, 600);
        plat::WindowPlacement placement;
        ASSERT_TRUE(plat::GetWindowPlacement(g_MainWindow, &placement));
        EXPECT_EQ(placement.left, 100);
        EXPECT_EQ(placement.top, 50);
        // The right and bottom edges count the frame once here, not twice as the outer window size
        // does. The WM_SIZE handler arrives at a different placement, so the two sums can't be
        // shared.
        EXPECT_EQ(placement.right, 100 + g_CxFrame + 800);
        EXPECT_EQ(placement.bottom, 50 + g_CyMenu + g_CyCaption + g_CyFrame + 600);
        EXPECT_EQ(std::string(OptionValueText(OPT_FULLSCREEN)),
                  std::string("0,") + (c.centre ? "1" : "0") + "\n");
        // Reassigning the vector invalidates the old pointer, so the display change has to be
        // looked up again before it is used.
        posted = Drain();
        change = Find(posted, plat::WM_DISPLAYCHANGE);
        ASSERT_NE(change, nullptr);
        EXPECT_EQ(change->lParam, 1920 | 1080 << 16);
        MainWindowProc(g_MainWindow, change->message, change->wParam, change->lParam);
        // The message now carries the desktop's 1920x1080, so a repaint is requested. The value is
        // 2 rather than the 1 that activation sets, and activation leaves a 2 as it finds it.
        EXPECT_EQ(g_RepaintNeeded, 2);
    }
}

TEST_F(WindowStateTest, AtCentredFullScreenThePictureSitsInsideTheLetterbox) {
    g_CentreOnScreen = 1;
    ASSERT_EQ(ToggleFullScreen(), 1);
    // 100 + 600 < 720: the message window fits below the picture.
    EXPECT_EQ(g_LetterboxOffsetX, 240);
    // Across, (1280 - 800) / 2 = 240. Down, the picture and the message window together need 700
    // of the 720 lines, and half of the remaining 20 is 10.
    EXPECT_EQ(g_LetterboxOffsetY, 10);
    EXPECT_EQ(g_ButtonBarOffsetY, 150);
    // The offsets alone don't change what is on screen; the scene has to be drawn and presented
    // again before its pixels can be read. The picture then covers columns 240 to 1039 and rows 10
    // to 609, so 239 and 1040 are the first columns outside it.
    RedrawScreen();
    EXPECT_EQ(Shown(240, 10) & 0xFFFFFF, 0x203040u) << "the picture's top left";
    EXPECT_EQ(Shown(240 + 799, 10 + 599) & 0xFFFFFF, 0x203040u) << "its bottom right";
    EXPECT_EQ(Shown(239, 300) & 0xFFFFFF, 0u) << "black left of it";
    EXPECT_EQ(Shown(240 + 800, 300) & 0xFFFFFF, 0u) << "and right of it";
    EXPECT_EQ(Shown(640, 5) & 0xFFFFFF, 0u) << "and above it";
}

TEST_F(WindowStateTest, TheSwitchIsRefusedWhileTheGameCannotTakeIt) {
    struct Case {
        const char* what;
        // A popup value of -1 is the forced request. It gets past both a click under way and mode
        // 22, either of which goes with a refusal or a disabled state elsewhere in these tables.
        int mode, busy, tick, click, popup, toggleBusy;
        int runs, tickAfter;
    } const cases[] = {
        {"in play", 0, 0, 8, 0, 0, 0, 1, 8},
        {"tick stopped", 0, 0, -1, 0, 0, 0, 1, -1},
        {"title menu idle timeout", 8, 0, 97, 0, 0, 0, 1, 97},
        {"save screen (Alt+Enter)", 16, 0, -1, 0, 0, 0, 0, -1},
        {"backlog", 25, 0, -1, 0, 0, 0, 0, -1},
        {"busy", 0, 1, -1, 0, 0, 0, 0, -1},
        {"interpreter tick", 0, 0, 1, 0, 0, 0, 0, 1},
        {"click under way", 0, 0, -1, 1, 0, 0, 0, -1},
        {"click under way, forced from the option page", 0, 0, -1, 1, -1, 0, 1, -1},
        {"forced from the option page in its mode", 22, 0, -1, 0, -1, 0, 1, -1},
        {"already switching", 0, 0, -1, 0, 0, 1, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The tick is stopped first, so a case with tick -1 needs no further call and doesn't
        // inherit the phase of the case before it.
        SetTickPhase(1, 0, 0);
        g_FullScreen = 0;
        g_ScreenMode = c.tick == 97 ? 8 : c.mode;
        if (c.tick != -1) SetTickPhase(0, c.tick, 100);
        g_ScreenMode = c.mode;
        g_Busy = c.busy;
        g_ClickInProgress = static_cast<uint8_t>(c.click);
        g_PopupItemCount = c.popup;
        g_ToggleBusy = c.toggleBusy;
        // Set beforehand to show that the command clears it whether the switch runs or is refused.
        g_SwallowClick = 1;
        // Through the window menu's command, as Alt+Enter gives it.
        MainWindowProc(g_MainWindow, plat::WM_COMMAND, IDM_FULL_SCREEN, 0);
        EXPECT_EQ(g_FullScreen, c.runs);
        EXPECT_EQ(g_SwallowClick, 0);
        EXPECT_EQ(g_TickPhase, c.tickAfter);
        if (c.runs) {
            EXPECT_EQ(g_Busy, 0);
            EXPECT_EQ(g_ToggleBusy, 0);
            // The click and the mode of a forced case are cleared first, so that neither can stand
            // in the way of the switch back to the window.
            g_ClickInProgress = 0;
            g_ScreenMode = 0;
            SetTickPhase(1, 0, 0);
            ASSERT_EQ(ToggleFullScreen(), 1) << "back to the window";
        }
        g_Busy = 0;
        g_ClickInProgress = 0;
        g_PopupItemCount = 0;
        g_ToggleBusy = 0;
        Drain();
    }
}

TEST_F(WindowStateTest, LeavingFullScreenWithNoModeSetKeepsFullScreenOnlyForALargeClient) {
    // The engine believes it is at full screen while the display is the desktop's.
    struct Case {
        // The client area is 800x600. Against 1920x1080 it is smaller both ways and the flag drops
        // to 0; against 800x1080 its width reaches the desktop's, and against 1920x600 its height
        // does. One matching dimension is enough to keep the flag at 1, and the call still returns
        // 1.
        int desktopWidth, desktopHeight, fullScreenAfter;
    } const cases[] = {{1920, 1080, 0}, {800, 1080, 1}, {1920, 600, 1}};
    for (const Case& c : cases) {
        g_DesktopWidth = c.desktopWidth;
        g_DesktopHeight = c.desktopHeight;
        g_FullScreen = 1;
        ASSERT_EQ(ToggleFullScreen(), 1);
        EXPECT_EQ(g_FullScreen, c.fullScreenAfter) << c.desktopWidth << "x" << c.desktopHeight;
        EXPECT_EQ(std::string(OptionValueText(OPT_FULLSCREEN)), std::to_string(c.fullScreenAfter) + ",0\n");
        EXPECT_NE(Menu(), nullptr) << "nothing of the window was taken down";
    }
}

// --- Activation.

TEST_F(WindowStateTest, ActivationEnablesTheMenuBarByModeAndRestartsTheTick) {
    // Being busy disables the bar, except when the title menu is open, as the last case shows. On
    // the tick side, idle play in mode 0 starts phase 8, the open title menu in mode 8 starts
    // phase 97, and the other cases leave the tick stopped.
    struct Case {
        int mode, busy;
        bool titleMenuOpen;
        int barEnabled, tickAfter;
    } const cases[] = {
        {0, 0, false, 1, 8},   {0, 1, false, 0, -1},  {16, 0, false, 0, -1},
        {22, 0, false, 0, -1}, {25, 0, false, 0, -1}, {26, 0, false, 0, -1},
        {11, 0, false, 1, -1}, {8, 0, true, 1, 97},   {1, 1, true, 1, -1},
    };
    // Only the pointer of the title menu is looked at: a stand-in, with the renderer (which would rebuild the
    // open screens) put aside.
    MenuScreen* keptTitle = g_TitleMenuScreen;
    SceneRenderer* keptRenderer = g_SceneRenderer;
    g_SceneRenderer = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " busy " << c.busy);
        SetTickPhase(1, 0, 0);
        g_ScreenMode = c.mode;
        g_Busy = c.busy;
        g_TitleMenuScreen = c.titleMenuOpen ? reinterpret_cast<MenuScreen*>(&keptTitle) : nullptr;
        // The bar starts in the opposite state to the expected one, so the check can pass only if
        // OnActivate sets it. The flags below are primed the same way.
        EnableMenuBar(c.barEnabled ? 0 : 1);
        g_AppActive = 0;
        g_DialogUp = 1;
        g_RepaintNeeded = 0;
        OnActivate(plat::WA_ACTIVE, 0);
        EXPECT_EQ(g_MenuBarEnabled, c.barEnabled);
        EXPECT_EQ(g_AppActive, 1);
        EXPECT_EQ(g_DialogUp, 0);
        EXPECT_EQ(g_RepaintNeeded, 1);
        EXPECT_EQ(g_TickPhase, c.tickAfter);
        EXPECT_EQ(g_ScreenMode, c.tickAfter == 97 ? 8 : c.mode);
    }
    g_TitleMenuScreen = keptTitle;
    g_SceneRenderer = keptRenderer;
    // A repaint already asked for by a display change stays as it is.
    g_RepaintNeeded = 2;
    OnActivate(plat::WA_ACTIVE, 0);
    EXPECT_EQ(g_RepaintNeeded, 2);
}

TEST_F(WindowStateTest, AClickThatActivatesTheWindowIsSwallowedOnlyInTheClientArea) {
    struct Case {
        // (799, 599) is the last client pixel and x = 800 the first one past it; y = -5 lies above
        // the client area. WA_ACTIVE, an activation without a click, swallows nothing even over
        // the client area.
        int clientX, clientY;
        int state;
        uint8_t swallowed;
    } const cases[] = {
        {400, 300, plat::WA_CLICKACTIVE, 1}, {0, 0, plat::WA_CLICKACTIVE, 1},
        {799, 599, plat::WA_CLICKACTIVE, 1}, {400, -5, plat::WA_CLICKACTIVE, 0},
        {800, 300, plat::WA_CLICKACTIVE, 0}, {400, 300, plat::WA_ACTIVE, 0},
    };
    for (const Case& c : cases) {
        int x = c.clientX, y = c.clientY;
        // The cursor is placed in screen coordinates, so the client position of the case is
        // converted first.
        plat::ClientToScreen(&x, &y);
        plat::SetCursorPos(x, y);
        g_SwallowClick = 0;
        OnActivate(c.state, 0);
        EXPECT_EQ(g_SwallowClick, c.swallowed) << c.clientX << "," << c.clientY << " state " << c.state;
    }
}

TEST_F(WindowStateTest, DeactivationStopsSkipAutoAndTheTickUnlessADialogIsUp) {
    struct Case {
        const char* what;
        int mode, skipMode, dialogUp;
        // Skip mode 1 is skipping and -1 is auto. Auto ends in mode 0 but carries on in mode 11,
        // and there the tick keeps running as well. Where the tick is stopped, its phase 8 is
        // saved in g_SuspendedTickPhase; otherwise that stays at -1.
        int skipAfter, tickAfter, suspended;
    } const cases[] = {
        {"play", 0, 0, 0, 0, -1, 8},          {"skip", 0, 1, 0, 0, -1, 8},
        {"auto in play", 0, -1, 0, 0, -1, 8}, {"auto elsewhere", 11, -1, 0, -1, 8, -1},
        {"dialog up", 0, 1, 1, 1, 8, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetTickPhase(1, 0, 0);
        SetTickPhase(0, 8, 100);
        g_ScreenMode = c.mode;
        g_SkipMode = c.skipMode;
        g_DialogUp = c.dialogUp;
        // A marker value: when deactivation ends auto mode, the speed must be replaced by the one
        // in the options.
        g_AutoSpeed = 1;
        g_SuspendedTickPhase = -1;
        g_AppActive = 1;
        OnActivate(plat::WA_INACTIVE, 0);
        EXPECT_EQ(g_AppActive, 0);
        EXPECT_EQ(g_SkipMode, c.skipAfter);
        EXPECT_EQ(g_TickPhase, c.tickAfter);
        EXPECT_EQ(g_SuspendedTickPhase, c.suspended);
        if (c.skipMode < 0 && c.mode == 0) {
            EXPECT_EQ(g_AutoSpeed, OptionValue(OPT_ASPEED)) << "ASPEED read again";
        }
    }
    g_DialogUp = 0;
}

TEST_F(WindowStateTest, ActivationCutsEffectsShortExceptThatALoadOnlySkipsTheMovie) {
    struct Case {
        int load, effect, movie;
        // Cutting short moves a state on by one: effect 11 becomes 12 and movie 2 becomes 3.
        // During a load, effect and movie advance together if a movie is playing and both stay put
        // if none is; either way the window isn't marked active.
        int effectAfter, movieAfter, activeAfter;
    } const cases[] = {
        {0, 11, 2, 12, 3, 1}, {0, 1, 0, 2, 0, 1},   {0, 5, 0, 6, 0, 1},
        {1, 5, 2, 6, 3, 0},   {1, 11, 0, 11, 0, 0},
    };
    for (const Case& c : cases) {
        g_LoadInProgress = c.load;
        g_EffectState = c.effect;
        g_MovieSkipState = c.movie;
        g_AppActive = 0;
        OnActivate(plat::WA_ACTIVE, 0);
        EXPECT_EQ(g_EffectState, c.effectAfter) << "effect " << c.effect << " load " << c.load;
        EXPECT_EQ(g_MovieSkipState, c.movieAfter);
        EXPECT_EQ(g_AppActive, c.activeAfter);
    }
    g_LoadInProgress = 0;
    g_EffectState = 0;
    g_MovieSkipState = 0;
}

// --- Painting.

TEST_F(WindowStateTest, PaintingWaitsForTheEngineUnlessSomethingPlaysOnItsOwn) {
    struct Case {
        const char* what;
        // Being busy blocks painting unless auto mode runs without fast-forward, a script wait is
        // active or a voice plays. Suppression blocks it even when the engine is idle.
        int busy, skipMode, fastForward, scriptWait, voice, suppressed;
        bool paints;
    } const cases[] = {
        {"idle", 0, 0, 0, 0, 0, 0, true},
        {"busy", 2, 0, 0, 0, 0, 0, false},
        {"busy in auto mode", 2, -1, 0, 0, 0, 0, true},
        {"busy in auto mode fast-forwarding", 2, -1, 1, 0, 0, 0, false},
        {"busy in a script wait", 2, 0, 0, 1, 0, 0, true},
        {"busy with a voice", 2, 0, 0, 0, 1, 0, true},
        {"painting suppressed", 0, 0, 0, 0, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_Busy = c.busy;
        g_SkipMode = c.skipMode;
        g_FastForward = c.fastForward;
        g_ScriptWaitActive = static_cast<uint8_t>(c.scriptWait);
        g_VoicePlaying = static_cast<uint8_t>(c.voice);
        g_PaintSuppressed = c.suppressed;
        g_RepaintNeeded = 0;
        // Presents are counted before and after the call, since the count runs on through the
        // whole loop.
        int presents = g_Device->PresentCount();
        OnPaint();
        EXPECT_EQ(g_Device->PresentCount() > presents, c.paints);
        // A refused paint leaves the request at 1, so the picture isn't lost but can be drawn
        // later.
        EXPECT_EQ(g_RepaintNeeded, c.paints ? 0 : 1) << "a repaint asked for stays asked for";
        EXPECT_EQ(g_PaintSuppressed, c.suppressed);
        EXPECT_EQ(g_PaintDepth, 0);
    }
    g_Busy = 0;
    // g_FastForward isn't reset by this fixture's own SetUp or TearDown, so it is cleared here.
    g_SkipMode = g_FastForward = 0;
    g_ScriptWaitActive = 0;
    g_VoicePlaying = 0;
    g_PaintSuppressed = 0;
}

TEST_F(WindowStateTest, AVisibleWindowIsRepaintedOnlyWhenARepaintIsWanted) {
    struct Case {
        bool minimized;
        int repaintNeeded;
        bool paints;
    } const cases[] = {{false, 0, false}, {false, 1, true}, {false, 2, true}, {true, 0, true}};
    // The minimized case has to come last, because nothing in the loop restores the window. It
    // paints with no request pending, while a visible window needs a request of 1 or 2.
    for (const Case& c : cases) {
        if (c.minimized) plat::MinimizeWindow(g_MainWindow);
        EXPECT_EQ(IsClientAreaVisible(), c.minimized ? 0 : 1);
        g_RepaintNeeded = c.repaintNeeded;
        int presents = g_Device->PresentCount();
        PaintWindow();
        EXPECT_EQ(g_Device->PresentCount() > presents, c.paints) << c.minimized << " " << c.repaintNeeded;
        EXPECT_EQ(g_RepaintNeeded, c.paints ? 0 : c.repaintNeeded);
    }
}

TEST_F(WindowStateTest, APaintNestedTwiceDeepDoesNothing) {
    for (int depth : {0, 1, 2}) {
        g_PaintDepth = depth;
        int presents = g_Device->PresentCount();
        OnPaint();
        EXPECT_EQ(g_Device->PresentCount() > presents, depth < 2) << "depth " << depth;
        // The depth must come back to its starting value even when the paint is refused; a count
        // left too high would block later paints.
        EXPECT_EQ(g_PaintDepth, depth);
        EXPECT_EQ(g_RepaintNeeded, depth < 2 ? 0 : 1);
    }
    g_PaintDepth = 0;
}

// --- Moving and sizing.

TEST_F(WindowStateTest, DraggingStopsTheTickAndItsEndStartsItAgainWithTheNewPlace) {
    // SendMessage goes to the window's installed procedure, so the engine's own has to be in place
    // for these messages to reach it.
    plat::SetWindowProc(g_MainWindow, MainWindowProc);
    plat::WindowRect dragged{300, 200, 1102, 830};
    plat::SendMessage(g_MainWindow, plat::WM_MOVING, 0, reinterpret_cast<plat::LPARAM>(&dragged));
    EXPECT_EQ(g_TickPhase, -1) << "no redraws while dragged";
    EXPECT_EQ(g_SuspendedTickPhase, 8);
    dragged = {310, 210, 1112, 840};
    plat::SendMessage(g_MainWindow, plat::WM_MOVING, 0, reinterpret_cast<plat::LPARAM>(&dragged));
    // The second WM_MOVING finds the tick already at -1. Saving that over the 8 would leave
    // nothing to restart when the drag ends.
    EXPECT_EQ(g_SuspendedTickPhase, 8) << "the phase saved at the start of the drag";
    plat::SendMessage(g_MainWindow, plat::WM_MOVE, 0, plat::MakePointParam(310, 230));
    // The stored place is the top left of the last dragged rectangle, 210 down, and not the 230
    // that WM_MOVE carries.
    EXPECT_EQ(std::string(OptionValueText(OPT_POSITION)), "310,210\n");
    plat::SendMessage(g_MainWindow, plat::WM_EXITSIZEMOVE, 0, 0);
    EXPECT_EQ(g_TickPhase, 8);
    EXPECT_EQ(g_TickInterval, 100);
    EXPECT_EQ(g_SuspendedTickPhase, -1);

    // At full screen the window's place is kept as it was.
    ASSERT_EQ(ToggleFullScreen(), 1);
    dragged = {0, 0, 1280, 720};
    plat::SendMessage(g_MainWindow, plat::WM_MOVING, 0, reinterpret_cast<plat::LPARAM>(&dragged));
    plat::SendMessage(g_MainWindow, plat::WM_MOVE, 0, 0);
    EXPECT_EQ(g_MainWindowX, 310);
    EXPECT_EQ(g_MainWindowY, 210);
    EXPECT_EQ(std::string(OptionValueText(OPT_POSITION)), "310,210\n");
}

TEST_F(WindowStateTest, MaximizingSwitchesToFullScreenAndMinimizingDoesNothing) {
    plat::SetWindowProc(g_MainWindow, MainWindowProc);
    plat::WindowPlacement before;
    plat::WindowPlacement moved;
    // An unlikely placement serves as a marker: it survives the minimize and is overwritten by the
    // next size message.
    moved.left = 1;
    moved.top = 2;
    moved.right = 3;
    moved.bottom = 4;
    plat::SetWindowPlacement(g_MainWindow, moved);
    plat::SendMessage(g_MainWindow, plat::WM_SIZE, plat::SIZE_MINIMIZED, 0);
    EXPECT_EQ(g_FullScreen, 0);
    ASSERT_TRUE(plat::GetWindowPlacement(g_MainWindow, &before));
    EXPECT_EQ(before.left, 1) << "a minimize leaves the placement";

    // Any other size message puts the window's normal size back.
    plat::SendMessage(g_MainWindow, plat::WM_SIZE, plat::SIZE_RESTORED, plat::MakePointParam(800, 600));
    plat::WindowPlacement after;
    ASSERT_TRUE(plat::GetWindowPlacement(g_MainWindow, &after));
    EXPECT_EQ(after.left, 100);
    EXPECT_EQ(after.top, 50);
    EXPECT_EQ(after.right, 100 + 800 + 2 * g_CxFrame - 2 - 8);
    EXPECT_EQ(after.bottom, 50 + 600 + 2 * g_CyFrame + g_CyMenu + g_CyCaption - 2 - 8);

    // A maximize waits while a display switch is pending.
    g_DisplaySwitchPending = 1;
    plat::SendMessage(g_MainWindow, plat::WM_SIZE, plat::SIZE_MAXIMIZED, plat::MakePointParam(800, 600));
    EXPECT_EQ(g_FullScreen, 0);
    g_DisplaySwitchPending = 0;
    plat::SendMessage(g_MainWindow, plat::WM_SIZE, plat::SIZE_MAXIMIZED, plat::MakePointParam(800, 600));
    EXPECT_EQ(g_FullScreen, 1);
    // The width is 800 and not the 1280 of g_FullScreenMode, so a maximize goes through the same
    // uncentred switch as the menu command.
    EXPECT_EQ(Screen(plat::SM_CXSCREEN), 800);
}

TEST_F(WindowStateTest, AMaximizedWindowWouldShowExactlyTheDisplayArea) {
    g_DisplayWidth = 1024;
    g_DisplayHeight = 768;
    plat::MinMaxInfo info;
    plat::SendMessage(g_MainWindow, plat::WM_GETMINMAXINFO, 0, 0);  // no record: nothing happens
    MainWindowProc(g_MainWindow, plat::WM_GETMINMAXINFO, 0, reinterpret_cast<plat::LPARAM>(&info));
    EXPECT_EQ(info.maxPosition.x, 5 - g_CxFrame);
    EXPECT_EQ(info.maxPosition.y, 5 - g_CyMenu - g_CyCaption - g_CyFrame);
    // The outer size is built as in SetUp, with 1024x768 in place of 800x600. The position adds up
    // the same way: with the borders, caption and menu put back, the client corner comes to 5 in
    // both directions.
    EXPECT_EQ(info.maxSize.x, 1024 + 2 * g_CxFrame);
    EXPECT_EQ(info.maxSize.y, 768 + 2 * g_CyFrame + g_CyMenu + g_CyCaption + 8);
    // The tracking limit equals the maximized size, so dragging a border can't make the window
    // larger than maximizing would.
    EXPECT_EQ(info.maxTrackSize.x, info.maxSize.x);
    EXPECT_EQ(info.maxTrackSize.y, info.maxSize.y);
}

}  // namespace
