#include "render/scene_renderer.h"

#include <vector>

#include "platform/window.h"
#include "shell/options.h"

SceneRenderer* g_SceneRenderer = nullptr;
int g_EffectState = 0;
char g_OverlayName[260];
int g_OverlayY = -1;
int g_OverlayHeight = 0;

SceneRenderer::SceneRenderer(plat::HWND, int, int) {}
SceneRenderer::~SceneRenderer() = default;

// Until the layers exist a frame is the black picture.
void RedrawScreen() {
    if (!g_SceneRenderer) return;
    static std::vector<uint32_t> frame;
    frame.assign(static_cast<size_t>(g_ClientWidth) * g_ClientHeight, 0xFF000000u);
    plat::PresentFrame(frame.data(), g_ClientWidth, g_ClientHeight);
}

void SetCurrentScreen(MenuScreen* screen) {
    if (g_SceneRenderer) g_SceneRenderer->m_currentScreen = screen;
}

void ResetScene(const char*) {}

void ReleaseOverlayLayer() {}

// The scene record comes with the scene capture; until then there are no names to clear.
void ClearSceneRecordNames() {}
