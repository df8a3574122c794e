/*
 * Lets the player type a short comment in an edit box laid over the save screen. The constructor
 * takes over the screen mode, the window's input-method context and the keyboard focus, and the
 * destructor undoes this, so the object's lifetime is the editing session. Mouse input enters
 * through the free functions at the end, which pass it to the open editor and from there to the
 * focused edit box. Around a device reset ReleaseAll must run before Rebuild, since the text
 * survives only in m_keptText and m_caret.
 */
#include "screens/slot_comment_editor.h"

#include <algorithm>
#include <cstring>

#include "platform/text.h"
#include "platform/window.h"
#include "render/scene_renderer.h"
#include "screens/edit_box_widget.h"
#include "script/interpreter.h"
#include "script/save_files.h"
#include "shell/startup.h"
#include "shell/tick.h"
#include "shell/utilities.h"

namespace {

constexpr int COMMENT_FONT_SIZE = 16;
// Text, the unused second colour, the composition and the clause being converted (COLORREF).
constexpr uint32_t COMMENT_COLOURS[4] = {0xFFFFFF, 0x808080, 0xFFFF00, 0xC0C000};
// The box holds the comment plus a little composition beyond it; a rebuilt box allows a little less.
constexpr int COMPOSITION_BYTES = 28;
constexpr int REBUILT_COMPOSITION_BYTES = 26;
constexpr MenuItemSources FRAME_SOURCE = {0, 0, SLOT_COMMENT_WIDTH, SLOT_COMMENT_HEIGHT, 0, 0, 0, 0};
constexpr int32_t EDIT_BOX_TYPE = ITEM_EDIT_BOX;
constexpr MenuItemGroup ONE_GROUP = {1, 0};

// The cast is unchecked, so g_SlotCommentEditor must be null or point to a SlotCommentEditor. Null
// stays null, which the entry functions test for.
SlotCommentEditor* OpenEditor() {
    return static_cast<SlotCommentEditor*>(g_SlotCommentEditor);
}

}  // namespace

MenuItemRect SlotCommentEditor::RectFor(int slot) {
    // Slots fill two columns of five: slot 7 gives x = 153 + 1 * 380 = 533 and y = 113 + 2 * 96 =
    // 305. A number outside 0 to 9 takes the fixed place.
    if (slot < 0 || slot >= 10) return {153, 472, SLOT_COMMENT_WIDTH, SLOT_COMMENT_HEIGHT};
    return {153 + (slot / 5) * 380, 113 + (slot % 5) * 96, SLOT_COMMENT_WIDTH, SLOT_COMMENT_HEIGHT};
}

SlotCommentEditor::SlotCommentEditor(int slot, int summary) {
    m_savedScreenMode = static_cast<uint8_t>(g_ScreenMode);
    g_ScreenMode = 17;
    m_rect = RectFor(slot);
    Build(SLOT_COMMENT_BYTES, COMPOSITION_BYTES);
    // The program's own input-method context goes onto the window for as long as the editor is open.
    plat::ImmAssociateContext(g_MainWindow, g_SavedImeContext);
    // The call returns the context it replaces, so g_SavedImeContext keeps the one to put back
    // later.
    g_SavedImeContext = plat::ImmAssociateContext(g_MainWindow, g_ImeContext);
    FocusEditBox(0);
    char title[sizeof g_SlotSummaries[0].title] = {};
    if (summary >= 0 && summary < SAVE_GROUP_SLOTS) {
        // A title read from a save file need not be terminated.
        std::memcpy(title, g_SlotSummaries[summary].title, SLOT_COMMENT_BYTES);
        TruncateAtCharBoundary(title, SLOT_COMMENT_BYTES);
        // Nor need it end on a whole character.
        for (int i = 0; title[i]; i += CharLengthAt(title + i))
            if (plat::IsLeadByte(static_cast<unsigned char>(title[i])) && title[i + 1] == '\0')
                title[i] = '\0';
    }
    m_caret = static_cast<int>(std::strlen(title));
    SetEditText(0, title, m_caret);
    if (g_SceneRenderer) g_SceneRenderer->m_topScreen = this;
    SetVisible(1);
    RedrawScreen();
}

SlotCommentEditor::~SlotCommentEditor() {
    g_ScreenMode = m_savedScreenMode;
    plat::ImmAssociateContext(g_MainWindow, g_SavedImeContext);
    // Associating 0 leaves the window without an input context, and the returned one is stored for
    // the next editor.
    g_SavedImeContext = plat::ImmAssociateContext(g_MainWindow, 0);
    FocusEditBox(-1);
    if (g_SceneRenderer && g_SceneRenderer->m_topScreen == this) g_SceneRenderer->m_topScreen = nullptr;
}

void SlotCommentEditor::Build(int textBytes, int compositionBytes) {
    BuildItems("EDBXBG", 1, &m_rect, &FRAME_SOURCE, &EDIT_BOX_TYPE, &ONE_GROUP, 1);
    SetEditLimits(0, textBytes, compositionBytes);
    SetEditStyle(0, COMMENT_FONT_SIZE, COMMENT_COLOURS);
}

void SlotCommentEditor::ReleaseAll() {
    // The text must be read before the base class releases the items; without a box the last kept
    // text stays.
    if (EditBoxAt(0)) GetEditText(0, m_keptText, sizeof m_keptText, &m_caret);
    MenuScreen::ReleaseAll();
}

void SlotCommentEditor::Rebuild() {
    Build(SLOT_COMMENT_BYTES, REBUILT_COMPOSITION_BYTES);
    FocusEditBox(0);
    SetEditText(0, m_keptText, m_caret);
    SetVisible(1);
    if (EditBoxWidget* box = EditBoxAt(0)) box->OnImeComposition();
}

bool SlotCommentEditor::Inside(int x, int y) const {
    // The rectangle is in picture coordinates and the pointer in window ones, hence the offsets.
    // The right and bottom edges are outside.
    const int left = m_rect.x + g_LetterboxOffsetX, top = m_rect.y + g_LetterboxOffsetY;
    return x >= left && x < left + m_rect.w && y >= top && y < top + m_rect.h;
}

void SlotCommentEditor::OnMouseDown(int x, int y) {
    if (!Inside(x, y)) return;
    if (EditBoxWidget* box = FocusedEditBoxWidget()) box->OnMouseDown(x, y);
}

void SlotCommentEditor::OnMouseUp(int x, int y) {
    if (!Inside(x, y)) return;
    if (EditBoxWidget* box = FocusedEditBoxWidget()) box->OnMouseUp(x, y);
}

void SlotCommentEditor::OnMouseMove(int, int x, int y) {
    EditBoxWidget* box = FocusedEditBoxWidget();
    if (!box) return;
    if (Inside(x, y)) {
        box->OnMouseDrag(x, y);
    } else {
        box->OnMouseDragEnd();
    }
}

void SlotCommentEditorOnMouseDown(int x, int y) {
    if (SlotCommentEditor* editor = OpenEditor()) editor->OnMouseDown(x, y);
}

void SlotCommentEditorOnMouseUp(int x, int y) {
    if (SlotCommentEditor* editor = OpenEditor()) editor->OnMouseUp(x, y);
}

void SlotCommentEditorOnMouseMove(int keys, int x, int y) {
    if (SlotCommentEditor* editor = OpenEditor()) editor->OnMouseMove(keys, x, y);
}
