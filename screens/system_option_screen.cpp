/*
 * Shows the system settings as sliders and buttons, holds the player's edits in the page, and
 * writes them to the globals and the option file on leaving. The constructor copies the globals
 * into m_choices, Build makes the items and ShowChoices puts the choices on them. A click goes
 * through OnClick, which finds the item's group and stores the new value with SetChoice, in the
 * page and in the static s_choices. Apply then compares the choices with the globals and acts only
 * on differences, apart from the fast-forward state, which it always recomputes. Rebuild remakes
 * the pictures without rereading the globals, so pending edits survive.
 */
#include "screens/system_option_screen.h"

#include <algorithm>
#include <cstdint>

#include "message/button_panel.h"
#include "message/message_window.h"
#include "message/text_layer.h"
#include "platform/message.h"
#include "render/scene_renderer.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/message_opcodes.h"
#include "script/picture_commands.h"
#include "script/rewind.h"
#include "script/save_files.h"
#include "shell/command_availability.h"
#include "shell/options.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "shell/window_state.h"

// The constructor overwrites this copy from the globals, so edits from an earlier page never carry
// over into a newly opened one.
int32_t SystemOptionScreen::s_choices[CHOICE_COUNT] = {};

namespace {

constexpr int SCREEN_MODE = 22;
// The two looks of an item lie side by side on one row of the parts picture. The widest item with
// looks is 160 wide, so the columns at 0 and 160 do not overlap; a wider item would run into its
// neighbour's column.
constexpr int HOVER_X = 0, SELECTED_X = 160;
constexpr int HELP_COMMAND = 32824;
constexpr int EXIT_COMMAND = 32823;
// The replay index while the interpreter runs normally, not replaying recorded outcomes.
constexpr int NOT_REPLAYING = -2;

// The sliders' ranges; each slider shows its range's top minus the setting (the transparency the
// setting itself).
constexpr int TEXT_SPEED_TOP = 120, AUTO_SPEED_TOP = 120, TRANSITION_TOP = 200, TRANSPARENCY_TOP = 255;

// The layout: rectangle, the row of its looks in the parts picture (-1 none) and its type.
struct ItemLayout {
    MenuItemRect rect;
    int32_t sourceY;
    int32_t type;
};
constexpr int32_t R = ITEM_RADIO_BUTTON, S = ITEM_SLIDER, P = ITEM_PUSH_BUTTON;
// The position in this table is the item number, which m_rects, the item types and GROUPS share,
// so an entry cannot be moved on its own. Within a radio group the item order gives the stored
// value, not the place on screen: item 6 stands at x 284 and item 7 at x 176, yet item 6 means 0
// and item 7 means 1.
constexpr ItemLayout LAYOUT[SYSTEM_OPTION_ITEMS] = {
    {{176, 118, 104, 24}, 0, R},   {{284, 118, 104, 24}, 24, R}, {{106, 176, 268, 16}, -1, S},
    {{106, 228, 268, 16}, -1, S},  {{106, 280, 268, 16}, -1, S}, {{106, 332, 268, 16}, -1, S},
    {{284, 482, 104, 24}, 48, R},  {{176, 482, 104, 24}, 72, R}, {{284, 534, 104, 24}, 96, R},
    {{176, 534, 104, 24}, 120, R}, {{668, 120, 80, 24}, 144, R}, {{584, 120, 80, 24}, 168, R},
    {{668, 172, 80, 24}, 192, R},  {{584, 172, 80, 24}, 216, R}, {{584, 224, 80, 24}, 240, R},
    {{668, 224, 80, 24}, 264, R},  {{584, 276, 80, 24}, 288, R}, {{668, 276, 80, 24}, 312, R},
    {{668, 328, 80, 24}, 336, R},  {{584, 328, 80, 24}, 360, R}, {{584, 380, 80, 24}, 384, R},
    {{668, 380, 80, 24}, 408, R},  {{584, 404, 80, 24}, 432, R}, {{668, 404, 80, 24}, 456, R},
    {{584, 428, 80, 24}, 480, R},  {{668, 428, 80, 24}, 504, R}, {{584, 484, 0, 0}, 528, R},
    {{668, 484, 0, 0}, 528, R},    {{68, 16, 72, 24}, 528, P},   {{160, 16, 124, 24}, 552, P},
    {{304, 16, 136, 24}, 576, P},  {{392, 52, 144, 24}, 600, P}, {{68, 52, 84, 24}, 624, R},
    {{212, 52, 84, 24}, 648, R},   {{460, 16, 100, 24}, 672, P}, {{580, 16, 160, 24}, 696, P},
};

// Each entry is the group's size and its first item. The groups follow one another without gaps
// and in rising order, which the group search in OnClick relies on; {6, 20} covers items 20 to 25
// and the next group starts at 26.
constexpr MenuItemGroup GROUPS[SYSTEM_OPTION_GROUPS] = {
    {2, 0},  {1, 2},  {1, 3},  {1, 4},  {1, 5},  {2, 6},  {2, 8},  {2, 10}, {2, 12}, {2, 14}, {2, 16},
    {2, 18}, {6, 20}, {2, 26}, {1, 28}, {1, 29}, {1, 30}, {1, 31}, {2, 32}, {1, 34}, {1, 35},
};

// The values index GROUPS, so both lists must keep the same order.
enum Group {
    GROUP_FULL_SCREEN,
    GROUP_TEXT_SPEED,
    GROUP_AUTO_SPEED,
    GROUP_TRANSITION,
    GROUP_TRANSPARENCY,
    GROUP_BACKLOG_TYPE,
    GROUP_BUTTON_LOCK,
    GROUP_SKIP_UNREAD,
    GROUP_READ_TEXT,
    GROUP_SKIP_STOP,
    GROUP_AUTO_STOP,
    GROUP_CURSOR_CLEAR,
    GROUP_WHEEL_BUTTON,
    GROUP_NO_FUNCTION,
    GROUP_HELP,
    GROUP_TITLE,
    GROUP_QUIT,
    GROUP_SAVE_LOAD,
    GROUP_TAB,
    GROUP_DEFAULTS,
    GROUP_CLOSE,
};

// The radio groups that show one choice each: the choice and its group.
struct RadioChoice {
    int choice;
    int group;
};
// These groups need no case of their own in OnClick: the button's position in the group is the
// stored value. Full screen is absent because its buttons run the other way round, first button 1
// and second 0.
constexpr RadioChoice RADIO_CHOICES[] = {
    {CHOICE_BACKLOG_TYPE, GROUP_BACKLOG_TYPE}, {CHOICE_BUTTON_LOCK, GROUP_BUTTON_LOCK},
    {CHOICE_SKIP_UNREAD, GROUP_SKIP_UNREAD},   {CHOICE_READ_TEXT, GROUP_READ_TEXT},
    {CHOICE_SKIP_STOP, GROUP_SKIP_STOP},       {CHOICE_AUTO_STOP, GROUP_AUTO_STOP},
    {CHOICE_CURSOR_CLEAR, GROUP_CURSOR_CLEAR}, {CHOICE_WHEEL_BUTTON, GROUP_WHEEL_BUTTON},
};

// The choice each radio group edits (-1: none), by group.
int ChoiceOfRadioGroup(int group) {
    for (const RadioChoice& r : RADIO_CHOICES)
        if (r.group == group) return r.choice;
    return -1;
}

// The sliders: item, choice and range top.
struct SliderChoice {
    int item;
    int choice;
    int top;
};
// The tops must be the same ones the constructor and Apply subtract from, or a setting would
// change merely by opening and leaving the page.
constexpr SliderChoice SLIDERS[] = {
    {SYSOPT_TEXT_SPEED, CHOICE_TEXT_SPEED, TEXT_SPEED_TOP},
    {SYSOPT_AUTO_SPEED, CHOICE_AUTO_SPEED, AUTO_SPEED_TOP},
    {SYSOPT_TRANSITION, CHOICE_TRANSITION, TRANSITION_TOP},
    {SYSOPT_TRANSPARENCY, CHOICE_TRANSPARENCY, TRANSPARENCY_TOP},
};

// The option file may hold any number; the page's value is the range's top minus it, held where the
// subtraction cannot overflow. Only a setting beyond a billion loses its exact value, and only if the
// player leaves the page with it unchanged.
constexpr long long CHOICE_LIMIT = 1000000000;
// The subtraction is its own inverse: a text speed of 30 becomes 120 - 30 = 90 here, and Apply
// gets 120 - 90 = 30 back. The limit also keeps that second subtraction within 32 bits.
int32_t Inverted(int top, long long setting) {
    return static_cast<int32_t>(std::clamp(top - setting, -CHOICE_LIMIT, CHOICE_LIMIT));
}

// Looked up again at each use instead of being kept, since a refresh can replace the panel. A
// non-null result also proves that g_SceneRenderer exists, which the button-lock step in Apply
// depends on.
WindowButtonPanel* ButtonPanel() {
    return g_SceneRenderer ? g_SceneRenderer->m_messageWindow.m_buttonPanel : nullptr;
}

// The cast gives null both when no page is open and when the pointer holds another kind of screen,
// so the free functions at the end need just one check.
SystemOptionScreen* OpenPage() {
    return dynamic_cast<SystemOptionScreen*>(g_SystemOptionScreen);
}

}  // namespace

