// Engine-drawn screens: the base class, its items and the one pointer per open screen.
//
// A screen is a background layer plus a table of items built from layout tables (rectangles on the
// screen, source rectangles in a parts picture, item types, item groups), up to ten extra pictures and an
// optional text layer. The base builds the items and their widgets, hit-tests the pointer, follows hover,
// press and drag, keeps radio groups, draws, and releases everything before a device reset. Subclasses
// add their own fields and interpret the item index that a click returns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/layer.h"

class Picture;
class TextLayer;
struct TextRun;
class ButtonWidget;
class TextButtonWidget;
class SliderWidget;
class ScrollBarWidget;
class EditBoxWidget;

// Item types.
enum MenuItemType : int32_t {
    ITEM_EMPTY = 0,
    ITEM_PUSH_BUTTON = 1,
    ITEM_RADIO_BUTTON = 2,
    ITEM_HOT_AREA = 3,
    ITEM_SLIDER = 4,
    ITEM_SCROLL_BAR = 5,
    ITEM_TEXT_BUTTON = 7,
    ITEM_EDIT_BOX = 8,
};

constexpr int MENU_EXTRA_PICTURES = 10;
constexpr int MENU_SCROLL_THUMBS = 4;

// One entry of a screen's source table: the hover look (x, y, w, h) and the selected look (x2 .. h2),
// both cut from the parts picture; a width or height of 0 means no image.
struct MenuItemSources {
    int32_t x, y, w, h;
    int32_t x2, y2, w2, h2;
};

// One entry of a screen's rectangle table.
struct MenuItemRect {
    int32_t x, y, w, h;
};

// One group of a screen's group table: its size and its first item.
struct MenuItemGroup {
    int32_t size, first;
};

// One item of a screen; the index in the table is its identity.
struct MenuItem {
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t type = ITEM_EMPTY;
    // push button: 1 shown, 0 hidden; radio: 1 selected; slider, scroll bar: the position.
    int32_t value = 0;
    // On a group's first item: the number of items in it; 0 on the others.
    int32_t groupSize = 0;
    // On the other items: the first item of the last group that began before it.
    int32_t groupLeader = 0;
    // The widget behind the item (by type), owned by the screen; null for empty items and hot areas.
    void* widget = nullptr;

    // The widget as its kind, null when the item is of another type.
    ButtonWidget* Button() const;
    TextButtonWidget* TextButton() const;
    SliderWidget* Slider() const;
    ScrollBarWidget* ScrollBar() const;
    EditBoxWidget* EditField() const;
};

class MenuScreen {
  public:
    // Greys the menu bar and forgets the last composed image.
    MenuScreen();
    // Closes the input method when an edit box has the keyboard, releases everything and makes the menu
    // bar available again.
    virtual ~MenuScreen();
    MenuScreen(const MenuScreen&) = delete;
    MenuScreen& operator=(const MenuScreen&) = delete;

    // Releases every widget, picture and texture (before a device reset and on closing); the item count
    // stays, the table goes.
    virtual void ReleaseAll();
    // Loads the pictures and items again after a device reset; each screen has its own.
    virtual void Rebuild() {}
    // Draws the screen with one item lit (-1: none) in the given state.
    virtual void Draw(int lit, int state);

    // Background and pictures; without a renderer they do nothing and answer 0. A width and height of
    // -1 take the whole picture.
    int LoadBackground(const char* name, int x, int y, int w, int h, int sourceX, int sourceY);
    int LoadBackgroundWithMask(const char* name, int x, int y, int w, int h, int sourceX, int sourceY);
    int LoadBackgroundFromBitmap(const uint8_t* bmp, size_t size, int x, int y, int w, int h);
    // Records of six words {destination x, destination y, width, height, source x, source y}.
    void BlitOntoBackground(const char* name, const int32_t* records, int count);
    void SetExtraPicture(int slot, const char* name, int x, int y, int w, int h, int sourceX, int sourceY);
    void SetVisible(int flag);

