/*
 * Brings the game up, runs its message loop and takes it down again. WinMain reads the files in
 * order of dependence, creates the window and then pumps messages into MainWindowProc, which
 * passes them to handlers here and in other subsystems. A close request goes through ConfirmExit
 * to ExitGame, which frees the screens and the engine and clears g_MessageLoopRunning; the window
 * itself is destroyed by WinMain once the loop has ended. The release functions reset the pointers
 * they delete, because several exit paths run them more than once.
 */
#include "shell/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "message/text_layer.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/font.h"
#include "platform/headless.h"
#include "platform/text.h"
#include "render/scene_renderer.h"
#include "resources/resources.h"
#include "screens/menu_screen.h"
#include "screens/message_box.h"
#include "script/interpreter.h"
#include "script/save_files.h"
#include "shell/commands.h"
#include "shell/input.h"
#include "shell/menu_strings.h"
#include "shell/options.h"
#include "shell/shell_state.h"
#include "shell/tick.h"
#include "shell/utilities.h"
#include "shell/window_state.h"
#include "sound/sound_manager.h"
#include "sound/sound_state.h"

plat::HWND g_MainWindow = nullptr;
int g_MessageLoopRunning = 0;
plat::OsVersion g_OsVersionInfo;
bool g_InstanceMutex = false;
int g_FontFaceCount = 0;
plat::HIMC g_ImeContext = 0;
plat::HIMC g_SavedImeContext = 0;
// While this is set, a No to the exit question posts the click once the box is gone.
uint8_t g_PendingSyntheticClick = 0;
// 2 after an input-method composition was finished or cancelled, until the release of Enter or
// Escape has been handled; otherwise 0.
uint8_t g_ImeKeyGuard = 0;
uint8_t g_MouseMoveBusy = 0;
// Set by a menu selection and cleared when the menu loop ends; ConfirmExit refuses in between.
int g_MenuLoopActive = 0;
int g_MenuPopupOpen = 0;
int g_DialogUp = 0;
int g_HasMmx = 0;
plat::HACCEL g_Accelerators = nullptr;

