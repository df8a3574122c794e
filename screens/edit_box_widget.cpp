/*
 * Edits one line of text that mixes single-byte and double-byte characters, with a caret, a
 * selection and an input method's composition, and draws it into a text layer over an optional
 * frame image. Key, character, mouse and input method handlers change the stored text, the caret
 * or the selection, mostly ending in Changed, which redraws the layer and the screen. Positions
 * are byte offsets into m_text, turned into pixels by CellX and back by IndexAt. A selection is a
 * start, -1 for none, and a signed length; a drag keeps its own anchor and extent until the button
 * is released.
 */
#include "screens/edit_box_widget.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "message/text_layer.h"
#include "platform/text.h"
#include "platform/window.h"
#include "render/image_header.h"
#include "render/scene_renderer.h"
#include "shell/options.h"
#include "shell/startup.h"
#include "shell/tick.h"
#include "shell/utilities.h"

namespace {

constexpr int EDIT_WEIGHT = 500;
constexpr unsigned char BACKSPACE = 8, TAB = 9, ENTER = 13, ESCAPE = 27;

// Colours carry red in the lowest byte: 0x102030 splits into red 0x30, green 0x20 and blue 0x10.
int Red(uint32_t c) {
    return static_cast<int>(c & 0xFF);
}
int Green(uint32_t c) {
    return static_cast<int>((c >> 8) & 0xFF);
}
int Blue(uint32_t c) {
    return static_cast<int>((c >> 16) & 0xFF);
}

// The bytes of `text` that fit in `limit` without cutting a character.
int FittingBytes(const std::string& text, int limit) {
    // Three double-byte characters with a limit of 5 give 4, as the third would end at byte 6. A
    // lead byte at the very end counts as a single byte.
    int i = 0;
    const int n = static_cast<int>(text.size());
    while (i < n) {
        int length = plat::IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < n ? 2 : 1;
        if (i + length > limit) break;
        i += length;
    }
    return i;
}

int CharCount(const std::string& text) {
    int count = 0;
    for (size_t i = 0; i < text.size(); ++count)
        i += plat::IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
    return count;
}

// The top bit of the key state means held down, which makes the returned short negative. It is the
// state at the time of the call.
bool ShiftHeld() {
    return plat::GetAsyncKeyState(plat::VK_SHIFT) < 0;
}

}  // namespace

EditBoxWidget* FocusedEditBoxWidget() {
    // Edit boxes are the only kind of EditBox there is.
    return static_cast<EditBoxWidget*>(g_FocusedEditBox);
}

void EditBoxWidgetOnKeyDown(int key) {
    if (EditBoxWidget* box = FocusedEditBoxWidget()) box->OnKeyDown(key);
}

int EditBoxWidgetOnKeyUp(int key) {
    EditBoxWidget* box = FocusedEditBoxWidget();
    return box ? box->OnKeyUp(key) : 0;
}

void EditBoxWidgetGetText(char* text, size_t size) {
    if (!text || size == 0) return;
    // Emptied first, so the caller gets a valid empty string when no box has the focus.
    text[0] = '\0';
    int caret = 0;
    if (EditBoxWidget* box = FocusedEditBoxWidget()) box->GetText(text, size, &caret);
}

EditBoxWidget::~EditBoxWidget() {
    // Another box may hold the focus by now, so only this box's own pointer is cleared. Left in
    // place, it would send the next key to a deleted object.
    if (g_FocusedEditBox == this) {
        SetTickPhase(1, 0, 0);
        g_FocusedEditBox = nullptr;
    }
    m_frame.Reset();
    delete m_layer;
}

// --- Set-up.

void EditBoxWidget::Init(int x, int y, int w, int h, const uint8_t* frame, size_t frameSize, int kind,
                         const char* text) {
    m_x = x;
    m_y = y;
    m_width = w;
    m_height = h;
    // The layer reaches from x to the right edge of the client area, whatever w is, and is at
    // least one pixel wide even when x lies beyond that edge. A later Init moves and clears it but
    // keeps its size.
    if (!m_layer) m_layer = new TextLayer(std::max(1, g_ClientWidth - x), std::max(1, h));
    m_layer->Clear();
    m_layer->SetPosition(x, y);
    m_layer->SetShown(1);
    // Reads m_x and m_y, which therefore have to be set before.
    if (frame) SetFrameImage(frame, frameSize, kind);
    std::memset(m_text, 0, sizeof m_text);
    if (text) CopyStringBounded(m_text, sizeof m_text, text);
    m_caret = 0;
    Render();
}

