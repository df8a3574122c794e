/*
 * Carries out the player's commands. OnMenuCommand turns a menu id into a call; a typical command
 * clears the click to be swallowed, asks IsCommandRefused, halts the tick where the scene has to
 * hold still, works on the shared shell state and posts a click that sets the script going again.
 * CmdRewind restores a record from the rewind history and sets g_ReplayIndex just before it, from
 * which point the flow opcodes replay. RestartGame puts the shared state back to the start of the
 * scenario, in an order its steps depend on.
 */
#include "shell/commands.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "message/message_text.h"
#include "message/message_window.h"
#include "platform/files.h"
#include "platform/menu.h"
#include "platform/system.h"
#include "platform/text.h"
#include "render/picture_effects.h"
#include "render/save_thumbnail.h"
#include "render/scene_effects.h"
#include "render/scene_record.h"
#include "render/scene_renderer.h"
#include "render/scene_restore.h"
#include "screens/backlog.h"
#include "screens/backlog_screen.h"
#include "screens/menu_screen.h"
#include "screens/message_box.h"
#include "screens/screen_stand_ins.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/layout_state.h"
#include "script/message_opcodes.h"
#include "script/picture_commands.h"
#include "script/rewind.h"
#include "script/save_files.h"
#include "script/screen_opcodes.h"
#include "script/script_reader.h"
#include "script/sound_opcodes.h"
#include "script/variables.h"
#include "shell/command_availability.h"
#include "shell/input.h"
#include "shell/menu_strings.h"
#include "shell/options.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "shell/tick.h"
#include "shell/utilities.h"
#include "shell/window_state.h"
#include "sound/sound_manager.h"

const char* g_WebSiteAddress = "";