SystemOptionScreen::SystemOptionScreen() {
    m_textLayer = new TextLayer(g_ClientWidth, g_ClientHeight);
    m_textLayer->RecreateTextures();
    m_textLayer->Clear();
    m_textLayer->SetPosition(0, 0);
    m_textLayer->SetShown(1);
    // The old mode must be saved before the next line overwrites it, because the destructor
    // restores it from here.
    g_PreviousScreenMode = g_ScreenMode;
    g_ScreenMode = SCREEN_MODE;

    // The page works on its own copy of the rectangles, so that an item can be withdrawn by
    // emptying its rectangle. Rebuild reuses the copy, and what was withdrawn on opening stays
    // withdrawn.
    for (int i = 0; i < SYSTEM_OPTION_ITEMS; ++i) m_rects[i] = LAYOUT[i].rect;
    // The probe runs in every case: it tells the player itself when a save file cannot be opened.
    const int probe = ProbeSaveFiles();
    // The button stays if loading is permitted and the probe did not fail, or if no command is
    // running and saving is permitted. With a probe of -1 it can therefore still appear, through
    // the second condition alone.
    if (!((g_LoadPermitted && probe >= 0) || (!g_CommandRunning && g_SavePermitted)))
        m_rects[SYSOPT_SAVE_LOAD] = {};
    // While the interpreter replays, the backlog cannot be chosen.
    if (g_ReplayIndex != NOT_REPLAYING) m_rects[SYSOPT_BACKLOG_LIST] = {};

    m_choices[CHOICE_FULL_SCREEN] = g_FullScreen;
    // Remembered so that Apply can tell that centring was switched off while the page was open,
    // including by its own display switch.
    m_centring = g_CentreOnScreen;
    m_choices[CHOICE_TEXT_SPEED] = Inverted(TEXT_SPEED_TOP, g_TextSpeed);
    m_choices[CHOICE_AUTO_SPEED] = Inverted(AUTO_SPEED_TOP, g_AutoSpeed);
    m_choices[CHOICE_TRANSITION] = Inverted(TRANSITION_TOP, g_TransitionTime);
    // Transparency is not inverted: 0 - (-alpha) gives alpha back, and the call serves only for
    // the limit.
    m_choices[CHOICE_TRANSPARENCY] = Inverted(0, -static_cast<long long>(g_WindowAlpha));
    m_choices[CHOICE_BACKLOG_TYPE] = g_BacklogType;
    m_choices[CHOICE_BUTTON_LOCK] = g_ButtonLock;
    m_choices[CHOICE_SKIP_UNREAD] = g_SkipUnread;
    m_choices[CHOICE_READ_TEXT] = g_ReadFastForward;
    m_choices[CHOICE_SKIP_STOP] = g_SkipStop;
    m_choices[CHOICE_AUTO_STOP] = g_AutoStop;
    m_choices[CHOICE_CURSOR_CLEAR] = g_CursorClear;
    m_choices[CHOICE_WHEEL_BUTTON] = g_WheelButton;
    m_choices[CHOICE_SKIP_KEY] = g_SkipKey;
    m_choices[CHOICE_TAB] = SYSOPT_TAB_SYSTEM;
    // Both arrays must start out equal, since Rebuild reads the radio choices and the transparency
    // from the static copy and the other sliders from the page.
    for (int c = 0; c < CHOICE_COUNT; ++c) s_choices[c] = m_choices[c];

    // Build comes first because it creates the items that ShowChoices then sets.
    Build();
    ShowChoices(false);
    DrawTransparencyPreview();
}

