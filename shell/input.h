// Mouse and key input: the handlers of the window's input messages. Each one decides first whether the
// event counts at all (the interpreter runs inside nested message loops, so clicks queued while it ran must
// not advance the next page), then hands it to the open screen, a player command or the interpreter.
// While an effect or a typed page runs, input only sets the interrupt states that end it early.
#pragma once

#include <cstdint>

// The origin of the click being handled (g_ClickSource, kept with the game state): the window's own
// button-up, a press forwarded by OnLeftButtonDown, a synthetic click.
enum ClickSource : int { CLICK_FROM_SYSTEM = 0, CLICK_FROM_PRESS = 1, CLICK_SYNTHETIC = 2 };

// The message-window controls, as g_PressedButton names them.
enum WindowControl : uint8_t {
    CONTROL_NONE = 0,
    CONTROL_SKIP = 1,
    CONTROL_HIDE = 2,
    CONTROL_SYSTEM_OPTIONS = 3,
    CONTROL_BACKLOG_TYPE = 4,
    CONTROL_AUTO = 5,
    CONTROL_LOAD = 6,
    CONTROL_SAVE = 7,
    CONTROL_QUICK_SAVE = 8,
    CONTROL_QUICK_LOAD = 9,
    CONTROL_LOCK = 10,
};

// No further button-up is taken before this time (10 ms after each one handled).
extern uint32_t g_ClickGateTime;
// The control under the press or the pointer (WindowControl).
extern uint8_t g_PressedButton;
// Set when a slot was loaded from the save/load screen: the next button-up only clears it.
extern int g_IgnoreNextButtonUp;
// Re-entrance flags of the handlers. The skip key's key-down flag becomes 2 when its key-up arrives
// while the key-down is still being handled.
extern uint8_t g_WheelBusy;
extern uint8_t g_RightButtonBusy;
extern uint8_t g_MiddleButtonBusy;
extern int g_SkipKeyDownBusy;
// The cursor that CURSORCLEAR hid, to be put back (0 none, 1 the arrow).
extern uintptr_t g_SavedCursor;

void OnKeyDown(int key, int repeat, int flags);
void OnKeyUp(int key, int repeat, int flags);
void OnMouseMove(int keys, int x, int y);
void OnLeftButtonDown(int keys, int x, int y);
void OnLeftButtonUp(int keys, int x, int y);
void OnLeftButtonDoubleClick(int keys, int x, int y);
void OnRightButtonDown(int keys, int x, int y);
void OnRightButtonUp(int keys, int x, int y);
void OnMiddleButtonUp(int keys, int x, int y);
// The rotation is a signed 16-bit amount, positive away from the player.
void OnMouseWheel(int keys, unsigned rotation, int x, int y);
// Posts a button-up at the cursor's client position with g_ClickSource 2, which resumes the interpreter
// as a click would; returns what posting returned.
int PostSyntheticClick();

// Script button n (1 to 10) under the client position (x, y): its rectangle moved by the letterbox
// offsets and the bar offset, the hide button raised with the window while the bar is locked.
bool IsOverScriptButton(int n, int x, int y);