namespace {

// A run asked to end without the question (a headless run's end, a termination signal) tries again on this
// timer while the engine is busy.
constexpr uintptr_t RUN_END_TIMER_ID = 11;

// Serves the failed starts as well as the normal end, so it tests for the accelerator table and
// the window before it releases them.
void ReleaseProcessResources() {
    plat::CloseInstanceMutex();
    g_InstanceMutex = false;
    if (g_Accelerators) plat::DestroyAcceleratorTable(g_Accelerators);
    g_Accelerators = nullptr;
    if (g_MainWindow) {
        plat::HMENU menu = plat::GetMenu(g_MainWindow);
        // The menu is taken off the window first: under the Win32 rules a window destroys the menu
        // it still carries, and this one is destroyed by hand.
        plat::SetMenu(g_MainWindow, nullptr);
        plat::DestroyMenu(menu);
        plat::DestroyMainWindow();
    }
    g_MainWindow = nullptr;
    FreeScenarioImage();
    FreeMenuStringText();
}

// The Yes road of the exit question.
plat::LRESULT ExitGame(bool fromMenu) {
    StopVoice();
    // The save file is closed before the engine goes, and both globals are reset so that nothing
    // later uses the closed object.
    if (g_SaveFileOpen && g_SaveFile) g_SaveFile->Close();
    g_SaveFile = nullptr;
    g_SaveFileOpen = 0;
    // An exit from the menu with the system option screen open still takes over the choices made
    // there; the other ways out skip this.
    if (fromMenu && g_SystemOptionScreen) {
        ApplySystemOptions();
        if (SystemOptionFullScreenChoice() != (g_FullScreen != 0)) {
            // The screen stops being the current one before it is deleted, so that the current
            // screen is not left pointing at freed memory.
            SetCurrentScreen(nullptr);
            delete g_SystemOptionScreen;
            g_SystemOptionScreen = nullptr;
            g_FullScreen = !g_FullScreen;
            // A client area that is as large as the desktop on either side forces full screen: 800
            // by 600 on an 800 by 600 desktop is stored as 1, even if the choice was a window.
            if (g_ClientWidth >= g_DesktopWidth || g_ClientHeight >= g_DesktopHeight) g_FullScreen = 1;
            WriteOptionLine(OPT_FULLSCREEN, g_FullScreen, g_CentreOnScreen);
        }
    }
    ReleaseGameScreens();
    DestroyScreenTextLayer();
    ReleaseEngineObjects();
    // The loop in WinMain tests this after the current message has been dispatched, so the rest of
    // the handler still runs.
    g_MessageLoopRunning = 0;
    return 0;
}

// The end of a run that asks nothing: the Yes road, once the engine is free to take it.
void EndRunWithoutAsking() {
    // While the engine is busy or a message box is up, the end is put off by 100 ms; the timer
    // message leads back here until both are clear.
    if (g_Busy || g_GameMessageBox) {
        plat::SetTimer(g_MainWindow, RUN_END_TIMER_ID, 100);
        return;
    }
    plat::KillTimer(g_MainWindow, RUN_END_TIMER_ID);
    ExitGame(false);
}

// Adds up the callbacks for both faces in one count, which WinMain compares with 2.
void FontCheck() {
    g_FontFaceCount = 0;
    for (const char* face : {"ＭＳ ゴシック", "ＭＳ 明朝"}) {
        int callbacks = plat::CountFontFaces(plat::Sjis(face));
        for (int i = 0; i < callbacks; ++i) CountFontFace();
    }
}

void OnImeComposition(plat::LPARAM lParam) {
    if (!g_ImeContext || !g_FocusedEditBox) return;
    if (lParam & plat::GCS_RESULTSTR) {
        g_ImeKeyGuard = 2;
        // The finished text is taken over first, and then the composition display is brought up to
        // date.
        g_FocusedEditBox->OnCompositionResult();
        g_FocusedEditBox->OnComposition();
    } else if (lParam & plat::GCS_COMPSTR) {
        g_FocusedEditBox->OnComposition();
    } else if (lParam == 0) {
        // A composition message with no flags means that the composition was cancelled.
        g_ImeKeyGuard = 2;
        g_FocusedEditBox->EndComposition();
    }
}

void OnKeyUpMessage(plat::WPARAM wParam, plat::LPARAM lParam) {
    int key = static_cast<int>(wParam);
    int repeat = plat::LoWord(static_cast<uintptr_t>(lParam));
    int flags = plat::HiWord(static_cast<uintptr_t>(lParam));
    // Other keys see the guard as 0 during their own release and leave it at 2 afterwards. Enter
    // and Escape see it as 2, and their release clears it, so OnKeyUp can tell the key that ended
    // a composition from an ordinary press.
    if (g_ImeKeyGuard == 2 && key != plat::VK_ESCAPE && key != plat::VK_RETURN) {
        g_ImeKeyGuard = 0;
        OnKeyUp(key, repeat, flags);
        g_ImeKeyGuard = 2;
    } else if (g_ImeKeyGuard == 2) {
        OnKeyUp(key, repeat, flags);
        g_ImeKeyGuard = 0;
    } else {
        OnKeyUp(key, repeat, flags);
    }
}

// The channel numbers here are 0 for music, 1 for effects and 2 for the voice. OnWaveOutEnd counts
// differently (0 voice, 1 music, 2 effects), so the cases cannot be shared.
void OnSoundEnd(plat::WPARAM wParam, plat::LPARAM lParam) {
    if (wParam != SOUND_END_TAG) return;
    switch (lParam) {
        case 2:
            g_VoicePlaying = 0;
            // Music lowered under a voice comes back up here. A duck level of 100 percent or more
            // needs no restoring, and a negative skip mode leaves the volume alone.
            if (g_SoundOptionScreen && g_BgmDuckEnabled && g_BgmDuckPercent < 100 && g_SkipMode >= 0) RestoreBgmVolume();
            if (g_VoiceChannel && g_VoiceChannel->m_thread) g_VoiceChannel->Stop();
            break;
        case 0:
            // The request is cleared with the number, so that finished music does not still count
            // as asked for.
            g_BgmNumber = g_BgmLoops = g_BgmRequest = g_BgmRequestLoops = 0;
            if (g_StreamChannels[0] && g_StreamChannels[0]->m_thread) g_StreamChannels[0]->Stop();
            break;
        case 1:
            g_SeNumber = g_SeLoops = 0;
            if (g_StreamChannels[1] && g_StreamChannels[1]->m_thread) g_StreamChannels[1]->Stop();
            break;
        default: break;
    }
}

void OnWaveOutEnd(plat::LPARAM lParam) {
    switch (lParam) {
        case 0:
            g_VoicePlaying = 0;
            CloseWaveOutPlayer(0);
            break;
        case 1:
            g_BgmNumber = 0;
            g_BgmRequest = 0;
            CloseWaveOutPlayer(1);
            break;
        case 2:
            g_SeNumber = 0;
            CloseWaveOutPlayer(2);
            break;
        default: break;
    }
}

}  // namespace