// The mode restored is whatever g_PreviousScreenMode holds by now; the close button may have
// changed it from 30 to 29.
SystemOptionScreen::~SystemOptionScreen() {
    if (m_textLayer) m_textLayer->Clear();
    delete m_textLayer;
    m_textLayer = nullptr;
    g_ScreenMode = g_PreviousScreenMode;
}

void SystemOptionScreen::Build() {
    char path[260];
    MakePicturePath(path, "MENUS_1");
    LoadBackground(path, 0, 0, g_ClientWidth, g_ClientHeight, 0, 0);
    SetVisible(1);
    // Zeroed, so the sliders, which have no row in the parts picture and are skipped in the loop,
    // pass empty sources.
    MenuItemSources sources[SYSTEM_OPTION_ITEMS] = {};
    int32_t types[SYSTEM_OPTION_ITEMS];
    for (int i = 0; i < SYSTEM_OPTION_ITEMS; ++i) {
        const ItemLayout& item = LAYOUT[i];
        // Set before the skip below, because sliders need their type even without looks.
        types[i] = item.type;
        if (item.sourceY < 0) continue;
        const int w = item.rect.w, h = item.rect.h;
        // Item 1, for example, has row 24 and size 104 x 24: its hover look is cut at (0, 24) and
        // its selected look at (160, 24). The size comes from LAYOUT, not from m_rects, which may
        // have been emptied.
        sources[i] = {HOVER_X, item.sourceY, w, h, SELECTED_X, item.sourceY, w, h};
    }
    MakePicturePath(path, "MENUS_1B");
    BuildItems(path, SYSTEM_OPTION_ITEMS, m_rects, sources, types, GROUPS, SYSTEM_OPTION_GROUPS);
}

