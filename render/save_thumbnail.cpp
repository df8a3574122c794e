#include "render/save_thumbnail.h"

#include "render/scene_renderer.h"

int g_ThumbnailSize = 0;

uint8_t* GetSaveThumbnail() { return g_SceneRenderer ? g_SceneRenderer->m_saveThumbnail : nullptr; }
uint8_t* GetThumbnailPreview() { return g_SceneRenderer ? g_SceneRenderer->m_saveThumbnail + THUMBNAIL_BYTES : nullptr; }
void MakeSaveThumbnail() {}
const uint8_t* RenderSceneThumbnail(int* size) {
    if (size) *size = THUMBNAIL_BYTES;
    g_ThumbnailSize = THUMBNAIL_BYTES;
    return GetSaveThumbnail();
}
void CutThumbnailFromImage(int*, const char*, int, int) {}
void ComposeRecordedScene() {}
int ExportSceneBmp(uint64_t, const char*) { return 0; }
int ExportPictureFile(const char*, const char*, uint64_t) { return 0; }
void CopyRowsBottomUp(uint8_t*, int, int, int, int, int, const uint8_t*, int, size_t) {}
bool MakeBmpExportName(const char*, char*, size_t, bool*) { return false; }
