// Rebuilding the scene from the scene record, and applying changed picture effects to the scene shown.
#pragma once

struct TransitionRecord;

int RestoreScene(TransitionRecord* record);
int ReapplySceneEffects(int animate);
