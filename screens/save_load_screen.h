// The save and load screens: the slots of one group of 50 as a list (10 a page with the large thumbnail
// view, the date, the caption and the comment) or as a grid (all 50 as small cells and a detail panel).
// Both draw their slots on g_TextCanvas and hand the player's choice to CloseSaveScreen or CloseLoadScreen.
#pragma once

#include "screens/menu_screen.h"

// (g_SaveLoadPage, the page within the group 0-4 or 5 for the quick-save page, is in script/game_state.h;
// g_IgnoreNextButtonUp in shell/input.h.)
// Position of the selected slot on the page.
extern int g_SaveLoadSelectedSlot;
// The selection remembered at the last device rebuild.
extern int g_SelectionKept;

class SaveLoadScreen : public MenuScreen {
  public:
    SaveLoadScreen() = default;
    // Clears g_TextCanvas.
    ~SaveLoadScreen() override;
    // Called by the slot comment editor on Esc or a right click: forgets the position and the comment.
    void CancelComment();

    // The position whose comment is being edited, -1 for none.
    int m_commentSlot = -1;
};

class SaveLoadListScreen : public SaveLoadScreen {
  public:
    explicit SaveLoadListScreen(int saving);
    ~SaveLoadListScreen() override;
    // 0 stay, 2 close, -1 switch style, -2 switch between saving and loading, -3 back to the title.
    int OnClick(int x, int y);
    void OnDoubleClick();
    void OnKey(int key);
    void SelectSlot(int position);
    void ActivateSlot(int position);
    void SaveWithComment();
    void Rebuild() override;
};

class SaveLoadGridScreen : public SaveLoadScreen {
  public:
    explicit SaveLoadGridScreen(int saving);
    ~SaveLoadGridScreen() override;
    int OnClick(int x, int y);
    void OnDoubleClick();
    void OnKey(int key);
    void SelectCell(int position);
    void ActivateCell(int position);
    void SaveWithComment();
    void Rebuild() override;
};

// Creates the list or grid screen for g_SaveLoadDisplayMode (save flag 1 saving, 0 loading), makes it
// current, redraws and moves the cursor to the mode's button.
void CreateSaveLoadScreen(int saving);

// The open save/load screen's operations, for the input handlers (nothing when none is open).
int SaveLoadScreenOnClick(int x, int y);
void SaveLoadScreenOnDoubleClick();
void SaveLoadScreenOnKey(int key);
void SaveLoadScreenSaveWithComment();
void SaveLoadScreenCancelComment();
