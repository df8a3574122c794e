#include "shell/commands.h"

#include "shell/startup.h"
#include "shell/window_state.h"

// The commands come with the player commands; until then only leaving the game and the screen switch run.
plat::LRESULT OnMenuCommand(plat::WPARAM wParam, plat::LPARAM) {
    switch (plat::LoWord(wParam)) {
        case IDM_EXIT: return ConfirmExit(true);
        case IDM_FULL_SCREEN: return ToggleFullScreen();
        default: return 0;
    }
}

void RestartGame() {}