// The items from the choices: the sliders at their values within their ranges, each radio group on its
// choice. A choice outside its group (a damaged option file) selects nothing and stays as it is until the
// player picks one.
void SystemOptionScreen::ShowChoices(bool fromStaticCopy) {
    const int32_t* radios = fromStaticCopy ? s_choices : m_choices;
    for (const SliderChoice& s : SLIDERS) {
        const bool keptInCopy = fromStaticCopy && s.choice == CHOICE_TRANSPARENCY;
        const int32_t value = keptInCopy ? s_choices[s.choice] : m_choices[s.choice];
        SetItemRange(s.item, 0, s.top);
        // Only the displayed value is clamped, not the choice. A text speed of 150 gives the
        // choice -30 and is shown at 0, and Apply still computes 120 + 30 = 150 and sees no change
        // unless the player moves the slider.
        SetItemValue(s.item, std::clamp(value, 0, s.top));
    }
    SetItemValue(radios[CHOICE_FULL_SCREEN] != 0 ? SYSOPT_FULL_SCREEN : SYSOPT_WINDOW, 1);
    for (const RadioChoice& r : RADIO_CHOICES) {
        const int32_t value = radios[r.choice];
        // Without the range check a bad value would select an item of another group: 6 for the
        // wheel button would give item 20 + 6 = 26, which belongs to the group after it.
        if (value >= 0 && value < GROUPS[r.group].size) SetItemValue(GROUPS[r.group].first + value, 1);
    }
    SetItemValue(SYSOPT_TAB_SYSTEM, 1);
}

// Edits must go through here: a value written to m_choices alone would be lost from the radio
// buttons at the next Rebuild.
void SystemOptionScreen::SetChoice(int choice, int value) {
    m_choices[choice] = value;
    s_choices[choice] = value;
}

void SystemOptionScreen::DrawTransparencyPreview() {
    if (!m_textLayer) return;
    m_textLayer->FillRect(288, 216, 352, 264, 0, 0, 0, 0);
    m_textLayer->FillRect(416, 256, 752, 296, 0, 0, 0, 0);
    // The choice counts transparency and the fill takes opacity, so 0 draws the sample at 255 and
    // the default 128 at 127. The clamp keeps an odd setting from giving an opacity outside 0 to
    // 255.
    const int alpha = TRANSPARENCY_TOP - std::clamp(m_choices[CHOICE_TRANSPARENCY], 0, TRANSPARENCY_TOP);
    m_textLayer->FillRect(80, 364, 372, 452, 0, 0, 0, alpha);
    // The constructor also draws the preview, before its caller has received the page, so the
    // redraw is left out unless this is the current screen.
    if (IsCurrentScreen(this)) RedrawScreenHighlight(this, -1, 0);
}

