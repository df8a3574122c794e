/*
 * Drives the game from one window timer: SetTickPhase starts or stops it, and OnTimerTick does the
 * work of the current phase. Phase 0 picks the display layout, builds the renderer, settles menu
 * and sound, then starts phase 1, whose tick enters RunScenario. Some phases borrow g_ScreenMode
 * and give it back at the stop, so a phase has to be stopped before the next one starts.
 * ChooseFullScreenMode and ComputeDisplayArea only calculate; RunStartupTick stores their results
 * in the globals.
 */
#include "shell/tick.h"

#include <cstdlib>

#include "message/text_layer.h"
#include "platform/clock.h"
#include "platform/menu.h"
#include "platform/system.h"
#include "platform/text.h"
#include "render/scene_renderer.h"
#include "screens/message_box.h"
#include "script/interpreter.h"
#include "script/picture_commands.h"
#include "script/save_files.h"
#include "shell/commands.h"
#include "shell/menu_strings.h"
#include "shell/options.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "shell/utilities.h"
#include "shell/window_state.h"
#include "sound/sound_manager.h"
#include "sound/sound_state.h"

int g_TickPhase = -1;
int g_TickInterval = 0;
int g_TimerId = 0;
// The screen mode to put back at the stop. It is one byte, so modes have to fit 0 to 255.
uint8_t g_TickSavedScreenMode = 0;
uint32_t g_TickDeadline = 0;
plat::DisplayMode g_FullScreenMode;
int g_LetterboxOffsetX = 0;
int g_LetterboxOffsetY = 0;
int g_ButtonBarOffsetY = 0;

namespace {

int OptionFirstValue(int line) { return static_cast<int>(OptionValue(line)); }

void RunStartupTick();

}  // namespace

// A start returns the phase. A stop returns 1 or 0 as the timer was killed or not, and -1 when no
// phase was running. Without a main window nothing changes and 0 comes back. Starting phase 1 on
// top of a running phase 0 would save 20 as the mode to return to, and the real mode would be
// lost.
int SetTickPhase(int stop, int phase, int interval) {
    if (!g_MainWindow) return 0;
    if (stop) {
        // Phases 8 and 9 did not replace the mode, so putting the saved one back would undo a
        // change made while they ran.
        if (g_TickPhase != 8 && g_TickPhase != 9 && g_TickPhase != -1) g_ScreenMode = g_TickSavedScreenMode;
        g_TickSavedScreenMode = 0;
        if (g_TickPhase == -1) return -1;
        if (g_TickPhase == 8 && g_SceneRenderer) g_SceneRenderer->m_messageWindow.ShowClickWaitFrame(-1);
        int result = plat::KillTimer(g_MainWindow, TICK_TIMER_ID) ? 1 : 0;
        g_TickPhase = -1;
        return result;
    }
    plat::SetTimer(g_MainWindow, TICK_TIMER_ID, static_cast<uint32_t>(interval));
    g_TimerId = TICK_TIMER_ID;
    g_TickInterval = interval;
    g_TickPhase = phase;
    g_TickSavedScreenMode = static_cast<uint8_t>(g_ScreenMode);
    // Phase 97 is left out because StartIdleTimeout sets its own mode; the stop still puts the
    // saved one back.
    if (phase != 8 && phase != 9 && phase != 97) g_ScreenMode = 20;
    return phase;
}

void ServiceMusicFade() {
    StepBgmFade();
    // The fade step comes first, so a state it reaches is acted on in the same call.
    if (g_BgmFadeState == -3) {
        PlayBgm(0, 0, 0);
    } else if (g_BgmFadeState == -7) {
        PlayBgmWithFadeIn(g_QueuedBgm, g_QueuedBgmLoops, 0, g_QueuedBgmFadeTime);
        g_QueuedBgm = 0;
        g_QueuedBgmLoops = 0;
        g_QueuedBgmFadeTime = 0;
    }
}