void EditBoxWidget::SetFrameImage(const uint8_t* frame, size_t frameSize, int kind) {
    m_hasImage = 1;
    m_frame.LoadNamedImage(g_Device, "EDITBOX", frame, frameSize, m_x, m_y, 0, 0, kind);
}

// Both limits stay one below the buffer size, which leaves room for the terminator.
void EditBoxWidget::SetLimits(int textBytes, int compositionBytes) {
    m_maxText = std::clamp(textBytes, 0, EDIT_BOX_TEXT_BYTES - 1);
    m_maxComposition = std::clamp(compositionBytes, 0, EDIT_BOX_TEXT_BYTES - 1);
}

// Colour 0 draws the text and the caret and is passed to the inversion, 2 draws a composition and
// 3 the clause being converted. Null keeps the present colours. Nothing is redrawn here; the new
// style shows at the next Render.
void EditBoxWidget::SetStyle(int fontSize, const uint32_t colours[4]) {
    // A size beyond the box's own height would draw outside its layer.
    m_fontSize = std::clamp(fontSize, 1, 256);
    if (colours) std::copy(colours, colours + 4, m_colours);
}

void EditBoxWidget::GetText(char* buffer, size_t size, int* caret) const {
    if (buffer && size) CopyStringBounded(buffer, size, m_text);
    if (caret) *caret = m_caret;
}

void EditBoxWidget::SetText(const char* text, int caret) {
    std::memset(m_text, 0, sizeof m_text);
    if (text) CopyStringBounded(m_text, sizeof m_text, text);
    // The caret lands on the last character boundary not after the one asked for.
    const int length = TextLength();
    // With two double-byte characters, a caret asked for at 3 lands on 2, as 3 would split the
    // second one.
    caret = std::clamp(caret, 0, length);
    int boundary = 0;
    while (boundary < length) {
        int next = boundary + CharLengthAt(m_text + boundary);
        if (next > caret) break;
        boundary = next;
    }
    m_caret = boundary;
    // The old selection and drag are offsets into the replaced text and mean nothing in the new
    // one.
    m_selectionStart = -1;
    m_selectionLength = 0;
    m_mouseAnchor = -1;
    m_mouseExtent = 0;
    Render();
}

// --- Geometry.

int EditBoxWidget::TextLength() const {
    // The bound keeps the result a valid index even if the buffer held no terminator.
    return static_cast<int>(strnlen(m_text, sizeof m_text - 1));
}

// A double-byte character is the font size plus 2 wide, a single-byte one half of that: 26 and 13
// at size 24. IndexAt and the composition drawing use the same widths and have to change together
// with this, or the caret and clicks drift from the text.
int EditBoxWidget::CellX(const char* text, int index) const {
    int x = 0;
    for (int i = 0; i < index && text[i];) {
        const int length = CharLengthAt(text + i);
        x += length == 2 ? m_fontSize + 2 : (m_fontSize + 2) / 2;
        i += length;
    }
    return x;
}

// Takes a window x and answers the start of the character whose cell holds it, without rounding to
// the nearer edge. At size 24 with double-byte text, 30 pixels into the box is in the cell from 26
// to 51, so the answer is 2. Where no cell matches, the answer is the text's end.
int EditBoxWidget::IndexAt(int x) const {
    const int relative = x - (m_x + g_LetterboxOffsetX);
    int left = 0;
    for (int i = 0; m_text[i];) {
        const int length = CharLengthAt(m_text + i);
        const int next = left + (length == 2 ? m_fontSize + 2 : (m_fontSize + 2) / 2);
        if (relative >= left && relative < next) return i;
        left = next;
        i += length;
    }
    return TextLength();
}

// Walks from the start because a trail byte can have the value of a lead byte, so stepping
// backwards could not tell them apart. For one single-byte and one double-byte character, index 3
// gives 1.
int EditBoxWidget::PreviousBoundary(int index) const {
    int boundary = 0;
    for (int i = 0; i < index && m_text[i];) {
        boundary = i;
        i += CharLengthAt(m_text + i);
    }
    return boundary;
}

// The composition belongs to the input context and not to a box, hence the focus test.
bool EditBoxWidget::Composing() const {
    return g_FocusedEditBox == this && !plat::ImmGetCompositionString(plat::GCS_COMPSTR).empty();
}