namespace {

// Command classes of IsCommandBlocked.
constexpr int CLASS_AUTO = 0;
constexpr int CLASS_BACKLOG = 1;
constexpr int CLASS_HIDE_WINDOW = 2;
constexpr int CLASS_SKIP = 3;
// The numbers skip 4, which IsCommandBlocked treats like 5 and 6.
constexpr int CLASS_SYSTEM_OPTIONS = 5;
constexpr int CLASS_SOUND_OPTIONS = 6;
constexpr int CLASS_HELP = 7;

// An auto-shown button bar goes away before a command's work.
void HideButtonBar() {
    // A locked bar does not slide out; either way the redraw tick is started.
    if (!g_ButtonBarShown) return;
    if (!g_ButtonLock) SlideOutButtonBar();
    g_ButtonBarShown = 0;
    SetTickPhase(0, 8, 100);
}

// The refusal every command shares: an open popup menu while no click is under way, a screen mode of the
// class's list, or the engine busy. A command that runs gets the menus back from a popup first.
bool IsCommandRefused(int commandClass) {
    // Order matters: menus and tick are restored only after every refusal has been ruled out, so a
    // refused command changes nothing here.
    if (g_PopupItemCount && !g_ClickInProgress) return true;
    if (IsCommandBlocked(commandClass) || g_Busy) return true;
    if (g_PopupItemCount) RestoreMenusAndTick();
    HideButtonBar();
    return false;
}

void PostClickOffThePicture() {
    // Set before the message is posted, for its handler to find. The point (-1, -1) lies outside
    // the picture, so the click hits nothing on it but still counts as a click.
    g_ClickSource = 2;
    plat::PostMessage(g_MainWindow, plat::WM_LBUTTONUP, 0, plat::MakePointParam(-1, -1));
}

bool IsTickStoppedOrRedrawing() {
    return g_TickPhase == -1 || g_TickPhase == 8;
}

// Holds g_CommandRunning for the life of a command.
struct CommandRunningScope {
    // Pairs with the destructor, which clears the flag on every early return. A nested scope would
    // clear the outer one's flag on leaving, so commands test g_CommandRunning before they make
    // one.
    CommandRunningScope() { g_CommandRunning = 1; }
    ~CommandRunningScope() { g_CommandRunning = 0; }
    CommandRunningScope(const CommandRunningScope&) = delete;
    CommandRunningScope& operator=(const CommandRunningScope&) = delete;
};

void ShowMessage(const char* text, const char* caption) {
    ShowGameMessageBox(text, caption, plat::MB_OK);
}

// The record of a message's entry after its last click wait: all its items are taken, so going back to it
// shows no page and runs straight on to the page the player left. A rewind passes over it to the page
// before.
bool ShowsNoPage(const RewindRecord& record) {
    // With three items, an index of 3 shows no page, while 2 still has one to show.
    return record.type == 0 && record.pendingOpcode == 80 && record.itemIndex >= record.countOrOutcome;
}

// A rewind that finds nothing: the item is greyed and the redraw tick goes on when it ran.
void RefuseRewind(bool restartRedraw) {
    EnableRewindItem(0);
    if (restartRedraw) SetTickPhase(0, 8, 100);
}

// The effect table of a rewound record, its count kept to the table.
void RestoreRewoundEffects(const RewindRecord& record) {
    std::memcpy(g_EffectTable, record.effects, sizeof g_EffectTable);
    g_EffectCount = std::clamp<int32_t>(record.effectCount, 0, EFFECT_TABLE_SIZE);
}

// The scene of a rewound record: kept when it is the one shown, the background alone when no character
// is up, else the characters rebuilt; the scene record then names what the record names.
void RestoreRewoundScene(const RewindRecord& record) {
    RecordName background(record.backgroundName);
    RecordName names[3] = {RecordName(record.characterNames[0]), RecordName(record.characterNames[1]),
                           RecordName(record.characterNames[2])};
    bool same = std::strncmp(background.text, g_SceneRecord[SCENE_BACKGROUND_ENTRY].baseName, 16) == 0;
    // Stops at the first difference. Only a full match of the background, the three names and
    // their orders spares the redrawing.
    for (int i = 0; i < 3 && same; ++i)
        same = std::strncmp(names[i].text, g_SceneRecord[i].baseName, 16) == 0 &&
               static_cast<int8_t>(g_SceneRecord[i].order[0]) == record.zOrders[i];
    if (!same) {
        if (IsNullRecordName(names[0].text) && IsNullRecordName(names[1].text) && IsNullRecordName(names[2].text))
            ShowBackgroundPicture(background.text, 0, 0, g_ClientWidth, g_ClientHeight, 0, 0);
        else
            ShowSceneCharacters(names[0].text, names[1].text, names[2].text, background.text, 0, 0, 0);
    }
    CopyStringBounded(g_SceneRecord[SCENE_BACKGROUND_ENTRY].baseName, 16, background.text);
    for (int i = 0; i < 3; ++i) {
        CopyStringBounded(g_SceneRecord[i].baseName, 16, names[i].text);
        g_SceneRecord[i].order[0] = static_cast<uint8_t>(record.zOrders[i]);
    }
}

// The overlay band of a rewound record, or none.
void RestoreRewoundOverlay(const RewindRecord& record) {
    // One byte more than the field, which leaves room for a terminator when the name fills it.
    char name[sizeof record.overlayName + 1];
    RecordFieldText(name, record.overlayName);
    if (record.overlayHeight != 0 && record.overlayY != -1 && name[0]) {
        ClearMessagePage(1);
        HideMessageFrame();
        char path[260];
        MakePicturePath(path, name);
        ShowOverlayLayer(-1, record.overlayY, record.overlayHeight, path);
    } else if (g_OverlayHeight) {
        ReleaseOverlayLayer();
    }
    // The overlay globals change last: the old g_OverlayHeight decides above whether there is a
    // layer to release.
    CopyStringBounded(g_OverlayName, sizeof g_OverlayName, name);
    g_OverlayY = record.overlayY;
    g_OverlayHeight = record.overlayHeight;
}

}  // namespace

void StopSoundsToSkip() {
    StopSoundsKeepingMusic();
}

void CmdAutoMode() {
    g_SwallowClick = 0;
    if (IsCommandRefused(CLASS_AUTO)) return;
    StopSkipMode();
    if (!IsScriptAtSafePoint() || g_Busy) return;
    if (g_FastForward == 1) StopSoundsToSkip();
    // -2 is auto mode. It is set only at a safe point, and the click posted next lets the script
    // move on under it.
    g_SkipMode = -2;
    PostClickOffThePicture();
}

