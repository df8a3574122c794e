#include "script/picture_commands.h"

#include <cstdio>

#include "render/scene_renderer.h"

void MakePicturePath(char* path, const char* name) { std::snprintf(path, 260, "%s", name); }

// Until pictures exist the background is the black frame.
void ShowBackgroundPicture(const char*, int, int, int, int, int, int) { RedrawScreen(); }