    // Items. groupCount is the number of (size, first item) pairs in groups; nothing beyond them is read.
    // The answer is the item count, 0 without a renderer.
    int BuildItems(const char* partsName, int count, const MenuItemRect* rects,
                   const MenuItemSources* sources, const int32_t* types, const MenuItemGroup* groups,
                   int groupCount);
    // The same, with the text buttons' captions in the normal and the lit style.
    int BuildItemsWithCaptions(const char* partsName, int count, const MenuItemRect* rects,
                               const MenuItemSources* sources, const int32_t* types,
                               const MenuItemGroup* groups, int groupCount, const TextRun& normal,
                               const TextRun& lit);
    void SetItemImages(const char* partsName, int index, const MenuItemSources& sources);
    void MoveItem(int index, int x, int y, int w, int h);
    void SetItemValue(int index, int value);
    int GetItemValue(int index) const;
    void SetItemRange(int index, int min, int max);
    void SetItemEnabled(int index, int flag);
    void SetScrollThumbLengths(const int32_t* lengths, int count);
    void ResetSelection();
    void RefreshTextButtons();
    void ClearTextButton(int index);

    // Input, in client coordinates.
    int HitTest(int x, int y) const;
    void OnMouseDown(int x, int y);
    // The captured item while dragging, -1 otherwise, 0 without a table or when nested.
    int OnMouseMove(int keys, int x, int y);
    // The clicked item, -1 for nothing to act on.
    int OnMouseUp(int x, int y);
    // As OnMouseUp, reporting push and text buttons only.
    int OnMouseUpButtonsOnly(int x, int y);

    MenuItem* Item(int index) const;

    // Edit boxes: n counts the screen's edit boxes in table order. SetEditText (-1) only takes the
    // keyboard from the focused box; FocusEditBox (-1) also closes the input method and stops the tick,
    // FocusEditBox (n) gives box n the keyboard, opens the input method and runs the tick in phase 9.
    void GetEditText(int n, char* buffer, size_t size, int* caret) const;
    void SetEditText(int n, const char* text, int caret);
    void FocusEditBox(int n);
    void SetEditLimits(int n, int textBytes, int compositionBytes);
    void SetEditStyle(int n, int fontSize, const uint32_t colours[4]);
    EditBoxWidget* EditBoxAt(int n) const;

    int m_currentItem = -1;
    int m_secondItem = -1;
    // The background's rectangle as loaded.
    int m_backgroundX = 0;
    int m_backgroundY = 0;
    int m_backgroundWidth = 0;
    int m_backgroundHeight = 0;
    TextLayer* m_textLayer = nullptr;
    int m_itemCount = 0;
    int m_capturedItem = -1;
    int32_t m_scrollThumbLengths[MENU_SCROLL_THUMBS] = {};
    MenuItem* m_items = nullptr;
    Layer m_background;
    Picture* m_extraPictures[MENU_EXTRA_PICTURES] = {};
    int m_busy = 0;

  private:
    int LoadBackgroundCut(const char* name, int x, int y, int w, int h, int sourceX, int sourceY,
                          int maskMode);
    int Build(const char* partsName, int count, const MenuItemRect* rects, const MenuItemSources* sources,
              const int32_t* types, const MenuItemGroup* groups, int groupCount, const TextRun* normal,
              const TextRun* lit);
    void DeleteWidget(MenuItem& item);
};

class EditBox {
  public:
    virtual ~EditBox() = default;
    virtual void OnChar(unsigned character) { (void)character; }
    virtual void OnCompositionResult() {}
    virtual void OnComposition() {}
    virtual void EndComposition() {}
};

extern MenuScreen* g_SystemOptionScreen;
extern MenuScreen* g_SoundOptionScreen;
extern MenuScreen* g_SaveLoadListScreen;
extern MenuScreen* g_SaveLoadGridScreen;
extern MenuScreen* g_TitleMenuScreen;
extern MenuScreen* g_ChoiceWindow;
extern MenuScreen* g_CgGalleryScreen;
extern MenuScreen* g_SceneGalleryScreen;
extern MenuScreen* g_BgmGalleryScreen;
extern MenuScreen* g_GameMessageBox;
extern MenuScreen* g_BacklogScreen;
extern MenuScreen* g_SlotCommentEditor;
extern MenuScreen* g_CgViewerPanel;
extern EditBox* g_FocusedEditBox;
// Items of the system option page's display switch pop-up.
extern int g_PopupItemCount;
extern int g_MenuBarEnabled;

// The CG gallery's group start table: each group's first picture.
void ComputeCgGroupStarts();

// The system option page's full-screen choice and applying its settings (on exit from the menu).
bool SystemOptionFullScreenChoice();
void ApplySystemOptions();
