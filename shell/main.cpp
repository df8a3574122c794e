#include "platform/headless.h"
#include "platform/window.h"
#include "shell/startup.h"

// The desktop ignores the exit code of a game; a headless run reports 0 when it ended as its script said.
// A start without a window (no display) ends with status 1, so that a script or a terminal sees it.
int main() {
    plat::InitPlatform();
    WinMain();
    return plat::MainWindowFailed() ? 1 : 0;
}
