/*
 * Opens the message window on a small set of made-up pictures and checks its geometry, textures
 * and composed pixels. The window's place and look come from globals that are read when the frame
 * opens, so tests set those before ShowMessageFrame and close the frame before trying other
 * values. Further tests follow the name plate, the click-wait icon and the sliding button bar
 * through redraws. The last ones rebuild parts of the window and check that its pictures, text and
 * links to the renderer survive.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_rasteriser.h"
#include "window_geometry.h"
#include "message/button_panel.h"
#include "message/message_text.h"
#include "message/message_window.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "render/picture.h"
#include "render/render_fixture.h"
#include "render/scene_record.h"
#include "render/scene_renderer.h"
#include "script/layout_state.h"
#include "script/rewind.h"
#include "shell/menu_strings.h"

namespace {

// A frame of 800 x 150: a 4-pixel opaque border, a body of mask value 1 (alpha FE), its top-left corner
// transparent; twelve click-wait frames of 8 x 8, each a different grey; a blue background.
const char* const PICTURES = R"(
picture frame 800 150
fill 2040A0FE
rect 0 0 800 4 FFFFFFFF
rect 0 146 800 4 FFFFFFFF
rect 0 0 8 8 00000000
store iaf CG\WAKU10
picture alt 800 150
fill 80202040
store iaf CG\WAKU20
picture base 800 600
fill 0000FF
store iaf CG\BASE
)";

// Frame i has grey level 20 * i, from 0 to 220, so one pixel of the icon tells which frame was
// drawn.
std::string ClickFrames() {
    std::string s;
    for (int i = 0; i < 12; ++i) {
        char line[128];
        std::snprintf(line, sizeof line, "picture c%d 8 8\nfill %02X%02X%02X\nstore iaf CG\\CLICK_%02d\n", i,
                      20 * i, 20 * i, 20 * i, i);
        s += line;
    }
    return s;
}

// Prepares pictures and window globals but leaves Make to each test. TearDown closes the window
// state and clears the name pointers before the base fixture ends.
class MessageWindowTest : public RendererFixture {
  protected:
    void SetUp() override {
        RendererFixture::SetUp();
        Pictures(std::string(PICTURES) + ClickFrames());
        test::SetMessageWindowState();
    }
    void TearDown() override {
        g_WindowShown = 0;
        g_NamePlateSpeaker = 0;
        g_ClickIconOffsetX = g_ClickIconOffsetY = 0;
        for (const char*& name : g_SpeakerNames) name = nullptr;
        RendererFixture::TearDown();
    }
    MessageWindow& Window() { return g_SceneRenderer->m_messageWindow; }
    // Alpha is the last of a texel's four bytes. A null texture or a failed lock gives 0, the same
    // as a transparent texel, so a check for 0 proves something only beside one that expects a
    // higher value.
    static uint8_t TexelAlpha(plat::Texture* t, int x, int y) {
        plat::LockedRect locked;
        if (!t || t->LockRect(&locked, 0) != plat::D3D_OK) return 0;
        uint8_t a = locked.bits[static_cast<size_t>(y) * locked.pitch + x * 4 + 3];
        t->UnlockRect();
        return a;
    }
    std::vector<uint32_t> Frame() { return g_Device->BackBuffer(); }
};

TEST_F(MessageWindowTest, TheFrameOpensAtTheWindowPositionWithItsTextArea) {
    Make();
    ShowMessageFrame(1);
    MessageWindow& w = Window();
    EXPECT_EQ(g_WindowShown, 1);
    EXPECT_EQ(w.m_shown, 1);
    EXPECT_STREQ(w.m_header.name, "CG\\WAKU10");
    EXPECT_EQ(w.m_header.x, 0);
    EXPECT_EQ(w.m_header.y, 420);
    EXPECT_EQ(w.m_textOffsetX, 20);
    EXPECT_EQ(w.m_textOffsetY, 40);
    // Text quad and name plate from the font size: 27 x 26 = 702, 4 x 26 = 104, 26.
    EXPECT_EQ(w.m_textWidth, 1024);
    // Texture sizes are rounded up to powers of two: 702 becomes 1024, 104 becomes 128, and the
    // plate's 26 becomes 32.
    EXPECT_EQ(w.m_textHeight, 128);
    EXPECT_EQ(w.m_nameWidth, 1024);
    EXPECT_EQ(w.m_nameHeight, 32);
    // The quads are in screen coordinates: the text starts at 420 + 40 = 460, and the name plate
    // lies 8 pixels inside the window's corner, at 420 + 8 = 428.
    EXPECT_EQ(w.m_textQuad[1].x, 20.0f);
    EXPECT_EQ(w.m_textQuad[1].y, 460.0f);
    EXPECT_EQ(w.m_nameQuad[1].x, 8.0f);
    EXPECT_EQ(w.m_nameQuad[1].y, 428.0f);
    ASSERT_NE(w.m_buttonPanel, nullptr);
    // Opening the frame also makes its button panel the current screen; hiding the frame must undo
    // this.
    EXPECT_EQ(g_SceneRenderer->m_currentScreen, w.m_buttonPanel);
    // The alternate layout takes its own frame.
    HideMessageFrame();
    g_AltWindowLayout = 1;
    ShowMessageFrame(1);
    EXPECT_STREQ(w.m_header.name, "CG\\WAKU20");
    g_AltWindowLayout = 0;
    // Some screens never show the frame.
    HideMessageFrame();
    for (int mode : {1, 12, 16}) {
        g_ScreenMode = mode;
        ShowMessageFrame(1);
        EXPECT_EQ(g_WindowShown, 0) << mode;
    }
}

TEST_F(MessageWindowTest, TheBarRulesMoveTheWindow) {
    Make();
    struct Case {
        int lock, barShown, windowY, barOffset;
        int y;
    } const cases[] = {
        {0, 0, 420, 0, 420},   {1, 0, 420, 0, 430},  // a 30-pixel gap below: moved down until it is 20
        {1, 0, 440, 0, 430},                         // a 10-pixel gap: moved up
        {0, 1, 420, 0, 430},                         // the bar shown by the pointer: raised to fit the strip
        {0, 0, 420, 150, 570},
    };
    for (const Case& c : cases) {
        g_ButtonLock = c.lock;
        g_ButtonBarShown = c.barShown;
        g_WindowY = c.windowY;
        g_TextAreaY = c.windowY + 20;
        g_ButtonBarOffsetY = c.barOffset;
        // The window is 150 high on a screen of 600. At 420 it leaves 30 pixels below and at 440
        // it leaves 10; with the lock on, both end at 600 - 150 - 20 = 430.
        ShowMessageFrame(1);
        EXPECT_EQ(Window().m_header.y, c.y) << c.lock << c.barShown << " " << c.windowY;
        g_SceneRenderer->MoveMessageWindow(0);
        // A move without the lock goes by the plain position and offset. The window that opened at
        // 430 because the bar was shown therefore goes back to 420, while a locked one stays where
        // the rule put it.
        EXPECT_EQ(Window().m_header.y, c.lock ? c.y : c.windowY + c.barOffset);
        HideMessageFrame();
    }
}

TEST_F(MessageWindowTest, TheFrameAlphaComesFromItsMaskAndTheBodyFromTheSetting) {
    Make();
    ShowMessageFrame(1);
    plat::Texture* frame = Window().m_frameTexture;
    ASSERT_NE(frame, nullptr);
    // The 800 x 150 picture lies in a texture rounded up to 1024 x 256, which is why column 900
    // below is padding and must be transparent.
    EXPECT_EQ(frame->Width(), 1024);
    EXPECT_EQ(frame->Height(), 256);
    EXPECT_EQ(TexelAlpha(frame, 400, 1), 255);   // border
    EXPECT_EQ(TexelAlpha(frame, 400, 75), 191);  // body: 255 - 64
    EXPECT_EQ(TexelAlpha(frame, 2, 2), 0);       // the transparent corner
    EXPECT_EQ(TexelAlpha(frame, 900, 75), 0);    // texture padding
    // Drawn over the black start frame: the body blends 191/255 of its colour.
    RedrawScreen();
    // Screen row 495 is window row 495 - 420 = 75, the body texel checked above. Red becomes 32 *
    // 191 / 255 = 23 and blue 160 * 191 / 255 = 119, give or take one for rounding.
    uint32_t body = Frame()[static_cast<size_t>(495) * 800 + 400];
    EXPECT_NEAR(static_cast<int>(body >> 16 & 0xFF), 0x20 * 191 / 255, 1);
    EXPECT_NEAR(static_cast<int>(body & 0xFF), 0xA0 * 191 / 255, 1);
    EXPECT_EQ(Frame()[static_cast<size_t>(422) * 800 + 2], 0xFF000000u);
}

TEST_F(MessageWindowTest, HidingAClosedFrameChangesNothing) {
    Make();
    std::strcpy(g_MessageLines[0], "x");
    // A frame that is already closed gives 0 and the page text survives. Closing an open one also
    // clears the lines, the recorded speaker and the current screen.
    EXPECT_EQ(HideMessageFrame(), 0);
    EXPECT_STREQ(g_MessageLines[0], "x");
    ShowMessageFrame(1);
    g_NamePlateSpeaker = 3;
    EXPECT_NE(HideMessageFrame(), 0);
    EXPECT_STREQ(g_MessageLines[0], "");
    EXPECT_EQ(g_NamePlateSpeaker, 0);
    EXPECT_EQ(Window().m_shown, 0);
    EXPECT_EQ(g_SceneRenderer->m_currentScreen, nullptr);
}

TEST_F(MessageWindowTest, SpeakersShowTheirNamesByNameState) {
    Make();
    FakeRasteriser fake;
    fake.Install();
    ShowMessageFrame(1);
    // Every entry of the name table is one character of its own.
    static std::vector<std::string> names;
    names.clear();
    for (int k = 0; k < 140; ++k)
        names.push_back(std::string(1, static_cast<char>('0' + k % 70)) + std::to_string(k));
    // The pointers are taken only once the vector is full, because growing it can move the strings
    // and leave earlier pointers dangling. The vector is static, so they remain valid until
    // TearDown clears them.
    for (int k = 0; k < 140; ++k) g_SpeakerNames[k] = names[static_cast<size_t>(k)].c_str();
    struct Case {
        int speaker, state, entry;
    } const cases[] = {{1, 0, 1}, {1, 3, 118}, {1, 4, 119}, {3, 2, 128}, {3, 5, 122}, {2, 1, 121}, {8, 0, 8}};
    for (const Case& c : cases) {
        // In state 0 a speaker shows the entry with its own number, and other states lead to
        // entries further up the table. Speaker 8 has no state set here and uses entry 8.
        if (c.speaker < 7) g_SpeakerVoiceTable[c.speaker] = c.state;
        fake.drawn.clear();
        // A speaker whose name is already on the plate is not drawn again, so the record is
        // cleared to make each case draw.
        g_NamePlateSpeaker = 0;
        ShowSpeakerName(c.speaker);
        std::string shown;
        // The fake records the name one character at a time; joined together, the pieces must give
        // the whole table entry.
        for (const std::string& s : fake.drawn) shown += s;
        EXPECT_EQ(shown, names[static_cast<size_t>(c.entry)]) << c.speaker << " in state " << c.state;
        EXPECT_EQ(g_NamePlateSpeaker, c.speaker);
        EXPECT_EQ(Window().m_namePlateShown, 1);
        if (c.speaker < 7) g_SpeakerVoiceTable[c.speaker] = 0;
    }
    // Speaker 8 again draws nothing; speaker 0 clears the plate; a number past the table clears it too.
    fake.drawn.clear();
    ShowSpeakerName(8);
    EXPECT_TRUE(fake.drawn.empty());
    ShowSpeakerName(0);
    EXPECT_EQ(Window().m_namePlateShown, 0);
    EXPECT_EQ(g_NamePlateSpeaker, 0);
    ShowSpeakerName(5000);
    EXPECT_EQ(g_NamePlateSpeaker, 0);
    EXPECT_EQ(Window().m_namePlateShown, 0);
}

TEST_F(MessageWindowTest, NameCharactersArePlacedByTheirLastByte) {
    Make();
    FakeRasteriser fake;
    fake.Install();
    ShowMessageFrame(1);
    // Face 1 and size 24 differ from what the plate uses, so the checks below can tell a restored
    // style from one left behind.
    g_SceneRenderer->SetTextStyle(1, 24, 400, 0x123456, 0);
    g_SceneRenderer->DrawSpeakerName(plat::Sjis("あいう"));
    plat::Texture* plate = Window().m_nameTexture;
    // Face 0 at size 20 from a full block: each cell's left column starts at 10, 30 and 50.
    for (int x : {10, 30, 50}) {
        // Cells are 20 wide and x is 10 times the index of a character's last byte: 1, 3 and 5
        // give 10, 30 and 50. The column before the first cell is empty; before the others it
        // belongs to the previous full block.
        EXPECT_EQ(TexelAlpha(plate, x - 1, 10), x == 10 ? 0 : 255) << x;
        EXPECT_GT(TexelAlpha(plate, x, 10), 0) << x;
    }
    EXPECT_EQ(TexelAlpha(plate, 70, 10), 0);
    EXPECT_GT(TexelAlpha(Window().m_nameShadowTexture, 12, 12), 0);
    // The style comes back, but for the colours.
    EXPECT_EQ(g_SceneRenderer->m_textStyle.size, 24);
    EXPECT_EQ(g_SceneRenderer->m_textStyle.face, 1);
    EXPECT_EQ(fake.fonts.back().height, 40);
    EXPECT_EQ(fake.fonts.back().weight, 540);
    // A one-byte character is placed at its own index.
    g_SceneRenderer->DrawSpeakerName("ab");
    EXPECT_GT(TexelAlpha(plate, 10, 10), 0);
    // The first letter has index 0 and starts at column 0, so column 9, empty under the previous
    // name, is now filled by it. The second starts at 10.
    EXPECT_EQ(TexelAlpha(plate, 9, 10), 255);
}

TEST_F(MessageWindowTest, TheClickWaitIconCyclesOncePerTick) {
    Make();
    ShowMessageFrame(1);
    EXPECT_EQ(Window().m_clickIcon[0], nullptr) << "no icon while both offsets are 0";
    HideMessageFrame();
    // 648 - 78 / 2 + 52 = 661, and the line below gives 76. An offset other than 0 makes the
    // window load its icon frames when it opens, so both are set while it is closed.
    g_ClickIconOffsetX = 24 * 27 - (24 * 3 + 6) / 2 + 52;  // as the font opcode sets them for size 24
    g_ClickIconOffsetY = 24 * 3 + 4;
    ShowMessageFrame(1);
    for (Picture* frame : Window().m_clickIcon) ASSERT_NE(frame, nullptr);
    int x = 0, y = 0;
    Window().ClickWaitIconPosition(&x, &y);
    EXPECT_EQ(x, 0 + 661 - 13 + 110);
    EXPECT_EQ(y, 420 + 76 - 13 + 22);
    g_TickPhase = 8;
    // Thirteen steps for twelve frames: the first redraw shows frame 0 and the thirteenth must be
    // back at it.
    for (int step = 0; step < 13; ++step) {
        RedrawScreen();
        EXPECT_EQ(Window().m_clickIconIndex, step % 12);
        // Two pixels inside the icon, where the blend of its opaque grey leaves nothing of the
        // window body.
        uint32_t pixel = Frame()[static_cast<size_t>(y + 2) * 800 + x + 2] & 0xFFFFFF;
        uint32_t grey = static_cast<uint32_t>(20 * (step % 12));
        EXPECT_EQ(pixel, grey << 16 | grey << 8 | grey) << step;
    }
    g_TickPhase = 1;
    RedrawScreen();
    EXPECT_EQ(Window().m_clickIconIndex, 0) << "only tick phase 8 steps it";
    // A missing frame is skipped; the index still goes round.
    delete Window().m_clickIcon[1];
    // The window goes on using this array, so the deleted frame's entry must be null before the
    // next step.
    Window().m_clickIcon[1] = nullptr;
    Window().AdvanceClickWaitIcon();
    EXPECT_EQ(Window().m_clickIconIndex, 1);
    Window().AdvanceClickWaitIcon();
    EXPECT_EQ(Window().m_clickIconIndex, 2);
    // An index of -1 selects no frame.
    Window().ShowClickWaitFrame(-1);
    EXPECT_EQ(Window().m_clickIconIndex, -1);
    g_TickPhase = -1;
}

TEST_F(MessageWindowTest, BarSlidesTakeTwentyOneFramesOrJumpAtOnce) {
    Make();
    g_SceneRecord[SCENE_BACKGROUND_ENTRY].baseName[0] = 'B';
    g_WindowY = 440;  // 10 pixels free below the window
    ShowMessageFrame(1);
    WindowButtonPanel* panel = Window().m_buttonPanel;
    ASSERT_NE(panel, nullptr);
    // OVERLAP 0: the window jumps up so that the strip fits below, and the bar is shown.
    g_TransitionTime = 0;
    int before = g_Device->PresentCount();
    SlideInButtonBar();
    EXPECT_EQ(panel->m_shown, 1);
    // The window moves from 440 to 430, leaving 20 pixels for the strip, and the slide out returns
    // it to g_WindowY.
    EXPECT_EQ(Window().m_header.y, 600 - 150 - 20);
    EXPECT_EQ(g_Device->PresentCount() - before, 1);
    SlideOutButtonBar();
    EXPECT_EQ(panel->m_shown, 0);
    EXPECT_EQ(Window().m_header.y, 440);
    // OVERLAP 100: 21 steps, each drawn at once (the virtual clock does not move while drawing), then a
    // last frame.
    g_TransitionTime = 100;
    before = g_Device->PresentCount();
    SlideInButtonBar();
    EXPECT_EQ(g_Device->PresentCount() - before, 22);
    EXPECT_EQ(panel->m_background.m_header.y, g_WindowButtonRects[1].y);
    EXPECT_EQ(Window().m_header.y, 430);
    before = g_Device->PresentCount();
    SlideOutButtonBar();
    EXPECT_EQ(g_Device->PresentCount() - before, 22);
    // Slid out, the bar rests 20 pixels below its place, the height of the strip. It is also
    // hidden and has no current item, so nothing of it stays selected.
    EXPECT_EQ(panel->m_background.m_header.y, g_WindowButtonRects[1].y + 20);
    EXPECT_EQ(panel->m_shown, 0);
    EXPECT_EQ(panel->m_currentItem, -1);
    EXPECT_EQ(Window().m_header.y, 440);
}

TEST_F(MessageWindowTest, ARebuiltWindowShowsTheSameFrameTextIncluded) {
    Make();
    g_ClickIconOffsetX = 661;
    g_ClickIconOffsetY = 76;
    g_SpeakerNames[1] = plat::Sjis("ゆみ");
    g_SceneRenderer->SetBackgroundLayer("CG\\BASE", 0);
    ShowMessageFrame(1);
    ShowSpeakerName(1);
    PrintMessageLine(plat::Sjis("あいうえお、かきくけこ。ABC"), 0);
    PrintMessageLine(plat::Sjis("二行目"), 1);
    // In phase 8 each redraw would step the click-wait icon, and the two frames compared would
    // differ by its picture.
    g_TickPhase = 1;
    RedrawScreen();
    std::vector<uint32_t> before = Frame();
    ASSERT_EQ(g_SceneRenderer->RebuildDeviceResources(1), 0);
    RedrawScreen();
    std::vector<uint32_t> after = Frame();
    int changed = 0, firstX = -1, firstY = -1;
    for (size_t i = 0; i < after.size(); ++i)
        if (after[i] != before[i] && changed++ == 0) {
            // Keeps the place of the first difference, which the failure message prints together
            // with the count.
            firstX = static_cast<int>(i % 800);
            firstY = static_cast<int>(i / 800);
        }
    EXPECT_EQ(changed, 0) << "first at " << firstX << ", " << firstY;
    // The text is really there: the window's text area differs from the frame body.
    int differing = 0;
    // Rows 460 to 485 are the first text line. Its 12 wide and 3 narrow characters end near column
    // 371, so column 700 of the same row shows the bare window body to compare with.
    for (int y = 460; y < 486; ++y)
        for (int x = 20; x < 400; ++x)
            if (before[static_cast<size_t>(y) * 800 + x] != before[static_cast<size_t>(y) * 800 + 700])
                ++differing;
    EXPECT_GT(differing, 100);
    g_TickPhase = -1;
}

TEST_F(MessageWindowTest, AWindowOptionChangeRebuildsTheFrameAndAPanelChangeKeepsTheSlots) {
    Make();
    g_SceneRecord[SCENE_BACKGROUND_ENTRY].baseName[0] = 'B';
    ShowMessageFrame(1);
    EXPECT_EQ(TexelAlpha(Window().m_frameTexture, 400, 75), 191);
    // The setting is taken away from full alpha: 255 - 128 = 127 for the body, where it was 191
    // before. The texture changes only when the window is rebuilt.
    g_WindowAlpha = 128;
    g_SceneRenderer->RebuildMessageWindow();
    EXPECT_EQ(TexelAlpha(Window().m_frameTexture, 400, 75), 127);
    WindowButtonPanel* old = Window().m_buttonPanel;
    ASSERT_EQ(g_SceneRenderer->m_currentScreen, old);
    g_SceneRenderer->RecreateWindowButtonPanel();
    EXPECT_NE(Window().m_buttonPanel, nullptr);
    // The renderer's current screen must follow to the new panel; left on the old one it would
    // point at a panel the window no longer uses.
    EXPECT_EQ(g_SceneRenderer->m_currentScreen, Window().m_buttonPanel);
}

TEST_F(MessageWindowTest, ARepaintDrawsARecordedNamePlateAgain) {
    Make();
    FakeRasteriser fake;
    fake.Install();
    g_SpeakerNames[2] = "AB";
    ShowMessageFrame(1);
    ShowSpeakerName(2);
    fake.drawn.clear();
    RedrawScreen();
    EXPECT_TRUE(fake.drawn.empty()) << "a shown plate is not drawn again";
    // A repaint draws the recorded name afresh, two characters for "AB", whereas the plain redraw
    // above reuses the plate's texture. The record of the speaker must come through unchanged.
    RepaintScreen();
    EXPECT_EQ(fake.drawn.size(), 2u);
    EXPECT_EQ(g_NamePlateSpeaker, 2);
    EXPECT_EQ(Window().m_namePlateShown, 1);
}

}  // namespace
