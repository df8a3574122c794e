// The message window's geometry and state that the message tests start from: an 800 x 150 window at
// (0, 420) with its text area at (40, 440), frame 1, no bar, the frame closed and no name shown.
#pragma once

#include <cstring>

#include "message/message_text.h"
#include "message/message_window.h"
#include "platform/text.h"
#include "render/scene_record.h"
#include "render/scene_renderer.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/layout_state.h"
#include "script/rewind.h"
#include "shell/menu_strings.h"
#include "shell/options.h"
#include "shell/tick.h"

namespace test {

inline void SetMessageWindowState() {
    g_WindowX = 0;
    g_WindowY = 420;
    g_WindowWidth = 800;
    g_WindowHeight = 150;
    g_TextAreaX = 40;
    g_TextAreaY = 440;
    g_ClientHeight = 600;
    g_ButtonLock = 0;
    g_ButtonBarShown = 0;
    g_ButtonBarOffsetY = 0;
    g_WindowFrameNumber = 1;
    g_WindowAlpha = 64;
    g_AltWindowLayout = 0;
    g_ScreenMode = 0;
    g_TextShadowOn = 1;
    g_FontSize = 24;
    g_ClickIconOffsetX = g_ClickIconOffsetY = 0;
    g_WindowShown = 0;
    g_NamePlateSpeaker = 0;
    g_ReplayIndex = -2;
    std::memset(g_SpeakerVoiceTable, 0, sizeof g_SpeakerVoiceTable);
    std::memset(g_SceneRecord, 0, sizeof g_SceneRecord);
}

// The scene a player idles on: the background "CG\\BASE" and the frame "WAKU00" (both built by the caller),
// the window open with speaker 1's name "ゆみ" and one line, the click-wait icon placed as the font opcode
// places it at size 24.
inline void ShowIdleReadingScene() {
    SetMessageWindowState();
    g_WindowFrameNumber = 0;
    g_ClickIconOffsetX = 661;
    g_ClickIconOffsetY = 76;
    g_SpeakerNames[1] = plat::Sjis("ゆみ");
    g_SceneRenderer->SetBackgroundLayer("CG\\BASE", 0);
    ShowMessageFrame(1);
    ShowSpeakerName(1);
    PrintMessageLine(plat::Sjis("いい天気だね。"), 0);
}

}  // namespace test
