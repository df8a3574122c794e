// The option file "D<stem>": "[OPTION]" and 62 lines of a key, '=' and one or two values, in a fixed
// order. It is checked strictly at start-up, kept as text in g_OptionLines, and rewritten whole whenever a
// setting changes.
#pragma once

#include <array>
#include <cstdint>

constexpr int OPTION_LINE_COUNT = 62;
constexpr int OPTION_LINE_SIZE = 260;

// The formats of the 62 lines, which are at the same time their keys (up to and including the '=').
inline constexpr const char* OPTION_KEY_FORMATS[OPTION_LINE_COUNT] = {
    "FOLDER=%s\\\n",       "OPTION=%d\n",        "CG=%d\n",            "MUS=%d\n",
    "SND=%d\n",            "VOICE1=%d\n",        "VOICE2=%d\n",        "BG=%d\n",
    "SIZE=%d,%d\n",        "POSITION=%d,%d\n",   "VOICE=%d\n",         "BGM=%d\n",
    "SE=%d\n",             "SPEED=%d\n",         "ASPEED=%d\n",        "FONTSMTH=%d\n",
    "FONTSHADOW=%d\n",     "OVERLAP=%d\n",       "EFFECT=%d\n",        "KIDOKU=%d\n",
    "MIDOKU=%d\n",         "SKIPKEY=%d\n",       "SKIPTYPE=%d\n",      "FULLSCREEN=%d,%d\n",
    "CCOLOR=%ld,%ld\n",    "RCOLOR=%ld,%ld\n",   "KCOLOR=%ld,%ld\n",   "MCOLOR=%ld\n",
    "VOLUMECHECK=%d\n",    "VOLUMEMUS=%ld\n",    "VOLUMEVIC=%ld\n",    "VOLUMESND=%ld\n",
    "DSNOUSE=%ld,%ld\n",   "NOMOVIE=%ld\n",      "DXSHOW=%ld\n",       "SAVELOADD=%ld,%ld\n",
    "SAVELOADBP=%ld,%ld\n", "DSMESSAGE=%ld\n",   "SOUNDOPT=%ld\n",     "SKIPSTOP=%ld\n",
    "AUTOSTOP=%ld\n",      "WINDWALLP=%ld\n",    "WINDWPNTR=%ld\n",    "KCOLCHG=%ld\n",
    "VOLUMEALL=%ld\n",     "VOLUMEDWN=%ld\n",    "MUSICDOWN=%ld\n",    "VOICECUT=%ld\n",
    "WHEELBTN=%ld\n",      "RBTNCLICK=%ld\n",    "ALLSOUND=%ld\n",     "AUTOMCUR=%ld\n",
    "WAKUBTNLOCK=%ld\n",   "BACKLOGTYPE=%ld\n",  "CURSORCLEAR=%ld\n",  "EXHSINVMSG=%ld\n",
    "DUMMY=%ld\n",         "VOLUMEC01=%ld,%ld\n", "VOLUMEC02=%ld,%ld\n", "VOLUMEC03=%ld,%ld\n",
    "VOLUMEC04=%ld,%ld\n", "VOLUMEC05=%ld,%ld\n",
};

// The number of values each line takes.
inline constexpr const uint8_t OPTION_VALUE_COUNTS[OPTION_LINE_COUNT] = {
    1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1,
    1, 2, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2,
};

constexpr int OptionKeyLength(const char* format) {
    int n = 0;
    while (format[n] && format[n] != '=') ++n;
    return format[n] ? n + 1 : 0;
}

// The length of each line's key, its '=' included; the value begins there.
inline constexpr std::array<int, OPTION_LINE_COUNT> g_OptionKeyLengths = [] {
    std::array<int, OPTION_LINE_COUNT> lengths{};
    for (int i = 0; i < OPTION_LINE_COUNT; ++i) lengths[i] = OptionKeyLength(OPTION_KEY_FORMATS[i]);
    return lengths;
}();

extern char g_OptionLines[OPTION_LINE_COUNT][OPTION_LINE_SIZE];

