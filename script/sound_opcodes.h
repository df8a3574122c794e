// The sound opcodes: music with its fades and waits, effects and the effect queue, the voice wait, the
// random event voices, the system voices, the three sound switches and the timed wait on the music.
#pragma once

#include <cstddef>
#include <cstdint>

// Gives the sound opcodes their handlers.
void InstallSoundOpcodes();

// The time (milliseconds of the system clock) that the timed wait of opcode 165 runs to.
extern uint32_t g_Opcode165Deadline;
// 1 while a timed script wait runs (opcodes 165, 171 and 172); the paint handler tests it.
extern uint8_t g_ScriptWaitActive;
// The first number of the last random event voice.
extern uint8_t g_EventVoiceVariant;
// The effect switch that opcode 145 put aside; 0 when none is.
extern uint8_t g_SavedSeOff;
// The galleries' state that the system-voice opcode reads: the number of the script variable that holds
// the gallery page, and the picture the viewer shows.
extern int32_t g_CgViewerVar;
extern int32_t g_GalleryPictureIndex;

// The three numbers of a random event voice's name.
struct EventVoiceName {
    int first;   // the variant, kept in g_EventVoiceVariant
    int second;  // also the kind of the wait while it plays (1: a click cuts it short)
    int third;
};
// Draws the name of a random event voice of `kind` from the random pool and keeps its first number as
// the variant; writes "VoiceS\<voice prefix><first><second 2 digits><third 2 digits>.wav" into `path`.
EventVoiceName MakeEventVoiceName(int kind, char* path, size_t size);

// The event of the sound scheme that system voice `index` (page x 6 + entry - 1) is installed as; -1 for a
// voice that is only copied.
int SystemVoiceEvent(int index);
