// The layout values the script sets that no other subsystem owns: the alternate message-window layout
// with the seventeen values it saves, the gallery's sheet tops and row counts, the title menu's pictures,
// the test voices of the sound option page, the unused words of the script buttons and the transition
// time that opcode 28 puts aside.
#pragma once

#include <cstdint>

// The alternate message-window layout (frame "WAKU20") while non-zero.
extern uint8_t g_AltWindowLayout;
// The values it saved, in this order; -1 each when nothing is saved.
enum AltWindowValue {
    ALT_WINDOW_X,
    ALT_WINDOW_Y,
    ALT_WINDOW_WIDTH,
    ALT_WINDOW_HEIGHT,
    ALT_CLICK_ICON_X,
    ALT_CLICK_ICON_Y,
    ALT_BUTTON_2_X,
    ALT_BUTTON_3_X,
    ALT_BUTTON_4_X,
    ALT_BUTTON_5_X,
    ALT_BUTTON_6_X,
    ALT_BUTTON_6_Y,
    ALT_BUTTON_7_X,
    ALT_BUTTON_8_X,
    ALT_BUTTON_9_X,
    ALT_BUTTON_10_X,
    ALT_TEXT_X,
    ALT_WINDOW_VALUE_COUNT
};
extern int g_AltWindowSaved[ALT_WINDOW_VALUE_COUNT];

// Switches the alternate layout: on saves the seventeen values (every time) and moves the text 40 pixels
// left; off puts saved values back, and forgets them in every case.
void SetAltWindowLayout(int on);
// Puts a saved layout back and forgets it (a restart); nothing when none is saved.
void RestoreAltWindowLayout();

// Gallery values 7 and 8 of opcode 136 (values 1 to 6 are g_GalleryLayout).
extern int g_GallerySceneSheetTop;
extern int g_GalleryPictureSheetTop;
// The used cells of each of the four rows of picture-gallery pages 1 and 2.
extern uint8_t g_GalleryRowCounts[2][4];

// The title menu's background and parts pictures.
extern char g_TitleBackgroundName[260];
extern char g_TitlePartsName[260];

// The test voices of speakers 0 to 4, three entries each: the voice archive and the entry's offset in it.
struct TestVoice {
    int32_t archive;
    uint32_t offset;
};
constexpr int TEST_VOICE_SPEAKERS = 5;
constexpr int TEST_VOICE_ENTRIES = 3;
extern TestVoice g_TestVoiceTable[TEST_VOICE_SPEAKERS][TEST_VOICE_ENTRIES];

// The two words of each script button (1 to 10) that are kept and not used.
extern int g_WindowButtonExtras[11][2];

// The transition time opcode 28 put aside; 0 when none is.
extern int g_TransitionTimeSaved;

// The start-of-game values of the above that the script's start resets.
void SetStartOfLayoutState();
