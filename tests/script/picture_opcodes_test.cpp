/*
 * Checks how the picture commands of a scenario script read their operands and what they leave on
 * screen and in the script globals. The first test hands raw operand bytes straight to
 * ReadCharacterGroup; the others assemble script text and dispatch it against a live renderer.
 * Those call Scene first, because it creates the pictures and the renderer and resets shared
 * globals. Run then feeds instructions to DispatchOpcode and demands that the cursor stops exactly
 * at the end of the image. Results are judged by pixels, the scene record and how far the device's
 * present count moved.
 */
#include "script/picture_opcodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/image.h"
#include "render/scene_record.h"
#include "render/scene_renderer.h"
#include "render/transition.h"
#include "render/render_fixture.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/opcode_table.h"
#include "script/picture_commands.h"
#include "script/script_reader.h"
#include "script/variables.h"
#include "test_support.h"
#include "tools/mkgame/assembler.h"

namespace {

// Operand bytes of one instruction, as the scenario lays them out.
struct Operands {
    std::vector<uint8_t> bytes;
    // Appends a word low byte first, so W(102) adds 0x66 and then 0x00. Returning the object
    // itself lets a case chain its operands in script order.
    Operands& W(int v) {
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
        return *this;
    }
    Operands& S(const char* text) {
        // The + 1 takes in the terminating zero, which ends a name within the operand bytes.
        bytes.insert(bytes.end(), text, text + std::strlen(text) + 1);
        return *this;
    }
};

}  // namespace

TEST(CharacterGroupOpcodes, OperandsFillTheRecord) {
    struct Case {
        uint32_t code;
        Operands operands;
        int count;
        TransitionRecord expect;
    };
    // The width and height fields carry the second name's position, word6 and word7 the third's:
    // code 204 with b at 3, 4 and c at 5, 6 expects width 3, height 4, word6 5 and word7 6.
    auto record = [](int x, int y, int width, int height, int word6, int word7, int time, int cut, int b37, int b38,
                     int b40) {
        // Fields not set below stay zero, so the byte comparison in the loop also fails when the
        // reader writes to one of them.
        TransitionRecord r{};
        r.x = x, r.y = y, r.width = width, r.height = height, r.word6 = word6, r.word7 = word7, r.time = time;
        r.cutKind = static_cast<int8_t>(cut), r.byte37 = static_cast<int8_t>(b37), r.byte38 = static_cast<int8_t>(b38);
        r.byte40 = static_cast<int8_t>(b40);
        return r;
    };
    // The codes form six groups of three, for one, two and three names. 202 to 204 give two
    // position words per name, 205 to 207 add a flag word to each, 208 to 210 give one word, 211
    // to 213 one word and a flag, 214 to 216 nothing, 217 to 219 a flag alone. The last two words
    // go to time and byte40. Positions of absent names are -1 in 202 to 207 and 211 to 213, but 0
    // in 208 to 210.
    std::vector<Case> cases = {
        {202, Operands().S("a").W(101).W(2).W(5).W(1), 1, record(101, 2, -1, -1, -1, -1, 5, 0, 0, 0, 1)},
        {203, Operands().S("a").W(1).W(2).S("b").W(3).W(4).W(6).W(0), 2, record(1, 2, 3, 4, -1, -1, 6, 0, 0, 0, 0)},
        {204, Operands().S("a").W(1).W(2).S("b").W(3).W(4).S("c").W(5).W(6).W(7).W(1), 3,
         record(1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 1)},
        {205, Operands().S("a").W(0).W(102).W(1).W(5).W(0), 1, record(0, 102, -1, -1, -1, -1, 5, 1, 0, 0, 0)},
        {206, Operands().S("a").W(1).W(2).W(1).S("b").W(3).W(4).W(1).W(5).W(0), 2,
         record(1, 2, 3, 4, -1, -1, 5, 1, 1, 0, 0)},
        {207, Operands().S("a").W(1).W(2).W(1).S("b").W(3).W(4).W(0).S("c").W(5).W(6).W(1).W(8).W(1), 3,
         record(1, 2, 3, 4, 5, 6, 8, 1, 0, 1, 1)},
        {208, Operands().S("a").W(3).W(4).W(1), 1, record(3, 0, 0, 0, 0, 0, 4, 0, 0, 0, 1)},
        {209, Operands().S("a").W(2).S("b").W(4).W(4).W(0), 2, record(2, 0, 4, 0, 0, 0, 4, 0, 0, 0, 0)},
        {210, Operands().S("a").W(1).S("b").W(3).S("c").W(5).W(4).W(0), 3, record(1, 0, 3, 0, 5, 0, 4, 0, 0, 0, 0)},
        {211, Operands().S("a").W(3).W(1).W(4).W(1), 1, record(3, 0, -1, 0, -1, 0, 4, 1, 0, 0, 1)},
        {212, Operands().S("a").W(2).W(1).S("b").W(4).W(1).W(4).W(0), 2, record(2, 0, 4, 0, -1, 0, 4, 1, 1, 0, 0)},
        {213, Operands().S("a").W(1).W(1).S("b").W(3).W(0).S("c").W(5).W(1).W(4).W(0), 3,
         record(1, 0, 3, 0, 5, 0, 4, 1, 0, 1, 0)},
        {214, Operands().S("a").W(4).W(1), 1, record(0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 1)},
        {215, Operands().S("a").S("b").W(4).W(0), 2, record(0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0)},
        {216, Operands().S("a").S("b").S("c").W(4).W(0), 3, record(0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0)},
        {217, Operands().S("a").W(1).W(4).W(1), 1, record(0, 0, 0, 0, 0, 0, 4, 1, 0, 0, 1)},
        {218, Operands().S("a").W(1).S("b").W(0).W(4).W(0), 2, record(0, 0, 0, 0, 0, 0, 4, 1, 0, 0, 0)},
        {219, Operands().S("a").W(0).S("b").W(1).S("c").W(1).W(4).W(0), 3, record(0, 0, 0, 0, 0, 0, 4, 0, 1, 1, 0)},
    };
    for (Case& c : cases) {
        SetScenarioImage(c.operands.bytes.data(), static_cast<uint32_t>(c.operands.bytes.size()));
        char paths[3][260];
        int count = 0;
        TransitionRecord got{};
        ReadCharacterGroup(c.code, paths, &count, &got);
        // The image holds one instruction's operands and nothing else, so an offset short of or
        // past its size means the operands were read in another layout.
        EXPECT_EQ(ScriptOffset(), c.operands.bytes.size()) << c.code;
        EXPECT_FALSE(g_ScriptFault) << c.code;
        EXPECT_EQ(count, c.count) << c.code;
        // The name "a" comes back in upper case behind the CG folder.
        EXPECT_STREQ(paths[0], "CG\\A") << c.code;
        EXPECT_EQ(std::memcmp(&got, &c.expect, sizeof got), 0) << c.code;
    }
    // Detaches the operand bytes before `cases`, which owns them, goes out of scope.
    SetScenarioImage(nullptr, 0);
}

