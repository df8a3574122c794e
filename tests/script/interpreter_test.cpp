/*
 * Runs scenario scripts through the interpreter and checks the variables, the cursor and the stop
 * flag that a run leaves behind. Most scripts are assembled from text, a few are given as raw
 * bytes, and word 0 at the end stops the run. The interpreter reads the image through a pointer
 * and keeps its state in process-wide globals, so the bytes have to outlive the run and the
 * globals have to be set before it. Some tests swap in opcode handlers of their own to watch what
 * the interpreter does around a handler call. The string reader and the assembler are tested at
 * the end, without the fixture.
 */
#include "script/interpreter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/message.h"
#include "script/game_state.h"
#include "script/opcode_table.h"
#include "script/rewind.h"
#include "script/variables.h"
#include "shell/options.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "shell/tick.h"
#include "tools/mkgame/assembler.h"

namespace {

// Owns the bytes of the loaded script and remembers which opcode handlers a test replaced, so that
// both end with the test.
class InterpreterTest : public ::testing::Test {
protected:
    // Clears the interpreter state that an earlier test may have left. The replay index and the
    // disabling switch are not set here, so a test that changes one of them puts it back itself.
    void SetUp() override {
        plat::ResetMessageQueue();
        plat::SetWindowProc(nullptr, nullptr);
        g_MainWindow = plat::CreateMainWindow("t", 0, 0, 800, 600);
        std::memset(g_ScriptVars, 0, sizeof g_ScriptVars);
        g_ReturnDepth = 0;
        g_ScriptStopped = 0;
        g_PendingOpcode = 0;
        g_ScreenMode = 0;
        // -1 is a mark: a test can tell from it that a run left without setting a phase, since
        // leaving in play mode sets 8.
        g_TickPhase = -1;
        g_Opcode167Last = 0;
    }
    // Handlers go back in reverse order, so an opcode replaced twice in one test ends with the
    // handler it had before the first replacement.
    void TearDown() override {
        // The handler table lasts for the process: the engine's own handlers go back.
        for (auto it = m_replaced.rbegin(); it != m_replaced.rend(); ++it)
            SetOpcodeHandler(it->first, it->second);
        // The interpreter holds a bare pointer into m_image, which is destroyed with the fixture
        // after this function.
        SetScenarioImage(nullptr, 0);
        plat::DestroyMainWindow();
        g_MainWindow = nullptr;
    }
    // Gives an opcode a handler of the test's for this test only.
    void ReplaceHandler(uint32_t code, OpcodeHandler handler) {
        OpcodeHandler replaced = SetOpcodeHandler(code, handler);
        // The handler that was replaced is what TearDown puts back, so there has to be one.
        ASSERT_NE(replaced, nullptr);
        m_replaced.emplace_back(code, replaced);
    }
    // Assembles and loads a script; the image lives in the fixture.
    void Load(const std::string& source) {
        std::string error;
        // A failed assertion leaves only this function; the calling test goes on with its next
        // statement.
        ASSERT_TRUE(AssembleScenario(source, m_image, error)) << error;
        SetScenarioImage(m_image.data(), static_cast<uint32_t>(m_image.size()));
        // With the flag still set from the script before, a run would leave after a single opcode.
        g_ScriptStopped = 0;
    }
    // Takes its bytes by value, so a caller can pass m_image itself: the copy is made before the
    // member is overwritten.
    void LoadBytes(std::vector<uint8_t> bytes) {
        m_image = std::move(bytes);
        SetScenarioImage(m_image.data(), static_cast<uint32_t>(m_image.size()));
        g_ScriptStopped = 0;
    }
    uint16_t Var(int i) { return g_ScriptVars[i]; }
    std::vector<uint8_t> m_image;
    std::vector<std::pair<uint32_t, OpcodeHandler>> m_replaced;
};

TEST_F(InterpreterTest, UndefinedCodesStopWithTheCursorAfterTheCode) {
    std::vector<uint32_t> codes;
    for (const OpcodeInfo& info : OPCODE_TABLE)
        if (info.family == OpcodeFamily::Stop) codes.push_back(info.code);
    // A fixed count notices a table row that gains or loses the stop family by accident.
    EXPECT_EQ(codes.size(), 28u);
    for (uint32_t above : {232u, 500u, 65535u}) codes.push_back(above);
    for (uint32_t code : codes) {
        // Little-endian words: the code under test, then 157 1 5, which sets variable 1 to 5. Code
        // 500, for example, is stored as 0xF4 0x01. Variable 1 staying 0 shows that the run did
        // not go on past the stop.
        LoadBytes({static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8), 0x9D, 0x00, 0x01, 0x00, 0x05, 0x00});
        g_ScriptVars[1] = 0;
        EXPECT_EQ(RunScenario(), code);
        EXPECT_EQ(g_ScriptStopped, 1) << code;
        EXPECT_EQ(ScriptOffset(), 2u) << code;
        EXPECT_EQ(Var(1), 0) << code;
        // Stopped, a later run still dispatches exactly one opcode.
        EXPECT_EQ(RunScenario(), 157u);
        EXPECT_EQ(Var(1), 5) << code;
        EXPECT_EQ(ScriptOffset(), 8u);
    }
}

