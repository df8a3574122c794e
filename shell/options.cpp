/*
 * Keeps the option file in memory as 62 text lines and turns them into the settings that the
 * engine uses. ReadOptionFile checks the header and the key of each line, writes the file back and
 * then fills the globals through OptionValue and OptionValues. WriteOptionLine goes the other way:
 * it formats one slot and rewrites the whole file from g_OptionLines. The file's name comes from
 * g_OptionFileStem and the message titles from g_GameTitle, so the menu strings must have been
 * read first.
 */
#include "shell/options.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/system.h"
#include "platform/text.h"
#include "platform/window.h"
#include "screens/backlog.h"
#include "shell/menu_strings.h"
#include "shell/shell_state.h"
#include "shell/text_file.h"
#include "shell/utilities.h"
#include "sound/sound_state.h"

// RewriteOptionFile puts nothing between the lines, so a slot has to hold its key, its values and
// its own newline.
char g_OptionLines[OPTION_LINE_COUNT][OPTION_LINE_SIZE];

int g_InstallOption = 0;
uint8_t g_InstallFlags[5];
int g_BackgroundSetting = 0;
char g_DiscDrive[8];
int g_MainWindowX = 0;
int g_MainWindowY = 0;
int g_CxFrame = 0;
int g_CyFrame = 0;
int g_CyMenu = 0;
int g_CyCaption = 0;
int g_ClientWidth = 800;
int g_ClientHeight = 600;
int g_DisplayWidth = 0;
int g_DisplayHeight = 0;
int g_FullScreen = 0;
int g_CentreOnScreen = 0;
int g_GlyphBatchMode = 0;
uint32_t g_TextColour = 0;
uint32_t g_TextShadowColour = 0;
uint32_t g_RewindTextColour = 0;
uint32_t g_RewindShadowColour = 0;
uint32_t g_ReadTextColour = 0;
uint32_t g_ReadShadowColour = 0;
uint8_t g_SkipStop = 0;
uint8_t g_AutoStop = 0;
uint8_t g_WindowFrameNumber = 0;
int g_WindowAlpha = 0;
uint8_t g_ReadColourOn = 0;
uint8_t g_VoiceCut = 0;
int g_WheelButton = 0;
uint8_t g_AllSound = 0;
int g_ButtonLock = 0;
int g_BacklogType = 0;
int g_CursorClear = 0;

namespace {

// Narrows without loss, because ReadLong has already clamped the value to 32 bits; long itself may
// be 64 bits wide outside Windows.
int32_t Int32(long value) { return static_cast<int32_t>(value); }

// Writes the header and all lines in table order, the order that ReadOptionFile demands, and
// reports the result of closing the file.
bool RewriteOptionFile() {
    char name[300];
    GetOptionFileName(name, sizeof name);
    TextFile file;
    if (!file.Open(name, 1)) return false;
    file.WriteString("[OPTION]\n");
    for (auto& line : g_OptionLines) file.WriteString(line);
    return file.Close();
}

void ShowOptionMessage(const char* text) { plat::ShowSystemMessageBox(text, g_GameTitle, plat::MB_OK); }

}  // namespace

void GetOptionFileName(char* out, int size) { std::snprintf(out, size, "D%s", g_OptionFileStem); }

const char* OptionValueText(int line) {
    if (line < 0 || line >= OPTION_LINE_COUNT) return "";
    return g_OptionLines[line] + g_OptionKeyLengths[line];
}

namespace {

// The C library's atol of a 32-bit long: out-of-range values are clamped, as they are on Windows.
long ReadLong(const char* text) {
    // Parses in 64 bits first, so that the range can be tested: "4294967295" becomes 2147483647.
    // Text without a number gives 0.
    long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<long>(value);
}

}  // namespace

long OptionValue(int line) { return ReadLong(OptionValueText(line)); }

// Works on a copy, because SplitFields cuts its text in place and the slot must stay whole for the
// next rewrite. "800,600" gives 800 and 600; a missing second value gives 0.
void OptionValues(int line, long* first, long* second) {
    char copy[OPTION_LINE_SIZE];
    std::strncpy(copy, OptionValueText(line), sizeof copy - 1);
    copy[sizeof copy - 1] = '\0';
    char* fields[2] = {copy, nullptr};
    int count = SplitFields(fields, copy);
    *first = ReadLong(fields[0]);
    *second = count >= 2 ? ReadLong(fields[1]) : 0;
}

