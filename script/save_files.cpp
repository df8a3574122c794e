#include "script/save_files.h"

plat::File* g_SaveFile = nullptr;
int g_SaveFileOpen = 0;