TEST_F(InterpreterTest, EveryOpcodeConsumesExactlyItsOperands) {
    // Each code that has no handler of its own yet, with operands of its layout, then a stop.
    for (const OpcodeInfo& info : OPCODE_TABLE) {
        // Flow opcodes can move the cursor elsewhere, so where it ends would not tell how many
        // operands were read.
        if (info.family == OpcodeFamily::Stop || info.family == OpcodeFamily::Flow) continue;
        // The restart goes back to the start of the script (its operand is checked with the screen opcodes).
        if (info.code == 40) continue;
        if (info.family == OpcodeFamily::Variables && IsFlowOpcode(info.code)) continue;
        std::string operands;
        std::string layout = info.operands;
        // One group for each repetition, and sample values for each kind.
        for (size_t i = 0; i < layout.size(); ++i) {
            char c = layout[i];
            // The layout string has one letter for each operand: w, v and x take a word, d a
            // larger number, s a string and c a condition.
            if (c == 'w' || c == 'v' || c == 'x') operands += " 7";
            if (c == 'd') operands += " 100";
            if (c == 's') operands += " \"name\"";
            if (c == 'c') operands += " v1 == 2";
            if (c == '#') {
                operands += " [";
                // The letters of a counted group start three characters after the '#' and end
                // before the ')'. With '#' at 0 and ')' at 5 the group is the two letters at 3 and
                // 4.
                size_t close = layout.find(')', i);
                std::string group = layout.substr(i + 3, close - i - 3);
                // Two repetitions, so that a handler which reads one group and ignores the count
                // leaves the cursor short of the end.
                for (int k = 0; k < 2; ++k)
                    for (char g : group) operands += g == 's' ? " \"item\"" : g == 'd' ? " 100" : " 7";
                // In a message, an item that begins with V is followed by two numbers, which the
                // layout letters do not express.
                if (info.code == 80) operands += " \"Vvoice\" 3 99";
                operands += " ]";
                // Continues behind the group; the loop's own step passes the closing bracket.
                i = close;
            }
            if (c == '*') {
                size_t open = layout.find('(', i), close = layout.find(')', i);
                // A fixed repetition has its number between '*' and '(': "*3(dw)" gives three
                // times the group "dw".
                int times = std::atoi(layout.substr(i + 1, open - i - 1).c_str());
                std::string group = layout.substr(open + 1, close - open - 1);
                for (int k = 0; k < times; ++k)
                    for (char g : group) operands += g == 's' ? " \"item\"" : g == 'd' ? " 100" : " 7";
                i = close;
            }
        }
        std::string source = std::to_string(info.code) + operands + "\nword 0\n";
        std::string error;
        ASSERT_TRUE(AssembleScenario(source, m_image, error)) << info.name << ": " << error;
        // The assembler wrote straight into m_image, so the interpreter must be given the new
        // address and size before it runs.
        LoadBytes(m_image);
        RunScenario();
        // An opcode that waits for a click leaves first; the click runs on (the quit question answered No).
        g_PendingSyntheticClick = 0;
        if (!g_ScriptStopped) RunScenario();
        // The image ends with the stop word. A handler that reads a word too many swallows the
        // stop, and one that reads too few leaves an operand to be run as an opcode.
        EXPECT_EQ(ScriptOffset(), m_image.size()) << info.code << " " << info.name << " " << info.operands;
        EXPECT_EQ(g_ScriptStopped, 1);
    }
}

