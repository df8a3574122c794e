// The message queue of the main window, in place of the Windows one: posted messages (from any thread),
// sent messages (synchronous and re-entrant), input, paint, timers and quit, retrieved in the Windows
// order, each stamped with the time of the engine's clock.
#pragma once

#include <cstdint>

namespace plat {

struct WindowTag;
using HWND = WindowTag*;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using WindowProc = LRESULT (*)(HWND, uint32_t, WPARAM, LPARAM);

struct Msg {
    HWND window = nullptr;
    uint32_t message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    uint32_t time = 0;
};

// Message numbers, with their Windows values.
enum : uint32_t {
    WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003, WM_SIZE = 0x0005,
    WM_ACTIVATE = 0x0006, WM_PAINT = 0x000F, WM_CLOSE = 0x0010, WM_QUIT = 0x0012, WM_ERASEBKGND = 0x0014,
    WM_SHOWWINDOW = 0x0018, WM_ACTIVATEAPP = 0x001C, WM_GETMINMAXINFO = 0x0024, WM_DISPLAYCHANGE = 0x007E, WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101, WM_CHAR = 0x0102, WM_SYSKEYDOWN = 0x0104, WM_SYSKEYUP = 0x0105, WM_SYSCHAR = 0x0106,
    WM_IME_STARTCOMPOSITION = 0x010D, WM_IME_ENDCOMPOSITION = 0x010E, WM_IME_COMPOSITION = 0x010F,
    WM_COMMAND = 0x0111, WM_SYSCOMMAND = 0x0112, WM_TIMER = 0x0113, WM_INITMENU = 0x0116,
    WM_INITMENUPOPUP = 0x0117, WM_MENUSELECT = 0x011F, WM_UNINITMENUPOPUP = 0x0125, WM_MOUSEFIRST = 0x0200,
    WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202, WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205, WM_RBUTTONDBLCLK = 0x0206, WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208, WM_MBUTTONDBLCLK = 0x0209, WM_MOUSEWHEEL = 0x020A, WM_XBUTTONDOWN = 0x020B,
    WM_XBUTTONUP = 0x020C, WM_XBUTTONDBLCLK = 0x020D, WM_MOUSELAST = 0x020D, WM_ENTERMENULOOP = 0x0211,
    WM_EXITMENULOOP = 0x0212, WM_MOVING = 0x0216, WM_EXITSIZEMOVE = 0x0232, WM_IME_SETCONTEXT = 0x0281,
    WM_IME_NOTIFY = 0x0282, WM_APP = 0x8000,
    // The end of a run without the exit question: a headless run's script "end" or its time limit, or a
    // termination signal (see CatchEndSignals). The engine shuts down as the close box and Yes would.
    WM_RUN_END = 0x8F00,
};
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_MINIMIZE = 0xF020;
constexpr WPARAM SC_KEYMENU = 0xF100;
constexpr int WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2;
constexpr WPARAM MK_LBUTTON = 0x1, MK_RBUTTON = 0x2, MK_SHIFT = 0x4, MK_CONTROL = 0x8, MK_MBUTTON = 0x10;
constexpr LPARAM GCS_COMPSTR = 0x0008, GCS_RESULTSTR = 0x0800;
constexpr int WHEEL_DELTA = 120;

inline uint16_t LoWord(uintptr_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
inline uint16_t HiWord(uintptr_t v) { return static_cast<uint16_t>((v >> 16) & 0xFFFF); }
// Positions travel as two signed 16-bit halves.
inline LPARAM MakePointParam(int x, int y) {
    return static_cast<LPARAM>(static_cast<uint32_t>(static_cast<uint16_t>(x)) |
                               static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16);
}
inline int PointX(LPARAM l) { return static_cast<int16_t>(l & 0xFFFF); }
inline int PointY(LPARAM l) { return static_cast<int16_t>((l >> 16) & 0xFFFF); }
inline WPARAM MakeWParam(uint16_t low, uint16_t high) { return static_cast<WPARAM>(low) | static_cast<WPARAM>(high) << 16; }

// Where input comes from: the SDL window or the headless run script.
class EventSource {
public:
    virtual ~EventSource() = default;
    // Moves pending platform events into the input queue; never blocks.
    virtual void Pump() = 0;
    // Waits until an event may be pending or `timeoutMs` (-1: no limit) has passed.
    virtual void Wait(int timeoutMs) = 0;
    // Wakes a Wait from another thread.
    virtual void Wake() = 0;
};
void SetEventSource(EventSource* source);

// The main window's procedure; every message is dispatched to it.
void SetWindowProc(HWND window, WindowProc proc);
HWND GetQueueWindow();
LRESULT DefWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

bool PostMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Input from the platform: appended to the input queue with the current time.
void PostInputMessage(uint32_t message, WPARAM wParam, LPARAM lParam);

// Filters of 0 and 0 take every message.
bool PeekMessage(Msg* msg, uint32_t filterMin, uint32_t filterMax, bool remove);
// Blocks until a message arrives; 0 for WM_QUIT, 1 otherwise.
int GetMessage(Msg* msg, uint32_t filterMin, uint32_t filterMax);
void TranslateMessage(const Msg& msg);
LRESULT DispatchMessage(const Msg& msg);
// The time of the message last retrieved.
uint32_t GetMessageTime();
// Negative while the key was down as of the key messages retrieved so far.
int16_t GetKeyState(int virtualKey);

// Waits up to `timeoutMs` for input, a posted message, a due timer or a paint; at once when one is queued.
void WaitForInput(uint32_t timeoutMs);

// Window timers: setting an id replaces it, killing drops its pending tick.
bool SetTimer(HWND window, uintptr_t id, uint32_t intervalMs);
bool KillTimer(HWND window, uintptr_t id);
// The earliest due time of any timer, or false when none runs.
bool NextTimerDue(uint32_t* due);

void InvalidateWindow();
void ValidateWindow();

// Termination signals (SIGTERM, SIGINT, SIGHUP: a session ending, `kill`, Ctrl+C) ask the game to end
// without the exit question: the first one is handed out once as WM_RUN_END by the queue, which a waiting
// event source is woken for; a second signal of the same kind ends the process at once, as if none was
// caught. Processes forked later (a message box of its own) get the default actions back.
void CatchEndSignals();
// True once a termination signal has arrived.
bool EndSignalArrived();

// True when the calling thread is the one that owns the queue.
bool IsQueueThread();
// Drops every message, timer, quit and termination signal (for tests).
void ResetMessageQueue();

}  // namespace plat