void EditBoxWidget::MoveCompositionWindow(int index) {
    plat::ImmSetCompositionWindow(g_ImeContext, plat::CFS_POINT, m_x + CellX(m_text, index), m_y);
}

// --- Drawing.

void EditBoxWidget::ApplyStyle(uint32_t colour) const {
    // The style is set in the scene renderer and not in the layer, so it has to be applied again
    // before a string is drawn in another colour.
    if (g_SceneRenderer) g_SceneRenderer->SetTextStyle(0, m_fontSize, EDIT_WEIGHT, colour, 0);
}

void EditBoxWidget::DrawCaretAt(int cellX) {
    // The caret stands one pixel left of its cell: a cell at 26 puts it in column 25, and the
    // first cell keeps it at 0.
    const int left = std::max(0, cellX - 1);
    const uint32_t c = m_colours[0];
    m_layer->FillRect(left, 0, left + 1, m_fontSize, Red(c), Green(c), Blue(c), 255);
}

void EditBoxWidget::InvertRange(int start, int length) {
    if (length == 0) {
        DrawCaretAt(CellX(m_text, start));
        return;
    }
    // A backward range is put in order first: start 4 with length -2 covers bytes 2 to 4. At size
    // 24 with double-byte text this inverts pixels 25 to 51, shifted left by one like the caret.
    const int low = std::min(start, start + length), high = std::max(start, start + length);
    const int left = std::max(0, CellX(m_text, low) - 1);
    const int right = CellX(m_text, high) - 1;
    m_layer->InvertRect(left, 0, right - left, m_fontSize, m_colours[0]);
}

void EditBoxWidget::Render() {
    // Makes the layer when text is set or a composition arrives before Init.
    if (!m_layer) {
        m_layer = new TextLayer(std::max(1, g_ClientWidth - m_x), std::max(1, m_height));
        m_layer->SetPosition(m_x, m_y);
        m_layer->SetShown(1);
    }
    m_layer->ClearRows(0, 0, m_layer->m_width, m_layer->m_height);
    ApplyStyle(m_colours[0]);
    m_layer->DrawString(m_text, 0, 0, 1);
    // A finished selection goes before a running drag, and the caret is drawn when there is
    // neither.
    if (HasSelection()) {
        InvertRange(m_selectionStart, m_selectionLength);
    } else if (m_mouseAnchor >= 0 && m_mouseExtent != 0) {
        InvertRange(m_mouseAnchor, m_mouseExtent);
    } else {
        DrawCaretAt(CellX(m_text, m_caret));
    }
}

void EditBoxWidget::Draw() {
    if (m_hasImage) m_frame.DrawWithColour(g_Device, 0xFFFFFFFFu);
    if (m_layer) m_layer->Draw();
}

// Common end of an edit. Pass true when the caret may have moved, so that the input method's
// window follows it; false just redraws.
void EditBoxWidget::Changed(bool caretMoved) {
    if (caretMoved) MoveCompositionWindow(m_caret);
    Render();
    RedrawScreen();
}

// --- Editing.

void EditBoxWidget::RemoveBytes(int from, int to) {
    const int length = TextLength();
    from = std::clamp(from, 0, length);
    to = std::clamp(to, from, length);
    // The count includes the terminator. Removing bytes 2 to 4 of six moves three bytes down to 2,
    // and the memset then clears bytes 4 and 5.
    std::memmove(m_text + from, m_text + to, static_cast<size_t>(length - to) + 1);
    std::memset(m_text + length - (to - from), 0, static_cast<size_t>(to - from));
}

bool EditBoxWidget::RemoveSelection() {
    // False tells the callers that nothing was selected, and Backspace and Delete then remove a
    // single character instead.
    if (!HasSelection()) return false;
    // A selection made leftwards is turned round, start 4 and length -2 becoming 2 and 2, as
    // RemoveBytes needs its lower end first.
    if (m_selectionLength < 0) {
        m_selectionStart += m_selectionLength;
        m_selectionLength = -m_selectionLength;
    }
    const int start = std::max(0, m_selectionStart);
    RemoveBytes(start, start + m_selectionLength);
    m_caret = std::min(start, TextLength());
    m_selectionStart = -1;
    m_selectionLength = 0;
    return true;
}