int CountFontFace() {
    ++g_FontFaceCount;
    return 1;
}

// Sends each message to its handler; a return of 0 marks it as handled, and what is not listed
// goes to DefWindowProc. The coordinates are unpacked up front for all messages, but they mean a
// position only for the move and mouse messages that use them.
plat::LRESULT MainWindowProc(plat::HWND window, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
    using namespace plat;
    int x = PointX(lParam);
    int y = PointY(lParam);
    int keys = static_cast<int>(wParam);
    switch (message) {
        // These messages end here, so the default handling does not see them, the input method's
        // own windows included.
        case WM_CREATE:
        case WM_ERASEBKGND:
        case WM_SHOWWINDOW:
        case WM_IME_STARTCOMPOSITION:
        case WM_IME_ENDCOMPOSITION:
        case WM_IME_SETCONTEXT:
        case WM_IME_NOTIFY:
        case 0x4C8: return 0;
        case WM_DESTROY: ShutdownGame(); return 0;
        case WM_MOVE: OnMove(x, y); return 0;
        case WM_SIZE: OnSize(static_cast<int>(wParam), LoWord(static_cast<uintptr_t>(lParam)), HiWord(static_cast<uintptr_t>(lParam))); return 0;
        case WM_ACTIVATE: OnActivate(LoWord(wParam), HiWord(wParam)); return 0;
        case WM_PAINT: OnPaint(); return 0;
        case WM_GETMINMAXINFO: OnGetMinMaxInfo(reinterpret_cast<void*>(lParam)); return 0;
        case WM_DISPLAYCHANGE:
            // Reacts only when the display has the desktop's size again; a change to another size
            // is ignored.
            if (GetSystemMetrics(SM_CXSCREEN) == g_DesktopWidth && GetSystemMetrics(SM_CYSCREEN) == g_DesktopHeight)
                OnDisplayChange();
            return 0;
        case WM_KEYDOWN:
            OnKeyDown(keys, LoWord(static_cast<uintptr_t>(lParam)), HiWord(static_cast<uintptr_t>(lParam)));
            return 0;
        case WM_KEYUP: OnKeyUpMessage(wParam, lParam); return 0;
        case WM_CHAR:
            // A negative key state means that Ctrl is held. Ctrl combinations also arrive as
            // characters, Ctrl+C as 3 for example, and must not be typed into the edit box.
            if (g_FocusedEditBox && GetAsyncKeyState(VK_CONTROL) >= 0) g_FocusedEditBox->OnChar(static_cast<unsigned>(wParam));
            return 0;
        case WM_IME_COMPOSITION: OnImeComposition(lParam); return 0;
        case WM_COMMAND: return OnMenuCommand(wParam, lParam);
        case WM_SYSCOMMAND:
            // The system uses the low four bits of a system command itself, so they are masked
            // off: 0xF063 still matches SC_CLOSE, 0xF060.
            if ((wParam & 0xFFF0) == SC_CLOSE) return ConfirmExit(false);
            return DefWindowProc(window, message, wParam, lParam);
        case WM_TIMER:
            if (wParam == RUN_END_TIMER_ID) {
                EndRunWithoutAsking();
            } else {
                OnTimerTick();
            }
            return 0;
        case WM_INITMENUPOPUP: g_MenuPopupOpen = 1; return 0;
        case WM_UNINITMENUPOPUP: g_MenuPopupOpen = 0; return 0;
        case WM_MENUSELECT: g_MenuLoopActive = 1; return DefWindowProc(window, message, wParam, lParam);
        case WM_EXITMENULOOP: g_MenuLoopActive = 0; return DefWindowProc(window, message, wParam, lParam);
        case WM_MOUSEMOVE:
            // The mark wears off by itself: set to 1, it reaches 51 on the fiftieth mouse move and
            // falls back to 0.
            if (g_MouseMoveBusy && ++g_MouseMoveBusy > 50) g_MouseMoveBusy = 0;
            OnMouseMove(keys, x, y);
            return 0;
        case WM_LBUTTONDOWN: OnLeftButtonDown(keys, x, y); return 0;
        case WM_LBUTTONUP: OnLeftButtonUp(keys, x, y); return 0;
        case WM_LBUTTONDBLCLK: OnLeftButtonDoubleClick(keys, x, y); return 0;
        case WM_RBUTTONDOWN: OnRightButtonDown(keys, x, y); return 0;
        case WM_RBUTTONUP: OnRightButtonUp(keys, x, y); return 0;
        case WM_MBUTTONUP: OnMiddleButtonUp(keys, x, y); return 0;
        case WM_MOUSEWHEEL:
            OnMouseWheel(static_cast<int16_t>(LoWord(wParam)), HiWord(wParam), x, y);
            return 0;
        case WM_MOVING: OnMoving(reinterpret_cast<void*>(lParam)); return 0;
        case WM_EXITSIZEMOVE: OnExitSizeMove(); return 0;
        case WAVEOUT_END_MESSAGE: OnWaveOutEnd(lParam); return 0;
        case SOUND_END_MESSAGE: OnSoundEnd(wParam, lParam); return 0;
        case WM_RUN_END: EndRunWithoutAsking(); return 0;
        default: return DefWindowProc(window, message, wParam, lParam);
    }
}

