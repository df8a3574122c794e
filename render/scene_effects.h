// Shakes, the overlay band, mask transitions and recorded scenes.
#pragma once

#include <cstdint>

struct TransitionRecord;
struct SceneRecordEntry;

int ShakeScreen(TransitionRecord* record);
int SlideOverlayLayer(int direction, const char* path, TransitionRecord* record);
void ShowOverlayBand(int direction, const char* path);
void ShowOverlayLayer(int direction, int y, int height, const char* path);
int MaskTransition(const char* backgroundPath, const char* rulePath, TransitionRecord* record, int thresholdStep,
                   int bandDivisor, int unused);
// One step of a mask transition: the output byte of every rule byte for the step value, 0 where the
// new picture is to show, 255 where the old one stays, a ramp across a band of 256 / bandDivisor grey
// levels from the threshold thresholdStep x step. Works on width x height bytes; bandDivisor is not 0.
void RuleMaskStep(uint8_t* destination, const uint8_t* rule, int width, int height, int thresholdStep,
                  int bandDivisor, int step);
int PrepareMaskTransition(const char* backgroundPath, const char* picturePath, const char* rulePath,
                          TransitionRecord* record, int unused);
int ShowRecordedScene(SceneRecordEntry* record, int mode, int time, int unused);
