// The title menu: up to five picture buttons in a column over a full-picture background, laid out by the
// script's title layout opcode. Each item's idle look is an extra picture of the screen, always drawn; its
// hover look is the button's picture. A click or a digit key hands the item's number (index + 1) to the
// waiting title opcode, which creates the menu, fades its items in, starts the title music and deletes it
// when the interpreter resumes. The second item (load) is withheld when there is no save at all.
#pragma once

#include <cstdint>

#include "screens/menu_screen.h"
#include "script/game_state.h"

// The most items the title menu has.
constexpr int TITLE_MENU_ITEMS = 5;
// The item withheld when no save exists.
constexpr int TITLE_LOAD_ITEM = 1;
// Steps of the fade-in, from transparent to opaque.
constexpr int TITLE_FADE_STEPS = 16;

// The title music (the third value of the title layout opcode), played endlessly while the menu is open.
extern int g_TitleMusicNumber;
// The item count as the title layout opcode left it (its fourth value, at most 5).
inline int& g_TitleMenuParam2 = g_TitleMenuLayout[0];

class TitleMenuScreen : public MenuScreen {
  public:
    // Decides the no-save flag, lays the items out from the title layout values, records the title
    // picture as the scene's background and builds the screen (visible).
    TitleMenuScreen();
    ~TitleMenuScreen() override = default;

    // Fades the idle looks of the items in over the opaque background, OVERLAP ms a step; OVERLAP 0, an
    // inactive main window or a click shows them at once. The menu is visible afterwards in every case.
    void FadeIn();
    // After a device reset: the pictures and items again from the same tables (the no-save flag stays).
    void Rebuild() override;
    // 1 when the item exists in the current layout (a rectangle with a width and a height), else 0.
    static int IsItemSelectable(int index);

    // 1 while the second item is withheld; decided by the last construction.
    static int s_noSave;

  private:
    void Build();
    // One fade frame: the scene, the opaque background and each extra picture in `colour`.
    void DrawFadeFrame(uint32_t colour);
};

// The operations as the opcodes, the load screen and the input handlers reach them.
MenuScreen* CreateTitleMenuScreen();
// Nothing for a screen that is not a title menu.
void TitleMenuScreenFadeIn(MenuScreen* screen);
int TitleMenuScreenIsItemSelectable(int index);
