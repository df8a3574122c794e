/*
 * Gives the shared sound settings their storage, zero until other code sets them.
 */
#include "sound/sound_state.h"

int32_t g_VolumeBlock[6];
uint8_t g_CharacterVoiceOff[5];
int32_t g_CharacterVoiceLevel[5];
uint8_t g_BgmDuckEnabled = 0;
