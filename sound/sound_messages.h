// The messages between the sound workers, the players and the main window.
#pragma once

#include <cstdint>

// Posted to the main window when a sound has ended: wParam SOUND_END_TAG, lParam the channel (0 music,
// 1 effects, 2 voice).
constexpr uint32_t SOUND_END_MESSAGE = 0xFFFB;
constexpr uint32_t SOUND_END_TAG = 0xFFFA;
// Posted to a worker when its channel stops (lParam 1) or is deleted (0); the workers never read it.
constexpr uint32_t STREAM_STOP_MESSAGE = 0xFFF9;
// Posted by a waveOut player when its sound has ended: lParam the player type (0 voice, 1 music, 2 effects).
constexpr uint32_t WAVEOUT_END_MESSAGE = 0xFFF7;
constexpr uint32_t WAVEOUT_END_TAG = 0xFFF8;
