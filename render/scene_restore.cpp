#include "render/scene_restore.h"

#include "render/scene_record.h"
#include "render/scene_renderer.h"
#include "render/transition.h"

// Until the recorded scene is rebuilt in full, the recorded background is shown at once.
int RestoreScene(TransitionRecord*) {
    if (!g_SceneRenderer || !g_SceneRecord[SCENE_BACKGROUND_ENTRY].path[0]) return 0;
    TransitionRecord now{};
    now.width = g_BackgroundRect.width;
    now.height = g_BackgroundRect.height;
    return g_SceneRenderer->SetBackground(g_SceneRecord[SCENE_BACKGROUND_ENTRY].path, &now);
}

int ReapplySceneEffects(int) { return 0; }