// Returns 1 to close, -1 for the tab, -2 for save/load, -3 for the title and 0 to stay. Each
// nonzero result comes after Apply, so the settings are already in force when the caller acts on
// it.
int SystemOptionScreen::OnClick(int x, int y) {
    const int index = OnMouseUp(x, y);
    if (index >= 0 && index < SYSTEM_OPTION_ITEMS) {
        int group = 0;
        // The last group that starts at or before the item wins. Item 23 passes the starts up to
        // 20 but not 26, so it is in the wheel group, and c becomes 23 - 20 = 3.
        for (int g = 0; g < SYSTEM_OPTION_GROUPS; ++g)
            if (GROUPS[g].first <= index) group = g;
        const int c = index - GROUPS[group].first;
        switch (group) {
            case GROUP_FULL_SCREEN:
                // The first button means full screen, so the position is turned round: item 0
                // stores 1 and item 1 stores 0.
                SetChoice(CHOICE_FULL_SCREEN, 1 - c);
                break;
            case GROUP_TEXT_SPEED:
                SetChoice(CHOICE_TEXT_SPEED, GetItemValue(index));
                break;
            case GROUP_AUTO_SPEED:
                SetChoice(CHOICE_AUTO_SPEED, GetItemValue(index));
                break;
            case GROUP_TRANSITION:
                SetChoice(CHOICE_TRANSITION, GetItemValue(index));
                break;
            case GROUP_TRANSPARENCY:
                SetChoice(CHOICE_TRANSPARENCY, GetItemValue(index));
                DrawTransparencyPreview();
                break;
            case GROUP_NO_FUNCTION:
                break;
            case GROUP_HELP:
                // Asking for help neither applies nor discards the edits; the page stays open with
                // them pending.
                plat::PostMessage(g_MainWindow, plat::WM_COMMAND, HELP_COMMAND, 0);
                break;
            case GROUP_TITLE:
                Apply();
                return -3;
            case GROUP_QUIT:
                // The settings are written before the exit command is posted. The function then
                // returns 0, so the page itself does not close here.
                Apply();
                plat::PostMessage(g_MainWindow, plat::WM_COMMAND, EXIT_COMMAND, 0);
                break;
            case GROUP_SAVE_LOAD:
                Apply();
                return -2;
            case GROUP_TAB:
                Apply();
                return -1;
            case GROUP_DEFAULTS:
                SetDefaults();
                break;
            case GROUP_CLOSE:
                // Changes the mode that the destructor will put back, so it has to happen before
                // the page is deleted.
                if (g_PreviousScreenMode == 30) g_PreviousScreenMode = 29;
                Apply();
                return 1;
            default:
                if (int choice = ChoiceOfRadioGroup(group); choice >= 0) SetChoice(choice, c);
                break;
        }
    }
    RedrawScreenHighlight(this, -1, 0);
    return 0;
}

// No choice is stored during a drag. A slider's value reaches m_choices when OnClick reads it on
// release.
int SystemOptionScreen::OnMouseMove(int keys, int x, int y) {
    const int captured = MenuScreen::OnMouseMove(keys, x, y);
    m_busy = 0;
    return captured;
}

// Changes only the choices and the display; the globals and the option file keep their values
// until Apply runs. The speeds and the transition are given as slider positions, so 60 means a
// speed of 120 - 60 = 60 and 100 a transition time of 200 - 100 = 100.
void SystemOptionScreen::SetDefaults() {
    struct Default {
        int choice;
        int value;
    };
    const Default defaults[] = {
        {CHOICE_FULL_SCREEN, 0},         {CHOICE_TEXT_SPEED, 60},    {CHOICE_AUTO_SPEED, 60},
        {CHOICE_TRANSITION, 100},        {CHOICE_TRANSPARENCY, 128}, {CHOICE_BUTTON_LOCK, 0},
        {CHOICE_SKIP_UNREAD, 0},         {CHOICE_READ_TEXT, 0},      {CHOICE_SKIP_STOP, 1},
        {CHOICE_AUTO_STOP, 0},           {CHOICE_CURSOR_CLEAR, 0},   {CHOICE_WHEEL_BUTTON, 0},
        {CHOICE_TAB, SYSOPT_TAB_SYSTEM}, {CHOICE_SKIP_KEY, 17},
    };
    for (const Default& d : defaults) SetChoice(d.choice, d.value);
    // While replaying, the backlog cannot be chosen, and the choice stays.
    if (g_ReplayIndex == NOT_REPLAYING) SetChoice(CHOICE_BACKLOG_TYPE, 1);
    ShowChoices(false);
    DrawTransparencyPreview();
}