void CmdSkip() {
    g_SwallowClick = 0;
    if (IsCommandRefused(CLASS_SKIP)) return;
    // One of three is enough: unread text may be skipped, fast-forward is on, or the message on
    // show was read before.
    if (!g_SkipUnread && !g_FastForward && !g_MessageWasRead) return;
    if (g_SkipMode != 0 || g_CommandRunning) return;
    CommandRunningScope running;
    StopSkipMode();
    if (IsScriptAtSafePoint() && !g_Busy) {
        StopSoundsToSkip();
        g_SkipMode = 2;
        PostClickOffThePicture();
    }
}

// Hides the message window (screen mode 18) until the next click; in that mode it is the click.
void CmdHideWindow() {
    if (g_ScreenMode == 18 || g_ScreenMode == 19) {
        // Reads the flag before the line further down clears it; while a click is to be swallowed,
        // no new one is posted.
        if (!g_SwallowClick) PostSyntheticClick();
        return;
    }
    g_SwallowClick = 0;
    if (g_SkipMode != 0 || g_CommandRunning) return;
    if (g_ScreenMode != 0 && g_ScreenMode != 11) return;
    if (IsCommandRefused(CLASS_HIDE_WINDOW)) return;
    if (g_ScreenMode == 0) SetTickPhase(1, 0, 0);
    EnableMenuBar(0);
    // Kept because g_ScreenMode is overwritten next; the test for mode 11 further down needs the
    // mode from before.
    g_PreviousScreenMode = g_ScreenMode;
    g_ScreenMode = 18;
    if (g_SceneRenderer) {
        g_SceneRenderer->m_messageWindow.SetShown(0);
        g_SceneRenderer->m_messageWindow.m_namePlateShown = 0;
    }
    if (g_ButtonLock || g_ButtonBarShown || g_PreviousScreenMode == 11) SetCurrentScreen(nullptr);
    RedrawScreen();
}

// Opens the backlog on its newest page; with nothing kept the interpreter goes on as after a click.
void CmdBacklog() {
    if (g_ReplayIndex != -2 || g_CommandRunning) return;
    CommandRunningScope running;
    g_SwallowClick = 0;
    // Goes first, even for a backlog that is then refused. A bar that was shown leaves the tick in
    // phase 8, which the test below accepts.
    HideButtonBar();
    if (IsCommandRefused(CLASS_BACKLOG) || g_SkipMode != 0) return;
    if (!IsTickStoppedOrRedrawing()) return;
    if (g_TickPhase == 8) SetTickPhase(1, 0, 0);
    StopVoice();
    if (g_ChoiceWindow) {
        RestoreCursorPosition();
        // The screen is let go before the window is deleted, so the shell is not left with a
        // pointer to it.
        SetCurrentScreen(nullptr);
        delete g_ChoiceWindow;
        g_ChoiceWindow = nullptr;
    }
    if (g_ScreenMode != 25) {
        g_BacklogOpen = 1;
        if (OpenBacklog() > 0) DrawBacklogPage(NewestBacklogPageTop(), 1);
        g_BacklogOpen = 0;
    }
    if (g_ScreenMode == 11 && g_SkipMode == -2) StopSkipMode();
    // The conditions are tested again because opening the backlog may have changed them; if the
    // mode is now a blocked one, no click is posted.
    if (!g_ClickInProgress && !g_PopupItemCount && !IsCommandBlocked(CLASS_BACKLOG) && g_SkipMode == 0 &&
        !g_Busy) {
        StopVoice();
        PostSyntheticClick();
    }
}

