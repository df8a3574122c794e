// Shakes, the overlay band, mask transitions and recorded scenes.
#pragma once

struct TransitionRecord;
struct SceneRecordEntry;

int ShakeScreen(TransitionRecord* record);
int SlideOverlayLayer(int direction, const char* path, TransitionRecord* record);
void ShowOverlayBand(int direction, const char* path);
void ShowOverlayLayer(int direction, int y, int height, const char* path);
int MaskTransition(const char* backgroundPath, const char* rulePath, TransitionRecord* record, int thresholdStep,
                   int bandDivisor, int unused);
int PrepareMaskTransition(const char* backgroundPath, const char* picturePath, const char* rulePath,
                          TransitionRecord* record, int unused);
int ShowRecordedScene(SceneRecordEntry* record, int mode, int time, int unused);
