// The picture viewer's panel: its background and buttons where the layout puts them (the next-picture
// button below the automatic advance), the hover looks, what each click hands to the waiting viewer
// opcode, saving the picture as BMP with the panel left open, leaving the viewer by a restart that keeps
// the gallery page, and the rebuild after a device reset.
#include "screens/cg_viewer_panel.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "../render/render_fixture.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "render/scene_record.h"
#include "render/scene_renderer.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/picture_commands.h"
#include "script/rewind.h"
#include "script/screen_opcodes.h"
#include "script/script_reader.h"
#include "script/sound_opcodes.h"
#include "script/variables.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "shell/tick.h"
#include "tools/mkgame/assembler.h"

namespace {

// Both values repeat fills from PICTURES with opaque alpha added: 305070 for CG\EV001 and 202020
// for the panel's base. One pixel therefore tells which layer lies on top.
constexpr uint32_t PICTURE = 0xFF305070u, PANEL = 0xFF202020u;
// The hover looks, in rows of 20 from the top of the button sheet.
constexpr uint32_t HoverRow(int row) {
    // Row 0 gives 401010 and row 3 gives D01010 (0x40 + 3 * 0x30 = 0xD0), matching the four rects
    // of the button sheet. Row 4 would reach 0x100 and spill out of the red byte, so only rows 0
    // to 3 make sense.
    return 0xFF000000u | static_cast<uint32_t>(0x40 + 0x30 * row) << 16 | 0x1010u;
}

const char* const PICTURES = R"(
picture black 800 600
fill 000000
store iaf CG\BLACK
picture shown 800 600
fill 305070
store iaf CG\EV001
picture base 64 80
fill 202020
store iaf CG\CGNEXT_BASE
picture buttons 64 80
rect 0 0 64 20 401010
rect 0 20 64 20 701010
rect 0 40 64 20 A01010
rect 0 60 64 20 D01010
store iaf CG\CGNEXT_BTN
)";

struct Spot {
    int x, y;
};
// Where each item is, from the top: leave, save, automatic advance, next picture.
constexpr Spot LEAVE{20, 10}, SAVE{20, 30}, AUTO{20, 50}, NEXT{20, 70}, OUTSIDE{400, 300};

class CgViewerPanelTest : public RendererFixture {
  protected:
    // The globals cleared here are shared by the whole test program, so each test sets them again
    // instead of relying on what an earlier one left.
    void SetUp() override {
        RendererFixture::SetUp();
        setenv("YOMITE_LOG", (m_dir.path() + "/run.log").c_str(), 1);
        Pictures(PICTURES);
        Make();
        ShowBackgroundPicture("EV001", 0, 0, 800, 600, 0, 0);
        std::memset(g_ScriptVars, 0, sizeof g_ScriptVars);
        g_TransitionTime = 0;
        g_Busy = 0;
        g_PendingOpcode = 0;
        g_ScreenMode = 0;
        g_ScreenResult = 0;
        g_ReplayIndex = -2;
        // 255 is what this holds while the viewer has no answer; the tests check that it is still
        // 255 after clicks that must not answer.
        g_CgViewerResult = 255;
        g_CgViewerVar = 1;
        g_RestartReason = 0;
        g_RunningFromDisc = 0;
    }
    void TearDown() override {
        // The panel is detached before it is deleted, so the current screen never points at a
        // freed object.
        SetCurrentScreen(nullptr);
        delete g_CgViewerPanel;
        g_CgViewerPanel = nullptr;
        SetTickPhase(1, 0, 0);
        // The interpreter was given a pointer into m_image, which is destroyed with the fixture,
        // so the pointer is withdrawn first.
        SetScenarioImage(nullptr, 0);
        g_PendingOpcode = 0;
        g_ScreenMode = 0;
        g_CgViewerResult = 255;
        g_RestartReason = 0;
        g_RunningFromDisc = 0;
        for (SceneRecordEntry& entry : g_SceneRecord) std::memset(entry.baseName, 0, sizeof entry.baseName);
        unsetenv("YOMITE_LOG");
        RendererFixture::TearDown();
    }
    std::string Log() { return test::ReadFile(m_dir.path() + "/run.log"); }
    // The viewer opcode waiting with its panel, a click wait behind it.
    void RunToThePanel() {
        // Opcode 106 waits with the panel open and writes its answer to variable 4. The 92 behind
        // it marks progress: once it is the pending opcode, the script has gone on. A failed
        // ASSERT here returns from this helper only, not from the calling test.
        std::string error;
        ASSERT_TRUE(AssembleScenario("106 v4\n92\n", m_image, error)) << error;
        SetScenarioImage(m_image.data(), static_cast<uint32_t>(m_image.size()));
        g_ScriptStopped = 0;
        RunScenario();
        ASSERT_EQ(g_ScreenMode, 27);
        ASSERT_NE(g_CgViewerPanel, nullptr);
    }
    std::vector<uint8_t> m_image;
};

}  // namespace

