// Save files.
#pragma once

#include "platform/files.h"

extern plat::File* g_SaveFile;
extern int g_SaveFileOpen;
// Picture-seen and message-read flags.
void LoadReadFlags();
