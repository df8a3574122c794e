// The slot comment editor: a one-item screen with an edit box over a slot's comment field on the save
// screen, where the player types a comment of up to 24 bytes with the input method. It is the renderer's
// top screen over the save/load screen (screen mode 17) and holds the input-method context while open.
// The save/load screen reads the text when the player confirms and drops it on cancel.
#pragma once

#include <cstdint>

#include "screens/menu_screen.h"

constexpr int SLOT_COMMENT_BYTES = 24;
constexpr int SLOT_COMMENT_WIDTH = 236;
constexpr int SLOT_COMMENT_HEIGHT = 20;

class SlotCommentEditor : public MenuScreen {
  public:
    // slot: the position on the list page (0-9), or -1 for the grid's detail panel; summary: the entry
    // of g_SlotSummaries whose title the box starts with.
    SlotCommentEditor(int slot, int summary);
    // Puts back the screen mode and the input-method context and takes the keyboard back.
    ~SlotCommentEditor() override;

    // Keeps the text and the caret, then releases everything (before a device reset).
    void ReleaseAll() override;
    // After a device reset: the box again with the kept text and caret, and a composition in progress
    // drawn again.
    void Rebuild() override;

    void OnMouseDown(int x, int y);
    void OnMouseUp(int x, int y);
    void OnMouseMove(int keys, int x, int y);

    // The editor's rectangle on the picture for a slot position (see the constructor).
    static MenuItemRect RectFor(int slot);

    uint8_t m_savedScreenMode = 0;
    char m_keptText[1024] = {};
    int m_caret = 0;
    MenuItemRect m_rect = {};

  private:
    void Build(int textBytes, int compositionBytes);
    bool Inside(int x, int y) const;
};

// The input handlers' entries for the open editor (nothing when none is open).
void SlotCommentEditorOnMouseDown(int x, int y);
void SlotCommentEditorOnMouseUp(int x, int y);
void SlotCommentEditorOnMouseMove(int keys, int x, int y);
