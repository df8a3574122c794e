#include "shell/commands.h"

#include "script/save_files.h"
#include "shell/startup.h"
#include "shell/window_state.h"

// The commands come with the player commands; until then leaving the game, the screen switch, and saving
// and loading run.
plat::LRESULT OnMenuCommand(plat::WPARAM wParam, plat::LPARAM) {
    switch (plat::LoWord(wParam)) {
        case IDM_SAVE: CmdSave(); return 0;
        case IDM_LOAD: CmdLoad(); return 0;
        case IDM_QUICK_SAVE: CmdQuickSave(); return 0;
        case IDM_QUICK_LOAD: CmdQuickLoad(); return 0;
        case IDM_EXIT: return ConfirmExit(true);
        case IDM_FULL_SCREEN: return ToggleFullScreen();
        default: return 0;
    }
}

void RestartGame() {}
