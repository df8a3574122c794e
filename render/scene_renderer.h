// The renderer: one SceneRenderer owns the device, the layers and the screens drawn over them.
#pragma once

#include "platform/message.h"

class MenuScreen;

class SceneRenderer {
public:
    SceneRenderer(plat::HWND window, int width, int height);
    ~SceneRenderer();
    MenuScreen* m_currentScreen = nullptr;
};

extern SceneRenderer* g_SceneRenderer;
// What an effect loop is doing: 1 animation, 2 cut by a click; 11 transition, 12 cut short; 4 (waits).
extern int g_EffectState;
// The overlay picture's name (empty when none), its y and height.
extern char g_OverlayName[260];
extern int g_OverlayY;
extern int g_OverlayHeight;

// Draws and presents a whole frame.
void RedrawScreen();
void SetCurrentScreen(MenuScreen* screen);
void ResetScene(const char* basePicturePath);
void ReleaseOverlayLayer();
// Empties the background and character names of the scene record.
void ClearSceneRecordNames();