// One message page back through the rewind history.
void CmdRewind() {
    if (g_CommandRunning) return;
    CommandRunningScope running;
    g_SwallowClick = 0;
    HideButtonBar();
    if (g_ScreenMode == 11 && g_SkipMode == -2) StopSkipMode();
    if (IsCommandRefused(CLASS_BACKLOG) || g_SkipMode != 0) return;
    if (g_ReplayIndex == 0 || !IsTickStoppedOrRedrawing()) return;
    // The record to start from: the one replayed, or past the newest; never one before the oldest.
    int start = g_ReplayIndex == -2 ? REWIND_RECORD_COUNT - 1 : g_ReplayIndex;
    // A slot with offset 0 is empty, so there is nothing to go back to. When only slot 0 is left,
    // it counts only if its type is 0.
    if (start < 1 || start >= REWIND_RECORD_COUNT || g_RewindHistory[start - 1].offset == 0 ||
        (start == 1 && g_RewindHistory[0].type != 0)) {
        EnableRewindItem(0);
        return;
    }
    bool redrawing = g_TickPhase == 8;
    SetTickPhase(1, 0, 0);
    StopVoice();
    int found = -1;
    for (int k = start - 1; k >= 0; --k) {
        // Records of positive type are passed over, the byte being read as signed. If slot 8 is
        // positive, slot 7 shows no page and slot 6 has type 0 and a page to show, then 6 is found
        // and g_ReplayIndex becomes 5.
        if (static_cast<int8_t>(g_RewindHistory[k].type) <= 0 && !ShowsNoPage(g_RewindHistory[k])) {
            found = k;
            break;
        }
    }
    if (found < 0) {
        RefuseRewind(redrawing);
        return;
    }
    const RewindRecord& record = g_RewindHistory[found];
    // A record whose offset lies outside the scenario is damaged: nothing is restored from it.
    if (record.offset == 0 || record.offset >= g_ScenarioSize) {
        RefuseRewind(redrawing);
        return;
    }
    if (found == 0) EnableRewindItem(0);
    if (g_ScreenMode == 11 && g_ChoiceWindow) {
        SetCurrentScreen(nullptr);
        delete g_ChoiceWindow;
        g_ChoiceWindow = nullptr;
    }
    if (g_ReplayIndex == -2 && g_RewindHistory[NEWEST_REWIND_RECORD].type == REWIND_OPEN_CHOICE) {
        // Rewound out of a choice that waits: the wait is over.
        g_PendingOpcode = 0;
        g_ScreenResult = 0;
        g_ScreenMode = 0;
        g_ResumeOffset = 0;
        if (g_SceneRenderer) g_SceneRenderer->DimScene(0, 0);
    }
    // Comes before the message counts, effects and sounds are overwritten, so a failed jump leaves
    // those as they were.
    if (!JumpToScriptOffset(record.offset)) {
        RefuseRewind(redrawing);
        return;
    }
    g_MessageItemCount = record.countOrOutcome;
    g_MessageItemIndex = record.itemIndex;
    g_PendingOpcode = static_cast<uint32_t>(record.pendingOpcode);
    g_SpeakerSlot = record.speaker;
    g_RewindRestored = 1;
    // Comes before ReapplySceneEffects, which would otherwise work on the effects of the page
    // being left.
    RestoreRewoundEffects(record);
    RestoreRewoundScene(record);
    g_KeepMessageWindow = 1;
    ReapplySceneEffects(0);
    RestoreRewoundOverlay(record);
    ShowSpeakerName(g_SpeakerSlot);
    // Music of the same number plays on untouched; other music is stopped first, and a record
    // without music leaves silence.
    if (record.music != g_BgmNumber) {
        PlayBgm(0, 0, 0);
        if (record.music > 0) PlayBgm(record.music, record.musicLoops, 0);
    }
    // Only an effect recorded with 255 loops comes back; any other is stopped rather than played
    // again. One already playing under the same number goes on.
    if (record.soundEffect == 0 || record.soundEffectLoops != 255) {
        PlaySoundEffect(0, 0, 0);
    } else if (record.soundEffect != g_SeNumber) {
        PlaySoundEffect(record.soundEffect, record.soundEffectLoops, 0);
    }
    RedrawScreen();
    // The message opcode, entered again, consumes record `found` first (-1 + 1 for the oldest).
    g_ReplayIndex = found - 1;
    g_ClickSource = 2;
    PostSyntheticClick();
}

