/*
 * Helpers for double-byte text, volume, random numbers, the cursor and waiting. The text functions
 * step through strings with CharLengthAt, so that a two-byte character is not cut in half. The
 * waiting functions pump window messages themselves, which means that window procedures can run
 * and change globals before they return. WaitForDeadline also serves the music fade and stirs the
 * random pool on each pass, and it needs a deadline set by an earlier call with mode 0.
 */
#include "shell/utilities.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/window.h"
#include "platform/message.h"
#include "render/scene_renderer.h"
#include "screens/message_box.h"
#include "shell/options.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "shell/tick.h"

uint32_t g_WaitDeadline = 0;
int g_TimedWait = 0;
int g_RandomPool[50];
int g_CursorStackDepth = 0;
CursorPoint g_CursorStackOrigins[10];
CursorPoint g_CursorStackTargets[10];
int g_AutoMoveCursor = 0;

int CharLengthAt(const char* text) {
    unsigned char c = static_cast<unsigned char>(text[0]);
    if (c == 0) return 0;
    // A lead byte right before the terminator counts as one byte, so stepping by this length
    // cannot jump over the end.
    if (plat::IsLeadByte(c) && text[1] != '\0') return 2;
    return 1;
}

// The destination needs MESSAGE_LINE_BYTES + 1 bytes. The result counts characters, not bytes: one
// single-byte and one double-byte character give 2.
int CopyStringCountChars(const char* source, char* destination) {
    int chars = 0;
    int i = 0;
    for (;;) {
        int length = CharLengthAt(source + i);
        if (length == 0 || i + length > MESSAGE_LINE_BYTES) break;
        for (int k = 0; k < length; ++k) destination[i + k] = source[i + k];
        i += length;
        ++chars;
    }
    destination[i] = '\0';
    return chars;
}

void CopyStringBounded(char* destination, size_t capacity, const char* source) {
    if (capacity == 0) return;
    size_t i = 0;
    for (;;) {
        int length = CharLengthAt(source + i);
        // The capacity includes the terminator. With capacity 4 and two bytes copied, a
        // double-byte character no longer fits, since 2 + 2 reaches 4.
        if (length == 0 || i + static_cast<size_t>(length) >= capacity) break;
        for (int k = 0; k < length; ++k) destination[i + k] = source[i + k];
        i += static_cast<size_t>(length);
    }
    destination[i] = '\0';
}

const char* LastPathComponent(const char* path) {
    const char* last = path;
    // The second byte of a double-byte character can have the value of a backslash, so the walk
    // goes by characters. A path that ends in a backslash gives an empty string.
    for (const char* p = path; *p; p += CharLengthAt(p))
        if (*p == '\\') last = p + 1;
    return last;
}

int TruncateAtCharBoundary(char* text, int n) {
    if (n < 0) {
        text[0] = '\0';
        return 0;
    }
    int i = 0;
    for (;;) {
        int length = CharLengthAt(text + i);
        if (length == 0) return i;
        // Cuts before the character that covers byte n. With a single-byte character followed by a
        // double-byte one at bytes 1 and 2, n = 2 leaves one byte.
        if (n < i + length) {
            text[i] = '\0';
            return i;
        }
        i += length;
    }
}

// Here n is a byte index, and either half of a double-byte character gives 1. An index at or past
// the end gives 0.
int IsDoubleByteCharAt(const char* text, int n) {
    if (n < 0) return 0;
    int i = 0;
    for (;;) {
        int length = CharLengthAt(text + i);
        if (length == 0) return 0;
        if (n < i + length) return length == 2 ? 1 : 0;
        i += length;
    }
}

// Splits in place: separators become terminators and the fields point into text, which has to
// outlive them. The result counts the fields found, even beyond capacity, so a caller must limit
// its index. Empty text gives one empty field, and "a, b,,c" split at commas gives four, the third
// empty.
int SplitFieldsBy(char** fields, int capacity, char* text, char separator) {
    int count = 0;
    auto skipBlanks = [](char* p) {
        while (*p == ' ' || *p == '\t') ++p;
        return p;
    };
    char* p = skipBlanks(text);
    if (capacity > 0) fields[0] = p;
    count = 1;
    for (; *p; ++p) {
        if (*p != separator) continue;
        *p = '\0';
        char* next = skipBlanks(p + 1);
        if (count < capacity) fields[count] = next;
        ++count;
        // The loop's increment then lands on the first byte of the next field, so a separator
        // found there ends an empty field.
        p = next - 1;
    }
    return count;
}

int ScaleVolume(int level, int percent) {
    // Scales the distance above -3000: level -1000 at 50 percent gives 2000 * 50 / 100 - 3000 =
    // -2000. Percent 0 gives -3000 for any level. The wide type keeps the product from
    // overflowing.
    long long scaled = (static_cast<long long>(level) + 3000) * percent / 100 - 3000;
    return static_cast<int>(scaled);
}

// With n = 0 this seeds the generator from the clock and fills the pool. Otherwise the result
// comes from a slot filled earlier, which is refilled afterwards; the extra draws in between move
// the generator on by a varying amount.
int GetRandomNumber(int n) {
    if (n == 0) {
        plat::SeedRandom(plat::GetTimeMs() & 0xFFFF);
        for (int i = 0; i < 50; ++i) {
            for (int pass = 0; pass < plat::Random() % 50; ++pass) g_RandomPool[i] = plat::Random();
        }
        return 0;
    }
    int k = plat::Random() % 50;
    int result = g_RandomPool[k] % n;
    plat::Random();
    int i = 0;
    do {
        ++i;
    } while (i < plat::Random() % 50 + 10);
    g_RandomPool[k] = plat::Random();
    return result;
}

void ClearBytes(void* destination, size_t count) { std::memset(destination, 0, count); }

