#include "shell/window_state.h"

#include "platform/message.h"
#include "render/scene_renderer.h"
#include "shell/options.h"

int g_AppActive = 0;
int g_ScreenSaverActive = 0;

// The window-state handlers come with the display modes; until then the window keeps its place.
void OnMove(int, int) {}
void OnSize(int, int, int) {}
void OnActivate(int state, int) { g_AppActive = state != plat::WA_INACTIVE; }
void OnPaint() { RedrawScreen(); }
void OnGetMinMaxInfo(void*) {}
void OnMoving(void*) {}
void OnExitSizeMove() {}
void OnDisplayChange() {}
// Until the display switch exists the game stays in its window; only the state follows.
int ToggleFullScreen() {
    g_FullScreen = !g_FullScreen;
    return 0;
}
void EnterFullScreenStyle() {}