// Takes one byte a call, so a double-byte character comes in two. Answers -1 for Enter and Escape
// and 0 for everything else; input is ignored during a composition or a mouse drag.
int EditBoxWidget::OnCharByte(unsigned char byte) {
    if (Composing() || m_mouseAnchor >= 0 || byte == TAB) return 0;
    if (byte == ENTER || byte == ESCAPE) return -1;
    if (byte == BACKSPACE) {
        if (!RemoveSelection()) {
            if (m_text[0] == '\0' || m_caret == 0) return 0;
            // The boundary makes Backspace take both bytes of a double-byte character.
            const int boundary = PreviousBoundary(m_caret);
            RemoveBytes(boundary, m_caret);
            m_caret = boundary;
        }
    } else {
        const int length = TextLength();
        if (m_dropTrail) {
            m_dropTrail = false;
            return 0;
        }
        if (length >= m_maxText) return 0;
        // A double-byte character that would pass the limit is dropped whole.
        if (plat::IsLeadByte(byte) && length + 2 > m_maxText) {
            m_dropTrail = true;
            return 0;
        }
        // Shifts the rest of the text and its terminator up by one; the test against m_maxText
        // above leaves the room for it.
        std::memmove(m_text + m_caret + 1, m_text + m_caret, static_cast<size_t>(length - m_caret) + 1);
        m_text[m_caret++] = static_cast<char>(byte);
    }
    Changed(true);
    return 0;
}

void EditBoxWidget::OnKeyDown(int key) {
    if (Composing()) return;
    const bool shift = ShiftHeld();
    // Opens an empty selection at the caret, which the arrow keys below then extend. OnKeyUp drops
    // it again if Shift is released with nothing selected.
    if (shift && m_selectionStart < 0) {
        m_selectionStart = m_caret;
        m_selectionLength = 0;
    }
    const int length = TextLength();
    switch (key) {
        case plat::VK_LEFT:
            if (m_selectionStart >= 0) {
                const int end = m_selectionStart + m_selectionLength;
                if (!shift) {
                    // Without Shift, the arrow only collapses the selection to its lower end and
                    // moves no further.
                    m_caret = std::min(m_selectionStart, end);
                    m_selectionStart = -1;
                    m_selectionLength = 0;
                } else if (end > 0) {
                    // The start stays fixed and the end moves by a whole character: start 4 and
                    // length 0, after a double-byte character, become length -2. The caret is kept
                    // at the lower end of the range, here 2, and not at the moving end.
                    m_selectionLength -= end - PreviousBoundary(end);
                    m_caret = m_selectionLength < 0 ? m_selectionStart + m_selectionLength : m_selectionStart;
                }
            } else {
                if (m_caret == 0) return;
                m_caret = PreviousBoundary(m_caret);
            }
            Changed(true);
            return;
        case plat::VK_RIGHT:
            if (m_selectionStart >= 0) {
                const int end = m_selectionStart + m_selectionLength;
                if (shift) {
                    if (end < length) {
                        m_selectionLength += CharLengthAt(m_text + end);
                        m_caret =
                            m_selectionLength < 0 ? m_selectionStart + m_selectionLength : m_selectionStart;
                    }
                } else {
                    // The counterpart of the left arrow: the selection collapses to its upper end.
                    m_caret = std::max(m_selectionStart, end);
                    m_selectionStart = -1;
                    m_selectionLength = 0;
                }
            } else {
                if (m_caret >= length) return;
                m_caret += CharLengthAt(m_text + m_caret);
            }
            Changed(true);
            return;
        case plat::VK_DELETE:
            if (!RemoveSelection()) {
                if (length == 0 || m_caret >= length) return;
                // Takes the whole character after the caret; the caret itself stays.
                RemoveBytes(m_caret, m_caret + CharLengthAt(m_text + m_caret));
            }
            Changed(true);
            return;
        default:
            return;
    }
}