namespace {

// The system (5) or sound (6) option page made and shown, while no page is open and the tick is free.
void OpenOptionPage(int commandClass) {
    g_SwallowClick = 0;
    bool systemPage = commandClass == CLASS_SYSTEM_OPTIONS;
    // A running command holds back the system page only.
    if (g_SystemOptionScreen || g_SoundOptionScreen || (systemPage && g_CommandRunning)) return;
    if (IsCommandRefused(commandClass)) return;
    if (g_TickPhase != -1 && g_TickPhase != 8 && g_TickPhase != 97) return;
    SetTickPhase(1, 0, 0);
    // Raised so that IsCommandRefused turns other commands away while the message box and the page
    // come up. The old value is put back afterwards, not 0.
    int busy = g_Busy;
    g_Busy = 1;
    if (!systemPage && (g_DirectSoundStatus != 1 || g_WaveOutMode))
        ShowMessage(plat::Sjis("現在音声の再生にDirectSoundを使用していないのでボリュームは\n変更できません。\n"
                               "ボリュームの変更はWindowsのボリュームコントロールをご使用\nください。"),
                    g_GameTitle);
    // A reference to the page's own global, so the new page is stored where the test above looks
    // for an open one.
    MenuScreen*& page = systemPage ? g_SystemOptionScreen : g_SoundOptionScreen;
    page = systemPage ? CreateSystemOptionScreen() : CreateSoundOptionScreen();
    if (page) SetCurrentScreen(page);
    g_Busy = busy;
    RedrawScreen();
}

}  // namespace

void CmdSystemOptions() {
    OpenOptionPage(CLASS_SYSTEM_OPTIONS);
}

void CmdSoundOptions() {
    OpenOptionPage(CLASS_SOUND_OPTIONS);
}

// Does not go through IsCommandRefused, so help opens even while g_Busy is set or a popup is up. A
// missing help file is passed over without a message.
void CmdHelp() {
    if (g_PopupItemCount) RestoreMenusAndTick();
    if (IsCommandBlocked(CLASS_HELP)) return;
    char name[272];
    std::snprintf(name, sizeof name, "%s.chm", g_GameStem ? g_GameStem : "");
    std::string path;
    if (!plat::ResolvePath(name, false, path)) return;
    plat::OpenWithDefaultApplication({path});
}

void CmdWebSite() {
    if (g_PopupItemCount) RestoreMenusAndTick();
    if (!g_WebSiteAddress || !*g_WebSiteAddress) return;
    plat::OpenWithDefaultApplication({g_WebSiteAddress});
}

void CmdSaveBmp() {
    if (g_PopupItemCount) RestoreMenusAndTick();
    g_SwallowClick = 0;
    if (g_RunningFromDisc) {
        ShowMessage(plat::Sjis("ゲームがDVD-ROMから起動されているためBMPファイルの保存ができません。\n"
                               "BMPファイルの保存を行うためには、HDドライブにインストールをして\n"
                               "HDドライブからゲームを起動してください。\n"
                               "インストールの方法につきましてはヘルプをご参照ください。\n"),
                    plat::Sjis("保存"));
        return;
    }
    g_DialogUp = 1;
    // The 17th byte stays zero and ends a name that fills all 16.
    char background[17] = {};
    std::memcpy(background, g_SceneRecord[SCENE_BACKGROUND_ENTRY].baseName, 16);
    char fileName[96];
    bool scene = false;
    int written = 0;
    if (MakeBmpExportName(background, fileName, sizeof fileName, &scene)) {
        uint64_t freeSpace = GetFreeDiskSpace();
        // `scene` was set along with the file name: it tells whether the composed scene is written
        // or the background's own picture file.
        if (scene) {
            written = ExportSceneBmp(freeSpace, fileName);
        } else {
            char path[260];
            MakePicturePath(path, background);
            written = ExportPictureFile(path, fileName, freeSpace);
        }
    }
    const char* caption = plat::Sjis("BMPファイルの作成");
    if (written) {
        char text[160];
        std::snprintf(text, sizeof text, plat::Sjis("%sを作成しました。"), fileName);
        ShowMessage(text, caption);
    } else {
        ShowMessage(plat::Sjis("ドライブの空き容量が足りません。\nBMPファイルの保存を中止します。"), caption);
    }
    g_DialogUp = 0;
}