void* CopyBytes(void* destination, const void* source, size_t count) {
    std::memcpy(destination, source, count);
    return destination;
}

void ResetCursorStack() {
    g_CursorStackDepth = 0;
    for (auto& origin : g_CursorStackOrigins) origin = {0, 0};
}

int MoveCursorTo(int x, int y, int push) {
    if (g_AutoMoveCursor == 0) return 0;
    int cursorX = 0, cursorY = 0;
    plat::GetCursorPos(&cursorX, &cursorY);
    // A push on a full stack still moves the cursor but records nothing.
    bool record = push && g_CursorStackDepth >= 0 && g_CursorStackDepth < 9;
    if (record) g_CursorStackOrigins[g_CursorStackDepth] = {cursorX, cursorY};
    if (!g_FullScreen) {
        if (x >= 0) x = x + plat::GetSystemMetrics(plat::SM_CXFRAME) + g_MainWindowX - 1;
        if (y >= 0) {
            y = y + plat::GetSystemMetrics(plat::SM_CYFRAME) + plat::GetSystemMetrics(plat::SM_CYMENU) +
                plat::GetSystemMetrics(plat::SM_CYCAPTION) + g_MainWindowY - 1;
        }
    }
    // A negative coordinate keeps the cursor where it is on that axis. This comes after the frame
    // offsets because the cursor position is already in screen coordinates.
    if (x < 0) x = cursorX;
    if (y < 0) y = cursorY;
    if (record) {
        // A target sits one index above its origin; the depth limit of 9 keeps that index within
        // the ten entries.
        g_CursorStackTargets[g_CursorStackDepth + 1] = {x, y};
        ++g_CursorStackDepth;
    }
    plat::SetCursorPos(x, y);
    return 1;
}

void RestoreCursorPosition() {
    if (g_CursorStackDepth < 1 || g_CursorStackDepth > 9) return;
    --g_CursorStackDepth;
    CursorPoint origin = g_CursorStackOrigins[g_CursorStackDepth];
    plat::SetCursorPos(origin.x, origin.y);
    g_CursorStackOrigins[g_CursorStackDepth] = {-1, -1};
}

int CopyFileArchive(const char* source, const char* destination, int failIfExists) {
    bool copied = plat::CopyFile(source, destination, failIfExists != 0);
    // The attribute is set whether or not the copy succeeded; the result reports the copy alone.
    plat::SetArchiveAttribute(destination);
    return copied ? 1 : 0;
}

unsigned int GetFreeDiskSpace() {
    uint64_t bytes = 0;
    if (!plat::GetFreeBytes(&bytes)) {
        char text[600];
        std::string root = plat::GetCurrentDirectoryCp932();
        std::snprintf(text, sizeof text,
                      plat::Sjis("選択したドライブ(%s)の空き容量がわかりません。\nセーブを中止します。(エラーコード%ld)"),
                      root.c_str(), static_cast<long>(plat::LastFileError()));
        ShowGameMessageBox(text, plat::Sjis("保存"), plat::MB_OK);
        g_Busy = 0;
        return 0;
    }
    // Sizes of 4 GiB and more are reported as the largest 32-bit value, as a plain cast would turn
    // 5 GiB into 1 GiB.
    if (bytes >> 32) return 0xFFFFFFFFu;
    return static_cast<unsigned int>(bytes);
}

int PumpMessages() {
    plat::Msg msg;
    // Peeking without removal first keeps GetMessage from blocking on an empty queue.
    while (plat::PeekMessage(&msg, 0, 0, false)) {
        if (plat::GetMessage(&msg, 0, 0) == 0) {
            // The main loop must still see it.
            plat::PostQuitMessage(static_cast<int>(msg.wParam));
            return 0;
        }
        plat::TranslateMessage(msg);
        plat::DispatchMessage(msg);
    }
    return 1;
}

// In mode 0 value is a time in milliseconds, otherwise the kind of wait. A wait returns 0 at the
// deadline and 1 when it ends early.
int WaitForDeadline(int mode, int value) {
    if (mode == 0) {
        g_WaitDeadline = plat::GetTimeMs() + static_cast<uint32_t>(value);
        return 0;
    }
    g_TimedWait = value;
    for (;;) {
        GetRandomNumber(64);
        ServiceMusicFade();
        plat::WaitForInput(1);
        if (plat::IsQueueThread()) PumpMessages();
        int result = -1;
        // The deadline is tested first, so it wins when an early end falls in the same pass. For
        // kinds 1 and 2 the early end is g_TimedWait set to 99 while the loop runs.
        if (plat::TimeDiff(plat::GetTimeMs(), g_WaitDeadline) >= 0) {
            result = 0;
        } else if ((value == 1 || value == 2) && g_TimedWait == 99) {
            result = 1;
        } else if (value == 3 && g_EffectState == 4) {
            result = 1;
        } else if (value == 4 && g_EffectState == 2) {
            result = 1;
        }
        if (result >= 0) {
            g_TimedWait = 0;
            return result;
        }
    }
}

int PollMouseInput() {
    PumpMessages();
    GetRandomNumber(64);
    int result = 0;
    plat::Msg msg;
    // Mouse messages taken here are removed without being dispatched. Moves, and messages for
    // other windows, do not count towards the result.
    while (plat::PeekMessage(&msg, plat::WM_MOUSEFIRST, plat::WM_MOUSELAST, true)) {
        if (msg.window == g_MainWindow && msg.message != plat::WM_MOUSEMOVE) result = 1;
        PumpMessages();
        GetRandomNumber(64);
    }
    return result;
}

int IsCpuidSupported() { return plat::IsCpuidAvailable() ? 1 : 0; }

void DetectCpuFeatures() { g_HasMmx = plat::CpuHasMmx() ? 1 : 0; }