TEST_F(InterpreterTest, ConditionListsFoldFromLeftToRight) {
    struct Case {
        const char* condition;
        uint16_t v1, v2, v3;
        bool expected;
    } cases[] = {
        {"v1", 1, 0, 0, true},
        {"v1", 0, 0, 0, false},
        {"v1 and v2 or v3", 0, 1, 1, true},   // (a AND b) OR c
        {"v1 or v2 and v3", 1, 1, 0, false},  // (a OR b) AND c
        {"!v1", 0, 0, 0, true},
        {"!v1 and v2", 0, 1, 0, true},
        {"v1 == 3", 3, 0, 0, true},
        {"v1 == 1", 32769, 0, 0, true},       // compared by the low 15 bits
        {"v1 != 3", 3, 0, 0, false},
        {"v1 >= v2", 5, 5, 0, true},
        {"v1 > v2", 5, 5, 0, false},
        {"v1 <= 16383", 5, 0, 0, true},
        {"!v1 < 4 or v3", 3, 0, 0, false},
    };
    for (const Case& c : cases) {
        // A true condition passes over the goto and v9 becomes 1; a false one takes it and v9
        // becomes 2. In "!v1 < 4 or v3" with v1 = 3 the comparison is made first: 3 < 4 is true,
        // negated false, and v3 = 0 leaves it false, so v9 is 2.
        Load(std::string("if ") + c.condition + "\ngoto no\nset_var v9 1\nword 0\nno:\nset_var v9 2\nword 0\n");
        g_ScriptVars[1] = c.v1;
        g_ScriptVars[2] = c.v2;
        g_ScriptVars[3] = c.v3;
        g_ScriptVars[9] = 0;
        RunScenario();
        EXPECT_EQ(Var(9), c.expected ? 1 : 2) << c.condition;
    }
}

TEST_F(InterpreterTest, ComparisonOperatorsOfEightOrMoreAreFalse) {
    // v1 compared with operator 8, then a negating connective of code 2: true.
    LoadBytes({65, 0, 0x01, 0x80, 0x18, 0x80, 0x03, 0x80, 0x0A, 0x80, 42, 0, 16, 0, 0, 0,
               157, 0, 9, 0, 1, 0, 0, 0});
    g_ScriptVars[1] = 3;
    RunScenario();
    EXPECT_EQ(Var(9), 1);
}

TEST_F(InterpreterTest, ArithmeticWrapsAndClamps) {
    // v1 adds up to 32767 + 32767 + 1 + 1 = 65536, which wraps to 0. 3 - 5 stops at 0 and does not
    // wrap to 65534. 300 x 300 = 90000 keeps its low 16 bits, 24464.
    Load("set_var v1 32767\nadd_var v1 32767\nadd_var v1 1\nadd_var v1 1\nset_var v2 3\nsub_var v2 5\nset_var v3 300\nmul_var v3 300\n"
         "set_var v4 17\ndiv_var v4 5\nset_var v5 17\nmod_var v5 v20\nset_var v6 9\ndiv_var v6 0\nmod_var v6 0\n"
         "set_var v7 v4\nset_var v2000 5\nset_var v8 v2000\nword 0\n");
    g_ScriptVars[20] = 5;
    RunScenario();
    EXPECT_EQ(Var(1), 0);
    EXPECT_EQ(Var(2), 0);
    EXPECT_EQ(Var(3), (300 * 300) & 0xFFFF);
    EXPECT_EQ(Var(4), 3);
    EXPECT_EQ(Var(5), 2);
    EXPECT_EQ(Var(6), 9);  // by zero: unchanged
    EXPECT_EQ(Var(7), 3);
    EXPECT_EQ(Var(8), 0);  // an index of 1024 or more reads 0 and takes no writes
}

