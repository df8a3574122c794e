// The objects behind the items of a screen: push and radio buttons, text buttons, the horizontal slider
// and the vertical scroll bar. They have no virtual operations (the bases only hold what they share); the
// owning screen switches on the item type, calls them directly and deletes them. Positions are picture
// pixels; the letterbox offsets are added when a pointer position is tested.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/picture.h"

class TextLayer;

// The step of a slider or scroll bar chosen from its range: a sixteenth or an eighth of it when that
// divides evenly, else a tenth; a range of min to min + 255 counts as 256. Never below 1.
int ChooseWidgetStep(int min, int max);

// A step on the track towards min (down) or max (up) from value: a value on the step grid moves one whole
// step, a value off it rounds to the nearest grid line in that direction (step 10: 15 goes down to 10 and
// up to 30, 14 down to 0 and up to 20).
int StepValueDown(int value, int step);
int StepValueUp(int value, int step);

// What push, radio and text buttons share: up to two pictures, picture 0 the hover look (and the idle
// look of state 0), picture 1 the selected look.
class ButtonLooks {
  public:
    ButtonLooks(const ButtonLooks&) = delete;
    ButtonLooks& operator=(const ButtonLooks&) = delete;

    void SetShown(int flag) { m_shown = flag; }
    // 1: the selected look (when there are two pictures); 0: the first look; anything else: nothing.
    void SetState(int s);

    int m_shown = 0;
    int m_state = -1;
    int m_enabled = 0;
    int m_hasImage = 0;
    int m_imageCount = 0;
    Picture m_pictures[2];
    int m_width = 0;
    int m_height = 0;

  protected:
    explicit ButtonLooks(int enabled) : m_enabled(enabled) {}
    ~ButtonLooks() = default;
};

// Push and radio buttons; they start disabled.
class ButtonWidget : public ButtonLooks {
  public:
    ButtonWidget() : ButtonLooks(0) {}

    // k 0 or 1; image is an in-memory picture of size bytes, kind its mask kind (Picture::LoadImage).
    void SetImage(int k, const uint8_t* image, size_t size, int x, int y, int w, int h, int kind);
    void Move(int x, int y);
    void Draw();
    // Draws picture k for one frame as the lit item; a selected button's second picture stays on.
    void DrawLit(int k);
};

// A button with a text caption: one caption layer per picture, drawn after it. It starts enabled.
class TextButtonWidget : public ButtonLooks {
  public:
    TextButtonWidget() : ButtonLooks(1) {}
    ~TextButtonWidget();

    // w 0 takes the size from the image's own header. horizontal and vertical: 0 left or top, 1 centred,
    // 2 right or bottom; the caption is drawn in the renderer's current text style.
    void SetImage(int k, const uint8_t* image, size_t size, const char* caption, int x, int y, int w, int h,
                  int kind, int horizontal, int vertical);
    void Move(int x, int y);
    void Draw();
    void DrawLit(int k);
    void RefreshCaptions();
    void ClearCaptions();
    // Opening-animation frames: picture k and its caption at step / steps of their width (squeezed) or of
    // both sizes (zoomed), about their centre.
    void DrawSqueezed(int k, int step, int steps);
    void DrawZoomed(int k, int step, int steps);

    int m_ordinal = 0;
    int m_x = 0;
    int m_y = 0;
    TextLayer* m_captions[2] = {nullptr, nullptr};
    int m_horizontal[2] = {0, 0};
    int m_vertical[2] = {0, 0};
    char m_caption[1024] = {};

  private:
    void DrawCaption(int k);
    void DrawScaled(int k, int step, int steps, bool bothAxes);
};

// What the slider and the scroll bar share: the bar's place and size in picture pixels, the value range
// with its step, and the drag state (1 while the knob or thumb is held, else -1). A max of -1 leaves the
// bar out: it is not drawn and takes no pointer.
class TrackWidget {
  public:
    TrackWidget() = default;
    TrackWidget(const TrackWidget&) = delete;
    TrackWidget& operator=(const TrackWidget&) = delete;

    int m_x = 0;
    int m_y = 0;
    int m_width = 0;
    int m_height = 0;
    int m_max = 100;
    int m_min = 0;
    int m_value = 0;
    int m_step = 0;
    int m_dragState = -1;

  protected:
    ~TrackWidget() = default;

    void Place(int x, int y, int w, int h);
    // The bar's left and top edges in client pixels.
    int Left() const;
    int Top() const;
    // The start of a click: true when it is used up, by a bar left out or by ending a drag.
    bool ClickEndsDrag();
    // A click at p along the track [start, end) with the knob or thumb over [moverStart, moverEnd): *v one
    // step towards min before it or towards max after it; false on the knob or thumb and off the track.
    bool StepFromClick(int p, int start, int moverStart, int moverEnd, int end, int* v) const;
    void DrawMover(Picture& mover) const;
};

// The horizontal slider: a 16 by 16 knob picture, hit-tested as 12 pixels wide, travelling width - 12.
class SliderWidget : public TrackWidget {
  public:
    void Init(int x, int y, int knobWidth, int knobHeight, int w, int h);
    void SetRange(int min, int max);
    void SetValue(int v);
    // 1 and the drag begins when the point is on the knob.
    int HitKnob(int px, int py);
    // Ends a drag, or steps the value by a click on the track either side of the knob; the value.
    int Click(int px, int py);
    // Follows the pointer while dragging; the value.
    int Drag(int px);
    void Draw();
    // The knob's left edge in client pixels.
    int KnobX() const;

    Picture m_knob;
    int m_knobWidth = 16;
    int m_knobHeight = 16;
};

// The vertical scroll bar; the value is the thumb's offset in pixels from the top of the bar.
class ScrollBarWidget : public TrackWidget {
  public:
    void Init(int x, int y, int thumbWidth, int thumbLength, int w, int h);
    // step -1 keeps the chosen step; another step is taken when none is chosen yet.
    void SetRange(int min, int max, int step);
    // 0 (refused) while dragging, else 1.
    int SetValue(int v);
    int HitThumb(int px, int py);
    int Click(int px, int py);
    int Drag(int py);
    void Draw();

    int m_ordinal = 0;
    Picture m_thumb;
    int m_grabOffset = 0;
    int m_thumbWidth = 24;
    int m_thumbLength = 0;
};