// The random number is dropped; the call still changes the pool, so later numbers depend on how
// many ticks went by. Phase 9 needs no case, as the fade is served before the switch.
void OnTimerTick() {
    GetRandomNumber(64);
    ServiceMusicFade();
    switch (g_TickPhase) {
        case 0: RunStartupTick(); break;
        case 1:
            if (g_Busy == 2) {
                SetTickPhase(1, 0, 0);
            } else {
                g_Busy = 1;
                // Stopping first sets the phase to -1, so a tick that arrives while RunScenario is
                // running does not enter it again.
                SetTickPhase(1, 0, 0);
                RunScenario();
            }
            break;
        case 8:
            if (g_ScreenMode != 25) RedrawScreen();
            break;
        case 97:
            if (plat::TimeDiff(plat::GetTimeMs(), g_TickDeadline) > 0) {
                SetTickPhase(1, 0, 0);
                RestartGame();
            }
            break;
        default: break;
    }
}

// The limit is five minutes, checked every 100 ms. Mode 8 is set after SetTickPhase has saved the
// old mode; in the other order the stop would put back 8.
void StartIdleTimeout() {
    g_TickDeadline = plat::GetTimeMs() + 300000;
    SetTickPhase(0, 97, 100);
    g_ScreenMode = 8;
}

plat::DisplayMode ChooseFullScreenMode(const std::vector<plat::DisplayMode>& modes, int desktopWidth,
                                       int desktopHeight, int bitsPerPixel, int refreshRate, int clientWidth,
                                       int clientHeight) {
    plat::DisplayMode chosen;
    if (desktopHeight <= 0) return chosen;
    // Whole hundredths, cut off the same way for desktop and mode: 1920x1080 and 1366x768 both
    // give 177. A 1280x1024 desktop gives 125, which is raised to 133, so it matches modes such as
    // 1024x768.
    int aspect = desktopWidth * 100 / desktopHeight;
    if (aspect < 133) aspect = 133;
    for (const plat::DisplayMode& mode : modes) {
        if (mode.bitsPerPixel != bitsPerPixel || mode.refreshRate != refreshRate || mode.height <= 0) continue;
        if (static_cast<int>(static_cast<unsigned>(mode.width) * 100u / static_cast<unsigned>(mode.height)) != aspect)
            continue;
        if (mode.width < clientWidth || mode.height < clientHeight) continue;
        // Width 0 means that nothing is chosen yet. For an 800x600 client at aspect 177, 1280x720
        // wins over 1366x768.
        if (chosen.width == 0 || mode.width < chosen.width) chosen = mode;
    }
    return chosen;
}

DisplayArea ComputeDisplayArea(bool centredFullScreen, int modeWidth, int modeHeight, int clientWidth,
                               int clientHeight, int windowY, int windowHeight) {
    DisplayArea area;
    if (!centredFullScreen) {
        area.width = clientWidth;
        area.height = clientHeight;
        return area;
    }
    // No matching mode leaves W and H at 0: the picture then stays where it is.
    int w = modeWidth > 0 ? modeWidth : clientWidth;
    int h = modeHeight > 0 ? modeHeight : clientHeight;
    area.offsetX = (w - clientWidth) / 2;
    // Take an 800x600 client and a window height of 150. A mode 1024 high holds both, so the
    // picture moves down (1024 - 150 - 600) / 2 = 137 and the bar offset carries windowY to 600.
    // In a mode 720 high the 750 do not fit: the picture stays at the top and the bar offset is
    // 120.
    if (windowHeight + clientHeight < h) {
        area.offsetY = (h - windowHeight - clientHeight) / 2;
        area.buttonBarOffsetY = clientHeight - windowY;
    } else {
        area.offsetY = 0;
        area.buttonBarOffsetY = h - clientHeight;
    }
    area.width = w;
    area.height = h;
    return area;
}