// Asks whether to quit and leaves through ExitGame on Yes. A refusal returns 0 to the menu and -1
// to the close command. It is refused at once while the engine is busy, a slot comment is being
// edited or a menu is open.
plat::LRESULT ConfirmExit(bool fromMenu) {
    plat::LRESULT refused = fromMenu ? 0 : -1;
    if (g_Busy || g_SlotCommentEditor || g_MenuLoopActive) return refused;
    // With the menu bar disabled, these four screen modes may still ask.
    if (!g_MenuBarEnabled && g_ScreenMode != 1 && g_ScreenMode != 16 && g_ScreenMode != 22 && g_ScreenMode != 23)
        return refused;
    if (!fromMenu && g_PopupItemCount) return refused;
    g_DialogUp = 1;
    if (g_ScreenMode == 0 || g_TickPhase == 97) SetTickPhase(1, 0, 0);
    char text[600];
    std::snprintf(text, sizeof text, plat::Sjis("\n　　　　　%sを終了します。\n\n　　　　　よろしいですか？"), g_GameTitle);
    if (g_GameMessageBox) return -1;
    int answer = ShowGameMessageBox(text, g_GameTitle, plat::MB_YESNO);
    if (g_WindowShown) {
        // The flag holds for this one redraw, which removes the box from the picture while the
        // message window stays.
        g_KeepMessageWindow = 1;
        RedrawScreen();
        g_KeepMessageWindow = 0;
    } else {
        RedrawScreen();
    }
    // Cancel counts as No, so dismissing the question does not end the game.
    if (answer == plat::IDNO || answer == plat::IDCANCEL) {
        g_DialogUp = 0;
        if (g_PendingSyntheticClick) {
            g_PendingSyntheticClick = 0;
            PostSyntheticClick();
        }
        // In mode 0 the tick phase was changed before the question, so it is set going again; mode
        // 8 restarts its idle timeout.
        if (g_ScreenMode == 0 && !g_Busy) {
            SetTickPhase(0, 8, 100);
        } else if (g_ScreenMode == 8) {
            StartIdleTimeout();
        }
        return refused;
    }
    return ExitGame(fromMenu);
}

