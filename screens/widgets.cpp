/*
 * Turns pictures, values and pointer positions into what a screen's buttons and bars show. A
 * button gets its pictures through SetImage, picture 0 before picture 1; they stay hidden by
 * colour 0 until SetState colours one look or DrawLit draws one. On a bar, a hit on the knob or
 * thumb starts a drag, Drag follows the pointer and the next Click ends it, while a click
 * elsewhere on the track steps the value. Both paths end in SetValue, which clamps the value and
 * moves the picture. Loading and drawing share the global device, and the renderer's work image
 * holds the cut knob or thumb between cutting and loading.
 */
#include "screens/widgets.h"

#include <algorithm>
#include <cstring>

#include "message/text_layer.h"
#include "render/image_cutting.h"
#include "render/scene_renderer.h"
#include "script/picture_commands.h"
#include "shell/tick.h"

namespace {

constexpr uint32_t OPAQUE_WHITE = 0xFFFFFFFFu;
// No caption layer of a text button is larger than the biggest texture.
constexpr int MAX_CAPTION_SIDE = 4096;

// Unlike std::clamp, this accepts an upper bound below the lower one and then returns low. A
// scroll bar whose thumb is longer than its range relies on that.
int Clamp(int v, int low, int high) {
    if (high < low) return low;
    return std::min(std::max(v, low), high);
}

// (a * b) / c without overflow of the product; c is not 0.
int MulDiv(int a, int b, int c) {
    return static_cast<int>(static_cast<int64_t>(a) * b / c);
}

// Reads byte by byte, so the offset needs no alignment and the host's byte order does not matter.
uint32_t ReadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Loads the renderer's work image (the last cut) into a picture at (x, y).
void LoadCut(Picture& picture, const char* name, int x, int y, int kind) {
    SceneRenderer* r = g_SceneRenderer;
    if (!r) return;
    picture.LoadNamedImage(g_Device, name, r->m_workImage.get(), IMAGE_BUFFER_SIZE, x, y, 0, 0, kind);
}

// Cuts a knob or thumb of w by h from the named picture (withEnds: the thumb's cut, its last rows from the
// source's bottom) and loads it at (x, y).
void LoadMoverCut(Picture& picture, const char* name, int x, int y, int w, int h, bool withEnds) {
    SceneRenderer* r = g_SceneRenderer;
    if (!r) return;
    char path[260];
    MakePicturePath(path, name);
    // The cut fills the renderer's shared work image, so the load has to follow before anything
    // else is cut. The mask kind it returns is handed on to the load.
    int kind = withEnds ? CutImageRectWithEnds(r, path, 0, 0, w, h) : CutImageRect(r, path, 0, 0, w, h);
    LoadCut(picture, path, x, y, kind);
}

int CurrentTextSize() {
    if (!g_SceneRenderer) return 0;
    TextRun run{};
    g_SceneRenderer->GetTextStyle(&run);
    return run.size;
}

// The caption's offset inside a text button of w x h for the given alignments.
void CaptionOffsets(const char* caption, int w, int h, int horizontal, int vertical, int* ox, int* oy) {
    int s = CurrentTextSize();
    int bytes = static_cast<int>(std::strlen(caption));
    // Counts two bytes as one character, each taking the text size plus 2. At size 24 an 8-byte
    // caption takes 4 * 26 = 104 pixels, so a button 200 wide has 96 free and a centred caption
    // starts at 48. A caption that is too long starts at 0.
    int free = std::max(0, w - MulDiv(s + 2, bytes / 2, 1));
    *ox = horizontal == 1 ? free / 2 : horizontal == 2 ? free : 0;
    *oy = vertical == 1 ? (h - s) / 2 : vertical == 2 ? h - s : 0;
}

}  // namespace

// 0 to 255 counts as 256 and gives 16; 0 to 24 divides by 8 only and gives 3; 0 to 100 divides by
// neither and gives 10.
int ChooseWidgetStep(int min, int max) {
    int range = max == min + 255 ? 256 : max - min;
    int step = 0;
    if (range % 16 == 0)
        step = range / 16;
    else if (range % 8 == 0)
        step = range / 8;
    // Also reached by an empty range, whose sixteenth is 0; the last line then makes the step 1.
    if (step == 0) step = range / 10;
    return step > 0 ? step : 1;
}

// The result can leave the range (0 with step 10 gives -10), so the Click methods clamp it.
int StepValueDown(int value, int step) {
    if (step <= 0) step = 1;
    if (value % step == 0) return value - step;
    return step * ((value - step / 2) / step);
}

