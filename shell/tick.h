// The window timer (id 10) and its tick phases: 0 start-up, 1 run the interpreter, 8 redraw (animates the
// click-wait icon), 9 keep the music fade going, 97 the title menu's idle timeout; -1 stopped.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/window.h"

constexpr int TICK_TIMER_ID = 10;

extern int g_TickPhase;
extern int g_TickInterval;
extern int g_TimerId;
extern uint8_t g_TickSavedScreenMode;
extern uint32_t g_TickDeadline;
extern plat::DisplayMode g_FullScreenMode;
extern int g_LetterboxOffsetX;
extern int g_LetterboxOffsetY;
extern int g_ButtonBarOffsetY;

int SetTickPhase(int stop, int phase, int interval);
void OnTimerTick();
void StartIdleTimeout();
// The music fade's share of every tick and every wait: one step, then a pending stop or queued start.
void ServiceMusicFade();

// The narrowest display mode of the desktop's aspect (at least 133), depth and refresh rate that holds the
// client area; of equal widths the first listed. Width 0 when none matches.
plat::DisplayMode ChooseFullScreenMode(const std::vector<plat::DisplayMode>& modes, int desktopWidth,
                                       int desktopHeight, int bitsPerPixel, int refreshRate, int clientWidth,
                                       int clientHeight);

struct DisplayArea {
    int offsetX = 0;
    int offsetY = 0;
    int buttonBarOffsetY = 0;
    int width = 0;
    int height = 0;
};
// Where the picture and the message window go: centred at full screen, else the client area as it is.
DisplayArea ComputeDisplayArea(bool centredFullScreen, int modeWidth, int modeHeight, int clientWidth,
                               int clientHeight, int windowY, int windowHeight);

// Tick phase 0's sound step: notices and option rewrites by the sound capability found.
void ApplySoundCapability();
