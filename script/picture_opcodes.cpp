/*
 * Runs the script's picture opcodes: a handler reads its operands, resolves "SAME", updates the
 * recorded scene and calls a picture command or the renderer. The handlers share g_SceneRecord,
 * whose background entry names the current picture, and the message lines, overlay name, dimmed
 * flag and keep-window flag. Operands are read first, because the cursor must be past them even
 * when a handler returns early. Tests against the current background come before the new names are
 * recorded. InstallPictureOpcodes ties the codes to the handlers, and a handler that serves
 * several codes tells them apart by its argument.
 */
#include "script/picture_opcodes.h"

#include <cstring>

#include "message/message_text.h"
#include "message/message_window.h"
#include "render/animations.h"
#include "render/picture_effects.h"
#include "render/scene_effects.h"
#include "render/scene_record.h"
#include "render/scene_renderer.h"
#include "render/scene_restore.h"
#include "render/transition.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/picture_commands.h"
#include "script/rewind.h"
#include "script/save_files.h"
#include "script/script_reader.h"
#include "script/variables.h"
#include "shell/options.h"
#include "shell/utilities.h"
#include "shell/window_state.h"

// The first 4 characters of a name make its group, or 5 when the last path component starts with a
// capital U: "B012A" and "B012B" share a group, "U0121" and "U0122" do not.
int GetPictureGroupLength(const char* name) { return LastPathComponent(name)[0] == 'U' ? 5 : 4; }