// Answers -2 for Enter, -1 for Escape and 0 otherwise. Home and End act here, on release, while
// the arrows and Delete act in OnKeyDown.
int EditBoxWidget::OnKeyUp(int key) {
    if (Composing() || m_mouseAnchor >= 0) return 0;
    const bool shift = ShiftHeld();
    if (shift && m_selectionStart < 0) {
        m_selectionStart = m_caret;
        m_selectionLength = 0;
    }
    const int length = TextLength();
    switch (key) {
        case plat::VK_RETURN:
            return -2;
        case plat::VK_ESCAPE:
            return -1;
        case plat::VK_SHIFT:
            // An empty selection left open would make the next arrow key collapse it instead of
            // moving the caret.
            if (m_selectionStart >= 0 && m_selectionLength == 0) m_selectionStart = -1;
            return 0;
        case plat::VK_END:
        case plat::VK_HOME: {
            const bool end = key == plat::VK_END;
            const int target = end ? length : 0;
            // Kept for comparison, so that a key which changes neither the caret nor the selection
            // causes no redraw.
            const int oldStart = m_selectionStart, oldLength = m_selectionLength;
            if (m_selectionStart >= 0 && shift && m_selectionStart != target) {
                // Measured from the fixed start: with the start at 4, Home gives -4. When the
                // start is already the target, nothing would be selected and the selection is
                // dropped instead.
                m_selectionLength = target - m_selectionStart;
            } else {
                m_selectionStart = -1;
                m_selectionLength = 0;
            }
            if (m_caret != target) {
                m_caret = target;
                Changed(true);
            } else if (oldStart != m_selectionStart || oldLength != m_selectionLength) {
                Changed(false);
            }
            return 0;
        }
        default:
            return 0;
    }
}

// --- Input method.

int EditBoxWidget::OnImeResult() {
    // Removed first, so that the new text takes its place and the length measured below no longer
    // counts it. Even an empty result leaves the selection deleted. The answer is -1 when nothing
    // came, 1 when the result was cut and 0 when it went in whole.
    const bool removed = RemoveSelection();
    std::string result = plat::ImmGetCompositionString(plat::GCS_RESULTSTR);
    if (result.size() > EDIT_BOX_TEXT_BYTES) result.resize(EDIT_BOX_TEXT_BYTES);
    // Stop at an embedded terminator: the text is a C string.
    result.resize(strnlen(result.c_str(), result.size()));
    if (result.empty()) {
        if (removed) Changed(true);
        return -1;
    }
    const int length = TextLength();
    int cut = 0;
    if (length + static_cast<int>(result.size()) > m_maxText) {
        // With a limit of 10 and 7 bytes stored there is room for 3, so a result of double-byte
        // characters is cut to one, 2 bytes long.
        result.resize(static_cast<size_t>(FittingBytes(result, std::max(0, m_maxText - length))));
        cut = 1;
    }
    const int n = static_cast<int>(result.size());
    std::memmove(m_text + m_caret + n, m_text + m_caret, static_cast<size_t>(length - m_caret) + 1);
    std::memcpy(m_text + m_caret, result.data(), static_cast<size_t>(n));
    m_caret += n;
    Changed(true);
    return cut;
}

int EditBoxWidget::OnImeComposition() {
    // Handing a shortened composition back to the input method can bring a new composition message
    // while this call is still running; the flag turns that nested call away. It is shared by all
    // boxes and has to be cleared on every way out.
    static bool s_busy = false;
    if (s_busy) return 0;
    if (!m_layer) Render();
    s_busy = true;
    std::string composition;
    // Each pass reads the composition afresh and leaves once it fits or is empty; after a cut, the
    // next pass works with what the input method now holds.
    for (bool cut = false;; cut = true) {
        composition = plat::ImmGetCompositionString(plat::GCS_COMPSTR);
        composition.resize(
            strnlen(composition.c_str(), std::min<size_t>(composition.size(), EDIT_BOX_TEXT_BYTES)));
        if (composition.empty()) {
            // A composition cut away whole leaves the text as it is.
            if (cut) Changed(false);
            s_busy = false;
            return -1;
        }
        m_layer->ClearRows(0, 0, m_layer->m_width, m_layer->m_height);
        ApplyStyle(m_colours[0]);
        m_layer->DrawString(m_text, 0, 0, -1);
        int selected = 0;
        if (HasSelection()) {
            InvertRange(m_selectionStart, m_selectionLength);
            selected = std::abs(m_selectionLength);
        }
        const int length = TextLength();
        // Selected bytes are not counted, as the result will replace them: 6 bytes stored, 4 of
        // them selected, and 8 composed make exactly 10.
        if (length + static_cast<int>(composition.size()) - selected <= m_maxComposition) break;
        // Too long: the composition and its reading are cut and handed back to the input method.
        std::string reading = plat::ImmGetCompositionString(plat::GCS_COMPREADSTR);
        composition.resize(
            static_cast<size_t>(FittingBytes(composition, std::max(0, m_maxComposition - length))));
        reading.resize(std::min(reading.size(), static_cast<size_t>(CharCount(composition))));
        plat::ImmNotifyIME(g_ImeContext, plat::NI_COMPOSITIONSTR, plat::CPS_CANCEL);
        plat::ImmSetCompositionString(g_ImeContext, plat::SCS_SETSTR, composition, reading);
    }
    const std::string attributes = plat::ImmGetCompositionAttributes();
    const int cursor = std::clamp(plat::ImmGetCompositionCursor(), 0, static_cast<int>(composition.size()));
    // The composition is drawn from the caret on, one character at a time because each may have
    // its own colour. It never enters m_text; OnImeResult stores the final text.
    int x = CellX(m_text, m_caret);
    for (size_t i = 0; i < composition.size();) {
        const size_t n =
            plat::IsLeadByte(static_cast<unsigned char>(composition[i])) && i + 1 < composition.size() ? 2
                                                                                                       : 1;
        // Attributes are matched by byte offset; a character without one is drawn as plain input.
        const uint8_t attribute =
            i < attributes.size() ? static_cast<uint8_t>(attributes[i]) : plat::ATTR_INPUT;
        const bool target =
            attribute == plat::ATTR_TARGET_CONVERTED || attribute == plat::ATTR_TARGET_NOTCONVERTED;
        ApplyStyle(target ? m_colours[3] : m_colours[2]);
        const std::string piece = composition.substr(i, n);
        m_layer->DrawString(piece.c_str(), x, 0, -1);
        x += n == 2 ? m_fontSize + 2 : (m_fontSize + 2) / 2;
        i += n;
    }
    // A scratch copy of the text before the caret plus the composition, made so that CellX can
    // measure the cursor inside it: caret 4 and cursor 2 give the cell at byte 6.
    std::string shown(m_text, static_cast<size_t>(m_caret));
    shown += composition;
    ApplyStyle(m_colours[0]);
    // Uploads the whole layer, then the caret inside the composition.
    m_layer->DrawString("", 0, 0, 0);
    DrawCaretAt(CellX(shown.c_str(), m_caret + cursor));
    RedrawScreen();
    s_busy = false;
    return 0;
}

