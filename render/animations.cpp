#include "render/animations.h"

// The animations come with their own work; until then they show nothing.
void ScrollBackground(int) {}
void PlayIafAnimation(const char*, int, int, int) {}
