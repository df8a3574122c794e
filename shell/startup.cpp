#include "shell/startup.h"

#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/text.h"
#include "shell/menu_strings.h"
#include "shell/options.h"
#include "shell/shell_state.h"
#include "shell/utilities.h"

int WinMain() {
    std::string directory = plat::GetCurrentDirectoryCp932();
    std::strncpy(g_CurrentDirectory, directory.c_str(), sizeof g_CurrentDirectory - 1);
    g_RunningFromDisc = plat::IsCurrentDirectoryOnDisc() ? 1 : 0;
    if (!ReadMenuStringFile()) return 0;
    if (!ReadOptionFile()) {
        FreeMenuStringText();
        return 0;
    }
    ResetCursorStack();
    // The window, the timer and the interpreter start here once they exist.
    std::printf("%s: %dx%d\n", plat::Cp932ToUtf8(g_GameTitle).c_str(), g_ClientWidth, g_ClientHeight);
    FreeMenuStringText();
    return 0;
}
