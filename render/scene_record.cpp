#include "render/scene_record.h"

SceneRecordEntry g_SceneRecord[4];