// Also runs when start-up fails before there is a window or an input context, hence the tests. The
// window gets its former input context back before the game's own is destroyed.
void ShutdownGame() {
    if (g_MainWindow && g_ImeContext) plat::ImmAssociateContext(g_MainWindow, g_SavedImeContext);
    if (g_ImeContext) plat::ImmDestroyContext(g_ImeContext);
    g_ImeContext = 0;
    ReleaseGameScreens();
    ReleaseEngineObjects();
    plat::PostQuitMessage(0);
}

void ReleaseGameScreens() {
    // A running message box is deleted by whoever runs it, once its loop has ended.
    EndRunningGameMessageBoxes();
    // The mode and the current screen are reset before the deletions, so that neither still refers
    // to a screen that is going away.
    g_ScreenMode = 0;
    SetCurrentScreen(nullptr);
    // Takes the addresses of the globals, so that each can be set to null after its delete; a
    // second call then deletes nothing.
    for (MenuScreen** screen : {&g_SystemOptionScreen, &g_SoundOptionScreen, &g_SaveLoadListScreen,
                                &g_SaveLoadGridScreen, &g_TitleMenuScreen, &g_ChoiceWindow, &g_CgGalleryScreen,
                                &g_SceneGalleryScreen, &g_BgmGalleryScreen, &g_BacklogScreen,
                                &g_SlotCommentEditor}) {
        delete *screen;
        *screen = nullptr;
    }
    if (g_OverlayName[0]) {
        ReleaseOverlayLayer();
        std::memset(g_OverlayName, 0, sizeof g_OverlayName);
        g_OverlayY = -1;
        g_OverlayHeight = 0;
    }
    delete g_CgViewerPanel;
    g_CgViewerPanel = nullptr;
}

void ReleaseEngineObjects() {
    DestroyScreenTextLayer();
    // The channels are stopped (a worker is joined only while one runs) before the renderer goes.
    ReleaseSoundObjects();
    delete g_SceneRenderer;
    g_SceneRenderer = nullptr;
}

// Returns 1 to go on and 0 after ShutdownGame. At 32 bits it passes without a word, at 16 it asks
// and goes on unless cancelled, and at 8 it asks and is then refused by the second test.
int CheckColourDepth() {
    g_DesktopBitsPerPixel = plat::GetDisplayBitsPerPixel();
    if (g_DesktopBitsPerPixel <= 16) {
        char text[600];
        std::snprintf(text, sizeof text,
                      plat::Sjis("%sは、CGがTrue Colorで作成されています。\n現在の画面モードではCGが正しく表示されない場合があります。\n"
                                 "画面モードを変更しますか？\n(キャンセルを押すとプログラムを終了します。）"),
                      g_GameTitle);
        int answer = plat::ShowSystemMessageBox(text, g_GameTitle, plat::MB_YESNOCANCEL);
        if (answer == plat::IDCANCEL) {
            // The busy mark is lifted first, as the game ends here and no later step would clear
            // it.
            g_Busy = 0;
            ShutdownGame();
            return 0;
        }
        // Yes picks the last true-colour mode of the desktop's size; nothing switches to it.
        g_DesktopBitsPerPixel = plat::GetDisplayBitsPerPixel();
    }
    if (g_DesktopBitsPerPixel > 8) return 1;
    char text[300];
    std::snprintf(text, sizeof text, plat::Sjis("%sは、256色モードでは起動できません。"), g_GameTitle);
    plat::ShowSystemMessageBox(text, g_GameTitle, plat::MB_OK);
    g_Busy = 0;
    ShutdownGame();
    return 0;
}

