#include "script/save_files.h"

plat::File* g_SaveFile = nullptr;
int g_SaveFileOpen = 0;

// The read flags come with the save files.
void LoadReadFlags() {}

uint8_t g_EndingFlags[ENDING_FLAG_COUNT];

// The flag files come with the save files.
void SavePictureFlags() {}

void MarkPictureSeen(const char*) {}