namespace {

using Name = char[260];

SceneRecordEntry& Background() { return g_SceneRecord[SCENE_BACKGROUND_ENTRY]; }
// Points into the live record, so after BackgroundNames it yields the new name. Comparisons with
// the previous picture have to come first.
const char* CurrentBackground() { return Background().baseName; }

// Taking the array by reference keeps sizeof at 260; with a plain pointer parameter it would be
// the size of a pointer.
void ReadName(Name& name) { ReadScriptString(name, sizeof name); }
int Word() { return static_cast<int>(ReadScriptWord()); }
int SignedDword() { return static_cast<int32_t>(ReadScriptDword()); }
void Result(uint32_t variable, int value) { SetScriptVar(variable, static_cast<uint32_t>(value)); }

// A time operand of 255 stands for -1 (prepare without drawing).
int TimeOperand(int t) { return t == 255 ? -1 : t; }
// F: the time is 0 when skipping, when transitions are off (unless it is -1) or the window is inactive.
int TimeRule(int t) { return IsFastForwarding() || (g_TransitionTime == 0 && t != -1) || !g_AppActive ? 0 : t; }
// F0: the change runs at once.
bool AtOnce() { return IsFastForwarding() || g_TransitionTime == 0 || !g_AppActive; }
int Width() { return g_ClientWidth; }
int Height() { return g_ClientHeight; }

void Arrange() {  // A
    if (g_SceneRenderer) g_SceneRenderer->ArrangeCharacters();
}

void ReleaseOverlay() {  // B
    // A non-empty g_OverlayName is the sign that an overlay is up, so a second call does nothing.
    // Op16 sets the name.
    if (!g_OverlayName[0]) return;
    ReleaseOverlayLayer();
    std::memset(g_OverlayName, 0, sizeof g_OverlayName);
    g_OverlayY = -1;
    g_OverlayHeight = 0;
}

// Must run before the name is compared, recorded, marked as seen or drawn, since those steps need
// the name of the actual picture.
void Same(Name& name) {  // C
    if (std::strcmp(name, "SAME") == 0) CopyStringBounded(name, sizeof name, CurrentBackground());
}

bool SameGroup(const char* name) {
    return std::strncmp(name, CurrentBackground(), static_cast<size_t>(GetPictureGroupLength(name))) == 0;
}

void ClearLines() { std::memset(g_MessageLines, 0, sizeof g_MessageLines); }  // E

// Has to run before BackgroundNames: afterwards the name would match itself and the old text would
// stay.
void GroupText(const char* name) {  // D
    if (!SameGroup(name)) ClearLines();
}

bool LinesHoldText() {
    for (const char* line : g_MessageLines)
        if (line[0]) return true;
    return false;
}

bool IsNullName(const char* name) { return std::strcmp(name, "NULL") == 0; }

// G: the scene already shows this background (and this centre character, when one is given).
bool Unchanged(const char* background, const char* centre) {
    // A dimmed scene counts as changed even under the same name, so it is drawn again.
    if (std::strcmp(background, CurrentBackground()) != 0 || g_SceneDimmed != 0) return false;
    const char* want[3] = {"NULL", centre ? centre : "NULL", "NULL"};
    for (int i = 0; i < 3; ++i)
        if (std::strcmp(g_SceneRecord[i].baseName, want[i]) != 0) return false;
    return true;
}

// H: the message window stays for a background of the same group (or the same one, with text up).
bool KeepWindow(const char* name, bool identicalOnly) {
    bool group = SameGroup(name);
    bool identical = std::strcmp(name, CurrentBackground()) == 0 && LinesHoldText();
    // The flag is only raised here, never lowered. MessageFrameRule in the picture commands reads
    // it to leave the frame open. The return value is the group test alone, whatever identicalOnly
    // says.
    if ((!identicalOnly && group) || identical) g_KeepMessageWindow = 1;
    return group;
}

// I: the cross-fade's variant, from the background shown now.
int Variant(const char* name, bool sameGroup, bool withCharacter, bool groupVariant) {
    bool special = std::strcmp(name, "WHITE") == 0 || std::strcmp(name, "BLACK") == 0;
    // Leaving "WHITE" gives 3 and leaving "BLACK" gives 2, ahead of the group test. With a
    // character, a change to "WHITE" or "BLACK" itself skips these two. From "BLACK" to "B012A"
    // the variant is 2; from "B012B" to "B012A" it is 1 if groupVariant is set, else 0.
    if (!withCharacter || !special) {
        if (std::strcmp(CurrentBackground(), "WHITE") == 0) return 3;
        if (std::strcmp(CurrentBackground(), "BLACK") == 0) return 2;
    }
    return groupVariant && sameGroup ? 1 : 0;
}

void ClearBlur(SceneRecordEntry& entry) { entry.wordF = entry.wordG = entry.wordH = 0; }

void OtherSceneNames() {  // the rest of J: blur off, no characters
    ClearBlur(Background());
    for (int i = 0; i < 3; ++i) CopyStringBounded(g_SceneRecord[i].baseName, sizeof g_SceneRecord[i].baseName, "NULL");
}

// Changes base names and blur words only; the path fields stay as they were, so a handler that
// needs new paths in the record calls SetRecordedPath as well.
void BackgroundNames(const char* name) {  // J
    CopyStringBounded(Background().baseName, sizeof Background().baseName, name);
    OtherSceneNames();
}

// The centre character alone: entries "NULL", the character, "NULL" with z orders 3, 1, 2.
void CentreOnly(const char* character) {
    for (int i : {0, 2}) CopyStringBounded(g_SceneRecord[i].baseName, sizeof g_SceneRecord[i].baseName, "NULL");
    CopyStringBounded(g_SceneRecord[1].baseName, sizeof g_SceneRecord[1].baseName, character);
    g_SceneRecord[0].order[0] = 3;
    g_SceneRecord[1].order[0] = 1;
    g_SceneRecord[2].order[0] = 2;
}

// CentreOnly must come second, because BackgroundNames sets all three character names to "NULL".
void CentreNames(const char* background, const char* character) {  // K
    BackgroundNames(background);
    CentreOnly(character);
    ClearBlur(g_SceneRecord[1]);
}

void Seen(const char* name) { MarkPictureSeen(name); }  // L
void Undim() { g_SceneDimmed = 0; }                      // M

void SetRecordedPath(SceneRecordEntry& entry, const char* name) {
    char path[260];
    MakePicturePath(path, name);
    CopyStringBounded(entry.path, sizeof entry.path, path);
}

int RestoreWhole(int time, int cutKind) {
    TransitionRecord record{};
    record.width = Width();
    record.height = Height();
    record.time = time;
    record.cutKind = static_cast<int8_t>(cutKind);
    return RestoreScene(&record);
}

// Used for any picture that fills the client area, not just "WHITE" and "BLACK". Going through
// ShowBackgroundPicture, it also closes the message frame unless g_KeepMessageWindow is set.
void ShowSpecial(const char* name, int time) { ShowBackgroundPicture(name, 0, 0, Width(), Height(), time, 0); }


// Background opcodes.

bool Op43(uint32_t code) {
    Name name;
    ReadName(name);
    // The initialisers of one declaration run left to right, so several reads on a line still
    // follow the bytecode order. The same calls written as function arguments would have no fixed
    // order.
    int x = SignedDword(), y = SignedDword(), width = Word(), height = Word();
    int time = TimeOperand(Word()), cut = Word();
    uint32_t result = ReadScriptWord();
    Arrange();
    ReleaseOverlay();
    Same(name);
    GroupText(name);
    g_BackgroundRect.x = x;
    g_BackgroundRect.y = y;
    if (code == 43) {
        BackgroundNames(name);
        Result(result, ShowBackgroundPicture(name, x, y, width, height, TimeRule(time), cut));
        Seen(name);
        Undim();
    } else {
        // 44 leaves the recorded names as they are and passes the time without TimeRule. The
        // dimmed flag makes Unchanged fail, so a later 46 that names the recorded background still
        // draws.
        Result(result, ShowHalvedBackgroundPicture(name, x, y, width, height, time, cut));
        Seen(name);
        g_SceneDimmed = 1;
    }
    return true;
}

bool Op45(uint32_t) {
    Name name;
    ReadName(name);
    for (int i = 0; i < 4; ++i) Word();
    Arrange();
    ReleaseOverlay();
    return true;
}

bool Op46(uint32_t code) {
    Name name;
    ReadName(name);
    int time = TimeOperand(Word()), cut = Word();
    uint32_t result = ReadScriptWord();
    ReleaseOverlay();
    Same(name);
    GroupText(name);
    // A nonzero cut kind sets g_EffectState to 5 for the length of the change. Each way out must
    // put it back to 0, the early return included.
    if (cut) g_EffectState = 5;
    // Nothing to draw: the result variable keeps its value and the picture is not marked as seen.
    if (Unchanged(name, nullptr)) {
        if (cut) g_EffectState = 0;
        return true;
    }
    // Both tests look at the old background, so they come before BackgroundNames. Variant needs
    // the group answer that KeepWindow returns.
    bool group = KeepWindow(name, false);
    int variant = Variant(name, group, false, true);
    Arrange();
    BackgroundNames(name);
    int t = TimeRule(time);
    // With t at 0 a plain show replaces the cross-fade; -1 is not 0 and still goes to the
    // cross-fade. Code 48 differs from 46 only in the byte39 it passes there.
    if (t == 0) {
        Result(result, ShowBackgroundPicture(name, 0, 0, Width(), Height(), 0, cut));
    } else {
        Result(result, CrossFadeToBackground(name, t, cut, code == 48 ? 1 : 0, variant));
    }
    Seen(name);
    Undim();
    if (cut) g_EffectState = 0;
    return true;
}

bool Op194(uint32_t) {
    Name name;
    ReadName(name);
    int time = TimeOperand(Word());
    ReleaseOverlay();
    Same(name);
    GroupText(name);
    // Marked before the early return, so a picture already on screen counts as seen here, unlike
    // in Op46.
    Seen(name);
    if (Unchanged(name, nullptr)) return true;
    bool group = KeepWindow(name, false);
    int variant = Variant(name, group, false, true);
    Arrange();
    BackgroundNames(name);
    if (IsFastForwarding()) {
        ShowSpecial(name, 0);
    } else if ((g_TransitionTime != 0 || time == -1) && g_AppActive) {
        // A time of -1 gets here even with transitions off, but not while fast-forwarding or with
        // the window inactive.
        CrossFadeToBackground(name, time, 0, 0, variant);
    } else {
        ShowSpecial(name, 0);
    }
    Undim();
    return true;
}

bool Op188(uint32_t) {
    Name name;
    ReadName(name);
    int time = TimeOperand(Word());
    ReleaseOverlay();
    ClearLines();
    Same(name);
    Seen(name);
    ShowSpecial(name, TimeRule(time));
    BackgroundNames(name);
    return true;
}

bool Op191(uint32_t) {
    Name name;
    ReadName(name);
    Arrange();
    ReleaseOverlay();
    ClearLines();
    Same(name);
    ShowSpecial(name, 0);
    Seen(name);
    Undim();
    BackgroundNames(name);
    return true;
}

bool Op55(uint32_t) {
    Name name;
    ReadName(name);
    for (int i = 0; i < 8; ++i) Word();
    uint32_t result = ReadScriptWord();
    Arrange();
    ReleaseOverlay();
    ClearMessagePage(1);
    BackgroundNames(name);
    Result(result, QueryZero());
    Seen(name);
    Undim();
    return true;
}

bool Op58(uint32_t) {
    Name name, second;
    ReadName(name);
    ReadName(second);
    for (int i = 0; i < 3; ++i) Word();
    uint32_t result = ReadScriptWord();
    Arrange();
    ReleaseOverlay();
    ClearLines();
    Result(result, QueryZero());
    Seen(name);
    Seen(second);
    return true;
}

// 33, 190: to black, unless the scene is black already.
void FadeToBlack(int time) {
    ClearMessagePage(1);
    HideMessageFrame();
    ClearLines();
    if (std::strcmp(CurrentBackground(), "BLACK") == 0) return;
    ShowSpecial("BLACK", AtOnce() ? 0 : time);
    BackgroundNames("BLACK");
}

bool Op33(uint32_t) {
    int words[7];
    for (int& w : words) w = Word();
    Arrange();
    FadeToBlack(words[4]);
    return true;
}

bool Op180(uint32_t) {
    ShowSpecial("BLACK", 0);
    BackgroundNames("BLACK");
    return true;
}

bool Op190(uint32_t) {
    int time = Word();
    Arrange();
    ReleaseOverlay();
    FadeToBlack(time);
    return true;
}

bool Op1(uint32_t) {
    int k = Word();
    if (k == 1) {
        HideMessageFrame();
        ShowSpecial("BLACK", 0);
    } else if (k == 2) {
        ClearMessagePage(1);
        HideMessageFrame();
    }
    return true;
}

bool Op173(uint32_t) {
    HideMessageFrame();
    return true;
}

bool Op179(uint32_t) {
    TransitionRecord record{};
    record.x = Word(), record.y = Word(), record.width = Word(), record.height = Word();
    record.time = Word();
    record.cutKind = static_cast<int8_t>(Word());
    record.byte39 = 1;
    uint32_t result = ReadScriptWord();
    Arrange();
    ClearMessagePage(1);
    HideMessageFrame();
    ClearLines();
    if (AtOnce()) {
        ShowSpecial("WHITE", 0);
        Result(result, 0);
    } else {
        // Time -1 prepares the white picture without drawing; SetWhiteBackground is then given the
        // script's rectangle and time.
        ShowSpecial("WHITE", -1);
        Result(result, g_SceneRenderer ? g_SceneRenderer->SetWhiteBackground(&record) : 0);
    }
    BackgroundNames("WHITE");
    return true;
}

bool Op222(uint32_t) {
    int time = Word();
    Arrange();
    ReleaseOverlay();
    ClearMessagePage(1);
    HideMessageFrame();
    ClearLines();
    if (!IsFastForwarding() && g_TransitionTime != 0 && g_AppActive && g_SceneRenderer) {
        TransitionRecord record{};
        record.width = Width();
        record.height = Height();
        record.time = time;
        record.byte39 = 1;
        g_SceneRenderer->SetWhiteBackground(&record);
    } else {
        ShowSpecial("WHITE", 0);
    }
    BackgroundNames("WHITE");
    return true;
}

bool Op220(uint32_t) {
    Name name;
    ReadName(name);
    int time = Word();
    ReleaseOverlay();
    ClearLines();
    Same(name);
    if (AtOnce()) {
        ShowSpecial(name, 0);
    } else {
        // Two steps: the picture is prepared unseen, then RestoreWhole is called with the script's
        // time. SkipRule leaves -1 alone, so the first step never draws. Op221 works the same way
        // with a character.
        ShowSpecial(name, -1);
        RestoreWhole(time, 0);
    }
    Seen(name);
    return true;
}

bool Op32(uint32_t code) {
    TransitionRecord record{};
    record.x = Word(), record.y = Word(), record.width = Word(), record.height = Word();
    record.time = Word();
    record.cutKind = static_cast<int8_t>(Word());
    uint32_t result = ReadScriptWord();
    if (code == 32) {
        HideMessageFrame();
        Result(result, g_SceneRenderer ? g_SceneRenderer->RunCrossFade(&record) : 0);
    } else {
        Result(result, RestoreScene(&record));
    }
    return true;
}

bool Op56(uint32_t code) {
    Name name;
    ReadName(name);
    int variant = Word();
    // 198 has no time, cut or result in the bytecode. Reading them anyway would eat into the
    // opcodes that follow.
    int time = code == 56 ? Word() : 0, cut = code == 56 ? Word() : 0;
    uint32_t result = code == 56 ? ReadScriptWord() : 0;
    Arrange();
    ReleaseOverlay();
    Same(name);
    ClearLines();
    BackgroundNames(name);
    int value = PrepareBackgroundAndWait(name, nullptr, variant, time, cut);
    if (code == 56) Result(result, value);
    Seen(name);
    return true;
}

// 59 and 60: the extended preparation, with or without a character.
bool Op59(uint32_t code) {
    Name name, character;
    ReadName(name);
    if (code == 60) ReadName(character);
    // Ten words in order: byte39, variant, x, y, width, height, word6, word7, time, cut kind. Op61
    // reads the same layout without a name.
    int w[10];
    for (int& v : w) v = Word();
    uint32_t result = ReadScriptWord();
    Arrange();
    ReleaseOverlay();
    ClearLines();
    Same(name);
    Result(result, PrepareBackgroundAndWaitEx(name, code == 60 ? character : nullptr, w[0], w[1], w[2], w[3], w[4],
                                              w[5], w[6], w[7], w[8], w[9]));
    ShowSpecial("BLACK", -1);
    return true;
}

bool Op61(uint32_t) {
    int w[10];
    for (int& v : w) v = Word();
    uint32_t result = ReadScriptWord();
    Arrange();
    ReleaseOverlay();
    ClearLines();
    TransitionRecord record{};
    record.byte39 = static_cast<int8_t>(w[0]);
    record.x = w[2], record.y = w[3], record.width = w[4], record.height = w[5];
    record.word6 = w[6], record.word7 = w[7], record.time = w[8];
    record.cutKind = static_cast<int8_t>(w[9]);
    Result(result, TimedEffectWait(w[1], &record));
    ShowSpecial("BLACK", -1);
    return true;
}

bool Op50(uint32_t) {
    Name name, rule;
    ReadName(name);
    ReadName(rule);
    int time = Word(), cut = Word(), a = Word(), b = Word(), c = Word();
    Arrange();
    ReleaseOverlay();
    Same(name);
    GroupText(name);
    BackgroundNames(name);
    if (AtOnce()) {
        ShowSpecial(name, 0);
    } else {
        RunMaskTransition(name, rule, time, cut, a, b, c);
    }
    Seen(name);
    return true;
}

bool Op51(uint32_t) {
    Name name;
    ReadName(name);
    int a[6];
    for (int& v : a) v = Word();
    int time = TimeOperand(Word()), c = Word();
    uint32_t result = ReadScriptWord();
    Arrange();
    ReleaseOverlay();
    Result(result, ShowFullScreenPicture(name, a[0], a[1], a[2], a[3], a[4], a[5], time, c));
    return true;
}

bool Op37(uint32_t) {
    Name name, rule;
    ReadName(name);
    ReadName(rule);
    int time = Word(), cut = Word(), a = Word();
    Word();  // read, not used
    ShowTwoPictures(name, rule, time, cut, a);
    return true;
}

bool Op192(uint32_t code) {
    Name name;
    ReadName(name);
    int kind = Word(), cross = Word(), passes = Word();
    int rect[4] = {0, 0, Width(), Height()};
    // Kind 1 leaves out one pixel on each side: a client area of 800 by 600 gives 1, 1, 798, 598.
    // Opcode 193 then reads its own rectangle over this.
    if (kind == 1) rect[0] = 1, rect[1] = 1, rect[2] = Width() - 2, rect[3] = Height() - 2;
    if (code == 193)
        for (int& v : rect) v = Word();
    int e = Word();
    Arrange();
    ReleaseOverlay();
    // Must precede the writes below, because it sets the three blur words to 0.
    BackgroundNames(name);
    SceneRecordEntry& bg = Background();
    bg.wordF = kind;
    bg.wordH = cross;
    bg.wordG = passes;
    bg.wordA = rect[0], bg.wordB = rect[1], bg.wordC = rect[2], bg.wordD = rect[3];
    char path[260];
    MakePicturePath(path, name);
    if (g_SceneRenderer) g_SceneRenderer->SetBackgroundLayer(path, e);
    return true;
}

bool Op187(uint32_t) {
    int n = Word();
    g_KeepMessageWindow = 1;
    ScrollBackground(n);
    return true;
}

bool Op225(uint32_t) {
    Name name;
    ReadName(name);
    int frames = Word(), rate = Word();
    ClearMessagePage(1);
    HideMessageFrame();
    ShowSpecial("BLACK", 0);
    ClearRewindHistory();
    Seen(name);
    // The black screen, the rewind history and the seen mark are dealt with before this test. A
    // skipped animation therefore leaves the screen black, and "WHITE" is not recorded as the
    // background.
    if (IsFastForwarding() || !g_AppActive) return true;
    char path[260];
    MakePicturePath(path, name);
    // A rate of 0 shows the frames without a pause.
    PlayIafAnimation(path, frames, rate > 0 ? 1000 / rate : 0, 1);
    ShowSpecial("WHITE", 0);
    g_EffectState = 0;
    BackgroundNames("WHITE");
    return true;
}

// Background and centre character opcodes.

// A background, a character, a time, and (for the opcodes that have them) a cut kind and a result.
struct BackgroundAndCharacter {
    Name background, character;
    int time = 0, cut = 0;
    uint32_t result = 0;
    // Constructing this moves the script cursor, so it must be the first thing a handler does.
    // Codes 189 and 195 have neither cut nor result; both then stay 0.
    explicit BackgroundAndCharacter(bool withCutAndResult) {
        ReadName(background);
        ReadName(character);
        time = TimeOperand(Word());
        if (withCutAndResult) {
            cut = Word();
            result = ReadScriptWord();
        }
    }
};

bool Op47(uint32_t code) {
    BackgroundAndCharacter operands(code != 195);
    // Binds by position, so the five names must follow the order of the struct's members.
    auto& [background, character, time, cut, result] = operands;
    ReleaseOverlay();
    Same(background);
    GroupText(background);
    if (code == 195) Seen(background);
    if (Unchanged(background, character)) return true;
    bool group = KeepWindow(background, code == 195);
    int variant = Variant(background, group, true, code != 195);
    Arrange();
    CentreNames(background, character);
    int t = TimeRule(time);
    // Variant 3 means coming from "WHITE". With time left, the change is made from the record:
    // centre and background paths are written, left and right set to "NULL", and RestoreWhole is
    // called. There t equals time, as TimeRule returns either 0 or its argument.
    if (variant == 3) {
        if (t == 0) {
            ShowBackgroundWithCharacter(background, character, 0, cut);
        } else {
            for (int i : {0, 2}) CopyStringBounded(g_SceneRecord[i].path, sizeof g_SceneRecord[i].path, "NULL");
            SetRecordedPath(g_SceneRecord[1], character);
            SetRecordedPath(Background(), background);
            RestoreWhole(time, 0);
        }
    } else if (code == 49) {
        Result(result, CrossFadeToBackgroundAndPicture(background, character, t, cut, 1, variant));
    } else if (code == 47) {
        if (t == 0) {
            Result(result, ShowBackgroundWithCharacter(background, character, 0, cut));
        } else {
            Result(result, CrossFadeToBackgroundAndPicture(background, character, t, cut, 0, variant));
        }
    } else if (variant == 0) {
        if (t == 0) {
            ShowBackgroundWithCharacter(background, character, 0, 0);
        } else {
            CrossFadeToBackgroundAndPicture(background, character, t, 0, 0, 0);
        }
    } else {
        // Only 195 with variant 2, coming from "BLACK", gets here: 195 does not ask for the group
        // variant, so 1 cannot occur.
        ShowBackgroundWithCharacter(background, character, t, 0);
    }
    if (code != 195) {
        Seen(background);
        Seen(character);
    }
    Undim();
    return true;
}

bool Op54(uint32_t code) {
    BackgroundAndCharacter operands(code == 54);
    auto& [background, character, time, cut, result] = operands;
    // 54 keeps the text within a group and writes a result; 189 has none to write and clears the
    // text every time.
    if (code == 54) {
        Arrange();
        ReleaseOverlay();
        Same(background);
        GroupText(background);
        Result(result, ShowBackgroundWithCharacter(background, character, TimeRule(time), cut));
        CentreNames(background, character);
        Seen(background);
        Seen(character);
        Undim();
    } else {
        ReleaseOverlay();
        ClearLines();
        Same(background);
        Seen(background);
        ShowBackgroundWithCharacter(background, character, TimeRule(time), 0);
        CentreNames(background, character);
    }
    return true;
}

bool Op197(uint32_t) {
    Name background, character;
    ReadName(background);
    ReadName(character);
    ReleaseOverlay();
    Same(background);
    GroupText(background);
    CentreNames(background, character);
    KeepWindow(background, true);
    Arrange();
    ShowBackgroundWithCharacter(background, character, 0, 0);
    Seen(background);
    Undim();
    return true;
}

bool Op221(uint32_t) {
    Name background, character;
    ReadName(background);
    ReadName(character);
    int time = Word();
    ReleaseOverlay();
    ClearLines();
    Same(background);
    Seen(background);
    if (AtOnce()) {
        ShowBackgroundWithCharacter(background, character, 0, 0);
    } else {
        ShowBackgroundWithCharacter(background, character, -1, 0);
        RestoreWhole(time, 0);
    }
    return true;
}


bool Op53(uint32_t) {
    Name character;
    ReadName(character);
    int time = TimeOperand(Word()), cut = Word();
    uint32_t result = ReadScriptWord();
    Arrange();
    ReleaseOverlay();
    // Only the centre name is compared, so characters at the sides do not force a redraw. On this
    // way out the result variable is not written.
    if (std::strcmp(g_SceneRecord[1].baseName, character) == 0 && g_SceneDimmed == 0) return true;
    // The background stays, so CentreOnly is used in place of CentreNames, which would overwrite
    // its name.
    CentreOnly(character);
    Result(result, ShowCentreCharacter(character, TimeRule(time), cut));
    Seen(character);
    Undim();
    return true;
}

bool Op196(uint32_t) {
    Name character;
    ReadName(character);
    ReleaseOverlay();
    CentreOnly(character);
    // The message window is kept whether or not it holds text. The flag must be up before the
    // command runs, since that is where the frame is closed.
    g_KeepMessageWindow = 1;
    Arrange();
    ShowCentreCharacter(character, 0, 0);
    Seen(character);
    Undim();
    return true;
}

bool Op57(uint32_t code) {
    Name background, character;
    ReadName(background);
    ReadName(character);
    int variant = Word();
    int time = code == 57 ? Word() : 0, cut = code == 57 ? Word() : 0;
    uint32_t result = code == 57 ? ReadScriptWord() : 0;
    Arrange();
    ReleaseOverlay();
    Same(background);
    ClearLines();
    CentreNames(background, character);
    int value = PrepareBackgroundAndWait(background, character, variant, time, cut);
    if (code == 57) {
        Result(result, value);
        Seen(character);
    }
    Seen(background);
    return true;
}

bool Op52(uint32_t) {
    Name left, centre, right, background;
    ReadName(left);
    ReadName(centre);
    ReadName(right);
    ReadName(background);
    int z[3] = {Word(), Word(), Word()};
    int time = TimeOperand(Word()), time2 = Word();
    uint32_t result = ReadScriptWord();
    ReleaseOverlay();
    Same(background);
    GroupText(background);
    // Taken before the record is overwritten below, because it decides later how the scene is
    // drawn. Any name that begins with "WHITE" counts.
    bool afterWhite = std::strncmp(CurrentBackground(), "WHITE", 5) == 0;
    if (afterWhite) ClearLines();
    KeepWindow(background, true);
    Arrange();
    const char* names[3] = {left, centre, right};
    for (int i = 0; i < 3; ++i) {
        CopyStringBounded(g_SceneRecord[i].baseName, sizeof g_SceneRecord[i].baseName, names[i]);
        ClearBlur(g_SceneRecord[i]);
        // ShowSceneCharacters reads the z order from here, so it has to be stored before that
        // call. Only the low 8 bits are kept.
        g_SceneRecord[i].order[0] = static_cast<uint8_t>(z[i]);
    }
    CopyStringBounded(Background().baseName, sizeof Background().baseName, background);
    // The same test as TimeRule, except that both times drop to 0 together. With transitions off
    // and an operand of 255, time is -1 and both are kept.
    if (IsFastForwarding() || (g_TransitionTime == 0 && time != -1) || !g_AppActive) time = time2 = 0;
    if (!afterWhite) {
        // The operands change places: time2 goes in as modeTime, time as crossFadeTime.
        Result(result, ShowSceneCharacters(left, centre, right, background, time2, time, 0));
    } else {
        // The same route as variant 3 in Op47: the paths are written to the record before
        // RestoreWhole. Empty places get the bare text "NULL", not a path made from it.
        for (int i = 0; i < 3; ++i) {
            if (IsNullName(names[i])) {
                CopyStringBounded(g_SceneRecord[i].path, sizeof g_SceneRecord[i].path, "NULL");
            } else {
                SetRecordedPath(g_SceneRecord[i], names[i]);
            }
        }
        SetRecordedPath(Background(), background);
        RestoreWhole(time, 0);
    }
    const char* shown[4] = {left, centre, right, background};
    for (const char* name : shown)
        if (!IsNullName(name)) Seen(name);
    Undim();
    return true;
}

// Character groups: up to three names, each with its codes and fade, then the time and a flag.

enum class GroupKind { Show, ShowFade, Add, AddFade, Remove, RemoveFade };

bool CharacterGroup(uint32_t code) {
    char paths[3][260];
    int count = 0;
    TransitionRecord record{};
    // Reading comes before the renderer test; returning first would leave the cursor among the
    // operands.
    ReadCharacterGroup(code, paths, &count, &record);
    // 216 and 219 are the removals of three characters; the other sixteen codes keep the message
    // window.
    if (code != 216 && code != 219) g_KeepMessageWindow = 1;
    SceneRenderer* r = g_SceneRenderer;
    if (!r) return true;
    // ReadCharacterGroup fills only the first count paths, so the rest are passed as null and not
    // as uninitialised text.
    const char* p[3] = {paths[0], count > 1 ? paths[1] : nullptr, count > 2 ? paths[2] : nullptr};
    if (code <= 207) {
        r->ShowCharacters(p[0], p[1], p[2], &record);
    } else if (code <= 213) {
        r->AddCharacters(p[0], p[1], p[2], &record);
    } else {
        r->RemoveCharacters(p[0], p[1], p[2], &record);
    }
    r->RecordScene();
    return true;
}

}  // namespace