TEST_F(CgViewerPanelTest, ThePanelSitsInTheTopLeftCornerWithItsButtonsStacked) {
    RunToThePanel();
    MenuScreen* panel = g_CgViewerPanel;
    ASSERT_EQ(panel->m_itemCount, CG_VIEWER_ITEMS);
    // The panel covers x 4 to 67 and y 4 to 83 (64 by 80). The cases take the first and the last
    // pixel inside it, then 68 and 84, the first ones outside to the right and below.
    struct Case {
        Spot spot;
        int item;
        uint32_t hover;  // the look under the pointer while it hovers there
    } const cases[] = {
        {LEAVE, CG_VIEWER_LEAVE, HoverRow(0)},
        {SAVE, CG_VIEWER_SAVE_BMP, HoverRow(1)},
        {AUTO, CG_VIEWER_AUTO, HoverRow(2)},
        {NEXT, CG_VIEWER_NEXT, HoverRow(3)},
        {{4, 4}, CG_VIEWER_LEAVE, HoverRow(0)},
        {{67, 83}, CG_VIEWER_NEXT, HoverRow(3)},
        {{68, 40}, -1, PICTURE},
        {{20, 84}, -1, PICTURE},
        {OUTSIDE, -1, PICTURE},
    };
    // Before any mouse move the buttons add nothing of their own, so the plain base colour shows
    // even at the leave button.
    EXPECT_EQ(Pixel(20, 10), PANEL);
    EXPECT_EQ(Pixel(67, 83), PANEL);
    EXPECT_EQ(Pixel(3, 3), PICTURE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(panel->HitTest(c.spot.x, c.spot.y), c.item) << c.spot.x << "," << c.spot.y;
        panel->OnMouseMove(0, c.spot.x, c.spot.y);
        EXPECT_EQ(Pixel(c.spot.x, c.spot.y), c.hover);
    }
    // After a device reset the same panel again.
    EXPECT_EQ(g_SceneRenderer->RebuildDeviceResources(0), 0);
    // The last case moved the pointer off the panel, so the redraw must show the base colour here
    // and not a hover look.
    RedrawScreen();
    EXPECT_EQ(Pixel(20, 10), PANEL);
    EXPECT_EQ(panel->HitTest(NEXT.x, NEXT.y), CG_VIEWER_NEXT);
    EXPECT_EQ(panel->HitTest(AUTO.x, AUTO.y), CG_VIEWER_AUTO);
}

