/*
 * Keeps the script's layout values and switches the message window to its alternate layout and
 * back. Switching on copies the live values, which belong to other subsystems, into
 * g_AltWindowSaved; switching off or a restart writes them back through the same index mapping.
 */
#include "script/layout_state.h"

#include <cstring>

#include "message/message_window.h"
#include "script/game_state.h"
#include "shell/menu_strings.h"

uint8_t g_AltWindowLayout = 0;
// One -1 for each AltWindowValue; a value added to the enum without another -1 here would start at
// 0.
int g_AltWindowSaved[ALT_WINDOW_VALUE_COUNT] = {-1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                -1, -1, -1, -1, -1, -1, -1, -1};
int g_GallerySceneSheetTop = 0;
int g_GalleryPictureSheetTop = 0;
uint8_t g_GalleryRowCounts[2][4] = {};
char g_TitleBackgroundName[260] = {};
char g_TitlePartsName[260] = {};
TestVoice g_TestVoiceTable[TEST_VOICE_SPEAKERS][TEST_VOICE_ENTRIES] = {};
int g_WindowButtonExtras[11][2] = {};
int g_TransitionTimeSaved = 0;

namespace {

// The live value behind each saved copy, in the order of AltWindowValue.
int* LiveValue(int which) {
    // The default case serves ALT_TEXT_X, so a new enum value needs its own case or it would read
    // and write g_TextAreaX.
    switch (which) {
        case ALT_WINDOW_X: return &g_WindowX;
        case ALT_WINDOW_Y: return &g_WindowY;
        case ALT_WINDOW_WIDTH: return &g_WindowWidth;
        case ALT_WINDOW_HEIGHT: return &g_WindowHeight;
        case ALT_CLICK_ICON_X: return &g_ClickIconOffsetX;
        case ALT_CLICK_ICON_Y: return &g_ClickIconOffsetY;
        case ALT_BUTTON_2_X: return &g_WindowButtonRects[2].x;
        case ALT_BUTTON_3_X: return &g_WindowButtonRects[3].x;
        case ALT_BUTTON_4_X: return &g_WindowButtonRects[4].x;
        case ALT_BUTTON_5_X: return &g_WindowButtonRects[5].x;
        case ALT_BUTTON_6_X: return &g_WindowButtonRects[6].x;
        case ALT_BUTTON_6_Y: return &g_WindowButtonRects[6].y;
        case ALT_BUTTON_7_X: return &g_WindowButtonRects[7].x;
        case ALT_BUTTON_8_X: return &g_WindowButtonRects[8].x;
        case ALT_BUTTON_9_X: return &g_WindowButtonRects[9].x;
        case ALT_BUTTON_10_X: return &g_WindowButtonRects[10].x;
        default: return &g_TextAreaX;
    }
}

}  // namespace

void RestoreAltWindowLayout() {
    // The first entry is the marker for the whole set.
    if (g_AltWindowSaved[ALT_WINDOW_X] != -1)
        for (int i = 0; i < ALT_WINDOW_VALUE_COUNT; ++i) *LiveValue(i) = g_AltWindowSaved[i];
    // With the marker back at -1, a second call writes nothing.
    for (int& saved : g_AltWindowSaved) saved = -1;
}

void SetAltWindowLayout(int on) {
    g_AltWindowLayout = static_cast<uint8_t>(on);
    if (g_AltWindowLayout) {
        // Saving must come before the shift: a text x of 100 is saved, becomes 60 while the layout
        // is on, and returns to 100.
        for (int i = 0; i < ALT_WINDOW_VALUE_COUNT; ++i) g_AltWindowSaved[i] = *LiveValue(i);
        g_TextAreaX -= 40;
    } else {
        RestoreAltWindowLayout();
    }
}

// The saved window values are not reset here; SetStartOfGameState does that itself just before
// this call.
void SetStartOfLayoutState() {
    g_TransitionTimeSaved = 0;
    std::memset(g_WindowButtonExtras, 0, sizeof g_WindowButtonExtras);
}