// Decodes codes 202 to 219 as six blocks of three: show from 202, show with fade from 205, add
// from 208, add with fade from 211, remove from 214, remove with fade from 217. The place within a
// block gives the number of names: 206 is show with fade and (206 - 202) % 3 + 1 = 2 names. Other
// codes must not be passed.
void ReadCharacterGroup(uint32_t code, char paths[3][260], int* countOut, TransitionRecord* recordOut) {
    GroupKind kind;
    int count;
    if (code <= 207) {
        kind = code <= 204 ? GroupKind::Show : GroupKind::ShowFade;
        count = static_cast<int>((code - 202) % 3) + 1;
    } else if (code <= 213) {
        kind = code <= 210 ? GroupKind::Add : GroupKind::AddFade;
        count = static_cast<int>((code - 208) % 3) + 1;
    } else {
        kind = code <= 216 ? GroupKind::Remove : GroupKind::RemoveFade;
        count = static_cast<int>((code - 214) % 3) + 1;
    }
    bool show = kind == GroupKind::Show || kind == GroupKind::ShowFade;
    bool add = kind == GroupKind::Add || kind == GroupKind::AddFade;
    bool fades = kind == GroupKind::ShowFade || kind == GroupKind::AddFade || kind == GroupKind::RemoveFade;
    int first[3] = {}, second[3] = {}, fade[3] = {};
    for (int k = 0; k < count; ++k) {
        Name name;
        ReadName(name);
        // Each name is followed by its own words: two for show, one for add, none for remove, then
        // the fade where there is one. Code 211 thus reads name, first, fade, and after that the
        // time and the flag.
        if (show || add) first[k] = Word();
        if (show) second[k] = Word();
        if (fades) fade[k] = Word();
        MakePicturePath(paths[k], name);
    }
    TransitionRecord record{};
    record.time = Word();
    record.byte40 = static_cast<int8_t>(Word());
    if (show) {
        // The record's geometry fields carry the character codes in pairs: x and y, width and
        // height, word6 and word7. A missing character is marked -1: code 203 fills the first two
        // pairs and leaves word6 and word7 at -1.
        record.width = record.height = record.word6 = record.word7 = -1;
        record.x = first[0], record.y = second[0];
        if (count > 1) record.width = first[1], record.height = second[1];
        if (count > 2) record.word6 = first[2], record.word7 = second[2];
    } else if (add) {
        // Add has one code per name, in x, width and word6. Missing ones are -1 for add with fade
        // and 0 for plain add.
        record.x = first[0];
        if (kind == GroupKind::AddFade) record.width = record.word6 = -1;
        if (count > 1) record.width = first[1];
        if (count > 2) record.word6 = first[2];
    }
    if (fades) {
        record.cutKind = static_cast<int8_t>(fade[0]);
        record.byte37 = static_cast<int8_t>(fade[1]);
        record.byte38 = static_cast<int8_t>(fade[2]);
    }
    *countOut = count;
    *recordOut = record;
}