namespace {

class PictureOpcodeTest : public RendererFixture {
protected:
    // BG01A and BG01B share one fill colour, so a pixel tells them from BG02 and BLACK but not
    // from each other; for that a test needs the scene record.
    SceneRenderer* Scene() {
        Pictures(R"(
picture a 800 600
fill 400000
store iaf CG\BG01A
store iaf CG\BG01B
picture b 800 600
fill 004000
store iaf CG\BG02
picture black 800 600
fill 000000
store iaf CG\BLACK
)");
        SceneRenderer* r = Make();
        // An ASSERT macro returns without a value, so it cannot be used in a function that returns
        // a pointer; a failure here is reported and the test goes on.
        EXPECT_TRUE(r->IsUsable());
        ClearSceneRecordNames();
        for (SceneRecordEntry& e : g_SceneRecord) std::strcpy(e.requestedEffect, "NULL");
        // These globals outlive a test, so whatever an earlier one left must go before the first
        // command runs.
        g_SceneDimmed = 0;
        std::memset(g_MessageLines, 0, sizeof g_MessageLines);
        std::memset(g_ScriptVars, 0, sizeof g_ScriptVars);
        return r;
    }
    // Assembles and runs the instructions one by one; the cursor must end at the image's end.
    void Run(const std::string& source) {
        // A failed ASSERT leaves just this function; the calling test carries on with its next
        // line.
        std::string error;
        ASSERT_TRUE(AssembleScenario(source, m_image, error)) << error;
        SetScenarioImage(m_image.data(), static_cast<uint32_t>(m_image.size()));
        while (ScriptOffset() < m_image.size() && !g_ScriptFault) {
            uint32_t code = ReadScriptWord();
            // Cleared before each instruction, so after Run it shows what the last one set.
            g_KeepMessageWindow = 0;
            DispatchOpcode(code);
        }
        EXPECT_EQ(ScriptOffset(), m_image.size());
        EXPECT_FALSE(g_ScriptFault);
    }
    void TearDown() override {
        SetScenarioImage(nullptr, 0);
        RendererFixture::TearDown();
    }
    // Held by the fixture so that the bytes given to SetScenarioImage outlive Run; the next Run
    // replaces them and sets the image again.
    std::vector<uint8_t> m_image;
};

}  // namespace