int StepValueUp(int value, int step) {
    if (step <= 0) step = 1;
    if (value % step == 0) return value + step;
    return step * ((value + step / 2) / step + 1);
}

// --- What push, radio and text buttons share.

void ButtonLooks::SetState(int s) {
    // State 1 on a button with a single picture falls through to the last branch, which hides both
    // pictures and stores -1.
    if (s == 1 && m_imageCount == 2) {
        m_state = 1;
        m_pictures[0].SetColour(0);
        m_pictures[1].SetColour(OPAQUE_WHITE);
    } else if (s == 0) {
        m_state = 0;
        m_pictures[0].SetColour(OPAQUE_WHITE);
        if (m_imageCount == 2) m_pictures[1].SetColour(0);
    } else {
        m_state = -1;
        m_pictures[0].SetColour(0);
        m_pictures[1].SetColour(0);
    }
}

// --- Push and radio buttons.

void ButtonWidget::SetImage(int k, const uint8_t* image, size_t size, int x, int y, int w, int h, int kind) {
    // The image count becomes k + 1, so picture 0 has to be loaded before picture 1, and loading
    // picture 0 again drops the count to 1. An empty size still marks the button shown and
    // enabled, but for picture 0 it clears m_hasImage, which stops DrawLit.
    if (k < 0 || k > 1) return;
    m_shown = 1;
    m_enabled = 1;
    m_width = w;
    m_height = h;
    if (w != 0 && h != 0) {
        m_pictures[k].LoadNamedImage(g_Device, "", image, size, x, y, 0, 0, kind);
        if (k == 0) m_hasImage = 1;
        m_imageCount = k + 1;
        m_pictures[k].SetColour(0);
    } else if (k == 0) {
        m_hasImage = 0;
    }
}

void ButtonWidget::Move(int x, int y) {
    m_pictures[0].SetPosition(x, y);
    if (m_imageCount == 2) m_pictures[1].SetPosition(x, y);
}

void ButtonWidget::Draw() {
    if (!m_shown) return;
    // Draws with the colours SetState left, so a look with colour 0 does not show.
    for (int i = 0; i < m_imageCount; ++i) m_pictures[i].Draw(g_Device);
}

void ButtonWidget::DrawLit(int k) {
    if (!m_shown || !m_hasImage || k < 0 || k >= m_imageCount) return;
    Picture& picture = m_pictures[k];
    picture.DrawWithColour(g_Device, OPAQUE_WHITE);
    picture.SetExtraOffset(0, 0);
    // Hides the picture again after its lit frame, so that the hover look does not linger in later
    // Draw calls. The selected look is the exception and keeps its colour.
    if (!(m_state == 1 && k == 1)) picture.SetColour(0);
}

// --- Text buttons.

TextButtonWidget::~TextButtonWidget() {
    // The button owns these layers: SetImage creates and replaces them, so no other code may
    // delete them.
    for (TextLayer*& layer : m_captions) {
        delete layer;
        layer = nullptr;
    }
}

void TextButtonWidget::SetImage(int k, const uint8_t* image, size_t size, const char* caption, int x, int y,
                                int w, int h, int kind, int horizontal, int vertical) {
    if (k < 0 || k > 1) return;
    m_shown = 1;
    m_enabled = 1;
    // The 26 bytes cover the last field read, a bitmap's height at offsets 22 to 25. A bitmap
    // stores width before height, a DDS header height before width.
    if (w == 0 && image && size >= 26) {
        if (image[0] == 'B' && image[1] == 'M') {
            w = static_cast<int>(ReadLe32(image + 18));
            h = static_cast<int>(ReadLe32(image + 22));
        } else if (std::memcmp(image, "DDS ", 4) == 0) {
            h = static_cast<int>(ReadLe32(image + 12));
            w = static_cast<int>(ReadLe32(image + 16));
        }
    }
    m_x = x;
    m_y = y;
    m_width = w;
    m_height = h;
    // Stops before a texture or caption layer of an impossible size is made. For picture 0 the
    // button then counts as having no image, and DrawLit draws nothing.
    if (w <= 0 || h <= 0 || w > MAX_CAPTION_SIDE || h > MAX_CAPTION_SIDE) {
        if (k == 0) m_hasImage = 0;
        return;
    }
    m_pictures[k].LoadNamedImage(g_Device, "", image, size, x, y, 0, 0, kind);
    if (k == 0) m_hasImage = 1;
    m_imageCount = k + 1;
    m_pictures[k].SetColour(0);

    delete m_captions[k];
    TextLayer* layer = new TextLayer(w, h);
    m_captions[k] = layer;
    layer->Fill(g_SceneRenderer ? g_SceneRenderer->GetTextColour() : 0);
    layer->SetPosition(x, y);
    layer->SetShown(1);
    if (caption) {
        // Cuts the caption to 1023 bytes to leave room for the terminator. Both pictures share
        // this one string, so the latest SetImage decides what RefreshCaptions writes on both
        // layers, while the alignment is kept per picture.
        size_t length = strnlen(caption, sizeof m_caption - 1);
        std::memcpy(m_caption, caption, length);
        m_caption[length] = '\0';
    } else {
        m_caption[0] = '\0';
    }
    m_horizontal[k] = horizontal;
    m_vertical[k] = vertical;
    DrawCaption(k);
}

