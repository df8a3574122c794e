// Picture commands: script operands turned into renderer operations.
#pragma once

// The path of a picture by its name.
void MakePicturePath(char* path, const char* name);
void ShowBackgroundPicture(const char* name, int x, int y, int width, int height, int a, int b);
