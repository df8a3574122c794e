#include "platform/window.h"

namespace plat {
namespace {
int g_cursorX = 0;
int g_cursorY = 0;
}  // namespace

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXSCREEN: return 1920;
        case SM_CYSCREEN: return 1080;
        case SM_CYCAPTION: return 0;
        case SM_CXFRAME: return 0;
        case SM_CYFRAME: return 0;
        case SM_CYMENU: return 20;
        default: return 0;
    }
}

void GetCursorPos(int* x, int* y) {
    *x = g_cursorX;
    *y = g_cursorY;
}

void SetCursorPos(int x, int y) {
    g_cursorX = x;
    g_cursorY = y;
}

}  // namespace plat
