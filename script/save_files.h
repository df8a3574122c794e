// Save files.
#pragma once

#include "platform/files.h"
#include "script/read_flags.h"

extern plat::File* g_SaveFile;
extern int g_SaveFileOpen;