bool FormatOptionLine(int line, int first, int second, char* out, int size) {
    // The folder line is refused because its format takes a string; a rewrite carries its text
    // over as it was read.
    if (line <= OPT_FOLDER || line >= OPTION_LINE_COUNT || size <= 0) return false;
    // The formats take only %d and %ld; both print a 32-bit value.
    const int values[2] = {first, second};
    int used = 0;
    // The line is built aside and copied once it is known to fit, so a failure leaves the caller's
    // buffer as it was.
    std::string text;
    for (const char* p = OPTION_KEY_FORMATS[line]; *p; ++p) {
        if (*p == '%') {
            // Steps over the 'l' of "%ld" and then onto the 'd', which the loop's own step passes.
            // "SIZE=%d,%d" with 800 and 600 becomes "SIZE=800,600"; a line of one value ignores
            // the second.
            if (p[1] == 'l') ++p;
            ++p;
            text += std::to_string(used < OPTION_VALUE_COUNTS[line] ? values[used] : 0);
            ++used;
        } else {
            text += *p;
        }
    }
    if (static_cast<int>(text.size()) >= size) return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

// The slot is changed before the file is written. After a failed write the new text stays in
// memory and goes out with the next rewrite that succeeds.
int WriteOptionLine(int line, int first, int second) {
    if (!FormatOptionLine(line, first, second, g_OptionLines[line], OPTION_LINE_SIZE)) return 0;
    if (g_RunningFromDisc == 1) return 1;
    if (!RewriteOptionFile()) {
        char name[300];
        GetOptionFileName(name, sizeof name);
        std::string message = std::string("option file not written: ") + name;
        plat::DebugOutput(message.c_str());
        return 0;
    }
    return 1;
}

int ReadOptionFile() {
    char name[300];
    GetOptionFileName(name, sizeof name);
    char text[700];
    TextFile file;
    if (!file.Open(name, 0)) {
        std::snprintf(text, sizeof text,
                      plat::Sjis("%sはインストールされていません。\nDiscから Setup.exe を起動してインストールしてください。"),
                      g_GameTitle);
        ShowOptionMessage(text);
        return 0;
    }
    char header[65];
    bool valid = file.ReadLine(header, 64) && std::strncmp(header, "[OPTION]", 8) == 0;
    for (int i = 0; i < OPTION_LINE_COUNT; ++i) {
        // Line i must begin with key i, '=' included, so a missing, added or swapped line makes
        // the whole file invalid.
        if (!file.ReadLine(g_OptionLines[i], OPTION_LINE_SIZE - 1) ||
            std::strncmp(g_OptionLines[i], OPTION_KEY_FORMATS[i], g_OptionKeyLengths[i]) != 0) {
            valid = false;
            // Later lines stay unread: a read past a damaged line proves nothing.
            for (int k = i; k < OPTION_LINE_COUNT; ++k) g_OptionLines[k][0] = '\0';
            break;
        }
    }
    file.Close();
    if (!valid) {
        std::snprintf(text, sizeof text,
                      plat::Sjis("%sの初期化ファイルが破壊されています。\nインストールされているドライブから%sのファイルを全て削除してからインストールし直してください。"),
                      g_GameTitle, g_GameTitle);
        ShowOptionMessage(text);
        return 0;
    }
    RewriteOptionFile();

    long first = 0, second = 0;
    g_InstallOption = Int32(OptionValue(OPT_OPTION));
    // Relies on the five lines from OPT_CG on being neighbours in the enum; the cast keeps the low
    // byte of a value.
    for (int i = 0; i < 5; ++i) g_InstallFlags[i] = static_cast<uint8_t>(OptionValue(OPT_CG + i));
    // The value passes through a signed char before the range test: 200 becomes -56 and so 0, and
    // 7 becomes 0 as well.
    int background = static_cast<signed char>(OptionValue(OPT_BG));
    g_BackgroundSetting = background < 0 || background > 6 ? 0 : background;
    std::strcpy(g_DiscDrive, "E:");
    OptionValues(OPT_POSITION, &first, &second);
    g_MainWindowX = Int32(first);
    g_MainWindowY = Int32(second);
    g_CxFrame = plat::GetSystemMetrics(plat::SM_CXFRAME);
    g_CyFrame = plat::GetSystemMetrics(plat::SM_CYFRAME);
    g_CyMenu = plat::GetSystemMetrics(plat::SM_CYMENU);
    g_CyCaption = plat::GetSystemMetrics(plat::SM_CYCAPTION);
    g_DisplayWidth = plat::GetSystemMetrics(plat::SM_CXSCREEN);
    g_DisplayHeight = plat::GetSystemMetrics(plat::SM_CYSCREEN);
    OptionValues(OPT_SIZE, &first, &second);
    g_ClientWidth = Int32(first);
    g_ClientHeight = Int32(second);
    // One bad side resets both: 1024 by 600 becomes 800 by 600.
    if (g_ClientWidth < 640 || g_ClientWidth > 800 || g_ClientHeight < 480 || g_ClientHeight > 600) {
        g_ClientWidth = 800;
        g_ClientHeight = 600;
    }
    OptionValues(OPT_FULLSCREEN, &first, &second);
    g_FullScreen = Int32(first);
    // The second value of the line is read but not taken; centring starts switched off whatever
    // the file says.
    g_CentreOnScreen = 0;
    OptionValue(OPT_MCOLOR);  // read, not used
    g_GlyphBatchMode = -1;
    OptionValues(OPT_CCOLOR, &first, &second);
    // Colours are stored as signed numbers, and the cast keeps their bits: -1 becomes 0xFFFFFFFF.
    g_TextColour = static_cast<uint32_t>(first);
    g_TextShadowColour = static_cast<uint32_t>(second);
    OptionValues(OPT_RCOLOR, &first, &second);
    g_RewindTextColour = static_cast<uint32_t>(first);
    g_RewindShadowColour = static_cast<uint32_t>(second);
    OptionValues(OPT_KCOLOR, &first, &second);
    g_ReadTextColour = static_cast<uint32_t>(first);
    g_ReadShadowColour = static_cast<uint32_t>(second);
    // With VOLUMECHECK at 0 the volume lines are passed over, and the sound globals keep the
    // values they had.
    if (OptionValue(OPT_VOLUMECHECK) != 0) {
        g_BgmVolume = Int32(OptionValue(OPT_VOLUMEMUS));
        g_VoiceVolume = Int32(OptionValue(OPT_VOLUMEVIC));
        g_SeVolume = Int32(OptionValue(OPT_VOLUMESND));
        g_MasterVolume = Int32(OptionValue(OPT_VOLUMEALL));
        g_BgmDuckPercent = Int32(OptionValue(OPT_VOLUMEDWN));
        for (int i = 0; i < 5; ++i) {
            OptionValues(OPT_VOLUMEC01 + i, &first, &second);
            int32_t off = Int32(first);
            int32_t level = Int32(second);
            g_CharacterVoiceOff[i] = off == 0 ? 0 : 1;
            // Levels are held between -3000 and 0: -5000 becomes -3000 and 20 becomes 0.
            g_CharacterVoiceLevel[i] = level < -3000 ? -3000 : level > 0 ? 0 : level;
        }
    }
    g_SkipStop = static_cast<uint8_t>(OptionValue(OPT_SKIPSTOP));
    g_AutoStop = static_cast<uint8_t>(OptionValue(OPT_AUTOSTOP));
    g_WindowFrameNumber = static_cast<uint8_t>(OptionValue(OPT_WINDWALLP));
    g_WindowAlpha = Int32(OptionValue(OPT_WINDWPNTR));
    g_ReadColourOn = static_cast<uint8_t>(OptionValue(OPT_KCOLCHG));
    g_BgmDuckEnabled = static_cast<uint8_t>(OptionValue(OPT_MUSICDOWN));
    g_VoiceCut = static_cast<uint8_t>(OptionValue(OPT_VOICECUT));
    g_WheelButton = Int32(OptionValue(OPT_WHEELBTN));
    OptionValue(OPT_RBTNCLICK);  // read, not used
    g_AllSound = static_cast<uint8_t>(OptionValue(OPT_ALLSOUND));
    g_AutoMoveCursor = Int32(OptionValue(OPT_AUTOMCUR));
    g_ButtonLock = Int32(OptionValue(OPT_WAKUBTNLOCK));
    g_BacklogType = Int32(OptionValue(OPT_BACKLOGTYPE));
    g_CursorClear = Int32(OptionValue(OPT_CURSORCLEAR));
    ResetBacklog();
    return 1;
}
