// The main window, the display, the cursor, the keyboard state and the input method, in place of the
// Windows services. Real runs use an SDL window whose client area is the game's picture, with the menu bar
// above it; headless runs have a virtual window that is active from the start.
//
// Screen coordinates: the client area's top left lies at the window position plus (1, 1 + menu bar) minus
// (1, 1), that is, the position the engine computes from the frame metrics below.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/message.h"

namespace plat {

// Virtual-key codes, with their Windows values.
enum : int {
    VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_MBUTTON = 0x04, VK_BACK = 0x08, VK_TAB = 0x09,
    VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25,
    VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_F1 = 0x70,
    VK_F4 = 0x73, VK_F10 = 0x79, VK_F12 = 0x7B,
};

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CYMENU = 15;
constexpr int SM_CXFRAME = 32;
constexpr int SM_CYFRAME = 33;
// Height of the menu bar the layer draws above the client area.
constexpr int MENU_BAR_HEIGHT = 20;

int GetSystemMetrics(int index);

struct DisplayMode {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    int refreshRate = 0;
};
// The desktop's depth (24) and refresh rate, and the display modes by index (false past the last).
int GetDisplayBitsPerPixel();
int GetDisplayRefreshRate();
bool EnumDisplayModes(int index, DisplayMode* mode);

// The desktop's size, whatever display mode is set.
void GetDesktopSize(int* width, int* height);

// Display modes. Setting one makes the window full screen over the whole display with a virtual screen of
// the mode's size: SM_CXSCREEN and SM_CYSCREEN give the mode's size, frames are scaled to the display
// keeping their aspect (black around them) and the mouse is mapped back. Null goes back to the desktop.
// Setting a mode places the window at (0, 0) with the mode's size as its client area.
// Every switch posts WM_DISPLAYCHANGE (wParam the depth, lParam the width and height) to the main window.
// A mode without a size, or larger than kMaxScreenSide, is refused (DISP_CHANGE_BADMODE).
constexpr int DISP_CHANGE_SUCCESSFUL = 0, DISP_CHANGE_RESTART = 1, DISP_CHANGE_FAILED = -1,
              DISP_CHANGE_BADMODE = -2;
constexpr int kMaxScreenSide = 8192;
int ChangeDisplaySettings(const DisplayMode* mode);
// True while a display mode is set, with its size.
bool GetDisplayModeSet(int* width, int* height);

// Window styles. A framed window (caption, system menu, minimize box) has the layer's frame and the menu
// bar above its client area; a popup has neither, its client area being the whole window at its position.
constexpr uint32_t WS_POPUP = 0x80000000u, WS_CAPTION = 0x00C00000u, WS_SYSMENU = 0x00080000u,
                   WS_MINIMIZEBOX = 0x00020000u;
void SetWindowStyle(HWND window, uint32_t style);
uint32_t GetWindowStyle(HWND window);

// A rectangle by its edges (the dragged window of WM_MOVING), and the limits WM_GETMINMAXINFO fills.
struct WindowRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};
struct WindowPoint {
    int x = 0, y = 0;
};
struct MinMaxInfo {
    WindowPoint reserved, maxSize, maxPosition, minTrackSize, maxTrackSize;
};

// The window's normal placement (its rectangle when restored) and how it is shown.
constexpr int SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2;
struct WindowPlacement {
    int showCommand = SW_SHOWNORMAL;
    int left = 0, top = 0, right = 0, bottom = 0;
};
bool GetWindowPlacement(HWND window, WindowPlacement* placement);
// Keeps the rectangle; SW_SHOWNORMAL restores a minimized window.
bool SetWindowPlacement(HWND window, const WindowPlacement& placement);
// The outer rectangle's top left (screen coordinates).
void GetWindowPosition(int* x, int* y);
// True when some of the client area can be seen: the window is shown and not minimized.
bool IsClientAreaShown(HWND window);
// Minimizes the window as its minimize box does (WM_SIZE with SIZE_MINIMIZED follows); restoring gives
// WM_SIZE with SIZE_RESTORED.
constexpr int SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2;
void MinimizeWindow(HWND window);
void RestoreWindow(HWND window);

