// The edit box: a one-line Shift-JIS text field with a caret, a selection made with the keyboard or the
// mouse and the input method's composition drawn in place. It draws its frame picture and a text layer
// that reaches from the box to the right edge of the picture. The keyboard reaches it through
// g_FocusedEditBox; the owning screen forwards the mouse while the pointer is over the box.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/picture.h"
#include "screens/menu_screen.h"

class TextLayer;

constexpr int EDIT_BOX_TEXT_BYTES = 1024;

class EditBoxWidget : public EditBox {
  public:
    EditBoxWidget() = default;
    // Gives up the keyboard (and stops the tick) when it has it.
    ~EditBoxWidget() override;
    EditBoxWidget(const EditBoxWidget&) = delete;
    EditBoxWidget& operator=(const EditBoxWidget&) = delete;

    // frame: an in-memory picture of frameSize bytes (null for none), kind its mask kind; text null for
    // an empty box.
    void Init(int x, int y, int w, int h, const uint8_t* frame, size_t frameSize, int kind, const char* text);
    void SetFrameImage(const uint8_t* frame, size_t frameSize, int kind);
    // Each clamped to 1024 bytes.
    void SetLimits(int textBytes, int compositionBytes);
    // colours (COLORREF): [0] text, caret and selection, [1] unused, [2] composition, [3] the clause
    // being converted.
    void SetStyle(int fontSize, const uint32_t colours[4]);
    // Copies the text (cut at a character boundary to fit `size`) and hands out the caret.
    void GetText(char* buffer, size_t size, int* caret) const;
    // The caret is put on a character boundary inside the text.
    void SetText(const char* text, int caret);
    void Render();
    void Draw();

    // Keyboard. OnKeyUp: -2 Enter, -1 Esc, else 0. OnCharByte: -1 Enter and Esc, else 0.
    void OnKeyDown(int key);
    int OnKeyUp(int key);
    int OnCharByte(unsigned char byte);
    // Input method. OnImeResult: -1 nothing committed, 1 the result was cut to the limit, else 0;
    // OnImeComposition: -1 no composition, else 0.
    int OnImeResult();
    int OnImeComposition();
    void OnImeCompositionEnd();
    // The mouse, in client coordinates.
    void OnMouseDown(int x, int y);
    void OnMouseDrag(int x, int y);
    void OnMouseUp(int x, int y);
    void OnMouseDragEnd();
    void MoveCompositionWindow(int index);

    // The window procedure's entries.
    void OnChar(unsigned character) override { OnCharByte(static_cast<unsigned char>(character)); }
    void OnCompositionResult() override { OnImeResult(); }
    void OnComposition() override { OnImeComposition(); }
    void EndComposition() override { OnImeCompositionEnd(); }

    // The x of byte index i from the box's left edge: size + 2 per double-byte character, (size + 2) / 2
    // per single-byte one.
    int CellX(const char* text, int index) const;
    // The byte index under a client x (the text length left of the box or beyond the last character).
    int IndexAt(int x) const;
    int TextLength() const;

    char m_text[EDIT_BOX_TEXT_BYTES] = {};
    int m_x = 0;
    int m_y = 0;
    int m_width = 0;
    int m_height = 0;
    int m_hasImage = 0;
    int m_maxText = EDIT_BOX_TEXT_BYTES;
    int m_maxComposition = EDIT_BOX_TEXT_BYTES;
    int m_caret = 0;
    int m_mouseAnchor = -1;
    int m_mouseExtent = 0;
    int m_selectionStart = -1;
    int m_selectionLength = 0;
    Picture m_frame;
    TextLayer* m_layer = nullptr;
    int m_fontSize = 16;
    uint32_t m_colours[4] = {0xFFFFFF, 0x808080, 0xFFFF00, 0xC0C000};

  private:
    bool HasSelection() const { return m_selectionStart >= 0 && m_selectionLength != 0; }
    bool Composing() const;
    void ApplyStyle(uint32_t colour) const;
    void DrawCaretAt(int cellX);
    void InvertRange(int start, int length);
    // Removes a selection of non-zero length (the caret goes to its left end); false when there is none.
    bool RemoveSelection();
    void RemoveBytes(int from, int to);
    // The start of the character before byte index i (0 at the start).
    int PreviousBoundary(int i) const;
    void Changed(bool caretMoved);

    // A lead byte dropped at the limit takes its trail byte with it.
    bool m_dropTrail = false;
};

// The focused edit box as the widget it is (null when none has the keyboard).
EditBoxWidget* FocusedEditBoxWidget();

// The input handlers' entries for the focused box (nothing, or 0 and an empty text, without one).
void EditBoxWidgetOnKeyDown(int key);
int EditBoxWidgetOnKeyUp(int key);
void EditBoxWidgetGetText(char* text, size_t size);