TEST_F(PictureOpcodeTest, AnUnchangedSceneReadsItsOperandsAndChangesNothing) {
    Scene();
    Run("crossfade_background \"BG01A\" 0 0 v5\n");
    EXPECT_STREQ(g_SceneRecord[SCENE_BACKGROUND_ENTRY].baseName, "BG01A");
    EXPECT_EQ(Pixel(10, 10), 0xFF400000u);
    // 77 is a mark: still finding it afterwards shows that the skipped command left its variable
    // operand alone.
    g_ScriptVars[5] = 77;
    int before = g_Device->PresentCount();
    Run("crossfade_background \"BG01A\" 10 0 v5\n");
    EXPECT_EQ(g_Device->PresentCount(), before);
    EXPECT_EQ(g_ScriptVars[5], 77);
    // Dimmed, the same scene is shown again.
    g_SceneDimmed = 1;
    Run("crossfade_background \"BG01A\" 0 0 v5\n");
    EXPECT_GT(g_Device->PresentCount(), before);
    EXPECT_EQ(g_SceneDimmed, 0);
}

TEST_F(PictureOpcodeTest, AnyNonZeroDimmedValueShowsTheSameSceneAgain) {
    Scene();
    Run("crossfade_background \"BG01A\" 0 0 v5\n");
    // The dimmed value is whatever the script gave (a word), not a byte of it.
    for (int dimmed : {0, 1, 256, 512, 0x10000}) {
        // 256 and 512 have a zero low byte and 0x10000 a zero low word, so a handler that narrowed
        // the value would take them for 0 and fail here. The 0 itself is the counter-example that
        // must present nothing.
        g_SceneDimmed = dimmed;
        int before = g_Device->PresentCount();
        Run("crossfade_background \"BG01A\" 0 0 v5\n");
        EXPECT_EQ(g_Device->PresentCount() > before, dimmed != 0) << dimmed;
        EXPECT_EQ(g_SceneDimmed, 0) << dimmed;
    }
}

TEST_F(PictureOpcodeTest, ThePictureGroupDecidesWhetherTheTextStays) {
    Scene();
    Run("crossfade_background \"BG01A\" 0 0 v5\n");
    std::strcpy(g_MessageLines[0], "text");
    // Dispatched by hand here, one instruction only, to look at the flag straight after the
    // handler. BG01A to BG01B counts as the same group, so the line stays.
    g_KeepMessageWindow = 0;
    std::string error;
    ASSERT_TRUE(AssembleScenario("crossfade_background \"BG01B\" 0 0 v5\n", m_image, error));
    SetScenarioImage(m_image.data(), static_cast<uint32_t>(m_image.size()));
    DispatchOpcode(ReadScriptWord());
    EXPECT_EQ(g_KeepMessageWindow, 1);
    EXPECT_STREQ(g_MessageLines[0], "text");
    // BG02 belongs to another group, so this change empties the line that survived the previous
    // one.
    Run("crossfade_background \"BG02\" 0 0 v5\n");
    EXPECT_EQ(g_MessageLines[0][0], '\0');
    EXPECT_EQ(Pixel(10, 10), 0xFF004000u);
    // "SAME" stands for the background shown.
    Run("show_background_now \"SAME\"\n");
    EXPECT_STREQ(g_SceneRecord[SCENE_BACKGROUND_ENTRY].baseName, "BG02");
}

TEST_F(PictureOpcodeTest, TransitionsOffChangeAtOnceUnlessTheTimeIsThePrepareMark) {
    Scene();
    // With this at 0 the requested time of 10 is ignored and the picture changes with a single
    // present.
    g_TransitionTime = 0;
    int before = g_Device->PresentCount();
    Run("crossfade_background \"BG01A\" 10 0 v5\n");
    EXPECT_EQ(g_Device->PresentCount() - before, 1);
    EXPECT_EQ(Pixel(10, 10), 0xFF400000u);
    // 255 stands for -1: it still goes through the cross-fade, which has no steps at OVERLAP 0.
    Run("crossfade_background \"BG02\" 255 0 v5\n");
    EXPECT_EQ(Pixel(10, 10), 0xFF004000u);
    EXPECT_STREQ(g_SceneRenderer->FrontBackground()->m_header.name, "CG\\BG02");
    // The same command with the same time now presents 21 times, which shows that g_TransitionTime
    // alone made the difference.
    g_TransitionTime = 100;
    before = g_Device->PresentCount();
    Run("crossfade_background \"BG01A\" 10 0 v5\n");
    EXPECT_EQ(g_Device->PresentCount() - before, 21);
}

