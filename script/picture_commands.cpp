/*
 * Turns picture names, rectangles and times into calls on the scene renderer, the mask transition,
 * the shake effect or the recorded scene. Functions that close the message frame do so before they
 * test g_SceneRenderer, so with no renderer the frame still closes. ShowSceneCharacters is the one
 * function here that lays out several characters: it fills g_SceneRecord from the z orders already
 * stored there and from g_CharacterPositions, then has the recorded scene shown.
 */
#include "script/picture_commands.h"

#include <cstdio>
#include <cstring>

#include "message/message_window.h"
#include "platform/text.h"
#include "render/scene_effects.h"
#include "render/scene_record.h"
#include "render/scene_renderer.h"
#include "render/transition.h"
#include "script/interpreter.h"
#include "shell/options.h"
#include "shell/utilities.h"

// Offsets from x 400, so the five places start out at x 152, 200, 400, 580 and 648. Opcode 121 can
// move them, and it subtracts 400 before it stores.
int32_t g_CharacterPositions[5] = {-248, -200, 0, 180, 248};

void MakePicturePath(char* path, const char* name) {
    // The prefix takes 3 of the 260 bytes and the terminator one, so at most 256 bytes of the name
    // survive. The caller must hand over a buffer of at least 260 bytes.
    std::snprintf(path, 260, "CG\\%s", name);
    for (unsigned char* p = reinterpret_cast<unsigned char*>(path); *p; ++p) {
        // In Shift-JIS the second byte of a character can have the value of a lower-case letter.
        // Both bytes are passed over, since turning 0x61 into 0x41 there would make another
        // character.
        if (plat::IsLeadByte(*p)) {
            // A name cut short can end in half a character. Stepping past it would skip the
            // terminator and run off the buffer.
            if (p[1] == '\0') break;
            ++p;
        } else if (*p >= 'a' && *p <= 'z') {
            *p = static_cast<unsigned char>(*p - 0x20);
        }
    }
}

namespace {

// A negative time survives skipping: 500 becomes 0, but -1, prepare without drawing, stays -1.
int SkipRule(int time) { return time >= 0 && IsTransitionSkipped() ? 0 : time; }

// The message frame closes for the change unless the script keeps it.
void MessageFrameRule() {
    if (!g_KeepMessageWindow) HideMessageFrame();
}

TransitionRecord Record(int x, int y, int width, int height, int time, int cutKind) {
    TransitionRecord record{};
    record.x = x;
    record.y = y;
    record.width = width;
    record.height = height;
    record.time = time;
    record.cutKind = static_cast<int8_t>(cutKind);
    return record;
}

// Holds a path for one call. As a temporary it lives until the end of the statement, so the text
// pointer must not be used after that.
struct Path {
    char text[260];
    explicit Path(const char* name) { MakePicturePath(text, name); }
};

int ShowBackground(const char* name, int x, int y, int width, int height, int time, int cutKind, int halve) {
    MessageFrameRule();
    if (!g_SceneRenderer) return 0;
    TransitionRecord record = Record(x, y, width, height, SkipRule(time), cutKind);
    record.byte37 = static_cast<int8_t>(halve);
    return g_SceneRenderer->SetBackground(Path(name).text, &record);
}

bool IsNull(const char* name) { return std::strcmp(name, "NULL") == 0; }

}  // namespace

int ShowBackgroundPicture(const char* name, int x, int y, int width, int height, int time, int cutKind) {
    return ShowBackground(name, x, y, width, height, time, cutKind, 0);
}

int ShowHalvedBackgroundPicture(const char* name, int x, int y, int width, int height, int time, int cutKind) {
    return ShowBackground(name, x, y, width, height, time, cutKind, 1);
}

int ShowBackgroundWithCharacter(const char* backgroundName, const char* pictureName, int time, int cutKind) {
    MessageFrameRule();
    if (!g_SceneRenderer) return 0;
    TransitionRecord record = Record(0, 0, 0, 0, SkipRule(time), cutKind);
    g_SceneRenderer->SetBackgroundAndPicture(Path(backgroundName).text, Path(pictureName).text, &record);
    return 0;
}

int ShowCentreCharacter(const char* name, int time, int cutKind) {
    MessageFrameRule();
    if (!g_SceneRenderer) return 0;
    TransitionRecord record = Record(0, 0, 0, 0, SkipRule(time), cutKind);
    g_SceneRenderer->ShowSinglePicture(Path(name).text, &record);
    return 0;
}

int PrepareBackgroundAndWait(const char* backgroundName, const char* pictureName, int variant, int time,
                             int cutKind) {
    return PrepareBackgroundAndWaitEx(backgroundName, pictureName, 0, variant, 0, 0, g_ClientWidth, g_ClientHeight, 0,
                                      0, time, cutKind);
}

int PrepareBackgroundAndWaitEx(const char* backgroundName, const char* pictureName, int byte39, int variant, int x,
                               int y, int width, int height, int word6, int word7, int time, int cutKind) {
    MessageFrameRule();
    if (!g_SceneRenderer) return 0;
    TransitionRecord record = Record(x, y, width, height, time, cutKind);
    record.word6 = word6;
    record.word7 = word7;
    record.byte39 = static_cast<int8_t>(byte39);
    Path background(backgroundName);
    // A null pictureName means no character and must be caught here, because Path would format it
    // as a string.
    if (!pictureName) return g_SceneRenderer->LoadBackgroundAndWait(variant, background.text, nullptr, &record);
    Path picture(pictureName);
    return g_SceneRenderer->LoadBackgroundAndWait(variant, background.text, picture.text, &record);
}