// The main window. Its client area has the given size; a message procedure must be set first. A real run
// without a display fails here (null, with the reason on stderr): the layer never shows the game on a video
// driver that puts nothing on a screen (SDL's "offscreen" and "dummy"), even when SDL_VIDEODRIVER asks
// for one; only the headless back end runs without a window.
HWND CreateMainWindow(const char* captionCp932, int x, int y, int clientWidth, int clientHeight);
// True when the last CreateMainWindow failed (the process then ends with a non-zero status).
bool MainWindowFailed();
HWND GetMainWindow();
void SetWindowIcon(const uint32_t* argb, int width, int height);
void ShowWindow(HWND window);
// Sends WM_PAINT when the window needs painting.
void UpdateWindow(HWND window);
// Places the window by its outer rectangle (frame formulas of Windows 6.x for a framed window; a popup's
// outer rectangle is its client area). While a display mode is set the window stays at (0, 0) with the
// mode's size, as the mode put it.
void SetWindowPos(HWND window, int x, int y, int outerWidth, int outerHeight);
// Moves the window without changing its size (not while a display mode is set); false when there is no
// window.
bool MoveWindowTo(HWND window, int x, int y);
void GetClientSize(int* width, int* height);
bool IsWindowActive();
void DestroyMainWindow();

// Cursor and mouse.
void GetCursorPos(int* x, int* y);  // screen coordinates
void SetCursorPos(int x, int y);
void ClientToScreen(int* x, int* y);
void ScreenToClient(int* x, int* y);
// Hides the pointer until it next moves, as the Windows cursor does.
void HideCursorUntilMove();
// Shows a hidden pointer again at once.
void ShowCursorAgain();
void SetCapture(HWND window);
void ReleaseCapture();
bool HasCapture();

// Keyboard and mouse buttons: negative while the key is down.
int16_t GetAsyncKeyState(int virtualKey);
// The layer's record of keys, for its event sources.
void SetKeyDown(int virtualKey, bool down);
void SetPointer(int clientX, int clientY);
void GetPointer(int* clientX, int* clientY);
// The virtual-key code of an SDL scancode, 0 when it has none.
int VirtualKeyFromScancode(int scancode);

// Input method: contexts are tokens; text input runs while one is associated with the window.
using HIMC = uintptr_t;
HIMC ImmCreateContext();
void ImmDestroyContext(HIMC context);
HIMC ImmAssociateContext(HWND window, HIMC context);
// The composition or result string (CP932) of the last input-method message.
std::string ImmGetCompositionString(LPARAM which);
void SetImeStrings(const std::string& compositionCp932, const std::string& resultCp932);
// The reading string and the attributes of the composition, as ImmGetCompositionString with
// GCS_COMPREADSTR and GCS_COMPATTR give them (one attribute byte a composition byte; the layer's input
// methods report every byte as input, ATTR_INPUT 0), and its cursor (GCS_CURSORPOS: the composition's
// length in bytes).
constexpr LPARAM GCS_COMPREADSTR = 0x0001, GCS_COMPATTR = 0x0010, GCS_CURSORPOS = 0x0080;
constexpr uint8_t ATTR_INPUT = 0, ATTR_TARGET_CONVERTED = 1, ATTR_CONVERTED = 2, ATTR_TARGET_NOTCONVERTED = 3,
                  ATTR_INPUT_ERROR = 4;
std::string ImmGetCompositionAttributes();
int ImmGetCompositionCursor();
// Open status: while closed, committed text arrives as WM_CHAR bytes and compositions are dropped.
bool ImmSetOpenStatus(HIMC context, bool open);
bool ImmGetOpenStatus(HIMC context);
// CFS_POINT: the composition window's place in client coordinates (the real window's candidate list
// follows it).
constexpr int CFS_POINT = 2;
void ImmSetCompositionWindow(HIMC context, int style, int x, int y);
// ImmNotifyIME (NI_COMPOSITIONSTR, CPS_CANCEL): the composition is dropped.
constexpr int NI_COMPOSITIONSTR = 0x15, CPS_CANCEL = 4;
bool ImmNotifyIME(HIMC context, int action, int index);
// ImmSetCompositionStringA (SCS_SETSTR): the composition and its reading become the given strings (CP932).
constexpr int SCS_SETSTR = 9;
bool ImmSetCompositionString(HIMC context, int index, const std::string& composition,
                             const std::string& reading);
// Delivers committed text: to the input method when one is associated, else as WM_CHAR bytes.
void DeliverText(const std::string& utf8);
void DeliverComposition(const std::string& utf8);

// The frame last presented, set by the device. A window copies it once, straight into its texture, and
// shows it; a headless run keeps it for the run script's "shot", which GetPresentedFrame reads (opaque black
// of the client size before the first frame, and in a windowed run).
void PresentFrame(const uint32_t* argb, int width, int height);
// A rectangle of the frame, in frame pixels.
struct FrameRect {
    int x, y, width, height;
};
// Presents a frame of which only the given rectangles changed since the frame presented last (a count of
// 0 or less: the whole frame).
void PresentFrameRects(const uint32_t* argb, int width, int height, const FrameRect* rects, int count);
void GetPresentedFrame(std::vector<uint32_t>& argb, int* width, int* height);

// Pushes the client area's contents to the screen again (after an expose).
void RefreshWindow();

}  // namespace plat
