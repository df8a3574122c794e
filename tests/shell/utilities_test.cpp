/*
 * Checks the shell's small helpers: Shift-JIS text, field splitting, volume scaling, random
 * numbers, byte copies and the cursor stack. Shift-JIS text has to be walked from its start, since
 * a trail byte can have the same value as an ordinary character. The cursor functions share a
 * stack and settings in globals, so their fixture resets them before a test; MoveCursorTo can
 * record a step, and RestoreCursorPosition undoes the latest one.
 */
#include "shell/utilities.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "platform/window.h"
#include "shell/options.h"

namespace {

TEST(ShiftJis, CopyCountsCharactersNotBytes) {
    char out[32];
    // The literal is split because a hex escape takes in following hex digits, and b is one. The
    // text has 5 bytes but 4 characters.
    EXPECT_EQ(CopyStringCountChars("a\x82\xa0" "b@", out), 4);
    EXPECT_STREQ(out, "a\x82\xa0" "b@");
    // A lead byte right before the terminator is one byte and ends the walk.
    EXPECT_EQ(CopyStringCountChars("ab\x82", out), 3);
    EXPECT_STREQ(out, "ab\x82");
    EXPECT_EQ(CopyStringCountChars("", out), 0);
    // A message line keeps at most 95 bytes, never half a character.
    char line[MESSAGE_LINE_BYTES + 1];
    std::string ascii(120, 'x');
    EXPECT_EQ(CopyStringCountChars(ascii.c_str(), line), 95);
    EXPECT_EQ(std::string(line), std::string(95, 'x'));
    // The lead byte would be byte 95 and its trail byte 96, so the whole character is left out.
    std::string straddling = std::string(94, 'x') + "\x82\xa0" + "y";
    EXPECT_EQ(CopyStringCountChars(straddling.c_str(), line), 94);
    EXPECT_EQ(std::string(line), std::string(94, 'x'));
    std::string fitting = std::string(93, 'x') + "\x82\xa0" + "y";
    EXPECT_EQ(CopyStringCountChars(fitting.c_str(), line), 94);
    EXPECT_EQ(std::strlen(line), 95u);
}

TEST(ShiftJis, TruncateNeverSplitsACharacter) {
    struct Case {
        const char* text;
        int n;
        const char* expected;
        int length;
    } cases[] = {
        {"ab\x82\xa0" "cd", 3, "ab", 2},
        {"ab\x82\xa0" "cd", 4, "ab\x82\xa0", 4},
        {"ab\x82\xa0" "cd", 2, "ab", 2},
        {"ab\x82\xa0" "cd", 10, "ab\x82\xa0" "cd", 6},
        {"abc", -1, "", 0},
        {"abc", 0, "", 0},
        {"a\x82", 1, "a", 1},
        {"a\x82", 5, "a\x82", 2},
    };
    for (const Case& c : cases) {
        char text[32];
        // The cut is made in place, so the text has to be in a writable array.
        std::strcpy(text, c.text);
        EXPECT_EQ(TruncateAtCharBoundary(text, c.n), c.length) << c.n;
        EXPECT_STREQ(text, c.expected) << c.n;
    }
}

TEST(ShiftJis, DoubleByteTestWalksFromTheStart) {
    const char* text = "a\x82\xa0\x83\x5c" "b";
    // Index 4 holds 0x5C, the code of a backslash, yet counts as double-byte because it follows
    // the lead byte 0x83. Index 6 is the terminator and 7 lies behind it, so the walk must stop
    // there.
    const int expected[] = {0, 1, 1, 1, 1, 0, 0, 0};
    for (int n = 0; n < 8; ++n) EXPECT_EQ(IsDoubleByteCharAt(text, n), expected[n]) << n;
    EXPECT_EQ(IsDoubleByteCharAt(text, -1), 0);
    EXPECT_EQ(IsDoubleByteCharAt("\x82", 0), 0);
}

TEST(SplitFields, SkipsLeadingBlanksOnlyAndCountsEveryField) {
    struct Case {
        const char* text;
        std::vector<std::string> fields;
    } cases[] = {
        {" a, b,,c", {"a", "b", "", "c"}},
        {"", {""}},
        {"\t x ,y\t", {"x ", "y\t"}},
        {"a,", {"a", ""}},
        {"\x83\x5c,\x82\xa0", {"\x83\x5c", "\x82\xa0"}},
    };
    for (const Case& c : cases) {
        char text[64];
        std::strcpy(text, c.text);
        // The results point into text, which is cut up in place and must outlive them.
        char* fields[8];
        int count = SplitFields(fields, text);
        ASSERT_EQ(count, static_cast<int>(c.fields.size())) << c.text;
        for (int i = 0; i < count; ++i) EXPECT_EQ(fields[i], c.fields[i]) << c.text;
    }
    char text[] = "one\ntwo\n three";
    char* lines[3];
    ASSERT_EQ(SplitFieldsBy(lines, text, '\n'), 3);
    EXPECT_STREQ(lines[2], "three");
}

TEST(SplitFields, StoresNoMoreThanItsCapacity) {
    char text[] = "a,b,c,d,e";
    char* fields[3] = {};
    // The result counts the fields found, not those stored, so a caller must not loop up to it
    // without checking its capacity.
    EXPECT_EQ(SplitFields(fields, 3, text), 5);  // under AddressSanitizer a fourth store would be caught
    EXPECT_STREQ(fields[2], "c");
}

TEST(ScaleVolume, AppliesAPercentageToALevel) {
    // The level is measured from a floor of -3000: (-1000 + 3000) * 50 / 100 - 3000 = -2000.
    EXPECT_EQ(ScaleVolume(-1000, 50), -2000);
    EXPECT_EQ(ScaleVolume(-3000, 100), -3000);
    EXPECT_EQ(ScaleVolume(0, 0), -3000);
    EXPECT_EQ(ScaleVolume(0, 100), 0);
    EXPECT_EQ(ScaleVolume(-1, 33), -2011);     // 2999 * 33 / 100 = 989.67, truncated
    EXPECT_EQ(ScaleVolume(-4001, 33), -3330);  // -1001 * 33 / 100 = -330.33, toward zero
}

TEST(Random, DrawsFromThePoolInRange) {
    GetRandomNumber(0);
    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) {
        // The range ends below the argument, so 1 leaves 0 as the only result.
        EXPECT_EQ(GetRandomNumber(1), 0);
        int v = GetRandomNumber(6);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 6);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 6u);
    for (int v : g_RandomPool) {
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 32767);
    }
}