// Takes the text size in force at the moment of the call and does not clear the layer;
// RefreshCaptions clears it first so that old text does not show through.
void TextButtonWidget::DrawCaption(int k) {
    TextLayer* layer = m_captions[k];
    if (!layer) return;
    int ox = 0, oy = 0;
    CaptionOffsets(m_caption, m_width, m_height, m_horizontal[k], m_vertical[k], &ox, &oy);
    layer->DrawString(m_caption, ox, oy, 0);
    layer->SetShown(1);
}

void TextButtonWidget::Move(int x, int y) {
    m_x = x;
    m_y = y;
    for (int i = 0; i < 2; ++i) {
        m_pictures[i].SetPosition(x, y);
        if (m_captions[i]) m_captions[i]->SetPosition(x, y);
    }
}

void TextButtonWidget::Draw() {
    DrawLit(0);
}

void TextButtonWidget::DrawLit(int k) {
    // Unlike ButtonWidget, a disabled text button is not drawn at all.
    if (!m_shown || !m_enabled || !m_hasImage || k < 0 || k >= m_imageCount) return;
    Picture& picture = m_pictures[k];
    picture.DrawWithColour(g_Device, OPAQUE_WHITE);
    picture.SetExtraOffset(0, 0);
    if (m_captions[k]) m_captions[k]->Draw();
    if (!(m_state == 1 && k == 1)) picture.SetColour(0);
}

void TextButtonWidget::RefreshCaptions() {
    for (int k = 0; k < 2; ++k) {
        if (!m_captions[k]) continue;
        m_captions[k]->Clear();
        DrawCaption(k);
    }
}

void TextButtonWidget::ClearCaptions() {
    for (TextLayer* layer : m_captions)
        if (layer) layer->Clear();
}

void TextButtonWidget::DrawSqueezed(int k, int step, int steps) {
    DrawScaled(k, step, steps, false);
}

void TextButtonWidget::DrawZoomed(int k, int step, int steps) {
    DrawScaled(k, step, steps, true);
}

