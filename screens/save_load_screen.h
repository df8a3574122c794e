// The save and load screens: the slots of one group of 50 as a list (10 a page with the large thumbnail
// view, the date, the caption and the comment) or as a grid (all 50 as small cells and a detail panel).
// Both draw their slots on g_TextCanvas and hand the player's choice to CloseSaveScreen or CloseLoadScreen.
#pragma once

#include <cstddef>

#include "screens/menu_screen.h"

struct SlotSummary;

// (g_SaveLoadPage, the page within the group 0-4 or 5 for the quick-save page, is in script/game_state.h;
// g_IgnoreNextButtonUp in shell/input.h.)
// Position of the selected slot on the page.
extern int g_SaveLoadSelectedSlot;
// The selection remembered at the last device rebuild.
extern int g_SelectionKept;

// g_SaveLoadPage of the quick-save list.
constexpr int SAVE_LOAD_QUICK_PAGE = 5;
constexpr int SAVE_LOAD_LIST_ITEMS = 32;
constexpr int SAVE_LOAD_GRID_ITEMS = 108;
constexpr int SAVE_LOAD_LIST_SLOTS = 10;
constexpr int SAVE_LOAD_GRID_CELLS = 50;

// The page buttons and keys.
enum SaveLoadPageMove { PAGE_FIRST = 0, PAGE_PREVIOUS = 1, PAGE_NEXT = 2, PAGE_LAST = 3 };

class SaveLoadScreen : public MenuScreen {
  public:
    // Clears g_TextCanvas.
    ~SaveLoadScreen() override;
    // Called by the slot comment editor on Esc or a right click: forgets the position and the comment.
    void CancelComment();
    // A double click on a thumbnail area (or, on the load screen, a text or label area) saves or loads.
    void OnDoubleClick();
    void OnKey(int key);
    // Called when the slot comment editor closes with the comment taken: saves into the position being
    // commented and forgets the comment.
    void SaveWithComment();
    void Rebuild() override;

    // The position whose comment is being edited, -1 for none.
    int m_commentSlot = -1;
    // 1 on the save screen, 0 on the load screen.
    int m_saving = 0;
    // The buttons that depend on the mode and the save files, decided when the screen is made.
    bool m_hasSaveButton = true;
    bool m_hasLoadButton = true;
    bool m_hasQuickPageButton = false;

  protected:
    // slots: the positions of a page; pages: the pages of the group the screen steps through (with the
    // page indicator and the page keys), 1 when one page holds the whole group; keyTarget: where an
    // arrow key moves the selection.
    SaveLoadScreen(int slots, int pages, int (*keyTarget)(int saving, int position, int key));
    // Decides the buttons, builds the items and draws the first page (from the subclass's constructor).
    void Open(int saving);
    // The screen's items, its background and the idle looks of its buttons.
    virtual void Build() = 0;
    // Draws the entry of a position of the page into g_TextCanvas.
    virtual void DrawEntry(int position, bool selected) = 0;
    // Decides the three mode-dependent buttons and sets g_SaveLoadMode.
    void DecideButtons(int saving);
    // The screen's selection on a freshly drawn page: the kept one, else 0; on the load screen an empty
    // slot gives way to the first used one or the newest quick save.
    void ChooseSelection();
    // Moves the hover state to the cursor after the page changed under it.
    void RefreshHover();
    // Draws every entry of the page (and the page indicator) with the selection chosen afresh.
    void DrawPage();
    // Reads and draws another page; a negative page or the one shown does nothing.
    void GoToPage(int page);
    // Moves the selection to a position (on the load screen only to a used one) and redraws both entries.
    void Select(int position);
    // Saves into or loads the slot; on the save screen only a No (questionOnlyNo) or anything but Yes
    // to the overwrite question stops it. False when nothing was done.
    bool Activate(int position, bool questionOnlyNo);
    int SaveButton();
    int LoadButton();
    // What a click on an item (by OnMouseUp) does, for the slot areas and the buttons both styles have:
    // 0 stay, -1 switch style, -2 switch between saving and loading, -3 back to the title.
    int ItemClicked(int item);

    const int m_slots;
    const int m_pages;
    int (*const m_keyTarget)(int saving, int position, int key);
};

class SaveLoadListScreen : public SaveLoadScreen {
  public:
    explicit SaveLoadListScreen(int saving);
    ~SaveLoadListScreen() override;
    // 0 stay, 2 close, -1 switch style, -2 switch between saving and loading, -3 back to the title.
    int OnClick(int x, int y);
    void SelectSlot(int position) { Select(position); }
    void ActivateSlot(int position) { Activate(position, false); }

    MenuItemRect m_rects[SAVE_LOAD_LIST_ITEMS] = {};
    MenuItemSources m_sources[SAVE_LOAD_LIST_ITEMS] = {};

  private:
    void Build() override;
    void DrawEntry(int position, bool selected) override;
};

class SaveLoadGridScreen : public SaveLoadScreen {
  public:
    explicit SaveLoadGridScreen(int saving);
    ~SaveLoadGridScreen() override;
    int OnClick(int x, int y);
    void SelectCell(int position) { Select(position); }
    void ActivateCell(int position) { Activate(position, false); }

    MenuItemRect m_rects[SAVE_LOAD_GRID_ITEMS] = {};
    MenuItemSources m_sources[SAVE_LOAD_GRID_ITEMS] = {};

  private:
    void Build() override;
    void DrawEntry(int position, bool selected) override;
};

// Creates the list or grid screen for g_SaveLoadDisplayMode (save flag 1 saving, 0 loading) on the page
// of g_SaveLoadFirstSlot, makes it current, redraws and (with AUTOMCUR) moves the cursor to (24, 36)
// saving or (128, 36) loading.
void CreateSaveLoadScreen(int saving);

// The open save/load screen's operations, for the input handlers (nothing when none is open).
int SaveLoadScreenOnClick(int x, int y);
void SaveLoadScreenOnDoubleClick();
void SaveLoadScreenOnKey(int key);
void SaveLoadScreenSaveWithComment();
void SaveLoadScreenCancelComment();

// The texts of a slot (Shift-JIS, padded by bytes): "%-13s--/-- --:--" for an empty slot, else the
// caption, month, day, hour and minute as "%-12s %2d/%2d %02d:%02d".
void FormatSlotText(const SlotSummary& entry, char* out, size_t size);
// A grid cell's label: the slot number shown, the year mod 2000, the month and the day, "%03d
// %02d/%02d/%02d".
void FormatCellLabel(int slotNumber, const SlotSummary& entry, char* out, size_t size);
// The number a position of the page shows: the slot + 1, 901-910 on the quick-save page.
int SlotNumberShown(int position);

// The page a page button or key moves to from `page` (by g_PageFirstUsed and g_QuickSaveExists on the
// load screen); -1 when nothing happens.
int SaveLoadPageTarget(int saving, int page, SaveLoadPageMove move);
// The page the quick-save page button moves to (pages: 5 for the list, 1 for the grid); -1 for nothing.
int QuickPageTarget(int page, int pages);
// The position an arrow key moves the selection to (by g_SlotSummaries on the load screen); the position
// itself when it stays or the key is no arrow.
int ListKeyTarget(int saving, int position, int key);
int GridKeyTarget(int saving, int position, int key);
