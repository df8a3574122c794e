// Picture commands: script operands turned into renderer operations. Each makes the picture paths,
// fills a transition record, applies the skip rule to the time, closes the message frame unless it is to
// stay, and calls one scene operation.
#pragma once

#include <cstdint>

// "CG\%s" of the name, upper-cased (double-byte characters unchanged); the path holds 260 bytes.
void MakePicturePath(char* path, const char* name);

int ShowBackgroundPicture(const char* name, int x, int y, int width, int height, int time, int cutKind);
int ShowHalvedBackgroundPicture(const char* name, int x, int y, int width, int height, int time, int cutKind);
int ShowBackgroundWithCharacter(const char* backgroundName, const char* pictureName, int time, int cutKind);
int ShowCentreCharacter(const char* name, int time, int cutKind);
int PrepareBackgroundAndWait(const char* backgroundName, const char* pictureName, int variant, int time,
                             int cutKind);
int PrepareBackgroundAndWaitEx(const char* backgroundName, const char* pictureName, int byte39, int variant, int x,
                               int y, int width, int height, int word6, int word7, int time, int cutKind);
int CrossFadeToBackground(const char* name, int time, int cutKind, int byte39, int byte41);
int CrossFadeToBackgroundAndPicture(const char* backgroundName, const char* pictureName, int time, int cutKind,
                                    int byte39, int byte41);
int ShowTwoPictures(const char* backgroundName, const char* ruleName, int time, int cutKind, int passed);
int RunMaskTransition(const char* backgroundName, const char* ruleName, int time, int cutKind, int thresholdStep,
                      int bandDivisor, int passed);
int ShowFullScreenPicture(const char* name, int a, int b, int c, int d, int e, int f, int time, int g);
int ShakeScreenCommand(int axis, int amplitude, int periodMs, int duration, int cutKind);
int ShowSceneCharacters(const char* left, const char* centre, const char* right, const char* background,
                        int modeTime, int crossFadeTime, int passed);
int QueryZero();

// Five x positions by position code 1 to 5: far left, left, centre, right, far right.
extern int32_t g_CharacterPositions[5];