void SystemOptionScreen::Apply() {
    // Both sides are widened to long long, so int and unsigned byte settings compare by value with
    // the 32-bit choices.
    auto changed = [](long long choice, long long setting) { return choice != setting; };
    // 1. The display: the switch writes FULLSCREEN itself.
    if (changed(m_choices[CHOICE_FULL_SCREEN], g_FullScreen)) {
        g_CentreOnScreen = 0;
        const int items = g_PopupItemCount;
        // The count is set to -1 only while the display switches and is put back straight after;
        // the two assignments must stay paired around the call.
        g_PopupItemCount = -1;
        ToggleFullScreen();
        g_PopupItemCount = items;
    }
    // 2. Centring that the switch turned off: the device, the line and the message window follow.
    if (m_centring != g_CentreOnScreen) {
        g_CentreOnScreen = 0;
        if (g_SceneRenderer) g_SceneRenderer->RebuildDeviceResources(1);
        WriteOptionLine(OPT_FULLSCREEN, g_FullScreen, g_CentreOnScreen);
        if (g_SceneRenderer) {
            g_SceneRenderer->RecreateWindowButtonPanel();
            g_SceneRenderer->MoveMessageWindow(0);
        }
    }
    // 3. The speeds and the transition time.
    struct Speed {
        int choice, top, line;
        int* setting;
    } const speeds[] = {
        {CHOICE_TEXT_SPEED, TEXT_SPEED_TOP, OPT_SPEED, &g_TextSpeed},
        {CHOICE_AUTO_SPEED, AUTO_SPEED_TOP, OPT_ASPEED, &g_AutoSpeed},
        {CHOICE_TRANSITION, TRANSITION_TOP, OPT_OVERLAP, &g_TransitionTime},
    };
    for (const Speed& s : speeds) {
        // Turns the slider position back into the setting. The comparison has to use this value,
        // not the raw choice, or an untouched slider would count as changed.
        const int value = s.top - m_choices[s.choice];
        if (!changed(value, *s.setting)) continue;
        *s.setting = value;
        WriteOptionLine(s.line, value, 0);
    }
    // 4. The message window's transparency.
    if (changed(m_choices[CHOICE_TRANSPARENCY], g_WindowAlpha)) {
        g_WindowAlpha = m_choices[CHOICE_TRANSPARENCY];
        WriteOptionLine(OPT_WINDWPNTR, g_WindowAlpha, 0);
        if (g_SceneRenderer) g_SceneRenderer->RebuildMessageWindow();
    }
    // 5. Backlog or rewind.
    if (changed(m_choices[CHOICE_BACKLOG_TYPE], g_BacklogType)) {
        g_BacklogType = m_choices[CHOICE_BACKLOG_TYPE];
        WriteOptionLine(OPT_BACKLOGTYPE, g_BacklogType, 0);
        if (WindowButtonPanel* panel = ButtonPanel()) panel->Refresh();
    }
    // 6. Cursor hiding.
    if (changed(m_choices[CHOICE_CURSOR_CLEAR], g_CursorClear)) {
        g_CursorClear = m_choices[CHOICE_CURSOR_CLEAR];
        WriteOptionLine(OPT_CURSORCLEAR, g_CursorClear, 0);
    }
    // 7. The button-bar lock: a locked bar stays beside the message window, an unlocked one goes.
    if (changed(m_choices[CHOICE_BUTTON_LOCK], g_ButtonLock)) {
        g_ButtonLock = m_choices[CHOICE_BUTTON_LOCK];
        WriteOptionLine(OPT_WAKUBTNLOCK, g_ButtonLock, 0);
        if (WindowButtonPanel* panel = ButtonPanel()) {
            panel->Refresh();
            if (g_ButtonLock) {
                g_SceneRenderer->MoveMessageWindow(0);
                g_SceneRenderer->ShowWindowButtonPanel(0);
            } else {
                // The panel may have been made again by the refresh.
                if (WindowButtonPanel* current = ButtonPanel()) current->SetShown(0);
                g_SceneRenderer->MoveMessageWindow(0);
            }
        }
    }
    // 8. Skipping unread text: turning it off withholds skipping only where the text is new.
    if (changed(m_choices[CHOICE_SKIP_UNREAD], g_SkipUnread)) {
        // This step reads g_FastForward as it was before step 9 recomputes it, so the two must
        // stay in this order. Text that was read, or that is being fast-forwarded, keeps
        // g_SkipAllowed as it is when the switch goes off.
        g_SkipUnread = static_cast<uint8_t>(m_choices[CHOICE_SKIP_UNREAD]);
        if (g_SkipUnread) {
            g_SkipAllowed = 1;
        } else if (!g_MessageWasRead && !g_FastForward) {
            g_SkipAllowed = 0;
        }
        EnableSkipItem(g_SkipAllowed);
        WriteOptionLine(OPT_MIDOKU, g_SkipUnread, 0);
    }
    // 9. Fast-forwarding read text; whether it runs now follows the setting in every case.
    if (changed(m_choices[CHOICE_READ_TEXT], g_ReadFastForward)) {
        g_ReadFastForward = static_cast<uint8_t>(m_choices[CHOICE_READ_TEXT]);
        WriteOptionLine(OPT_KIDOKU, g_ReadFastForward, 0);
    }
    // The whole condition is tested before the choice between 1 and 0. With the setting on, unread
    // text goes on fast-forwarding only if the state was exactly 1; with the setting off, the
    // result is 0 whatever the state was.
    g_FastForward = g_ReadFastForward && (g_MessageWasRead || g_FastForward == 1) ? 1 : 0;
    // 10. What stops skip and auto mode, the wheel button and the skip key.
    struct ByteSetting {
        int choice, line;
        uint8_t* setting;
    } const bytes[] = {
        {CHOICE_SKIP_STOP, OPT_SKIPSTOP, &g_SkipStop},
        {CHOICE_AUTO_STOP, OPT_AUTOSTOP, &g_AutoStop},
    };
    for (const ByteSetting& b : bytes) {
        if (!changed(m_choices[b.choice], *b.setting)) continue;
        *b.setting = static_cast<uint8_t>(m_choices[b.choice]);
        WriteOptionLine(b.line, *b.setting, 0);
    }
    if (changed(m_choices[CHOICE_WHEEL_BUTTON], g_WheelButton)) {
        g_WheelButton = m_choices[CHOICE_WHEEL_BUTTON];
        WriteOptionLine(OPT_WHEELBTN, g_WheelButton, 0);
    }
    if (changed(m_choices[CHOICE_SKIP_KEY], g_SkipKey)) {
        g_SkipKey = static_cast<uint8_t>(m_choices[CHOICE_SKIP_KEY]);
        WriteOptionLine(OPT_SKIPKEY, g_SkipKey, 0);
    }
}

