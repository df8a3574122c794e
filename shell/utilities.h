// Small helpers every subsystem calls: Shift-JIS strings, field splitting, volume scaling, the random
// pool, byte fills and copies, the cursor stack, a file copy and the free-disk-space query.
#pragma once

#include <cstddef>
#include <cstdint>

// The armed wait and its kind (0 none); input handlers set 99 to cut a wait of kind 1 or 2 short.
extern uint32_t g_WaitDeadline;
extern int g_TimedWait;

// Dispatches every pending message (no accelerators); 0 after it took the quit message, which it posts
// again so that the main loop still ends; 1 when the queue is empty.
int PumpMessages();
// Mode 0 arms the deadline `value` milliseconds from now; otherwise waits for it with `value` as the kind:
// 1 and 2 end early (result 1) when a click sets g_TimedWait to 99, 3 when g_EffectState becomes 4, 4 when
// it becomes 2. Every pass services the music fade and pumps messages.
int WaitForDeadline(int mode, int value);
// Pumps messages and takes every queued mouse message; 1 when one of them was a button or wheel message.
int PollMouseInput();
// The processor check: the identification instruction and MMX.
int IsCpuidSupported();
void DetectCpuFeatures();

// Random pool and the automatic cursor moves.
extern int g_RandomPool[50];
extern int g_CursorStackDepth;
struct CursorPoint {
    int x;
    int y;
};
extern CursorPoint g_CursorStackOrigins[10];
extern CursorPoint g_CursorStackTargets[10];  // indexed 1 to 9
extern int g_AutoMoveCursor;

// Shift-JIS walks. A lead byte followed by the terminator counts as one byte and ends the walk.
// Length in bytes of the character at `text` (0 at the terminator).
int CharLengthAt(const char* text);
// A message line: at most this many bytes of text before the terminator.
constexpr int MESSAGE_LINE_BYTES = 95;
// Copies a message line, at most MESSAGE_LINE_BYTES bytes cut at a character boundary, and terminates the
// copy; returns its length in characters.
int CopyStringCountChars(const char* source, char* destination);
int TruncateAtCharBoundary(char* text, int n);
int IsDoubleByteCharAt(const char* text, int n);
// Copies the whole characters of `source` that fit in `capacity` bytes with the terminator.
void CopyStringBounded(char* destination, size_t capacity, const char* source);
// The text after the last backslash (a backslash counts only at a character boundary).
const char* LastPathComponent(const char* path);

// Splits `text` in place at each separator: the separator becomes a zero byte, blanks and tabs at the
// start of every field are skipped. Stores at most `capacity` field pointers and returns the number of
// fields found (at least 1), which the caller compares with its capacity.
int SplitFieldsBy(char** fields, int capacity, char* text, char separator);
inline int SplitFields(char** fields, int capacity, char* text) {
    return SplitFieldsBy(fields, capacity, text, ',');
}
template <size_t N>
int SplitFields(char* (&fields)[N], char* text) {
    return SplitFieldsBy(fields, static_cast<int>(N), text, ',');
}
template <size_t N>
int SplitFieldsBy(char* (&fields)[N], char* text, char separator) {
    return SplitFieldsBy(fields, static_cast<int>(N), text, separator);
}

// (level + 3000) * percent / 100 - 3000, truncating toward zero.
int ScaleVolume(int level, int percent);

// n = 0 seeds the pool from the clock; n > 0 draws a value 0 to n - 1 and stirs the generator.
int GetRandomNumber(int n);

void ClearBytes(void* destination, size_t count);
void* CopyBytes(void* destination, const void* source, size_t count);

// The cursor stack of the AUTOMCUR setting: moves the mouse onto a default button and back.
void ResetCursorStack();
int MoveCursorTo(int x, int y, int push);
void RestoreCursorPosition();

// CopyFile, then the archive attribute on the destination; returns the copy's result (1 or 0).
int CopyFileArchive(const char* source, const char* destination, int failIfExists);
// Free bytes on the drive of the current directory; 4294967295 when more; 0 after a failure message.
unsigned int GetFreeDiskSpace();