TEST_F(PictureOpcodeTest, BlackScenesPositionsAndOtherOpcodes) {
    Scene();
    Run("fade_to_black 0\n");
    EXPECT_STREQ(g_SceneRecord[SCENE_BACKGROUND_ENTRY].baseName, "BLACK");
    std::strcpy(g_MessageLines[1], "x");
    int before = g_Device->PresentCount();
    Run("fade_to_black_rect 0 0 800 600 10 0 0\n");
    EXPECT_EQ(g_Device->PresentCount(), before);  // black already: only the page goes
    EXPECT_EQ(g_MessageLines[1][0], '\0');
    // Characters are numbered from 1, so 2 lands in index 1, and 400 is stored as 0.
    Run("set_character_position 2 400\n");
    EXPECT_EQ(g_CharacterPositions[1], 0);
    Run("set_character_position 9 100\nset_character_position 0 100\n");  // out of range: nothing
    EXPECT_EQ(g_CharacterPositions[0], -248);
    // The array outlives the test, so the slot is not left at the 0 just stored.
    g_CharacterPositions[1] = -200;
    Run("show_background \"BG02\" 10 20 800 600 0 0 v3\n");
    EXPECT_EQ(g_BackgroundRect.x, 10);
    EXPECT_EQ(g_SceneRenderer->FrontBackground()->m_header.x, 10);
    // The position given to show_background stays in this global and would shift backgrounds in
    // later tests.
    g_BackgroundRect.x = g_BackgroundRect.y = 0;
}

TEST_F(PictureOpcodeTest, EveryPictureOpcodeConsumesItsOperands) {
    Scene();
    // Each opcode with plain operands, run through its handler.
    for (int code : {1, 16, 17, 32, 33, 37, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59,
                     60, 61, 121, 164, 173, 178, 179, 180, 181, 183, 187, 188, 189, 190, 191, 192, 193, 194, 195,
                     196, 197, 198, 199, 202, 205, 208, 211, 214, 217, 220, 221, 222, 225}) {
        // The table's own layout string drives the operands, so a handler that disagrees with its
        // table entry leaves the cursor off the end and fails in Run.
        const char* layout = OPCODE_TABLE[code].operands;
        // The assembler takes a bare number as the opcode, so no command names are needed.
        std::string source = std::to_string(code);
        std::string pending;
        // Expand the layout: names "BG02", words 0 (repetitions written out), dwords 0, variables v1.
        std::function<void(const char*&, const char*)> expand = [&](const char*& p, const char* end) {
            // Walks from p to end or the terminating zero. p is a reference, so the caller's
            // position moves along with it.
            while (p < end && *p) {
                char c = *p++;
                if (c == 's') source += " \"BG02\"";
                if (c == 'w') source += " 0";
                if (c == 'd') source += " 0";
                if (c == 'v') source += " v1";
                if (c == '*') {
                    // For "*2(sw)" n is 2, groupStart points at the s, and q stops one past the
                    // matching bracket. Expanding up to q - 1 twice then adds a name and a 0, two
                    // times over. Counting depth lets a group hold another group, which the
                    // recursion expands.
                    int n = std::atoi(p);
                    while (*p != '(') ++p;
                    const char* groupStart = ++p;
                    int depth = 1;
                    const char* q = p;
                    while (depth) {
                        if (*q == '(') ++depth;
                        if (*q == ')') --depth;
                        ++q;
                    }
                    for (int i = 0; i < n; ++i) {
                        const char* g = groupStart;
                        expand(g, q - 1);
                    }
                    p = q;
                }
            }
        };
        const char* p = layout;
        expand(p, layout + std::strlen(layout));
        Run(source + "\n");
        // The scene is not rebuilt between codes, so an effect left running would carry into the
        // next; the code is printed because Run's own messages do not name it.
        EXPECT_EQ(g_EffectState, 0) << code;
    }
}
