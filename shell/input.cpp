#include "shell/input.h"

#include "platform/message.h"
#include "shell/startup.h"
#include "shell/utilities.h"

// The input handlers come with the mouse and key input; until then input only cuts a wait short.
void OnKeyDown(int, int, int) {}
void OnKeyUp(int, int, int) {}
void OnMouseMove(int, int, int) {}
void OnLeftButtonDown(int, int, int) {
    // A wait that a click may end (kinds 1 and 2) ends.
    if (g_TimedWait == 1 || g_TimedWait == 2) g_TimedWait = 99;
}
void OnLeftButtonUp(int, int, int) {}
void OnLeftButtonDoubleClick(int, int, int) {}
void OnRightButtonDown(int, int, int) {}
void OnRightButtonUp(int, int, int) {}
void OnMiddleButtonUp(int, int, int) {}
void OnMouseWheel(int, unsigned, int, int) {}

void PostSyntheticClick() {
    plat::PostMessage(g_MainWindow, plat::WM_LBUTTONUP, 0, plat::MakePointParam(-1, -1));
}