TEST_F(CgViewerPanelTest, AClickAnswersTheViewerOpcode) {
    // The returned item and the script's answer are separate values: a click on the bare picture
    // hits no item (-1) yet answers 2, just as the next-picture button does.
    struct Case {
        const char* what;
        Spot spot;
        int item;
        int answer;
    } const cases[] = {
        {"the next-picture button", NEXT, CG_VIEWER_NEXT, 2},
        {"a click on the picture", OUTSIDE, -1, 2},
        {"the automatic advance", AUTO, CG_VIEWER_AUTO, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_CgViewerResult = 255;
        RunToThePanel();
        EXPECT_EQ(CgViewerPanelOnClick(c.spot.x, c.spot.y), c.item);
        EXPECT_EQ(GetScriptVar(4), c.answer);
        EXPECT_EQ(g_CgViewerPanel, nullptr);
        EXPECT_EQ(g_PendingOpcode, 92u) << "the script went on";
        // The script now waits at 92. Both values are cleared so that the next round's RunScenario
        // starts with nothing pending.
        g_PendingOpcode = 0;
        g_ScreenMode = 0;
    }
    // No panel: nothing to answer.
    g_CgViewerResult = 255;
    EXPECT_EQ(CgViewerPanelOnClick(NEXT.x, NEXT.y), -1);
    EXPECT_EQ(g_CgViewerResult, 255);
}

TEST_F(CgViewerPanelTest, SavingABmpKeepsThePanelAndTheScriptWaiting) {
    // Six bytes are the five letters and the closing zero. The saved file takes its name from this
    // entry, hence EV001.BMP below.
    std::memcpy(g_SceneRecord[SCENE_BACKGROUND_ENTRY].baseName, "EV001", 6);
    struct Case {
        const char* what;
        int fromDisc;
        const char* logged;
        bool written;
    } const cases[] = {
        {"from a hard disk", 0, "EV001.BMP", true},
        {"from a disc", 1, "DVD-ROM", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_RunningFromDisc = c.fromDisc;
        RunToThePanel();
        MenuScreen* panel = g_CgViewerPanel;
        // The command's report is answered at once.
        plat::QueueBoxAnswer(plat::IDOK);
        EXPECT_EQ(CgViewerPanelOnClick(SAVE.x, SAVE.y), CG_VIEWER_SAVE_BMP);
        EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
        EXPECT_EQ(test::Exists("BMP/EV001.BMP"), c.written);
        // Nothing that belongs to the wait may change: the same panel object, the same screen
        // mode, 106 still pending and variable 4 untouched.
        EXPECT_EQ(g_CgViewerPanel, panel) << "the panel stays";
        EXPECT_EQ(g_ScreenMode, 27);
        EXPECT_EQ(g_PendingOpcode, 106u);
        EXPECT_EQ(g_CgViewerResult, 255);
        EXPECT_EQ(GetScriptVar(4), 0);
        // Saving leaves the panel open, so the round closes it by hand before the next one opens
        // another.
        SetCurrentScreen(nullptr);
        delete g_CgViewerPanel;
        g_CgViewerPanel = nullptr;
        g_PendingOpcode = 0;
        g_ScreenMode = 0;
        // The file would otherwise still exist in the disc round, which expects that none was
        // written.
        if (c.written) std::remove("BMP/EV001.BMP");
    }
}

TEST_F(CgViewerPanelTest, LeavingTheViewerRestartsTheGameWithTheGalleryPage) {
    RunToThePanel();
    // SetUp zeroed the variables, so a 2 in g_ViewerReturnValue can't be a leftover default.
    SetScriptVar(1, 2);
    EXPECT_EQ(CgViewerPanelOnClick(LEAVE.x, LEAVE.y), CG_VIEWER_LEAVE);
    EXPECT_EQ(g_RestartReason, 2);
    EXPECT_EQ(g_ViewerReturnValue, 2) << "the page the gallery showed";
    EXPECT_EQ(g_CgViewerPanel, nullptr);
    // After an ordinary answer 92 would be pending here. Leaving clears the pending opcode and
    // puts the script offset back to 0, and variable 4 gets no answer.
    EXPECT_EQ(g_PendingOpcode, 0u) << "the script starts again instead of resuming";
    EXPECT_EQ(g_TickPhase, 1) << "from its start, by the tick";
    EXPECT_EQ(ScriptOffset(), 0u);
    EXPECT_EQ(GetScriptVar(4), 0);
}