// Draws one animation frame, then puts back everything it changed, so the button's normal drawing
// is unaffected. Step 0 draws nothing, which also avoids dividing by a scale of 0.
void TextButtonWidget::DrawScaled(int k, int step, int steps, bool bothAxes) {
    if (k < 0 || k > 1 || steps <= 0) return;
    float f = static_cast<float>(step) / static_cast<float>(steps);
    if (f > 0.0f && k < m_imageCount) {
        Picture& picture = m_pictures[k];
        int keptX = picture.m_header.x, keptY = picture.m_header.y;
        int keptLetterboxX = g_LetterboxOffsetX, keptLetterboxY = g_LetterboxOffsetY;
        uint32_t keptColour = picture.m_colour;
        // The letterbox offsets are already part of x and y below, so the globals are zeroed for
        // this draw to keep them from being added a second time.
        g_LetterboxOffsetX = g_LetterboxOffsetY = 0;
        float w = static_cast<float>(m_width), h = static_cast<float>(m_height);
        // The position is divided by the scale because scaling shrinks it as well. With m_x 100,
        // width 200, scale 0.5 and no letterbox, the left edge belongs at 150; 300 is set, and
        // half of that is 150.
        int x = static_cast<int>(((w - w * f) * 0.5f + static_cast<float>(m_x + keptLetterboxX)) / f);
        int y = bothAxes
                    ? static_cast<int>(((h - h * f) * 0.5f + static_cast<float>(m_y + keptLetterboxY)) / f)
                    : m_y + keptLetterboxY;
        picture.SetPosition(x, y);
        picture.SetScale(f, bothAxes ? f : 1.0f);
        picture.DrawWithColour(g_Device, OPAQUE_WHITE);
        g_LetterboxOffsetX = keptLetterboxX;
        g_LetterboxOffsetY = keptLetterboxY;
        picture.SetPosition(keptX, keptY);
        picture.SetScale(1.0f, 1.0f);
        picture.SetColour(keptColour);
    }
    TextLayer* layer = m_captions[k];
    if (!layer || step <= 0) return;
    int tw = layer->m_header.textureWidth, th = layer->m_header.textureHeight;
    // The caption is limited by a source rectangle instead of a scale. At step 1 of 4, a 256-wide
    // texture on a 200-wide button gives a width of 64 starting at (200 - 50) / 2 = 75.
    int shownWidth = MulDiv(tw, step, steps);
    int left = (m_width - MulDiv(step, m_width, steps)) / 2;
    int top = 0, shownHeight = th;
    if (bothAxes) {
        shownHeight = MulDiv(th, step, steps);
        top = (m_height - MulDiv(step, m_height, steps)) / 2;
    }
    layer->SetSourceRect(left, top, shownWidth, shownHeight);
    layer->Draw();
    // Restores the whole texture as the source, or later normal draws would show only a part of
    // the caption.
    layer->SetSourceRect(0, 0, tw, th);
}

// --- What the slider and the scroll bar share.

void TrackWidget::Place(int x, int y, int w, int h) {
    m_x = x;
    m_y = y;
    m_width = w;
    m_height = h;
}

// Pointer tests use these client-pixel edges, while the knob and thumb pictures are positioned
// without the letterbox offset.
int TrackWidget::Left() const {
    return m_x + g_LetterboxOffsetX;
}

int TrackWidget::Top() const {
    return m_y + g_LetterboxOffsetY;
}

// Has to come first in a Click: the click that releases the knob or thumb must not also step the
// value.
bool TrackWidget::ClickEndsDrag() {
    if (m_max == -1) return true;
    if (m_dragState != 1) return false;
    m_dragState = -1;
    return true;
}

// The ranges are half open: p equal to moverStart is on the mover, p equal to moverEnd is past it.
// When the result is false *v stays unset, so callers return without reading it.
bool TrackWidget::StepFromClick(int p, int start, int moverStart, int moverEnd, int end, int* v) const {
    if (p >= start && p < moverStart)
        *v = StepValueDown(m_value, m_step);
    else if (p >= moverEnd && p < end)
        *v = StepValueUp(m_value, m_step);
    else
        return false;
    return true;
}

void TrackWidget::DrawMover(Picture& mover) const {
    if (m_max == -1) return;
    mover.DrawWithColour(g_Device, OPAQUE_WHITE);
}

// --- Slider.

void SliderWidget::Init(int x, int y, int knobWidth, int knobHeight, int w, int h) {
    Place(x, y, w, h);
    m_knobWidth = knobWidth;
    m_knobHeight = knobHeight;
    LoadMoverCut(m_knob, "CURSOR", x, y, knobWidth, knobHeight, false);
}

void SliderWidget::SetRange(int min, int max) {
    m_min = min;
    m_max = max;
    // A step once chosen is kept when the range changes later. The value is not clamped to the new
    // range until the next SetValue.
    if (m_step == 0) m_step = ChooseWidgetStep(min, max);
}

// Maps the value to pixels: range 0 to 100, width 212 and value 50 give 50 * 200 / 100 = 100.
// SetValue uses the same formula for the picture, and the two must agree or the knob is hit beside
// where it is drawn. An empty range gives 0 instead of dividing by zero.
int SliderWidget::KnobX() const {
    int travel = m_max > m_min ? MulDiv(m_value - m_min, m_width - 12, m_max - m_min) : 0;
    return Left() + travel;
}

void SliderWidget::SetValue(int v) {
    m_value = Clamp(v, m_min, m_max);
    int travel = m_max > m_min ? MulDiv(m_value - m_min, m_width - 12, m_max - m_min) : 0;
    m_knob.SetPosition(m_x + travel, m_y);
}

int SliderWidget::HitKnob(int px, int py) {
    if (m_max == -1) return 0;
    int k = KnobX(), top = Top();
    if (px < k || px >= k + 12 || py < top || py >= top + m_height) return 0;
    m_dragState = 1;
    return 1;
}