// Line numbers the rest of the engine writes or reads again.
enum OptionLine {
    OPT_FOLDER = 0, OPT_OPTION, OPT_CG, OPT_MUS, OPT_SND, OPT_VOICE1, OPT_VOICE2, OPT_BG, OPT_SIZE,
    OPT_POSITION, OPT_VOICE, OPT_BGM, OPT_SE, OPT_SPEED, OPT_ASPEED, OPT_FONTSMTH, OPT_FONTSHADOW,
    OPT_OVERLAP, OPT_EFFECT, OPT_KIDOKU, OPT_MIDOKU, OPT_SKIPKEY, OPT_SKIPTYPE, OPT_FULLSCREEN, OPT_CCOLOR,
    OPT_RCOLOR, OPT_KCOLOR, OPT_MCOLOR, OPT_VOLUMECHECK, OPT_VOLUMEMUS, OPT_VOLUMEVIC, OPT_VOLUMESND,
    OPT_DSNOUSE, OPT_NOMOVIE, OPT_DXSHOW, OPT_SAVELOADD, OPT_SAVELOADBP, OPT_DSMESSAGE, OPT_SOUNDOPT,
    OPT_SKIPSTOP, OPT_AUTOSTOP, OPT_WINDWALLP, OPT_WINDWPNTR, OPT_KCOLCHG, OPT_VOLUMEALL, OPT_VOLUMEDWN,
    OPT_MUSICDOWN, OPT_VOICECUT, OPT_WHEELBTN, OPT_RBTNCLICK, OPT_ALLSOUND, OPT_AUTOMCUR, OPT_WAKUBTNLOCK,
    OPT_BACKLOGTYPE, OPT_CURSORCLEAR, OPT_EXHSINVMSG, OPT_DUMMY, OPT_VOLUMEC01,
};

// Settings read by the option reader.
extern int g_InstallOption;
extern uint8_t g_InstallFlags[5];  // CG, MUS, SND, VOICE1, VOICE2
extern int g_BackgroundSetting;    // BG: read, then cleared by the start-of-game defaults
extern char g_DiscDrive[8];
extern int g_MainWindowX;
extern int g_MainWindowY;
extern int g_CxFrame;
extern int g_CyFrame;
extern int g_CyMenu;
extern int g_CyCaption;
extern int g_ClientWidth;
extern int g_ClientHeight;
extern int g_DisplayWidth;
extern int g_DisplayHeight;
extern int g_FullScreen;
extern int g_CentreOnScreen;
extern int g_GlyphBatchMode;
extern uint32_t g_TextColour;
extern uint32_t g_TextShadowColour;
extern uint32_t g_RewindTextColour;
extern uint32_t g_RewindShadowColour;
extern uint32_t g_ReadTextColour;
extern uint32_t g_ReadShadowColour;
extern uint8_t g_SkipStop;
extern uint8_t g_AutoStop;
extern uint8_t g_WindowFrameNumber;
extern int g_WindowAlpha;
extern uint8_t g_ReadColourOn;
extern uint8_t g_VoiceCut;
extern int g_WheelButton;
extern uint8_t g_AllSound;
extern int g_ButtonLock;
extern int g_BacklogType;
extern int g_CursorClear;

// Reads, checks, rewrites and parses the option file; 0 after a message (start-up then ends).
int ReadOptionFile();
// Formats one line into its slot and, unless the game runs from a disc, rewrites the whole file.
// Returns 1 when the file was written (or need not be), 0 when it could not be.
int WriteOptionLine(int line, int first, int second);
// The text of one line with the given values, as WriteOptionLine formats it; false for a line that takes
// no numbers.
bool FormatOptionLine(int line, int first, int second, char* out, int size);
// The value of a line as text (the bytes after its key), and as the reader takes it: atol of the first
// value, and of both values split at the comma.
const char* OptionValueText(int line);
long OptionValue(int line);
void OptionValues(int line, long* first, long* second);
// The option file's name, "D" and the stem from the menu-string file.
void GetOptionFileName(char* out, int size);
