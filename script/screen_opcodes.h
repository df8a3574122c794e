// The screen, choice and waiting opcodes: the option page, the quit question, the restart, the load
// screen, the click wait, the galleries with the picture viewer, the title menu, the choices, the credits
// roll with its slides and voice cues, the parked cursor, the timed waits and the help commands.
#pragma once

#include <cstdint>

// Gives the screen opcodes their handlers.
void InstallScreenOpcodes();

// 2 from the picture gallery's opening, 3 from the scene gallery's, until it is left by one of its buttons.
extern int32_t g_GalleryPlayback;
// The picture gallery's last answer minus 1: the chosen cell 0-19.
extern uint8_t g_CgChosenCell;
// The viewer panel's answer: 255 none, 2 next picture, 3 automatic advance.
extern uint8_t g_CgViewerResult;
// While a choice window is open, the skip mode from when it opened plus 200; 99 with no choice open.
extern int g_SkipModeBeforeChoice;
// The mouse position kept while the cursor is parked.
struct ParkedCursor {
    int32_t x, y;
};
extern ParkedCursor g_ParkedCursorPos;

// The credits roll's slides and voice cues.
constexpr int CREDIT_PICTURE_SLOTS = 10;
constexpr int CREDIT_NAME_SIZE = 32;
constexpr int CREDIT_CUE_SLOTS = 16;
extern int32_t g_CreditPictureCount;
extern const char* g_CreditPictureNames[CREDIT_PICTURE_SLOTS];
extern int32_t g_CreditPictureStart[CREDIT_PICTURE_SLOTS];
extern int32_t g_CreditPictureEnd[CREDIT_PICTURE_SLOTS];
extern int32_t g_CreditCueCount;
extern int32_t g_CreditCueTimes[CREDIT_CUE_SLOTS];
extern int32_t g_CreditCueVoices[CREDIT_CUE_SLOTS];
extern int32_t g_CreditCueArgs[CREDIT_CUE_SLOTS];
// Puts the slide and cue tables back to their start-up values.
void ResetCreditTables();
