// The system option page: a full-picture screen on which the player chooses window or full screen, the
// text speed, the auto-mode speed, the transition time, the message window's transparency, backlog or
// rewind, the button-bar lock, skipping of unread and read text, what stops skip and auto mode, cursor
// hiding and the wheel button's function. The page edits copies of the settings and writes nothing until
// the player leaves it through one of its exit buttons (or the right button); Apply then writes each
// changed setting to its global and the option file and carries out what the change entails. Tabs switch
// to the sound page; other buttons lead to help, the save/load screens, the title and the exit question.
#pragma once

#include <cstdint>

#include "screens/menu_screen.h"
#include "screens/option_screens.h"

constexpr int SYSTEM_OPTION_ITEMS = 36;
constexpr int SYSTEM_OPTION_GROUPS = 21;

// Items the page or its tests refer to.
enum SystemOptionItem {
    SYSOPT_FULL_SCREEN = 0,
    SYSOPT_WINDOW = 1,
    SYSOPT_TEXT_SPEED = 2,
    SYSOPT_AUTO_SPEED = 3,
    SYSOPT_TRANSITION = 4,
    SYSOPT_TRANSPARENCY = 5,
    SYSOPT_BACKLOG_REWIND = 6,
    SYSOPT_BACKLOG_LIST = 7,
    SYSOPT_WHEEL_FIRST = 20,
    SYSOPT_HELP = 28,
    SYSOPT_TITLE = 29,
    SYSOPT_QUIT = 30,
    SYSOPT_SAVE_LOAD = 31,
    SYSOPT_TAB_SYSTEM = 32,
    SYSOPT_TAB_SOUND = 33,
    SYSOPT_DEFAULTS = 34,
    SYSOPT_CLOSE = 35,
};

// The page's choices, one per setting, plus the tab; the order of the static copy.
enum SystemOptionChoice {
    CHOICE_FULL_SCREEN,
    CHOICE_TEXT_SPEED,    // 120 - SPEED
    CHOICE_AUTO_SPEED,    // 120 - ASPEED
    CHOICE_TRANSITION,    // 200 - OVERLAP
    CHOICE_TRANSPARENCY,  // WINDWPNTR
    CHOICE_BACKLOG_TYPE,
    CHOICE_BUTTON_LOCK,
    CHOICE_SKIP_UNREAD,
    CHOICE_READ_TEXT,
    CHOICE_SKIP_STOP,
    CHOICE_AUTO_STOP,
    CHOICE_CURSOR_CLEAR,
    CHOICE_WHEEL_BUTTON,
    CHOICE_SKIP_KEY,
    CHOICE_TAB,
    CHOICE_COUNT,
};

class SystemOptionScreen : public MenuScreen {
  public:
    // Makes screen mode 22, builds the page (visible) from the settings as they are and draws the
    // transparency preview.
    SystemOptionScreen();
    // Puts the screen mode back that was current when the page opened.
    ~SystemOptionScreen() override;

    // The click: 1 close, -1 the sound page, -2 the save/load screens, -3 back to the title, 0 stay.
    int OnClick(int x, int y);
    // The hover and drag, then the page is free for the next move.
    int OnMouseMove(int keys, int x, int y);
    // Writes every changed setting (in a fixed order) and carries out its side effects.
    void Apply();
    // The defaults button: every choice back to its default, on the screen and in both copies.
    void SetDefaults();
    // After a device reset: the pictures and items again, every choice kept.
    void Rebuild() override;

    // The edited values (see SystemOptionChoice); the centring is copied at construction and not edited.
    int32_t m_choices[CHOICE_COUNT] = {};
    int32_t m_centring = 0;

    // The second copy of every choice, which a rebuild takes its radios and the transparency from.
    static int32_t s_choices[CHOICE_COUNT];

  private:
    void Build();
    void ShowChoices(bool fromStaticCopy);
    void SetChoice(int choice, int value);
    void DrawTransparencyPreview();
    // The rectangles as the construction fixed them (the save/load button and the backlog choice may be
    // withheld).
    MenuItemRect m_rects[SYSTEM_OPTION_ITEMS] = {};
};
