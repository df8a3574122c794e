/*
 * Times scene transitions and hands a running music fade over to them. Timed effects publish their
 * progress in g_EffectState, where 12 ends a loop early. For music, BgmRamp::Start flips the
 * negative fade state to positive, Step then sets the volume in time with the picture, and
 * FinishBgmFade settles the volume, starts queued music and clears the state. Both Step and
 * FinishBgmFade do nothing unless the state is positive, so the suspension must come first.
 */
#include "render/transition.h"

#include <mutex>

#include "platform/clock.h"
#include "platform/message.h"
#include "render/scene_renderer.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "shell/utilities.h"
#include "shell/window_state.h"
#include "sound/sound_manager.h"
#include "sound/sound_state.h"

bool IsFastForwarding() {
    return g_SkipMode > 0 || (g_SkipMode < 0 && g_FastForward) || g_SkipKeyState == 1;
}

bool IsTransitionSkipped() {
    return g_TransitionTime == 0 || IsFastForwarding();
}

void StartEffectState() {
    g_EffectState = g_AppActive ? 11 : 12;
}

int WaitForStep(int periodMs, int cutKind) {
    WaitForDeadline(0, periodMs);
    return WaitForDeadline(1, cutKind);
}

namespace {

bool MusicHasBuffer() {
    return g_StreamChannels[0] && g_StreamChannels[0]->m_buffer;
}

}  // namespace

int SuspendBgmFade() {
    std::lock_guard<std::mutex> lock(g_BgmFadeMutex);
    int state = g_BgmFadeState;
    // Nothing is running, or the fade is already suspended; 1 tells BgmRamp::Step that no earlier
    // level limits it.
    if (state >= 0) return 1;
    // Positive, the state stops the fade engine: the workers step only the negative ones.
    state = -state;
    g_BgmFadeState = state;
    uint32_t steps = static_cast<uint32_t>(g_BgmFadeSteps);
    int result = 1;
    if (state == 1 || state == 5) {
        // The level reached so far: at index 10 of 40 steps a fade-out stands at 75 percent of its
        // target, a fade-in at 25.
        result = steps == 0 ? -3000
                            : ScaleVolume(g_BgmFadeTarget,
                                          static_cast<int>((steps - g_BgmFadeIndex) * 100u / steps));
    } else if (state == 2) {
        result = steps == 0 ? g_BgmFadeTarget
                            : ScaleVolume(g_BgmFadeTarget, static_cast<int>(g_BgmFadeIndex * 100u / steps));
    }
    g_BgmFadeTarget = -10000;
    g_BgmFadeNextTime = static_cast<uint32_t>(-1);
    g_BgmFadeSteps = 0;
    g_BgmFadeIndex = 0;
    return result;
}

void FinishBgmFade() {
    int state = g_BgmFadeState;
    if (state <= 0) return;
    if (MusicHasBuffer()) {
        int level = ScaleVolume(g_BgmVolume, g_MasterVolume);
        if (state == 1 || state == 5) {
            SetBgmChannelVolume(ScaleVolume(level, 0));
            PlayBgm(0, 0, 0);
        } else {
            SetBgmChannelVolume(level);
        }
        if (g_QueuedBgm != 0) {
            PlayBgmWithFadeIn(g_QueuedBgm, g_QueuedBgmLoops, 0, g_QueuedBgmFadeTime);
            g_QueuedBgm = 0;
            g_QueuedBgmLoops = 0;
            g_QueuedBgmFadeTime = 0;
        }
    }
    // Read again because the calls above may have changed it; a negative state is a running fade
    // and must survive.
    if (g_BgmFadeState > 0) g_BgmFadeState = 0;
}

void BgmRamp::Start() {
    suspendedLevel = SuspendBgmFade();
    fullLevel = ScaleVolume(g_BgmVolume, g_MasterVolume);
}

void BgmRamp::Step(int i, int n) const {
    int state = g_BgmFadeState;
    if (state <= 0 || !MusicHasBuffer() || n <= 0) return;
    if (state == 1 || state == 5) {
        // A fade-out only goes down from where the fade was.
        int level = ScaleVolume(fullLevel, (n - i) * 100 / n);
        if (suspendedLevel > 0 || suspendedLevel > level) SetBgmChannelVolume(level);
    } else {
        int level = ScaleVolume(fullLevel, i * 100 / n);
        // Mirror of the fade-out: the volume is left alone until the ramp rises above the
        // suspended level.
        if (suspendedLevel > 0 || suspendedLevel < level) SetBgmChannelVolume(level);
    }
}

int TimedEffectWait(int variant, TransitionRecord* record) {
    uint32_t start = plat::GetTimeMs();
    int duration = record->time * 100 * g_TransitionTime / 100;
    // The record now holds milliseconds (5 at setting 50 gives 250), so it must be refilled before
    // another call.
    record->time = duration;
    StartEffectState();
    int k = variant + 3 * record->byte39;
    if (k < 0 || k > 5) {
        g_EffectState = 0;
        return 0;
    }
    int result = 0;
    for (int i = 1; i <= 32; ++i) {
        // Deadlines count from the start, so a late step doesn't delay the rest; steps already
        // past don't wait.
        int32_t remaining = plat::TimeDiff(
            start + static_cast<uint32_t>(static_cast<int64_t>(duration) * i / 32), plat::GetTimeMs());
        if (remaining > 0) {
            result = WaitForStep(remaining, record->cutKind);
            if (result == 1) break;
        }
        if (g_EffectState == 12) break;
    }
    g_EffectState = 0;
    return result;
}

int DrainClickMessages() {
    PumpMessages();
    int released = 0;
    plat::Msg msg;
    // Takes mouse messages off the queue undispatched, noting only a left-button release.
    while (plat::PeekMessage(&msg, plat::WM_MOUSEMOVE, plat::WM_XBUTTONDBLCLK, true)) {
        if (msg.message == plat::WM_LBUTTONUP) released = 1;
        PumpMessages();
    }
    return released;
}
