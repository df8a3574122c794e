// The message opcodes: the message with its pages and click waits, the choice texts, the positioned line,
// the message font, message ids and read state, skip and auto mode, and backlog recording.
#pragma once

#include <cstdint>

// Gives the message opcodes their handlers.
void InstallMessageOpcodes();

constexpr int CHOICE_TEXT_COUNT = 10;
constexpr int CHOICE_TEXT_SIZE = 96;
// The highest message id with a read bit, plus one.
constexpr int MESSAGE_ID_COUNT = 81920;

// 1 when the current message was read before.
extern int g_MessageWasRead;
// Characters of the text lines of the page shown last, for the auto-mode wait.
extern int g_PageCharCount;
// The captions of the choice window, the number of choices and which of them are offered.
extern char g_ChoiceTexts[CHOICE_TEXT_COUNT][CHOICE_TEXT_SIZE];
extern int g_ChoiceCount;
extern uint8_t g_ChoiceItemEnabled[CHOICE_TEXT_COUNT];
// Set while StopSkipMode runs.
extern int g_StopSkipGuard;

// The read test of the message just started.
void CheckMessageRead();
// Ends skip mode (and, with the settings, auto mode) and puts back the music that skipping only recorded;
// returns the skip mode it found, or the guard's value when a call is already running.
int StopSkipMode();
// The auto-mode pause after a page: 1 go on to the next page; -1 the wait ended and auto mode is not
// running; 0 the player cut it short.
int AutoModeWait(int characters);
// 1 when saving and the menus may act.
int IsScriptAtSafePoint();
// When skipping goes on past a choice that closes: stops the voice, the music (kept as the requested
// music) and the effect.
void StopSoundsForSkip();
// Stops the voice, the music (kept as the requested music, to be started again) and the effect.
void StopSoundsKeepingMusic();
