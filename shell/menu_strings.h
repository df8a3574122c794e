// The menu-string file "ms.mhu": the game's title and file names, the message window's geometry, the
// speaker names and the picture names. Read once at start-up; every string points into its text.
#pragma once

#include <cstdint>

constexpr int MENU_STRING_MAX_FIELDS = 1536;
constexpr uint32_t MENU_STRING_MAX_SIZE = 64u << 20;
constexpr int SPEAKER_NAME_COUNT = MENU_STRING_MAX_FIELDS;
constexpr int PICTURE_NAME_COUNT = 657;

extern char* g_MenuStringText;
extern const char* g_GameTitle;
extern const char* g_GameStem;
extern const char* g_ScenarioFileName;
extern const char* g_OptionFileStem;
extern const char* g_SaveIdentity;
extern int g_SaveIdentityLength;
extern int g_SaveFileSize;
extern const char* g_SoundPrefix;
extern const char* g_VoicePrefix;
extern char g_MenuStringField11[17];
extern char g_MenuStringField12[17];
extern int g_WindowX;
extern int g_WindowY;
extern int g_WindowWidth;
extern int g_WindowHeight;
extern int g_TextAreaX;
extern int g_TextAreaY;
extern const char* g_SpeakerNames[SPEAKER_NAME_COUNT];
extern const char* g_PictureNames[PICTURE_NAME_COUNT];
extern int g_PictureNameCount;
extern int g_EndingFlagCount;

// Reads and parses "ms.mhu". False after the failure message (start-up then ends): the file is missing,
// unreadable, shorter than its size word, damaged, larger than 64 MiB unpacked, has more than 1536
// fields, or its "//SinNo" block lacks values.
bool ReadMenuStringFile();
// Parses an unpacked text in place (the text must stay alive); false when it has too many fields or a
// short "//SinNo" block.
bool ParseMenuStrings(char* text);
// Frees the text and clears every value taken from it.
void FreeMenuStringText();