// The order matters: the menu strings give the title and the option file's name, the option file
// gives the window's place and size, and the window must exist before the menu, the icon and the
// first tick. Each failure after the mutex is taken releases what has been made so far.
int WinMain() {
    if (!IsCpuidSupported()) return 0;
    DetectCpuFeatures();
    if (!g_HasMmx) return 0;
    g_MessageLoopRunning = 1;
    // Either name stops this start, but only the first is created below.
    if (plat::MutexExists("h_QRV_Instance") || plat::MutexExists("h_QRVS_Instance")) return 0;
    g_InstanceMutex = plat::CreateInstanceMutex("h_QRV_Instance");
    if (!g_InstanceMutex) return 0;  // another start took it first
    g_OsVersionInfo = plat::GetOsVersion();
    std::string directory = plat::GetCurrentDirectoryCp932();
    // Copies at most 259 bytes; the array starts zeroed, so its last byte ends a longer path.
    std::strncpy(g_CurrentDirectory, directory.c_str(), sizeof g_CurrentDirectory - 1);
    g_RunningFromDisc = plat::IsCurrentDirectoryOnDisc() ? 1 : 0;
    if (!ReadMenuStringFile() || !CheckSaveSettings()) {
        ShutdownGame();
        ReleaseProcessResources();
        return 0;
    }
    if (!ReadOptionFile() || !LoadScenarioFile()) {
        ReleaseProcessResources();
        return 0;
    }
    ResetCursorStack();
    g_Accelerators = plat::CreateAcceleratorTable(MainAccelerators().data(), static_cast<int>(MainAccelerators().size()));
    // The handler is given once before there is a window, and again for the window itself when it
    // has been created.
    plat::SetWindowProc(nullptr, MainWindowProc);
    g_MainWindow = plat::CreateMainWindow(g_GameTitle, g_MainWindowX, g_MainWindowY, g_ClientWidth, g_ClientHeight);
    if (!g_MainWindow) {
        plat::ShowSystemMessageBox("RegisterClassEx Error", g_GameTitle, plat::MB_OK);
        ReleaseProcessResources();
        return 0;
    }
    plat::SetWindowProc(g_MainWindow, MainWindowProc);
    plat::SetMenu(g_MainWindow, plat::CreateMenuBar(MainMenuDefinition()));
    plat::SetWindowIcon(MainIconPixels().data(), MAIN_ICON_SIZE, MAIN_ICON_SIZE);
    FontCheck();
    if (g_FontFaceCount < 2) {
        plat::ShowSystemMessageBox(
            plat::Sjis("表示に必要なフォントデータが見つかりません。\nFont data required for a display is not found. \n"), "",
            plat::MB_OK);
        ReleaseProcessResources();
        return 0;
    }
    PlayStreamFile(nullptr);
    plat::ShowWindow(g_MainWindow);
    plat::UpdateWindow(g_MainWindow);
    SetTickPhase(0, 0, 100);

    plat::Msg msg;
    int exitCode = 0;
    while (g_MessageLoopRunning) {
        int result = plat::GetMessage(&msg, 0, 0);
        // 0 is the quit message and -1 an error; both end the loop without dispatching.
        if (result == 0 || result == -1) {
            exitCode = static_cast<int>(msg.wParam);
            break;
        }
        exitCode = static_cast<int>(msg.wParam);
        // A key that is an accelerator becomes a command and is not dispatched as a key press as
        // well.
        if (!plat::TranslateAccelerator(g_MainWindow, g_Accelerators, msg)) {
            plat::TranslateMessage(msg);
            plat::DispatchMessage(msg);
        }
    }
    // After ExitGame this pointer is already null and the delete does nothing.
    delete g_SceneRenderer;
    g_SceneRenderer = nullptr;
    ReleaseProcessResources();
    return exitCode;
}