void EditBoxWidget::OnImeCompositionEnd() {
    // Draws the stored text again, which wipes the composition off the layer.
    Render();
    RedrawScreen();
}

// --- Mouse selection.

void EditBoxWidget::OnMouseDown(int x, int) {
    if (Composing()) return;
    if (m_selectionStart >= 0) {
        m_selectionStart = -1;
        m_selectionLength = 0;
        Render();
        RedrawScreen();
    }
    // The anchor marks a press in progress, during which typed bytes and key releases are ignored.
    // The caret stays put until the button is released.
    m_mouseAnchor = IndexAt(x);
    m_mouseExtent = 0;
}

void EditBoxWidget::OnMouseDrag(int x, int) {
    if (m_mouseAnchor < 0) return;
    // Negative when dragging left of the anchor. Moves within one character's cell leave it
    // unchanged and cost no redraw.
    const int extent = IndexAt(x) - m_mouseAnchor;
    if (extent == m_mouseExtent) return;
    m_mouseExtent = extent;
    Render();
    RedrawScreen();
}

void EditBoxWidget::OnMouseUp(int x, int) {
    if (Composing()) return;
    if (m_mouseAnchor >= 0 && m_mouseExtent != 0) {
        m_selectionStart = m_mouseAnchor;
        m_selectionLength = m_mouseExtent;
        // As with the arrow keys, the caret goes to the lower end of the new selection.
        m_caret = std::min(m_mouseAnchor, m_mouseAnchor + m_mouseExtent);
        m_mouseAnchor = -1;
        m_mouseExtent = 0;
    } else {
        // Cleared before the early return below; an anchor left set would keep typing blocked.
        m_mouseAnchor = -1;
        m_mouseExtent = 0;
        const int index = IndexAt(x);
        if (index == m_caret) return;
        m_caret = index;
    }
    Changed(true);
}

void EditBoxWidget::OnMouseDragEnd() {
    // Ends a drag without a mouse position, so the last extent seen by OnMouseDrag becomes the
    // selection. Does nothing when no button press is in progress.
    if (m_mouseAnchor < 0) return;
    if (m_mouseExtent != 0) {
        m_selectionStart = m_mouseAnchor;
        m_selectionLength = m_mouseExtent;
        m_caret = std::min(m_mouseAnchor, m_mouseAnchor + m_mouseExtent);
    }
    m_mouseAnchor = -1;
    m_mouseExtent = 0;
    Changed(true);
}