// Remakes the text layer's textures and the items, then selects from the stored choices. The
// preview has to be drawn again at the end because the layer's textures are new.
void SystemOptionScreen::Rebuild() {
    if (!m_textLayer) {
        m_textLayer = new TextLayer(g_ClientWidth, g_ClientHeight);
        m_textLayer->Clear();
        m_textLayer->SetPosition(0, 0);
        m_textLayer->SetShown(1);
    }
    m_textLayer->RecreateTextures();
    Build();
    ShowChoices(true);
    DrawTransparencyPreview();
}

// Creating the page already opens it in effect: the constructor changes the screen mode and may
// make the save-file probe speak to the player. The receiver owns the object, and deleting it
// restores the mode.
MenuScreen* CreateSystemOptionScreen() {
    return new SystemOptionScreen();
}

// Without an open page the answer is 0, the same as a click that leaves the page open.
int SystemOptionScreenOnClick(int x, int y) {
    SystemOptionScreen* page = OpenPage();
    return page ? page->OnClick(x, y) : 0;
}

void ApplySystemOptions() {
    if (SystemOptionScreen* page = OpenPage()) page->Apply();
}

// While the page is open this reports the pending choice, which can differ from g_FullScreen until
// Apply runs; otherwise it reports the setting in force.
bool SystemOptionFullScreenChoice() {
    SystemOptionScreen* page = OpenPage();
    return page ? page->m_choices[CHOICE_FULL_SCREEN] != 0 : g_FullScreen != 0;
}