void ApplySoundCapability() {
    int shown = OptionFirstValue(OPT_DSMESSAGE);
    int capability = OptionFirstValue(OPT_SOUNDOPT);
    if (g_DirectSoundStatus == 1 || g_WaveOutMode != 0) {
        if (capability != 3) WriteOptionLine(OPT_SOUNDOPT, 3, 0);
    } else if (g_DirectSoundStatus == 0) {
        // The notice is left out only if it was shown before and the stored capability still
        // matches, so a changed capability brings it back. The switches below are set either way.
        if (!(shown == 1 && capability == 0)) {
            ShowGameMessageBox(plat::Sjis("音源ドライバーが見つかりませんでした。\nお客様の環境では音声が再生できませんので、音声再生に\n"
                                          "関するオプションを変更します。\nご了承ください。"),
                               "TAVEN", plat::MB_OK);
            WriteOptionLine(OPT_DSMESSAGE, 1, 0);
            WriteOptionLine(OPT_SOUNDOPT, 0, 0);
        }
        g_VoiceOff = 1;
        WriteOptionLine(OPT_VOICE, 1, 0);
        g_SeOff = 1;
        WriteOptionLine(OPT_SE, 1, 0);
        g_BgmMode = 2;
        WriteOptionLine(OPT_BGM, 2, 0);
    } else {
        if (!(shown == 1 && capability == 1)) {
            ShowGameMessageBox(
                plat::Sjis("お客様が現在ご使用の音源のドライバーは、DirectSoundによる多重再生に対応していません。\n"
                           "ドライバーを更新することで対応できる場合がございます。\n"
                           "ドライバーの情報につきましてはお客様がお持ちのハードウェアのメーカー\nにお問い合わせください。\n"
                           "本ゲームは音声の再生にDirectSoundを使用して複数音同時再生を行っています。\n"
                           "お客様の環境では１音のみの再生になります。\n音声再生に関するオプションを変更します。\n"
                           "ご了承ください。"),
                "TAVEN", plat::MB_OK);
            WriteOptionLine(OPT_DSMESSAGE, 1, 0);
            if (capability != 1) WriteOptionLine(OPT_SOUNDOPT, 1, 0);
        }
        auto kindsOn = [] { return (g_BgmMode == 1) + (g_SeOff == 0) + (g_VoiceOff == 0); };
        // At most one kind of sound may stay on. Effects go first, then music, so with all three
        // on the voice remains. Each pass turns off a kind that was counted, so the loop ends.
        while (kindsOn() > 1) {
            if (g_SeOff == 0) {
                g_SeOff = 1;
                WriteOptionLine(OPT_SE, 1, 0);
            } else {
                g_BgmMode = 2;
                WriteOptionLine(OPT_BGM, 2, 0);
            }
        }
    }
}

