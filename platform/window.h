// The cursor and the window metrics the engine reads. Until the window exists this holds a cursor
// position of its own, in screen coordinates.
#pragma once

namespace plat {

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXFRAME = 32;
constexpr int SM_CYFRAME = 33;
constexpr int SM_CYMENU = 15;

int GetSystemMetrics(int index);
void GetCursorPos(int* x, int* y);
void SetCursorPos(int x, int y);

}  // namespace plat