namespace {

// Other picture opcodes.

bool Op16(uint32_t code) {
    Name name;
    ReadName(name);
    int direction = Word();
    // 16 has no such operands and uses a fixed band, y 150 and height 300; reading them would run
    // into the next opcode.
    int y = code == 17 ? Word() : 150, height = code == 17 ? Word() : 300;
    ClearMessagePage(1);
    HideMessageFrame();
    CopyStringBounded(g_OverlayName, sizeof g_OverlayName, name);
    g_OverlayY = y;
    g_OverlayHeight = height;
    char path[260];
    MakePicturePath(path, name);
    if (code == 16) {
        ShowOverlayBand(direction, path);
    } else {
        ShowOverlayLayer(direction, y, height, path);
    }
    return true;
}

bool Op181(uint32_t) {
    TransitionRecord record{};
    record.cutKind = static_cast<int8_t>(Word());
    record.byte40 = static_cast<int8_t>(Word());
    record.time = Word();
    // The fourth word goes into x as it is, whereas ShakeScreenCommand multiplies its duration by
    // 100.
    record.x = Word();
    ShakeScreen(&record);
    return true;
}

bool Op183(uint32_t) {
    int axis = Word(), amplitude = Word(), period = Word(), duration = Word(), cut = Word();
    uint32_t result = ReadScriptWord();
    // No shake when changes run at once: the script gets 0 and goes on, with the operands already
    // read.
    if (g_TransitionTime == 0 || IsFastForwarding() || !g_AppActive) {
        Result(result, 0);
        return true;
    }
    if (LinesHoldText()) g_KeepMessageWindow = 1;
    Result(result, ShakeScreenCommand(axis, amplitude, period, duration, cut));
    return true;
}

bool Op121(uint32_t) {
    int n = Word();
    int x = SignedDword();
    // A position number outside 1 to 5 writes nothing.
    if (n >= 1 && n <= 5) {
        // The script gives a screen x and the table holds offsets from 400: 580 is stored as 180.
        // The renderer gets the same offset, so the two agree.
        g_CharacterPositions[n - 1] = x - 400;
        if (g_SceneRenderer) g_SceneRenderer->SetCharacterPosition(n - 1, x - 400);
    }
    return true;
}

bool Op164(uint32_t) {
    char spec[1024];
    ReadScriptString(spec, sizeof spec);
    ParseEffectChannels(spec);
    ReapplySceneEffects(1);
    return true;
}

}  // namespace