int SliderWidget::Click(int px, int py) {
    if (ClickEndsDrag()) return m_value;
    int top = Top(), left = Left();
    if (py < top || py >= top + m_height) return m_value;
    int k = KnobX();
    int v;
    if (!StepFromClick(px, left, k, k + 12, left + m_width, &v)) return m_value;
    SetValue(Clamp(v, m_min, m_max));
    return m_value;
}

// The inverse of KnobX: 50 pixels from the left of a 212-wide bar with range 0 to 100 gives 50 *
// 100 / 200 = 25. The middle branch is reached only when the width exceeds 12, so the divisor is
// never 0.
int SliderWidget::Drag(int px) {
    if (m_max == -1 || m_dragState == -1) return m_value;
    int left = Left();
    int v;
    if (px <= left)
        v = m_min;
    else if (px < left + m_width - 12)
        v = std::min(m_max, m_min + MulDiv(px - left, m_max - m_min, m_width - 12));
    else
        v = m_max;
    SetValue(v);
    return m_value;
}

void SliderWidget::Draw() {
    DrawMover(m_knob);
}

// --- Scroll bar.

void ScrollBarWidget::Init(int x, int y, int thumbWidth, int thumbLength, int w, int h) {
    Place(x, y, w, h);
    m_thumbWidth = thumbWidth;
    m_thumbLength = thumbLength;
    LoadMoverCut(m_thumb, "BLOGBAR", x, y, thumbWidth, thumbLength, true);
}

void ScrollBarWidget::SetRange(int min, int max, int step) {
    m_min = min;
    m_max = max;
    // A step of 0 discards the old one and has a new one chosen from the range.
    if (step != -1) m_step = step;
    if (m_step <= 0) m_step = ChooseWidgetStep(min, max);
}

int ScrollBarWidget::SetValue(int v) {
    // Keeps outside updates from pulling the thumb away from the pointer during a drag.
    if (m_dragState == 1) return 0;
    // The value is the thumb's top, so its limit leaves room for the thumb: max 300 and length 60
    // stop it at 240.
    m_value = Clamp(v, m_min, m_max - m_thumbLength);
    m_thumb.SetPosition(m_x, m_y + m_value);
    return 1;
}

int ScrollBarWidget::HitThumb(int px, int py) {
    if (m_max == -1) return 0;
    int left = Left(), top = Top();
    if (px < left || px >= left + m_width) return 0;
    if (py < top + m_value || py >= top + m_value + m_thumbLength) return 0;
    // Remembers where on the thumb it was grabbed, so it does not jump. With the top at 100 and
    // value 40, a press at 150 stores 10; dragging to 170 then gives 60.
    m_grabOffset = py - top - m_value;
    m_dragState = 1;
    return 1;
}

int ScrollBarWidget::Click(int px, int py) {
    if (ClickEndsDrag()) return m_value;
    int left = Left(), top = Top();
    if (px < left || px >= left + m_width) return m_value;
    int thumb = top + m_value;
    int v;
    if (!StepFromClick(py, top, thumb, thumb + m_thumbLength, top + m_height, &v)) return m_value;
    SetValue(Clamp(v, m_min, m_max - m_thumbLength));
    return m_value;
}

int ScrollBarWidget::Drag(int py) {
    if (m_max == -1 || m_dragState == -1) return m_value;
    int top = Top();
    int end = m_max - m_thumbLength;
    int v;
    if (py <= top) {
        v = m_min;
    } else if (py >= top + end) {
        v = end;
    } else {
        v = py - m_grabOffset - top;
        if (v > m_max) {
            v = end;
            m_grabOffset = std::max(m_grabOffset, py - end - top);
        } else if (v < 0) {
            // The pointer is closer to the top than the grab point allows, so the thumb stops at 0
            // and the grab offset shrinks to match. With top 100 and offset 10, a pointer at 104
            // sets the offset to 4, and moving back to 106 gives 2 at once.
            v = 0;
            if (m_grabOffset != 0) m_grabOffset = py - top;
        }
    }
    // SetValue refuses while the state is 1, so the drag is suspended for this one call and then
    // resumed.
    int kept = m_dragState;
    m_dragState = -1;
    SetValue(v);
    m_dragState = kept;
    return m_value;
}

void ScrollBarWidget::Draw() {
    DrawMover(m_thumb);
}
