#include "script/interpreter.h"

#include <new>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/window.h"
#include "shell/menu_strings.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "shell/tick.h"
#include "shell/utilities.h"
#include "shell/window_state.h"

int g_ScreenMode = 0;
uint32_t g_PendingOpcode = 0;
uint32_t g_LastActivityTime = 0;
int g_InterpreterDisabled = 0;
int g_RestartReason = 0;
int g_SkipMode = 0;
uint8_t g_KeepMessageWindow = 0;
int g_DesktopWidth = 0;
int g_DesktopHeight = 0;
int g_DesktopBitsPerPixel = 0;
uint8_t* g_ScenarioImage = nullptr;
uint32_t g_ScenarioSize = 0;

bool LoadScenarioFile() {
    g_TickPhase = -1;
    g_DesktopWidth = plat::GetSystemMetrics(plat::SM_CXSCREEN);
    g_DesktopHeight = plat::GetSystemMetrics(plat::SM_CYSCREEN);
    g_ScreenSaverActive = plat::GetScreenSaverActive() ? 1 : 0;
    FreeScenarioImage();
    plat::File file;
    int64_t size = file.Open(g_ScenarioFileName, plat::File::kRead, plat::File::kOpenExisting) ? file.Size() : -1;
    uint8_t* image = size >= 0 && size < (1LL << 31) ? new (std::nothrow) uint8_t[size + 1] : nullptr;
    uint32_t got = 0;
    if (!image || !file.Read(image, static_cast<uint32_t>(size), &got) || got != size) {
        delete[] image;
        plat::ShowSystemMessageBox(plat::Sjis("シナリオファイルのオープンに失敗しました！"), nullptr, plat::MB_OK);
        ShutdownGame();
        return false;
    }
    g_ScenarioImage = image;
    g_ScenarioSize = static_cast<uint32_t>(size);
    GetRandomNumber(0);
    g_MessageLoopRunning = 1;
    return true;
}

void FreeScenarioImage() {
    delete[] g_ScenarioImage;
    g_ScenarioImage = nullptr;
    g_ScenarioSize = 0;
}

// Until the opcodes exist the script has nothing to run: it leaves at once as a click wait does.
void RunScenario() {
    g_Busy = 2;
    plat::SetCapture(g_MainWindow);
    g_LastActivityTime = plat::GetTimeMs();
    g_Busy = 0;
    plat::ReleaseCapture();
    g_ScreenMode = 0;
    SetTickPhase(0, 8, 100);
}
