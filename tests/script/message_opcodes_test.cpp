#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "message/message_text.h"
#include "message/message_window.h"
#include "script/interpreter.h"
#include "script/script_reader.h"
#include "shell/options.h"
#include "tools/mkgame/assembler.h"

namespace {

// Assembles the instructions and runs them one by one; the cursor must end at the image's end.
void RunScript(const std::string& source) {
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(AssembleScenario(source, image, error)) << error;
    SetScenarioImage(image.data(), static_cast<uint32_t>(image.size()));
    while (g_ScriptCursor < g_ScriptStart + g_ScenarioSize && !g_ScriptFault)
        DispatchOpcode(ReadScriptWord());
    EXPECT_FALSE(g_ScriptFault);
    SetScenarioImage(nullptr, 0);
}

TEST(MessageFontOpcode, SetsTheFontAndTheClickIconOffsetsAndRefusesSizesTheCellsCannotHold) {
    struct Case {
        int face, size, weight;
        bool taken;
        int weightSet;
    } const cases[] = {
        {1, 24, 700, true, 700}, {0, 32, 1200, true, 900}, {2, 1, 100, true, 100},
        {0, 0, 400, false, 0},   {0, 33, 400, false, 0},   {0, 200, 400, false, 0},
    };
    for (const Case& c : cases) {
        g_FontFace = 5;
        g_FontSize = 20;
        g_FontWeight = 300;
        g_ClickIconOffsetX = g_ClickIconOffsetY = -1;
        RunScript("set_message_font " + std::to_string(c.face) + " " + std::to_string(c.size) + " " +
                  std::to_string(c.weight) + "\n");
        SCOPED_TRACE(c.size);
        if (c.taken) {
            EXPECT_EQ(g_FontFace, c.face);
            EXPECT_EQ(g_FontSize, c.size);
            EXPECT_EQ(g_FontWeight, c.weightSet);
            EXPECT_EQ(g_ClickIconOffsetX, c.size * 27 - (c.size * 3 + 6) / 2 + 52);
            EXPECT_EQ(g_ClickIconOffsetY, c.size * 3 + 4);
        } else {
            EXPECT_EQ(g_FontSize, 20);
            EXPECT_EQ(g_FontFace, 5);
            EXPECT_EQ(g_ClickIconOffsetX, -1);
        }
    }
    g_FontFace = 0;
    g_FontSize = 24;
    g_FontWeight = 400;
    g_ClickIconOffsetX = g_ClickIconOffsetY = 0;
}

}  // namespace
