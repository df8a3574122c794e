// Game state that the scenario's start sets and a save keeps: the script's layout values, permissions,
// message and skip state, and the settings the interpreter and its neighbours take from the option file.
#pragma once

#include <cstdint>

struct ButtonRect {
    int x, y, width, height;
};

// Script buttons 1 to 10 of the message window (index 0 unused).
extern ButtonRect g_WindowButtonRects[11];
// The choice window and backlog text values, the gallery grid, the title menu's items.
extern int g_ChoiceLayout[8];
extern int g_GalleryLayout[7];  // values 1 to 6
extern int g_TitleMenuLayout[6];

extern int g_TextSpeed;
extern int g_AutoSpeed;
extern int g_TextSpeedSaved;
extern int g_SkipKeyState;
extern int g_SkipKeyStateAtPass;
extern int g_FastForward;
extern uint8_t g_SkipAllowed;
extern uint8_t g_SavePermitted;
extern uint8_t g_LoadPermitted;
extern uint8_t g_SystemMenuPermitted;
extern uint8_t g_HideWindowPermitted;
extern uint32_t g_ResumeOffset;
extern uint32_t g_LastTextOpcodeOffset;
extern int g_MessageItemCount;
extern int g_MessageItemIndex;
extern int32_t g_CurrentMessageId;
extern int32_t g_MessageVoiceIndex;
extern int32_t g_MessageVoiceOffset;
extern uint8_t g_ScreenResult;
extern uint8_t g_ScriptStopped;
extern int g_ExtrasMode;
extern int g_CommandRunning;
extern int32_t g_SceneDimmed;  // saved as 4 bytes; any non-zero value is dimmed
extern char g_MessageLines[4][96];
extern char g_SaveCaption[128];
extern int32_t g_SpeakerVoiceTable[7];
extern int g_MessageTextX;
extern int g_MessageTextY;
extern int g_NamePlateSpeaker;
extern int g_SpeakerSlot;
extern int g_ClickSource;
extern int g_MovieSkipState;
extern uint8_t g_SwallowClick;
extern int g_ButtonBarShown;
extern int g_MessageBoxFlag;
extern uint8_t g_ClickInProgress;
extern int g_GalleryRedraw;
extern int g_PaintSuppressed;
extern int g_LoadInProgress;
extern uint8_t g_CursorHidden;
extern int g_SeenRecordingOff;  // opcode 19
extern int g_Opcode20Value;
// The two switches that opcodes 88 and 170 put aside (99: none).
extern int g_SavedBgmMode;
extern int g_SavedVoiceOff;

// Settings from the option file.
extern uint8_t g_FontSmoothing;
extern uint8_t g_TextShadowOn;
extern int g_TransitionTime;
extern uint8_t g_HardwareVertexProcessing;
extern uint8_t g_ReadFastForward;
extern uint8_t g_SkipUnread;
extern uint8_t g_SkipKey;
extern int g_SkipType;
extern int g_NoMovie;
extern int g_DxShow;
extern int g_SaveLoadDisplayMode;
extern int g_LastSlot;
extern int g_SlotGroup;
extern int g_SaveLoadPage;

// Sets every value above, and the neighbours' start values, to the start of a game.
void SetStartOfGameState();
// Enables or greys the window menu by the script's permissions.
void UpdateGameMenuState();
