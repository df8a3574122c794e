#include "render/scene_effects.h"

#include "render/scene_renderer.h"
#include "render/transition.h"

// Shakes, overlay slides, mask transitions and recorded scenes arrive with their own work; until then
// the background ones change the background at once and the rest leave the scene as it is.
int ShakeScreen(TransitionRecord*) { return 0; }

int SlideOverlayLayer(int, const char*, TransitionRecord*) { return 0; }

void ShowOverlayBand(int, const char*) {}

void ShowOverlayLayer(int, int, int, const char*) {}

int MaskTransition(const char* backgroundPath, const char*, TransitionRecord* record, int, int, int) {
    if (!g_SceneRenderer) return 0;
    TransitionRecord now = *record;
    now.time = 0;
    return g_SceneRenderer->SetBackground(backgroundPath, &now);
}

int PrepareMaskTransition(const char* backgroundPath, const char*, const char*, TransitionRecord* record, int) {
    if (!g_SceneRenderer) return 0;
    TransitionRecord prepared = *record;
    prepared.time = -1;
    g_SceneRenderer->SetBackground(backgroundPath, &prepared);
    return 0;
}

int ShowRecordedScene(SceneRecordEntry*, int, int, int) { return 0; }
