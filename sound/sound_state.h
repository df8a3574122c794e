// Sound settings that several subsystems read.
#pragma once

#include <cstdint>

// The volume block: six consecutive 32-bit values, saved with the game in this order. Music and effect
// levels are in hundredths of a decibel (-3000 to 0); voice, master and duck are percentages.
extern int32_t g_VolumeBlock[6];
inline int32_t& g_BgmVolume = g_VolumeBlock[0];
inline int32_t& g_SeVolume = g_VolumeBlock[1];
inline int32_t& g_VoiceVolume = g_VolumeBlock[2];
inline int32_t& g_MasterVolume = g_VolumeBlock[3];
inline int32_t& g_BgmDuckPercent = g_VolumeBlock[4];
inline int32_t& g_QueuedBgm = g_VolumeBlock[5];

// Per speaker 1 to 5 (index 0 to 4): voices off, and the speaker's voice level.
extern uint8_t g_CharacterVoiceOff[5];
extern int32_t g_CharacterVoiceLevel[5];
// Lower the music while a voice plays (MUSICDOWN).
extern uint8_t g_BgmDuckEnabled;
