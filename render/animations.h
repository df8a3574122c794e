// Frame animations, the background scroll and the credits roll.
#pragma once

void ScrollBackground(int amount);
// Plays the frames of an animation file, `frameMs` each.
void PlayIafAnimation(const char* path, int frames, int frameMs, int flag);
