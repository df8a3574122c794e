#include "platform/headless.h"
#include "shell/startup.h"

// The desktop ignores the exit code of a game; a headless run reports 0 when it ended as its script said.
int main() {
    plat::InitPlatform();
    WinMain();
    return 0;
}