namespace {

void RunStartupTick() {
    // Stopped before the long set-up, so that a further tick cannot start it a second time.
    SetTickPhase(1, 0, 0);
    if (!CheckColourDepth()) return;

    std::vector<plat::DisplayMode> modes;
    plat::DisplayMode mode;
    for (int i = 0; plat::EnumDisplayModes(i, &mode); ++i) modes.push_back(mode);
    g_FullScreenMode = ChooseFullScreenMode(modes, g_DesktopWidth, g_DesktopHeight, g_DesktopBitsPerPixel,
                                            plat::GetDisplayRefreshRate(), g_ClientWidth, g_ClientHeight);
    DisplayArea area = ComputeDisplayArea(g_FullScreen && g_CentreOnScreen, g_FullScreenMode.width,
                                          g_FullScreenMode.height, g_ClientWidth, g_ClientHeight, g_WindowY,
                                          g_WindowHeight);
    g_LetterboxOffsetX = area.offsetX;
    g_LetterboxOffsetY = area.offsetY;
    g_ButtonBarOffsetY = area.buttonBarOffsetY;
    g_DisplayWidth = area.width;
    g_DisplayHeight = area.height;
    if (g_FullScreen) EnterFullScreenStyle();

    g_SceneRenderer = new SceneRenderer(g_MainWindow, g_ClientWidth, g_ClientHeight);
    if (!g_SceneRenderer->IsUsable()) return;  // the device message was shown and the game is ending
    g_SceneRenderer->ResetScene(0);
    MakeScreenTextLayer();
    g_ImeContext = plat::ImmCreateContext();
    // Associating 0 detaches the input context from the window; the previous one is kept so that
    // it can be attached again.
    g_SavedImeContext = plat::ImmAssociateContext(g_MainWindow, 0);

    plat::HMENU menu = plat::GetMenu(g_MainWindow);
    plat::HMENU help = plat::GetSubMenu(menu, 4);
    plat::DeleteMenu(help, IDM_SAVE_BMP, plat::MF_BYCOMMAND);
    plat::DeleteMenu(help, IDM_PARAMETERS, plat::MF_BYCOMMAND);
    plat::DeleteMenu(help, IDM_HELP_RETURN_TO_MENU, plat::MF_BYCOMMAND);
    plat::DeleteMenu(plat::GetSubMenu(menu, 2), IDM_HARDWARE, plat::MF_BYCOMMAND);
    plat::DrawMenuBar(g_MainWindow);

    // The layout above used the earlier value; from here on the stored option counts.
    g_FullScreen = OptionFirstValue(OPT_FULLSCREEN);
    // A desktop no wider than the client area has no room for a framed window, so full screen is
    // forced and its menu entry greyed.
    if (g_DesktopWidth <= g_ClientWidth) {
        plat::EnableMenuItem(plat::GetSubMenu(menu, 3), IDM_FULL_SCREEN, plat::MF_BYCOMMAND | plat::MF_GRAYED);
        g_FullScreen = 1;
    }
    // Windows 6 and later frame formulas.
    plat::SetWindowPos(g_MainWindow, 5 - g_CxFrame, 5 - g_CyMenu - g_CyCaption - g_CyFrame,
                       g_DisplayWidth + 2 * g_CxFrame, g_DisplayHeight + g_CyMenu + 2 * g_CyFrame + g_CyCaption + 8);
    if (!g_FullScreen) {
        // The switch to a window goes through the menu command, sent with full screen marked as on
        // and the game as not busy. SendMessage returns after the command was handled, so g_Busy
        // rises again only then.
        g_Busy = 0;
        g_FullScreen = 1;
        plat::SendMessage(g_MainWindow, plat::WM_COMMAND, IDM_FULL_SCREEN, 0);
        g_Busy = 1;
    }
    // The screen saver stays the desktop's business: nothing is switched off.
    if (plat::GetAsyncKeyState(plat::VK_SHIFT) < 0) g_RestartReason = 1;
    ShowBackgroundPicture("BASE", 0, 0, g_ClientWidth, g_ClientHeight, 0, 0);
    PlayStreamFile(nullptr);
    ApplySoundCapability();
    if (g_InstallFlags[4] == 0) g_VoiceOff = 1;
    if (g_WaveOutMode != 0) {
        SetUpWaveOutPlayer(2, 2);
        SetUpWaveOutPlayer(1, 1);
        SetUpWaveOutPlayer(0, 0);
    } else if (g_DirectSoundStatus != 1) {
        // Reached when DirectSound is not fully usable and no waveOut mode is set. The pointer is
        // cleared because it would otherwise keep pointing at the deleted device.
        delete g_SoundDevice;
        g_SoundDevice = nullptr;
        SetUpWaveOutPlayer(2, 0);
    }
    LoadReadFlags();
    g_Busy = 1;
    // Both early returns above leave the timer stopped, so RunScenario is entered only after a
    // complete set-up.
    SetTickPhase(0, 1, 100);
}

}  // namespace