TEST(Bytes, ClearAndCopy) {
    char a[8] = "abcdefg";
    char b[8] = {};
    ClearBytes(a + 2, 3);
    // memcmp is used because a string comparison would stop at the first cleared byte.
    EXPECT_EQ(std::memcmp(a, "ab\0\0\0fg", 8), 0);
    EXPECT_EQ(CopyBytes(b, a, 8), b);
    EXPECT_EQ(std::memcmp(b, a, 8), 0);
}

class CursorStackTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_AutoMoveCursor = 1;
        // Full screen keeps the window's frame and position out of the coordinates.
        g_FullScreen = 1;
        ResetCursorStack();
        plat::SetCursorPos(10, 20);
    }
    void TearDown() override { g_AutoMoveCursor = 0; g_FullScreen = 0; }
    static std::pair<int, int> Cursor() {
        int x, y;
        plat::GetCursorPos(&x, &y);
        return {x, y};
    }
};

TEST_F(CursorStackTest, PushesMoveAndRestoresPutBack) {
    MoveCursorTo(100, 200, 1);
    EXPECT_EQ(Cursor(), std::make_pair(100, 200));
    MoveCursorTo(-1, 300, 1);  // a negative coordinate keeps the cursor's
    EXPECT_EQ(Cursor(), std::make_pair(100, 300));
    EXPECT_EQ(g_CursorStackDepth, 2);
    // Targets are counted from 1, and the entry holds the coordinate actually used, 100, not the
    // -1 passed in.
    EXPECT_EQ(g_CursorStackTargets[2].x, 100);
    RestoreCursorPosition();
    EXPECT_EQ(Cursor(), std::make_pair(100, 200));
    // The origin of the second push has index 1, one less than its target, and is set to -1 once
    // used.
    EXPECT_EQ(g_CursorStackOrigins[1].x, -1);
    RestoreCursorPosition();
    EXPECT_EQ(Cursor(), std::make_pair(10, 20));
    RestoreCursorPosition();  // depth 0: nothing
    EXPECT_EQ(Cursor(), std::make_pair(10, 20));
    EXPECT_EQ(g_CursorStackDepth, 0);
}

TEST_F(CursorStackTest, AFullStackStillMovesButRecordsNothing) {
    for (int i = 0; i < 9; ++i) MoveCursorTo(i, i, 1);
    EXPECT_EQ(g_CursorStackDepth, 9);
    MoveCursorTo(50, 60, 1);
    EXPECT_EQ(Cursor(), std::make_pair(50, 60));
    EXPECT_EQ(g_CursorStackDepth, 9);
    RestoreCursorPosition();
    // This undoes the ninth push, which started from (7, 7); the move to (50, 60) left no entry.
    EXPECT_EQ(Cursor(), std::make_pair(7, 7));
}

TEST_F(CursorStackTest, DoesNothingWhenTheSettingIsOffAndAddsTheFrameInAWindow) {
    g_AutoMoveCursor = 0;
    EXPECT_EQ(MoveCursorTo(100, 100, 1), 0);
    EXPECT_EQ(Cursor(), std::make_pair(10, 20));
    g_AutoMoveCursor = 1;
    g_FullScreen = 0;
    g_MainWindowX = 30;
    g_MainWindowY = 40;
    // A last argument of 0 moves without recording, so the depth stays 0.
    MoveCursorTo(100, 100, 0);
    int expectedX = 100 + plat::GetSystemMetrics(plat::SM_CXFRAME) + 30 - 1;
    int expectedY = 100 + plat::GetSystemMetrics(plat::SM_CYFRAME) + plat::GetSystemMetrics(plat::SM_CYMENU) +
                    plat::GetSystemMetrics(plat::SM_CYCAPTION) + 40 - 1;
    EXPECT_EQ(Cursor(), std::make_pair(expectedX, expectedY));
    EXPECT_EQ(g_CursorStackDepth, 0);
}

}  // namespace