void CmdToggleHardwareRendering() {
    g_HardwareVertexProcessing = g_HardwareVertexProcessing ? 0 : 1;
    plat::HMENU bar = g_MainWindow ? plat::GetMenu(g_MainWindow) : nullptr;
    // Submenu 2 is the options menu, the same position EnableOptionsMenu uses.
    if (plat::HMENU options = bar ? plat::GetSubMenu(bar, 2) : nullptr)
        plat::CheckMenuItem(options, IDM_HARDWARE,
                            plat::MF_BYCOMMAND | (g_HardwareVertexProcessing ? plat::MF_CHECKED : plat::MF_UNCHECKED));
    if (g_MainWindow) plat::DrawMenuBar(g_MainWindow);
    WriteOptionLine(OPT_EFFECT, g_HardwareVertexProcessing, 0);
    // The tick is halted while the device is released and made again, then goes on in its old
    // phase; a tick that was stopped stays stopped.
    int phase = g_TickPhase;
    if (phase != -1) SetTickPhase(1, 0, 0);
    if (g_SceneRenderer) {
        g_SceneRenderer->ReleaseDeviceResources();
        g_SceneRenderer->RecreateDevice();
    }
    if (phase != -1) SetTickPhase(0, phase, 100);
}

void RestartGame() {
    g_InputCode = 0;
    ReleaseGameScreens();
    // Reason 3 skips the black picture. It is tested before the gallery case below sets reason 3,
    // so that case still goes to black.
    if (g_RestartReason != 3) ShowBackgroundPicture("BLACK", 0, 0, g_ClientWidth, g_ClientHeight, 0, 0);
    if (g_GalleryPlayback == 3 && g_ScreenMode != 7) {
        g_RestartReason = 3;
        // Has to be read before the script variables are zeroed further down; opcode 73 later
        // hands it to the script in variable 9.
        g_ViewerReturnValue = GetScriptVar(static_cast<uint32_t>(g_CgViewerVar));
    }
    if (g_SceneRenderer && g_SceneRenderer->m_messageWindow.m_shown) HideMessageFrame();
    if (g_ButtonBarShown) {
        g_ButtonBarShown = 0;
        if (g_SceneRenderer) g_SceneRenderer->MoveMessageWindow(0);
    }
    if (g_ScreenMode == 0 || g_TickPhase == 97) SetTickPhase(1, 0, 0);
    g_SwallowClick = 0;
    // Guards against a restart that arrives while another is under way: the flag is cleared only
    // at the very end.
    if (g_InterpreterDisabled) return;
    g_InterpreterDisabled = 1;
    // With the interpreter disabled this brings back the menus only and starts no tick.
    RestoreMenusAndTick();
    g_SavePermitted = g_LoadPermitted = 1;
    EnableSaveItems(1);
    EnableLoadItems(1);
    g_SkipAllowed = 1;
    EnableSkipItem(1);

    // Sound: both streams and the voice stopped, and waited for.
    PlayBgm(0, 0, 0);
    WaitBgmStopped();
    PlaySoundEffect(0, 0, 0);
    WaitSoundEffectEnd();
    StopVoice();
    if (!g_VoiceOff) WaitVoiceEnd();
    g_SeNumber = g_BgmNumber = g_BgmRequest = 0;
    g_VoicePlaying = 0;

    // The game's state back to the start of the scenario.
    std::memset(g_MessageLines, 0, sizeof g_MessageLines);
    g_NamePlateSpeaker = g_SpeakerSlot = 0;
    g_PendingSyntheticClick = 0;
    // The play counts that go with the sound numbers cleared above.
    g_SeLoops = g_BgmLoops = g_BgmRequestLoops = 0;
    g_PendingOpcode = 0;
    g_MessageItemCount = g_MessageItemIndex = 0;
    g_CurrentMessageId = -1;
    g_ScreenResult = 0;
    g_ScreenMode = 0;
    g_EffectState = g_TimedWait = g_WindowShown = 0;
    g_LastActivityTime = 0x7FFFFFFF;
    std::memset(g_ScriptVars, 0, sizeof g_ScriptVars);
    std::memset(g_MessageCounters, 0, sizeof g_MessageCounters);
    if (g_ScenarioFileName) ReloadScenarioFile(g_ScenarioFileName);
    // Set after the reload, since the cursor has to point into the image just loaded.
    g_ScriptCursor = g_ScriptStart;
    g_ResumeOffset = 0;
    g_ScriptStopped = 0;
    // Depth 0 is enough to drop all return positions; the entries themselves stay.
    g_ReturnDepth = 0;
    ClearRewindHistory();
    g_RewindRestored = 0;
    EnableRewindItem(0);

    // Speeds and switches from the option file.
    if (g_SkipMode != -2 || g_FastForward) {
        g_TextSpeed = static_cast<int>(OptionValue(OPT_SPEED));
    } else {
        g_AutoSpeed = static_cast<int>(OptionValue(OPT_ASPEED));
    }
    // Cleared after the speed was chosen, since that choice reads the old mode: auto mode without
    // fast-forward reloads the auto speed, anything else the text speed.
    g_SkipMode = 0;
    g_Busy = 1;
    // Only ever switches the voice off. The switch stays as it was when flags 0 and 3 are both 1,
    // or flag 4 is 1.
    if (!((g_InstallFlags[0] == 1 && g_InstallFlags[3] == 1) || g_InstallFlags[4] == 1)) g_VoiceOff = 1;
    g_SavedBgmMode = g_SavedVoiceOff = 99;
    g_SceneDimmed = 0;
    g_ExtrasMode = 0;
    if (g_SaveFileOpen) CloseSaveFile();
    g_SaveFileOpen = 0;
    g_SaveFile = nullptr;
    ResetCursorStack();
    std::memset(g_SpeakerVoiceTable, 0, sizeof g_SpeakerVoiceTable);
    std::memset(g_SaveCaption, 0, sizeof g_SaveCaption);
    RestoreAltWindowLayout();
    ResetBacklog();
    SetTickPhase(0, 1, 100);
    g_InterpreterDisabled = 0;
}

