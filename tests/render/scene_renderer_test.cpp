/*
 * Builds a renderer on the headless platform, puts pictures and screens into it, and judges it by
 * what comes out: pixels read back, the device's count of presented frames, and the text of the
 * log. A typical test calls Make, fills front slots with Show, calls RedrawScreen and then samples
 * Pixel. The renderer, display mode, tick phase and effect options are globals, so their order of
 * setting matters: display settings and input files must be in place before Make, and tests put
 * changed flags back at the end. Environment variables make the device fail on demand.
 */
#include "render/scene_renderer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/window.h"
#include "screens/menu_screen.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "shell/shell_state.h"
#include "shell/menu_strings.h"
#include "shell/options.h"
#include "shell/startup.h"
#include "shell/tick.h"
#include "render/render_fixture.h"
#include "test_support.h"
#include "tools/mkgame/game_files.h"
#include "tools/mkgame/pictures.h"

namespace {

// A solid picture: an in-memory BMP with an all-opaque mask.
std::vector<uint8_t> SolidPicture(int width, int height, uint32_t rgb) {
    // Widening the width first makes the multiplication run in size_t instead of int. The OR
    // forces full alpha: 0x123456 becomes 0xFF123456.
    std::vector<uint32_t> argb(static_cast<size_t>(width) * height, 0xFF000000u | rgb);
    return MakeInMemoryPicture(argb.data(), width, height, true);
}

// A screen whose background is as large as the 800 by 600 scene, which is what makes the renderer
// treat the scene as hidden.
class FullScreen : public MenuScreen {
public:
    FullScreen() {
        m_backgroundWidth = 800;
        m_backgroundHeight = 600;
    }
};

class SceneRendererTest : public RendererFixture {
protected:
    void SetUp() override {
        // Set before the base set-up, so code running there already sees this test's log path.
        // m_dir can be used this early because it is built with the fixture object.
        setenv("YOMITE_LOG", (m_dir.path() + "/run.log").c_str(), 1);
        RendererFixture::SetUp();
    }
    // Runs even when an ASSERT has left the test early, so a device switch set by one test cannot
    // make the next test's device fail.
    void TearDown() override {
        RendererFixture::TearDown();
        unsetenv("YOMITE_LOG");
        unsetenv("YOMITE_DEVICE_CREATE_FAILS");
        unsetenv("YOMITE_DEVICE_NO_DYNAMIC");
    }
    // May return an unusable renderer, which the failure tests rely on; only a usable one gets its
    // resources built. The global is overwritten without a delete, so a test that calls this twice
    // must delete the first renderer itself.
    SceneRenderer* Make() {
        g_SceneRenderer = new SceneRenderer(g_MainWindow, 800, 600);
        if (g_SceneRenderer->IsUsable()) {
            EXPECT_EQ(g_SceneRenderer->RebuildDeviceResources(0), 0);
        }
        return g_SceneRenderer;
    }
    // Puts a 100 by 100 picture into a slot, covering x to x + 99. The ASSERT leaves only this
    // helper, so after a failed load the test itself goes on.
    void Show(Picture* picture, uint32_t rgb, int x, int z) {
        std::vector<uint8_t> bmp = SolidPicture(100, 100, rgb);
        ASSERT_EQ(picture->LoadNamed(g_Device, "p", bmp.data(), bmp.size(), x, 0, 0, 0), plat::D3D_OK);
        picture->SetColour(0xFFFFFFFFu);
        picture->m_zOrder = z;
    }
    std::string Log() { return test::ReadFile(m_dir.path() + "/run.log"); }
};

// The slots cover columns 0 to 99, 50 to 149 and 120 to 219. Column 75 therefore tests slot 0
// against slot 1, column 125 tests slot 1 against the unplaced slot 2, and column 200 would show
// slot 2 alone.
TEST_F(SceneRendererTest, CharactersDrawInZOrderAndEqualOrdersKeepSlotOrder) {
    SceneRenderer* r = Make();
    ASSERT_TRUE(r->IsUsable());
    Show(r->FrontCharacter(0), 0xFF0000, 0, 1);
    Show(r->FrontCharacter(1), 0x00FF00, 50, 2);   // drawn first: z 2 lies behind z 1
    Show(r->FrontCharacter(2), 0x0000FF, 120, 0);  // z 0: not placed
    RedrawScreen();
    EXPECT_EQ(Pixel(75, 50), 0xFFFF0000u);
    EXPECT_EQ(Pixel(125, 50), 0xFF00FF00u);
    EXPECT_EQ(Pixel(200, 50), 0xFF000000u);
    r->FrontCharacter(0)->m_zOrder = 3;
    r->FrontCharacter(1)->m_zOrder = 3;
    int slots[3];
    // The array starts uninitialised, so the count is asserted before the entries are read.
    ASSERT_EQ(CollectFrontCharacters(slots), 2);
    EXPECT_EQ(slots[0], 0);
    EXPECT_EQ(slots[1], 1);
    RedrawScreen();
    EXPECT_EQ(Pixel(75, 50), 0xFF00FF00u);  // equal: slot 1 drawn after slot 0
}

TEST_F(SceneRendererTest, WhatNothingCoversKeepsThePreviousFrame) {
    SceneRenderer* r = Make();
    Show(r->FrontCharacter(0), 0xFFFFFF, 0, 1);
    RedrawScreen();
    // Order 0 takes the character out of the drawing, so the second redraw has nothing to put at
    // (10, 10) and white can only be left over from the first.
    r->FrontCharacter(0)->m_zOrder = 0;
    RedrawScreen();
    EXPECT_EQ(Pixel(10, 10), 0xFFFFFFFFu);  // the back buffer is never cleared
}

TEST_F(SceneRendererTest, AScreenThatCoversThePictureHidesTheScene) {
    SceneRenderer* r = Make();
    // A local, so it is destroyed while the renderer still lives; a deleted screen clears itself
    // from the renderer's slots.
    FullScreen screen;
    SetCurrentScreen(&screen);
    Show(r->FrontCharacter(0), 0xFFFFFF, 0, 1);
    g_TickPhase = 8;
    RedrawScreen();
    EXPECT_EQ(Pixel(10, 10), 0xFF000000u);
    g_TickPhase = -1;
}

TEST_F(SceneRendererTest, PresentsOncePerFrameInAWindowAndTwiceAtFullScreen) {
    SceneRenderer* r = Make();
    int before = g_Device->PresentCount();
    RedrawScreen();
    RedrawScreen();
    EXPECT_EQ(g_Device->PresentCount() - before, 2);
    // Two frames bring the parity back to 0 and a third leaves it at 1, the starting point the
    // full-screen half needs.
    EXPECT_EQ(g_PresentParity, 0);
    // Entering full screen with the parity at 1: the first frame once, then every frame twice.
    RedrawScreen();
    EXPECT_EQ(g_PresentParity, 1);
    g_FullScreen = 1;
    before = g_Device->PresentCount();
    RedrawScreen();
    EXPECT_EQ(g_Device->PresentCount() - before, 1);
    before = g_Device->PresentCount();
    RedrawScreen();
    EXPECT_EQ(g_Device->PresentCount() - before, 2);
    g_FullScreen = 0;
    (void)r;
}

TEST_F(SceneRendererTest, ARebuildReleasesEveryTextureSoTheResetSucceeds) {
    SceneRenderer* r = Make();
    Show(r->FrontCharacter(0), 0xFFFFFF, 0, 1);
    // Together with the character this gives three different owners a texture, so the rebuild has
    // to reach the character, the background and the overlay layer before the reset can work.
    std::vector<uint8_t> bmp = SolidPicture(64, 64, 0x123456);
    r->FrontBackground()->LoadBmp(g_Device, bmp.data(), bmp.size());
    r->m_overlayLayer.LoadBmp(g_Device, bmp.data(), bmp.size());
    EXPECT_EQ(r->RebuildDeviceResources(1), 0);
    EXPECT_EQ(g_InterpreterDisabled, 0);
    EXPECT_EQ(r->FrontCharacter(0)->m_texture, nullptr);
    EXPECT_EQ(r->FrontCharacter(0)->m_zOrder, 1);  // what the reload needs stays
    // A texture kept alive past the release makes the reset fail, as on Direct3D.
    plat::Texture* stray = nullptr;
    g_Device->CreateTexture(8, 8, &stray);
    // Cleared first, so the check after the failed rebuild shows what the failure path leaves
    // behind.
    g_Busy = 0;
    EXPECT_EQ(r->RebuildDeviceResources(1), -1);
    EXPECT_EQ(g_InterpreterDisabled, 1);
    EXPECT_EQ(g_Busy, 0);
    stray->Release();
    // The same call works once the stray texture is gone: a failed reset can be tried again on the
    // same renderer.
    EXPECT_EQ(r->RebuildDeviceResources(1), 0);
}

TEST_F(SceneRendererTest, CentredFullScreenPlacesTheBandBelowThePicture) {
    g_FullScreen = g_CentreOnScreen = 1;
    g_FullScreenMode = plat::DisplayMode{1024, 768, 24, 60};
    g_WindowY = 420;
    g_WindowHeight = 150;
    SceneRenderer* r = Make();
    ASSERT_EQ(r->RebuildDeviceResources(1), 0);
    EXPECT_EQ(g_Device->BackBufferWidth(), 1024);
    // Across, (1024 - 800) / 2 = 112. Down, the picture and the 150-high band are centred
    // together: (768 - 600 - 150) / 2 = 9, and the band starts right under the picture at 609.
    EXPECT_EQ(g_LetterboxOffsetX, 112);
    EXPECT_EQ(g_LetterboxOffsetY, 9);
    EXPECT_EQ(r->m_letterboxBand.m_header.x, 112);
    EXPECT_EQ(r->m_letterboxBand.m_header.y, 9 + 600);
    // At offset (112, 9) the white picture fills columns 112 to 911 and rows 9 to 608. The samples
    // take its two opposite corners and then points one pixel outside its left, top and bottom
    // edges.
    std::vector<uint8_t> bmp = SolidPicture(800, 600, 0xFFFFFF);
    r->FrontBackground()->LoadBmp(g_Device, bmp.data(), bmp.size());
    r->FrontBackground()->m_colour = 0xFFFFFFFFu;
    RedrawScreen();
    // Every row of the picture shows; the band and the frame cover only what lies around it.
    EXPECT_EQ(Pixel(112, 9), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(911, 608), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(111, 100), 0xFF000000u);
    EXPECT_EQ(Pixel(500, 8), 0xFF000000u);
    EXPECT_EQ(Pixel(500, 609), 0xFF000000u);
    g_FullScreen = g_CentreOnScreen = 0;
    g_LetterboxOffsetX = g_LetterboxOffsetY = g_ButtonBarOffsetY = 0;
}

TEST_F(SceneRendererTest, DeviceCreationFallsBackAndTurnsEffectOff) {
    setenv("YOMITE_DEVICE_CREATE_FAILS", "2", 1);
    // Restarts the count of failures, so those used up by an earlier device do not count towards
    // the new setting.
    plat::Device::ResetSwitchCounts();
    SceneRenderer* r = Make();
    EXPECT_TRUE(r->IsUsable());
    // Two failures still leave the reference device without hardware vertex processing. With
    // three, further down, nothing is left to try and the renderer is unusable.
    EXPECT_EQ(g_DeviceType, plat::D3DDEVTYPE_REF);
    EXPECT_EQ(g_HardwareVertexProcessing, 0);
    EXPECT_STREQ(g_OptionLines[OPT_EFFECT], "EFFECT=0\n");
    // The option is changed in memory and also in the file DT. The line break in front of the text
    // makes sure a whole line matches, not the tail of another option.
    EXPECT_NE(test::ReadFile("DT").find("\r\nEFFECT=0\r\n"), std::string::npos);
    delete g_SceneRenderer;
    g_SceneRenderer = nullptr;
    setenv("YOMITE_DEVICE_CREATE_FAILS", "3", 1);
    plat::Device::ResetSwitchCounts();
    EXPECT_FALSE(Make()->IsUsable());
    EXPECT_NE(Log().find("box : D3Dデバイスの作成に失敗しました。"), std::string::npos);
    delete g_SceneRenderer;
    g_SceneRenderer = nullptr;
    unsetenv("YOMITE_DEVICE_CREATE_FAILS");
    // Here creation itself succeeds, and it is the capability test that makes the renderer
    // unusable.
    setenv("YOMITE_DEVICE_NO_DYNAMIC", "1", 1);
    plat::Device::ResetSwitchCounts();
    EXPECT_FALSE(Make()->IsUsable());
    EXPECT_NE(Log().find("box ザルヴェンド　スクリプト: お客様の環境は"), std::string::npos);
}

// The hardware-rendering switch makes the device again: its capabilities are asked for but not tested, so
// a device reporting no dynamic textures then does not end the game.
TEST_F(SceneRendererTest, MakingTheDeviceAgainDoesNotTestItsCapabilities) {
    ASSERT_TRUE(Make()->IsUsable());
    // Set only after Make, because a first creation under this switch gives an unusable renderer.
    setenv("YOMITE_DEVICE_NO_DYNAMIC", "1", 1);
    SceneRenderer* renderer = g_SceneRenderer;
    renderer->RecreateDevice();
    unsetenv("YOMITE_DEVICE_NO_DYNAMIC");
    EXPECT_EQ(Log().find("お客様の環境は"), std::string::npos);
    ASSERT_EQ(g_SceneRenderer, renderer) << "the game was not ended";
    EXPECT_TRUE(g_SceneRenderer->IsUsable());
}

TEST_F(SceneRendererTest, ArchivesAndGlyphCachesAreReadWithBounds) {
    mkdir("cg", 0755);
    // Writes the number low byte first, so 0x80000000 | 200 becomes C8 00 00 80. The high byte is
    // thus the last of its 32-byte entry, at directory offset 32 + 28 + 3 = 63.
    auto u32 = [](uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
    };
    // Two entries of 32 bytes, then their members.
    std::string st = u32(2) + std::string(28, 'a') + u32(100) + std::string(28, 'b') + u32(0x80000000u | 200);
    st += std::string(64, 'x');
    test::WriteFile("cg/st.cgf", st);
    // A count larger than the file can hold: no entries.
    test::WriteFile("cg/EV.CGF", u32(1000000) + std::string(40, '\0'));
    // Claims 3 records but holds 100 bytes, enough for one.
    test::WriteFile("cg/evinfo.bin", u32(3) + std::string(100, 'r'));
    // The first 8192 bytes are the key table, 512 entries of 16 bytes; glyph blocks of 1024 bytes
    // follow it.
    std::string font(8192, '\x01');
    font += std::string(1024, '\x02') + std::string(10, '\x03');  // one block and a short one
    test::WriteFile("FCASH01.FNT", font);
    SceneRenderer* r = Make();
    EXPECT_EQ(r->m_stArchive.count, 2u);
    EXPECT_EQ(r->m_stArchive.directory.size(), 64u);
    EXPECT_EQ(r->m_stArchive.directory[32 + 28 + 3], 0x80);
    EXPECT_EQ(r->m_evArchive.count, 0u);
    EXPECT_EQ(r->m_evbArchive.count, 0u);  // missing
    EXPECT_EQ(r->m_compositionCount, 1u);  // only the records the file holds whole
    EXPECT_EQ(r->m_compositionTable[99], 'r');
    EXPECT_EQ(r->m_glyphCache[0].count, 0);
    EXPECT_EQ(r->m_glyphCache[1].count, 512);
    EXPECT_EQ(r->m_glyphCache[1].entries[511].key[3], 1);
    EXPECT_EQ(r->m_glyphCache[1].blocks[0][1023], 2);
    EXPECT_EQ(r->m_glyphCache[1].blocks[1][9], 3);
    // The short last block is kept: its 10 bytes are at 0 to 9 and the rest reads as zero.
    EXPECT_EQ(r->m_glyphCache[1].blocks[1][10], 0);
}

TEST_F(SceneRendererTest, ScreenSlotsChainAndForgetDeletedScreens) {
    Make();
    MenuScreen a, b;
    SetCurrentScreen(&a);
    EXPECT_EQ(IsCurrentScreen(&a), 1);
    EXPECT_EQ(g_SceneRenderer->m_previousScreen, nullptr);
    SetCurrentScreen(&b);
    EXPECT_EQ(g_SceneRenderer->m_previousScreen, &a);
    // Null means going back: the previous screen becomes current and the previous slot empties.
    // Only one step is remembered, so a second null leaves no screen at all.
    SetCurrentScreen(nullptr);
    EXPECT_EQ(g_SceneRenderer->m_currentScreen, &a);
    EXPECT_EQ(g_SceneRenderer->m_previousScreen, nullptr);
    SetCurrentScreen(nullptr);
    EXPECT_EQ(g_SceneRenderer->m_currentScreen, nullptr);
    // On the heap, so that its destructor can be run at a chosen moment, while it stands in both
    // the current and the top slot.
    MenuScreen* deleted = new MenuScreen;
    SetCurrentScreen(deleted);
    g_SceneRenderer->m_topScreen = deleted;
    delete deleted;
    EXPECT_EQ(g_SceneRenderer->m_currentScreen, nullptr);
    EXPECT_EQ(g_SceneRenderer->m_topScreen, nullptr);
}

}  // namespace
