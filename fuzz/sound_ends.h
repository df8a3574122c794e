// The ends of sounds handed to the engine's window procedure, as in the game, so that a wait for a sound
// ends when its player says so.
#pragma once

#include "platform/message.h"
#include "shell/startup.h"
#include "sound/sound_messages.h"

namespace fuzz_support {

inline plat::LRESULT SoundEndsProc(plat::HWND window, uint32_t message, plat::WPARAM wParam,
                                   plat::LPARAM lParam) {
    if (message == SOUND_END_MESSAGE || message == WAVEOUT_END_MESSAGE)
        return MainWindowProc(window, message, wParam, lParam);
    return plat::DefWindowProc(window, message, wParam, lParam);
}

}  // namespace fuzz_support