TEST_F(InterpreterTest, MaximumAndRunnerUp) {
    // place and max are the results of find_max_var, first and second those of find_top_two_vars.
    // Places count from 1 at v10: in {3, 9, 9, 1} the maximum 9 is at place 2 and the runner-up,
    // its equal, at place 3.
    struct Case {
        std::vector<uint16_t> values;
        int count;
        int place, max, first, second;
    } cases[] = {
        {{3, 9, 9, 1}, 4, 2, 9, 2, 3},   // ties keep the earlier variable
        {{5, 5, 5}, 3, 1, 5, 1, 2},
        {{1, 8, 2, 7}, 4, 2, 8, 2, 4},
        {{4, 6}, 1, 1, 4, 2, 1},          // a count of 1: place 1; the top two still read both
        {{2, 1, 3}, 3, 3, 3, 3, 1},
    };
    for (const Case& c : cases) {
        Load("find_max_var v10 " + std::to_string(c.count) + " v1 v2\nfind_top_two_vars v10 " +
             std::to_string(c.count) + " v3 v4\nword 0\n");
        for (size_t i = 0; i < c.values.size(); ++i) g_ScriptVars[10 + i] = c.values[i];
        RunScenario();
        EXPECT_EQ(Var(1), c.place);
        EXPECT_EQ(Var(2), c.max);
        EXPECT_EQ(Var(3), c.first);
        EXPECT_EQ(Var(4), c.second);
        // Cleared so that a shorter case does not find values of a longer one behind its own.
        for (size_t i = 0; i < c.values.size(); ++i) g_ScriptVars[10 + i] = 0;
    }
}

TEST_F(InterpreterTest, OneVariableForPlaceAndMaximumKeepsThePlace) {
    // Both results go to v1. The maximum is 7 at place 2, so reading 2 back shows that the place
    // is written last.
    Load("find_max_var v10 3 v1 v1\nword 0\n");
    g_ScriptVars[10] = 2;
    g_ScriptVars[11] = 7;
    g_ScriptVars[12] = 5;
    RunScenario();
    EXPECT_EQ(Var(1), 2);
}

TEST_F(InterpreterTest, TheStartOfAGameClearsTheBackgroundSetting) {
    g_BackgroundSetting = 4;
    SetStartOfGameState();
    EXPECT_EQ(g_BackgroundSetting, 0);
}

// Stand-ins for opcodes that change the text colour, and for one that ends a replay (as the message opcode
// does at the end of the replayed page) and goes on or leaves.
std::vector<uint32_t> g_coloursSeen;
// Notes the colour it was called with, then sets one that tells the calls apart: 0xA1 after the
// first note, 0xA2 after the second.
bool ColouringOpcode(uint32_t) {
    g_coloursSeen.push_back(g_TextColour);
    g_TextColour = 0xA0 + static_cast<uint32_t>(g_coloursSeen.size());
    return true;
}
// Ends the replay from inside a handler by setting the index to -2, the value for not replaying.
// Its own colour 0xB0 then has to survive.
bool EndReplay(uint32_t code) {
    g_coloursSeen.push_back(g_TextColour);
    g_ReplayIndex = -2;
    g_TextColour = 0xB0;
    return code == 21;  // 21 goes on, 22 leaves
}

TEST_F(InterpreterTest, ReplayColoursHoldOnlyWhileTheReplayLasts) {
    ReplaceHandler(9, ColouringOpcode);
    ReplaceHandler(21, EndReplay);
    ReplaceHandler(22, EndReplay);
    struct Case {
        const char* what;
        int replayIndex;
        const char* script;
        std::vector<uint32_t> seen;
        uint32_t after;
    } cases[] = {
        {"not replaying", -2, "word 9\nword 9\nword 0\n", {0x11, 0xA1}, 0xA2},
        {"replaying throughout", 3, "word 9\nword 9\nword 0\n", {0x11, 0x11}, 0x11},
        {"the replay ends after an opcode", 3, "word 9\nword 21\nword 9\nword 0\n", {0x11, 0x11, 0xB0}, 0xA3},
        {"the replay ends and the run leaves", 3, "word 9\nword 22\nword 9\n", {0x11, 0x11}, 0xB0},
    };
    for (const Case& c : cases) {
        // While the index says replaying, the colour from before an opcode is put back after it.
        // In the third case the first opcode's 0xA1 is undone, the second ends the replay and its
        // 0xB0 stays, and the third call sees 0xB0 and leaves 0xA3.
        Load(c.script);
        g_coloursSeen.clear();
        g_ReplayIndex = c.replayIndex;
        g_TextColour = 0x11;
        RunScenario();
        EXPECT_EQ(g_coloursSeen, c.seen) << c.what;
        EXPECT_EQ(g_TextColour, c.after) << c.what;
    }
    // SetUp does not reset the index, and a replay left on would change later tests.
    g_ReplayIndex = -2;
}