int CrossFadeToBackground(const char* name, int time, int cutKind, int byte39, int byte41) {
    MessageFrameRule();
    if (!g_SceneRenderer) return 0;
    TransitionRecord record = Record(0, 0, g_ClientWidth, g_ClientHeight, SkipRule(time), cutKind);
    record.byte39 = static_cast<int8_t>(byte39);
    record.byte41 = static_cast<int8_t>(byte41);
    g_SceneRenderer->SetBackgroundCrossFade(Path(name).text, nullptr, &record);
    return 0;
}

int CrossFadeToBackgroundAndPicture(const char* backgroundName, const char* pictureName, int time, int cutKind,
                                    int byte39, int byte41) {
    MessageFrameRule();
    if (!g_SceneRenderer) return 0;
    TransitionRecord record = Record(0, 0, 0, 0, SkipRule(time), cutKind);
    record.byte39 = static_cast<int8_t>(byte39);
    record.byte41 = static_cast<int8_t>(byte41);
    g_SceneRenderer->SetBackgroundCrossFade(Path(backgroundName).text, Path(pictureName).text, &record);
    return 0;
}

int ShowTwoPictures(const char* backgroundName, const char* ruleName, int time, int cutKind, int passed) {
    MessageFrameRule();
    if (!g_SceneRenderer) return 0;
    TransitionRecord record = Record(0, 0, g_ClientWidth, g_ClientHeight, SkipRule(time), cutKind);
    PrepareMaskTransition(Path(backgroundName).text, nullptr, Path(ruleName).text, &record, passed);
    return 0;
}

int RunMaskTransition(const char* backgroundName, const char* ruleName, int time, int cutKind, int thresholdStep,
                      int bandDivisor, int passed) {
    MessageFrameRule();
    if (!g_SceneRenderer) return 0;
    TransitionRecord record = Record(0, 0, 0, 0, SkipRule(time), cutKind);
    return MaskTransition(Path(backgroundName).text, Path(ruleName).text, &record, thresholdStep,
                          bandDivisor & 0xFF, passed);
}

int ShowFullScreenPicture(const char*, int, int, int, int, int, int, int time, int) {
    if (!g_SceneRenderer) return 0;
    TransitionRecord record = Record(0, 0, g_ClientWidth, g_ClientHeight, time, 0);
    std::memset(g_SceneRenderer->m_currentImage.name, 0, sizeof g_SceneRenderer->m_currentImage.name);
    return g_SceneRenderer->RunFullScreenCrossFade(0, 0, &record);
}

int ShakeScreenCommand(int axis, int amplitude, int periodMs, int duration, int cutKind) {
    // The duration travels in x, a hundredfold, and the period in time: a duration of 5 gives x
    // 500. Neither the skip rule nor the message frame rule is applied, so the caller has to
    // decide on both.
    TransitionRecord record = Record(duration * 100, 0, 0, 0, periodMs, cutKind);
    record.byte39 = static_cast<int8_t>(axis);
    record.byte40 = static_cast<int8_t>(amplitude);
    return ShakeScreen(&record);
}

int ShowSceneCharacters(const char* left, const char* centre, const char* right, const char* background,
                        int modeTime, int crossFadeTime, int passed) {
    MessageFrameRule();
    SceneRecordEntry& scene = g_SceneRecord[SCENE_BACKGROUND_ENTRY];
    for (int i = 0; i < 3; ++i) {
        // Entry i's z order becomes an index here, which turns the list round: orders 3, 1, 2 give
        // order[3] = 0, order[1] = 1, order[2] = 2. If two entries share a z order, the later one
        // wins. The caller must have set order[0] beforehand.
        uint8_t z = g_SceneRecord[i].order[0];
        if (z < 4) scene.order[z] = static_cast<uint8_t>(i);  // a z order past the table is not recorded
    }
    const char* names[3] = {left, centre, right};
    bool named[3] = {!IsNull(left), !IsNull(centre), !IsNull(right)};
    int count = named[0] + named[1] + named[2];
    // These index g_CharacterPositions. Any count but two keeps the far left, centre and far right
    // places. Two characters take indexes 1 and 3, x 200 and 580 by default, whichever two they
    // are.
    int p[3] = {0, 2, 4};
    if (count == 2) {
        if (named[0] && named[1]) {
            p[0] = 1, p[1] = 3, p[2] = 4;
        } else if (named[0] && named[2]) {
            p[0] = 1, p[1] = 2, p[2] = 3;
        } else {
            p[0] = 0, p[1] = 1, p[2] = 3;
        }
    }
    // Mind the order of the fields: left goes to wordA, centre to wordE and right to wordC.
    scene.wordA = g_CharacterPositions[p[0]] + 400;
    scene.wordE = g_CharacterPositions[p[1]] + 400;
    scene.wordC = g_CharacterPositions[p[2]] + 400;
    auto setEntry = [](SceneRecordEntry& entry, const char* name) {
        char path[260];
        MakePicturePath(path, name);
        CopyStringBounded(entry.path, sizeof entry.path, path);
        CopyStringBounded(entry.baseName, sizeof entry.baseName, name);
    };
    // When the background is "NULL", its entry and those of the unnamed places keep their path and
    // name. Otherwise all four entries are rewritten, empty places included.
    if (IsNull(background)) {
        for (int i = 0; i < 3; ++i)
            if (named[i]) setEntry(g_SceneRecord[i], names[i]);
    } else {
        setEntry(scene, background);
        for (int i = 0; i < 3; ++i) setEntry(g_SceneRecord[i], names[i]);
    }
    ShowRecordedScene(g_SceneRecord, SkipRule(modeTime), crossFadeTime, passed);
    return 0;
}

int QueryZero() { return 0; }
