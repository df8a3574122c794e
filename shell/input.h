// Mouse and key input: the handlers of the window's input messages.
#pragma once

#include <cstdint>

void OnKeyDown(int key, int repeat, int flags);
void OnKeyUp(int key, int repeat, int flags);
void OnMouseMove(int keys, int x, int y);
void OnLeftButtonDown(int keys, int x, int y);
void OnLeftButtonUp(int keys, int x, int y);
void OnLeftButtonDoubleClick(int keys, int x, int y);
void OnRightButtonDown(int keys, int x, int y);
void OnRightButtonUp(int keys, int x, int y);
void OnMiddleButtonUp(int keys, int x, int y);
void OnMouseWheel(int keys, unsigned rotation, int x, int y);
// Posts a synthetic click that resumes the interpreter.
void PostSyntheticClick();