TEST_F(InterpreterTest, ComputedJumpsAndCalls) {
    const char* script =
        "computed_jump v1 [ one two ]\nset_var v9 100\nword 0\none:\nset_var v9 1\nword 0\ntwo:\nset_var v9 2\n"
        "call sub\nset_var v8 v7\nword 0\nsub:\nset_var v7 42\nreturn\n";
    // The operand counts from 1 in a table of two. 0, 3 and 999 pick no entry, so the run falls
    // through to the line that sets v9 to 100.
    for (auto [k, expected] : {std::pair<int, int>{0, 100}, {1, 1}, {2, 2}, {3, 100}, {999, 100}}) {
        Load(script);
        g_ScriptVars[1] = static_cast<uint16_t>(k);
        g_ScriptVars[9] = 0;
        RunScenario();
        EXPECT_EQ(Var(9), expected) << k;
    }
    // Entry 2 leads through the call: sub sets v7 to 42, and the return comes back to the line
    // that copies it to v8.
    g_ScriptVars[1] = 2;
    Load(script);
    RunScenario();
    EXPECT_EQ(Var(8), 42);
    EXPECT_EQ(g_ReturnDepth, 0);
    // A return at depth 0 does nothing.
    Load("return\nset_var v5 1\nword 0\n");
    RunScenario();
    EXPECT_EQ(Var(5), 1);
}

TEST_F(InterpreterTest, DamagedScriptsStop) {
    struct Case {
        const char* name;
        std::string source;
    } cases[] = {
        {"goto past the end", "goto 5000\n"},
        {"an operand past the end", "word 157 1\n"},
        {"a string without its end", "word 16\nbyte 65 66\n"},
        {"a jump table of 32", "computed_jump v1 [ 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 ]\n"},
        {"a condition of 81 words", ""},
        {"calls 129 deep", "again:\ncall again\n"},
    };
    for (auto& c : cases) {
        std::string source = c.source;
        if (std::string(c.name) == "a condition of 81 words") {
            // 41 variables joined by 40 connectives make the 81 words.
            source = "if v1";
            for (int i = 0; i < 40; ++i) source += " and v1";
            source += "\ngoto 0\n";
        }
        Load(source);
        // With v1 at 1 the jump table would pick its first entry, offset 0, and run for ever if
        // the table were accepted. The script that calls itself likewise ends only through the
        // limit on the call depth.
        g_ScriptVars[1] = 1;
        RunScenario();
        EXPECT_EQ(g_ScriptStopped, 1) << c.name;
        // A fault may stop the cursor at the end of the image but must not carry it beyond.
        EXPECT_LE(ScriptOffset(), m_image.size()) << c.name;
    }
}

TEST_F(InterpreterTest, RandomDrawsStayInRange) {
    Load("loop:\nrandom 6 v1\nrandom_no_repeat v2\nadd_var v3 1\nif v3 < 200\ngoto loop\nword 0\n");
    std::set<int> draws;
    RunScenario();
    EXPECT_GE(Var(1), 1);
    EXPECT_LE(Var(1), 6);
    EXPECT_GE(Var(2), 1);
    EXPECT_LE(Var(2), 4);
    // Opcode 167 never repeats itself after its first use.
    g_Opcode167Last = 0;
    int previous = 0;
    for (int i = 0; i < 300; ++i) {
        Load("random_no_repeat v2\nword 0\n");
        RunScenario();
        if (i == 0) {
            // With no draw remembered (0), the first one gives 1; from then on the last value is
            // excluded.
            EXPECT_EQ(Var(2), 1);
        } else {
            EXPECT_NE(Var(2), previous);
        }
        previous = Var(2);
        draws.insert(previous);
    }
    // All four values have to turn up in the 300 draws.
    EXPECT_EQ(draws.size(), 4u);
    // A random draw of n = 0 re-seeds and gives 1.
    Load("random 0 v4\nword 0\n");
    RunScenario();
    EXPECT_EQ(Var(4), 1);
}