void InstallPictureOpcodes() {
    struct Entry {
        uint32_t code;
        OpcodeHandler handler;
    } const entries[] = {
        {1, Op1},     {16, Op16},   {17, Op16},   {32, Op32},   {33, Op33},   {37, Op37},   {43, Op43},
        {44, Op43},   {45, Op45},   {46, Op46},   {47, Op47},   {48, Op46},   {49, Op47},   {50, Op50},
        {51, Op51},   {52, Op52},   {53, Op53},   {54, Op54},   {55, Op55},   {56, Op56},   {57, Op57},
        {58, Op58},   {59, Op59},   {60, Op59},   {61, Op61},   {121, Op121}, {164, Op164}, {173, Op173},
        {178, Op32},  {179, Op179}, {180, Op180}, {181, Op181}, {183, Op183}, {187, Op187}, {188, Op188},
        {189, Op54},  {190, Op190}, {191, Op191}, {192, Op192}, {193, Op192}, {194, Op194}, {195, Op47},
        {196, Op196}, {197, Op197}, {198, Op56},  {199, Op57},  {220, Op220}, {221, Op221}, {222, Op222},
        {225, Op225},
    };
    for (const Entry& e : entries) SetOpcodeHandler(e.code, e.handler);
    // The range must match the one ReadCharacterGroup decodes, since its arithmetic depends on
    // these exact blocks.
    for (uint32_t code = 202; code <= 219; ++code) SetOpcodeHandler(code, CharacterGroup);
}
