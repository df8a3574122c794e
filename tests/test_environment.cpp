// Every test runs on the headless back end, with its virtual clock, whether or not ctest set it; and every
// test starts from the state a fresh process has, as it does when ctest gives it a process of its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>

#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/headless.h"
#include "platform/message.h"
#include "render/image_cutting.h"
#include "render/image_header.h"
#include "render/picture_effects.h"
#include "render/scene_record.h"
#include "render/scene_renderer.h"
#include "script/game_state.h"
#include "script/picture_commands.h"
#include "shell/options.h"
#include "shell/tick.h"
#include "sound/sound_manager.h"

namespace {

const int g_headless = setenv("YOMITE_BACKEND", "headless", 1);
// Every frame the compositor composes by rectangles is checked against a whole compose of it.
const int g_verifyDamage = setenv("YOMITE_DEVICE_VERIFY_DAMAGE", "1", 1);

// The layer's state that lasts for the whole process: the sound output and its buffers, the virtual clock
// (a run's time limit counts from 0, and the headless input ends the process once it is well past it), the
// run script, the message queue and its event source.
void ResetPlatformState() {
    plat::ResetAudioForTests();
    plat::ResetVirtualClock();
    plat::LoadRunScript("", nullptr);
    plat::SetEventSource(nullptr);
    plat::ResetMessageQueue();
}

// The scene and display state the renderer and the picture opcodes keep in globals, at its start values:
// what the scene shows and where (the name plate too, which a redraw puts back), the picture effects, the
// composed-image memory and the display size.
void ResetSceneState() {
    std::memset(g_SceneRecord, 0, sizeof g_SceneRecord);
    g_BackgroundRect = {0, 0, 800, 600};
    const int32_t positions[5] = {-248, -200, 0, 180, 248};
    std::memcpy(g_CharacterPositions, positions, sizeof positions);
    std::memset(g_EffectTable, 0, sizeof g_EffectTable);
    g_EffectCount = 0;
    ForgetLastComposedImage();
    std::memset(g_OverlayName, 0, sizeof g_OverlayName);
    g_OverlayY = -1;
    g_OverlayHeight = 0;
    g_SceneDimmed = 0;
    g_NamePlateSpeaker = 0;
    g_EffectState = 0;
    g_PresentParity = 0;
    g_DeviceType = plat::D3DDEVTYPE_HAL;
    g_TextureUsage = 0;
    g_LockFlags = plat::D3DLOCK_NO_DIRTY_UPDATE;
    g_ClientWidth = 800;
    g_ClientHeight = 600;
    g_DisplayWidth = g_DisplayHeight = 0;
    g_FullScreen = g_CentreOnScreen = 0;
    g_LetterboxOffsetX = g_LetterboxOffsetY = 0;
    g_ButtonBarOffsetY = 0;
    g_ButtonLock = 0;
}

// The sound objects a test left (the device, the channels and their workers) go before the layer's
// buffers do, and the playing state and switches are back at their start values.
void ResetSoundState() {
    g_VoicePlaying = 0;
    plat::ResetMessageQueue();
    ReleaseSoundObjects();
    g_DirectSoundStatus = 0;
    g_WaveOutMode = g_WaveOutModeLock = 0;
    g_BgmNumber = g_BgmLoops = g_SeNumber = g_SeLoops = g_BgmRequest = g_BgmRequestLoops = 0;
    g_BgmDucked = 0;
    g_CdTrack = g_CdLoops = 0;
    g_BgmMode = 1;
    g_SeOff = g_VoiceOff = 0;
    g_SeQueueCount = g_SeQueuePlayIndex = 0;
    g_QueuedBgm = g_QueuedBgmLoops = g_QueuedBgmFadeTime = 0;
    for (WaveOutPlayer* player : {&g_VoiceWavePlayer, &g_MusicWavePlayer, &g_EffectWavePlayer})
        player->Close();
    ResetBgmFade();
}

class FreshProcessState : public ::testing::EmptyTestEventListener {
  public:
    void OnTestStart(const ::testing::TestInfo&) override {
        ResetSoundState();
        ResetPlatformState();
        ResetSceneState();
    }
};

const bool g_freshProcessState = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshProcessState);
    return true;
}();

}  // namespace