int g_waitEntries = 0;
// A handler in two steps. The first call names itself as pending, switches to mode 2 and returns
// false, which makes the run leave. The second call takes both operands, writes 77 to the variable
// the first one names, and clears pending and mode so that the script goes on.
bool WaitingOpcode(uint32_t code) {
    ++g_waitEntries;
    if (g_PendingOpcode == 0) {
        g_PendingOpcode = code;
        g_ScreenMode = 2;
        return false;  // the operand stays unread until the wait ends
    }
    SetScriptVar(ReadScriptWord(), 77);
    ReadScriptWord();
    g_PendingOpcode = 0;
    g_ScreenMode = 0;
    return true;
}

TEST_F(InterpreterTest, AWaitingOpcodeLeavesAndIsReenteredWithoutANewRead) {
    ReplaceHandler(9, WaitingOpcode);
    Load("9 5 0\nset_var v6 1\nword 0\n");
    g_waitEntries = 0;
    RunScenario();
    EXPECT_EQ(g_waitEntries, 1);
    EXPECT_EQ(g_PendingOpcode, 9u);
    // Only the opcode's own word has been read. The next run calls the handler again from
    // g_PendingOpcode; reading a code there would take the operand 5 for an opcode.
    EXPECT_EQ(ScriptOffset(), 2u);
    EXPECT_EQ(g_TickPhase, -1);  // mode 2: no tick phase
    EXPECT_EQ(g_Busy, 0);
    RunScenario();
    EXPECT_EQ(g_waitEntries, 2);
    EXPECT_EQ(Var(5), 77);
    EXPECT_EQ(Var(6), 1);
    EXPECT_EQ(g_TickPhase, 8);  // left in play mode: the redraw tick runs
}

TEST_F(InterpreterTest, ADisabledInterpreterDoesNothing) {
    Load("set_var v1 1\nword 0\n");
    g_InterpreterDisabled = 1;
    g_Busy = 0;
    EXPECT_EQ(RunScenario(), 0u);
    EXPECT_EQ(Var(1), 0);
    EXPECT_EQ(g_Busy, 0);
    // No SetUp clears this switch; left on, it would make the runs of later tests do nothing.
    g_InterpreterDisabled = 0;
}

TEST(ScriptReader, StringsAreCutAtTheCapacityOnCharacterBoundaries) {
    std::vector<uint8_t> image = {'a', 'b', 0x82, 0xA0, 'c', 0, 'x', 0};
    SetScenarioImage(image.data(), static_cast<uint32_t>(image.size()));
    char small[4];
    // Four bytes hold three characters and the terminator. After "ab" the two-byte character needs
    // two more and only one is free, so it is dropped whole.
    EXPECT_EQ(ReadScriptString(small), 2);  // "ab" and not half of the double-byte character
    EXPECT_STREQ(small, "ab");
    EXPECT_EQ(ScriptOffset(), 6u);  // the whole string is consumed
    char big[16];
    EXPECT_EQ(ReadScriptString(big), 1);
    EXPECT_STREQ(big, "x");
    EXPECT_FALSE(g_ScriptFault);
    // The cursor is at the end of the image now, so there is no terminator to find: the result is
    // empty and the fault is set.
    EXPECT_EQ(ReadScriptString(big), 0);
    EXPECT_TRUE(g_ScriptFault);
    SetScenarioImage(nullptr, 0);
}

TEST(Assembler, ReportsMistakesByLine) {
    std::vector<uint8_t> image;
    std::string error;
    for (const char* bad : {"nosuchop", "set_var v1", "set_var v1 2 3", "goto nowhere", "16 name 1",
                            "if v1 and", "if v1 == 20000\ngoto 0", "set_var v1 40000", "message [ \"x\""}) {
        EXPECT_FALSE(AssembleScenario(std::string("# first\n") + bad + "\n", image, error)) << bad;
        EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << bad << " -> " << error;
    }
    EXPECT_FALSE(AssembleScenario("a:\nword 0\na:\n", image, error));
    // A label defined twice is reported where it comes up again, not at its first definition.
    EXPECT_EQ(error, "line 3: label defined twice: a");
}

}  // namespace
