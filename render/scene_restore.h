// Rebuilding the scene from the scene record, and applying changed picture effects to the scene shown.
#pragma once

struct TransitionRecord;

// Builds the recorded scene in the back set and fades the old background away above it (time and cut
// kind from the record); 1 when cut short, else 0. The sets are swapped and the final frame drawn either way.
int RestoreScene(TransitionRecord* record);
// Reloads the shown background and characters through the effect table: with a short cross-fade when
// animate is set, the operation is not skipped and the window is active (the fade's result); otherwise
// in place without drawing (the caller redraws).
int ReapplySceneEffects(int animate);