plat::LRESULT OnMenuCommand(plat::WPARAM wParam, plat::LPARAM) {
    switch (plat::LoWord(wParam)) {
        case IDM_RESTART: RestartGame(); return 0;
        case IDM_RETURN_TO_MENU:
            // Differs from a plain restart only in the reason, which opcode 73 reports to the
            // script.
            g_RestartReason = 1;
            RestartGame();
            return 0;
        case IDM_SAVE: CmdSave(); return 0;
        case IDM_LOAD: CmdLoad(); return 0;
        case IDM_QUICK_SAVE: CmdQuickSave(); return 0;
        case IDM_QUICK_LOAD: CmdQuickLoad(); return 0;
        case IDM_EXIT: return ConfirmExit(true);
        case IDM_AUTO: CmdAutoMode(); return 0;
        case IDM_BACKLOG:
            // Two commands share the one menu item: g_BacklogType decides between opening the
            // backlog and stepping back a page.
            if (g_BacklogType) {
                CmdBacklog();
            } else {
                CmdRewind();
            }
            return 0;
        case IDM_HIDE_WINDOW: CmdHideWindow(); return 0;
        case IDM_SKIP: CmdSkip(); return 0;
        case IDM_SYSTEM_OPTIONS: CmdSystemOptions(); return 0;
        case IDM_SOUND_OPTIONS: CmdSoundOptions(); return 0;
        case IDM_HARDWARE: CmdToggleHardwareRendering(); return 0;
        case IDM_FULL_SCREEN: return ToggleFullScreen();
        case IDM_HELP: CmdHelp(); return 0;
        case IDM_WEB_SITE: CmdWebSite(); return 0;
        case IDM_SAVE_BMP: CmdSaveBmp(); return 0;
        default: return 0;
    }
}
