/*
 * Holds the scene record and blanks only its entries' base names.
 */
#include "render/scene_record.h"

#include <cstring>

SceneRecordEntry g_SceneRecord[4];

void ClearSceneRecordNames() {
    for (SceneRecordEntry& entry : g_SceneRecord) std::memset(entry.baseName, 0, sizeof entry.baseName);
}
