// The parameter record of every scene operation and the timing rules they share: the transition-time
// setting, the skip test, the effect state, the input that may cut an operation short, and the hand-over
// of a running music fade to a transition.
#pragma once

#include <cstdint>

// 44 bytes, cleared and built on the caller's stack. What each word means depends on the operation.
struct TransitionRecord {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    int32_t word4;
    int32_t word5;
    int32_t word6;
    int32_t word7;
    int32_t time;     // tenths of a second at OVERLAP 100; for backgrounds: 0 at once, > 0 fade, < 0 prepare
    int8_t cutKind;   // the wait kind: 0 none, 1 and 2 a click, 3 and 4 effect states
    int8_t byte37;
    int8_t byte38;
    int8_t byte39;
    int8_t byte40;
    int8_t byte41;
    int8_t unused[2];
};
static_assert(sizeof(TransitionRecord) == 44);

// Character fades: white at alpha 17 x i.
constexpr uint32_t FadeAlpha(int i) { return static_cast<uint32_t>(17 * i) << 24 | 0x00FFFFFFu; }

bool IsTransitionSkipped();
// Fast-forwarding: skip mode on, auto mode with fast-forward, or the skip key held.
bool IsFastForwarding();
int TimedEffectWait(int variant, TransitionRecord* record);
int SuspendBgmFade();
void FinishBgmFade();
int DrainClickMessages();

// The music ramp that runs in step with a transition: started with the levels of the running fade, then
// stepped once per step of N.
struct BgmRamp {
    int suspendedLevel = 1;
    int fullLevel = 0;
    void Start();
    void Step(int i, int n) const;
};

// Sets the effect state for a starting operation: 11, or 12 when the window is inactive.
void StartEffectState();
// One step's wait: arm the period, then wait with the cut kind; 1 when input cut it short.
int WaitForStep(int periodMs, int cutKind);
