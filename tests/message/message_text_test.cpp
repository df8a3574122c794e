/*
 * Prints and draws message lines through the scene renderer and compares the places their
 * characters reach: the message images in memory, the window's text and shadow textures, and the
 * presented frames. A line is either typed, glyph by glyph, or revealed by a gradient band that
 * sweeps along it; global speed, skip and effect states choose which, so the tests set them before
 * drawing. Events in the middle of a reveal come from a timer handled by the window procedure
 * while the line is still being printed. A fake rasteriser supplies the glyphs and records what
 * was asked of it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fake_rasteriser.h"
#include "window_geometry.h"
#include "message/message_text.h"
#include "message/message_window.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "render/render_fixture.h"
#include "render/scene_record.h"
#include "render/scene_renderer.h"
#include "script/layout_state.h"
#include "script/message_opcodes.h"
#include "script/rewind.h"
#include "shell/menu_strings.h"

namespace {

// The size of the images and of the textures compared with them. The helpers below index texels as
// y * W + x, so both must have rows of W texels.
constexpr int W = SceneRenderer::MESSAGE_TEXT_WIDTH;
constexpr int H = SceneRenderer::MESSAGE_TEXT_HEIGHT;
// Font size 24: lines 26 pixels apart, a double-byte character 26 wide, a single-byte one 13.
constexpr int STEP = 26;

// The gradient's multipliers: 255 at the band's trailing end down to 0 at its edge.
int Gradient(int i) {
    // Integer division truncates the product: entry 0 gives 255, entry 10 gives 255 - 26 = 229,
    // entry 70 gives 255 - 187 = 68 and entry 95 gives 0. The alpha checks compare with these
    // exact values.
    return 255 - i * 255 / 95;
}

// A frame, a background and the gradient picture, whose mask holds Gradient(i) in column i.
std::string GradientPictures() {
    std::string s = R"(
picture frame 800 150
fill 2040A0FF
store iaf CG\WAKU10
picture base 800 600
fill 0000FF
store iaf CG\BASE
picture gradient 96 2
)";
    for (int i = 0; i < 96; ++i) {
        char line[64];
        // The picture text gives alpha, the inverse of the mask, so column 0 is written with 00
        // and column 95 with FF. Writing Gradient(i) itself would turn the band round.
        std::snprintf(line, sizeof line, "rect %d 0 1 2 FFFFFF%02X\n", i, 255 - Gradient(i));
        s += line;
    }
    return s + "store iaf CG\\MSGGR\n";
}

// The six colours differ from one another in all three bytes, so a swapped pair, a shadow taken
// for a text colour or a reversed byte order gives a different texel.
constexpr uint32_t NORMAL = 0x112233, NORMAL_SHADOW = 0x010203;
constexpr uint32_t READ = 0x445566, READ_SHADOW = 0x040506;
constexpr uint32_t REWIND = 0x778899, REWIND_SHADOW = 0x070809;

// What the window procedure does when the test's timer fires during a line.
enum Action { CLICK, DEACTIVATE, SAMPLE, MARK };
// HookProc acts on this timer id alone and returns 0 for other messages and timers.
constexpr uintptr_t HOOK_TIMER = 91;
// What the timer has to do and what it found. Arm replaces the whole object, so a result must be
// read before the next Arm and a mark position set after it.
struct Hook {
    Action action = CLICK;
    bool fired = false;
    std::vector<uint32_t> text, shadow;  // the textures when sampled
    int markX = 0, markY = 0;            // the texel marked
};
// Its colour bytes 34 56 78 belong to none of the test colours, so a texel that still holds this
// value has not been uploaded over since it was marked.
constexpr uint32_t MARK_VALUE = 0x12345678;
Hook g_hook;

// Copies row by row, because the locked pitch may be wider than W * 4 bytes. A null texture or a
// failed lock gives all zeros, which reads like an empty texture; SetUp asserts that both textures
// exist.
std::vector<uint32_t> TextureTexels(plat::Texture* texture) {
    std::vector<uint32_t> texels(static_cast<size_t>(W) * H, 0);
    plat::LockedRect locked;
    if (!texture || texture->LockRect(&locked, 0) != plat::D3D_OK) return texels;
    for (int y = 0; y < H; ++y)
        std::memcpy(&texels[static_cast<size_t>(y) * W], locked.bits + static_cast<size_t>(y) * locked.pitch,
                    static_cast<size_t>(W) * 4);
    texture->UnlockRect();
    return texels;
}

// Writes one texel behind the renderer's back, leaving the message image as it was. The mark then
// disappears exactly when an upload covers it. A null texture or a failed lock leaves no mark.
void MarkTexel(plat::Texture* texture, int x, int y) {
    plat::LockedRect locked;
    if (!texture || texture->LockRect(&locked, 0) != plat::D3D_OK) return;
    std::memcpy(locked.bits + static_cast<size_t>(y) * locked.pitch + x * 4, &MARK_VALUE, 4);
    texture->UnlockRect();
}

// Runs inside the print call, when the reveal's wait handles window messages. The timer is killed
// first, since it would otherwise go on firing, and the fired flag lets a test assert that the
// event came during the line.
plat::LRESULT HookProc(plat::HWND, uint32_t message, plat::WPARAM wParam, plat::LPARAM) {
    if (message != plat::WM_TIMER || wParam != HOOK_TIMER) return 0;
    plat::KillTimer(g_MainWindow, HOOK_TIMER);
    g_hook.fired = true;
    switch (g_hook.action) {
        case CLICK:
            // State 1 is a page being typed and 2 the same page after a click. Only the state is
            // changed here; the reveal has to notice it by itself.
            g_EffectState = 2;
            break;
        case DEACTIVATE:
            g_AppActive = 0;
            break;
        case SAMPLE:
            // Both textures are copied at this moment because the following bands overwrite them
            // before the print call returns.
            g_hook.text = TextureTexels(g_SceneRenderer->m_messageWindow.m_textTexture);
            g_hook.shadow = TextureTexels(g_SceneRenderer->m_messageWindow.m_shadowTexture);
            break;
        case MARK:
            MarkTexel(g_SceneRenderer->m_messageWindow.m_textTexture, g_hook.markX, g_hook.markY);
            break;
    }
    return 0;
}

uint8_t Alpha(uint32_t texel) {
    return static_cast<uint8_t>(texel >> 24);
}

// Puts the text globals in a known state and opens the message window on a renderer that draws
// with the fake rasteriser. Tests then change only the globals their case is about.
class MessageTextTest : public RendererFixture {
  protected:
    void SetUp() override {
        RendererFixture::SetUp();
        std::string text, error;
        // The file holds the same speeds as the globals set below. The redraw and instant-line
        // tests depend on it, as those paths read a speed back from the options after drawing.
        ASSERT_TRUE(BuildOptionFile({{"SPEED", "50"}, {"ASPEED", "30"}}, text, error)) << error;
        test::WriteFile("DT", text);
        ASSERT_EQ(ReadOptionFile(), 1);
        g_FullScreen = g_CentreOnScreen = 0;
        Pictures(GradientPictures());
        test::SetMessageWindowState();
        g_FontSmoothing = 1;
        g_FontFace = 0;
        g_FontSize = 24;
        g_FontWeight = 400;
        g_TextSpeed = 50;
        g_AutoSpeed = 30;
        // In these two, -1 means that no speed is held after a click and that no glyph batch is
        // open. A replay index of -2 below likewise means that no rewind is going on.
        g_TextSpeedSaved = -1;
        g_GlyphBatchMode = -1;
        g_SpeakerSlot = 0;
        g_ScreenMode = 0;
        g_ReplayIndex = -2;
        g_MessageWasRead = 0;
        g_ReadColourOn = 0;
        g_ExtrasMode = 0;
        g_TextColour = NORMAL;
        g_TextShadowColour = NORMAL_SHADOW;
        g_ReadTextColour = READ;
        g_ReadShadowColour = READ_SHADOW;
        g_RewindTextColour = REWIND;
        g_RewindShadowColour = REWIND_SHADOW;
        std::memset(g_MessageLines, 0, sizeof g_MessageLines);
        g_MessageTextX = g_MessageTextY = -1;
        Make();
        // Emptied before the fake goes in, so that no glyph kept from an earlier rasteriser is
        // reused and the first draw of a character reaches the fake.
        ClearCaches();
        m_fake.Install();
        // Opening the frame is what gives the window its text and shadow textures, so it must
        // precede the two checks.
        ShowMessageFrame(1);
        ASSERT_NE(Window().m_textTexture, nullptr);
        ASSERT_NE(Window().m_shadowTexture, nullptr);
    }
    void TearDown() override {
        // A test that stops at a failed assertion may leave its timer running, and it would then
        // fire during a later test.
        plat::KillTimer(g_MainWindow, HOOK_TIMER);
        g_WindowShown = 0;
        g_NamePlateSpeaker = 0;
        g_TextSpeed = g_AutoSpeed = 0;
        g_TextSpeedSaved = -1;
        g_GlyphBatchMode = -1;
        g_SpeakerSlot = 0;
        g_ScreenMode = 0;
        g_ReplayIndex = -2;
        g_MessageWasRead = 0;
        g_ExtrasMode = 0;
        g_FontFace = 0;
        std::memset(g_MessageLines, 0, sizeof g_MessageLines);
        g_MessageTextX = g_MessageTextY = -1;
        g_SpeakerNames[1] = nullptr;
        RendererFixture::TearDown();
    }
    MessageWindow& Window() { return g_SceneRenderer->m_messageWindow; }
    // Only the counts go to zero. The next draw of a character then has to ask the rasteriser
    // again, which the tests that count glyphs or fonts need.
    void ClearCaches() {
        for (GlyphCache& cache : g_SceneRenderer->m_glyphCache) cache.count = 0;
    }
    // Runs the hook's action `ms` milliseconds from now, from the window procedure.
    void Arm(Action action, uint32_t ms) {
        // The time counts from this call and not from the first band, so a test arms the hook just
        // before it prints. With 50 ms a band, 75 ms falls between the second band at 50 and the
        // third at 100.
        g_hook = Hook{};
        g_hook.action = action;
        plat::SetWindowProc(g_MainWindow, HookProc);
        plat::SetTimer(g_MainWindow, HOOK_TIMER, ms);
    }
    // A message image's pixel as a texel value (alpha, red, green, blue).
    uint32_t ImageTexel(int which, int x, int y) {
        // The image is a DDS file in memory: a header, then rows of W four-byte pixels without
        // padding. memcpy reads the pixel without asking for alignment. Image 0 is the text and
        // image 1 its shadow.
        uint32_t v;
        std::memcpy(&v,
                    g_SceneRenderer->m_messageTextImages[which].get() + DDS_HEADER_SIZE +
                        (static_cast<size_t>(y) * W + x) * 4,
                    4);
        return v;
    }
    std::vector<uint32_t> ImageTexels(int which) {
        std::vector<uint32_t> texels(static_cast<size_t>(W) * H);
        std::memcpy(texels.data(), g_SceneRenderer->m_messageTextImages[which].get() + DDS_HEADER_SIZE,
                    texels.size() * 4);
        return texels;
    }
    // Rows top to top + rows - 1 of a texture equal the image's, whole.
    bool RowsMatch(int which, int top, int rows) {
        // Compares the full width and not just the drawn characters, so a gradient left at the end
        // of a line or a stray mark far to the right makes the rows differ.
        std::vector<uint32_t> texture =
            TextureTexels(which == 0 ? Window().m_textTexture : Window().m_shadowTexture);
        std::vector<uint32_t> image = ImageTexels(which);
        for (int y = top; y < top + rows; ++y)
            for (int x = 0; x < W; ++x)
                if (texture[static_cast<size_t>(y) * W + x] != image[static_cast<size_t>(y) * W + x])
                    return false;
        return true;
    }
    static uint32_t TexelAt(const std::vector<uint32_t>& texels, int x, int y) {
        return texels[static_cast<size_t>(y) * W + x];
    }
    // A reveal loads the gradient picture as the renderer's current image, so its name there shows
    // that one took place. The name stays after the line; ForgetReveal must clear it before a test
    // can see whether the next line is revealed.
    bool Revealed() { return std::strcmp(g_SceneRenderer->m_currentImage.name, "CG\\MSGGR") == 0; }
    void ForgetReveal() { g_SceneRenderer->m_currentImage.name[0] = '\0'; }
    FakeRasteriser m_fake;
};

const char* Sjis(const char* utf8) {
    return plat::Sjis(utf8);
}

// A skip mode of 1 is skipping, -1 is auto mode and 0 is neither. Each case that is not revealed
// differs from a revealed one in a single condition, apart from the last, where both speeds are 0.
TEST_F(MessageTextTest, ALineIsRevealedOnlyWhenNotFastForwardingWhileThePageIsTypedAtASpeed) {
    struct Case {
        int skipMode, fastForward, skipKey, effect, speed, autoSpeed;
        bool revealed;
    } const cases[] = {
        {0, 0, 0, 1, 50, 30, true},   {0, 0, 0, 1, 0, 30, false},   // the auto speed counts only in auto mode
        {0, 0, 0, 0, 50, 30, false},  {0, 0, 0, 2, 50, 30, false},  // not a page being typed, or clicked
        {1, 0, 0, 1, 50, 30, false},  {0, 0, 1, 1, 50, 30, false},  // skipping, the skip key held
        {-1, 1, 0, 1, 50, 30, false},                               // auto mode fast-forwarding
        {-1, 0, 0, 1, 0, 30, true},   {-1, 0, 0, 1, 50, 0, true},   // auto mode: ASPEED, else SPEED
        {-1, 0, 0, 1, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "skip " << c.skipMode << " ff " << c.fastForward << " key " << c.skipKey << " effect "
                     << c.effect << " speeds " << c.speed << "/" << c.autoSpeed);
        g_SkipMode = c.skipMode;
        g_FastForward = c.fastForward;
        g_SkipKeyState = c.skipKey;
        g_EffectState = c.effect;
        g_TextSpeed = c.speed;
        g_AutoSpeed = c.autoSpeed;
        // A line drawn after a click can leave its speed held here; without this reset the held
        // value would reach the next case.
        g_TextSpeedSaved = -1;
        ForgetReveal();
        DrawMessageText(Sjis("あ"), 0, 0, 0);
        EXPECT_EQ(Revealed(), c.revealed);
        // Either way the character is in the image.
        EXPECT_EQ(Alpha(ImageTexel(0, 5, 5)), 255);
        // Empties the image, so that the alpha check of the next case cannot pass on this case's
        // character.
        ClearMessagePage(1);
    }
    // TearDown of this class does not touch these three, so the test puts them back itself.
    g_SkipMode = 0;
    g_FastForward = 0;
    g_SkipKeyState = 0;
}

TEST_F(MessageTextTest, EachCharacterTakesTheReadRewindOrNormalColours) {
    enum Pair { N, K, R };
    struct Case {
        int read, replay, screenMode, readColourOn, extras;
        Pair pair;
    } const cases[] = {
        {0, -2, 0, 1, 0, N},  {1, -2, 0, 1, 0, K},  // read text in the read colours on the message screen
        {1, -2, 0, 0, 0, N},                        // KCOLCHG off
        {1, -2, 11, 1, 0, N}, {1, -2, 5, 1, 0, N},  // another screen mode
        {1, -2, 0, 1, 1, N},                        // the extras
        {1, 3, 0, 1, 0, R},   {0, 3, 0, 0, 0, R},   // rewinding, read or not
    };
    // Typed and revealed lines are drawn along different paths, and both must choose the same
    // colours. A speed of 0 selects the first and 50 the second.
    for (bool reveal : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (reveal ? "revealed" : "typed") << " read " << c.read
                                            << " replay " << c.replay << " mode " << c.screenMode
                                            << " KCOLCHG " << c.readColourOn << " extras " << c.extras);
            g_MessageWasRead = c.read;
            g_ReplayIndex = c.replay;
            g_ScreenMode = c.screenMode;
            g_ReadColourOn = static_cast<uint8_t>(c.readColourOn);
            g_ExtrasMode = c.extras;
            g_TextSpeed = reveal ? 50 : 0;
            g_EffectState = 1;
            ClearMessagePage(1);
            DrawMessageText(Sjis("あ"), 0, 0, 0);
            // Rewinding wins over everything else: with replay index 3 the expected pair is the
            // rewind one whether the text was read or not. The read pair needs read text, KCOLCHG
            // on, screen mode 0 and no extras, all together.
            uint32_t text = c.pair == N ? NORMAL : c.pair == K ? READ : REWIND;
            uint32_t shadow = c.pair == N ? NORMAL_SHADOW : c.pair == K ? READ_SHADOW : REWIND_SHADOW;
            // COLORREF 0x00BBGGRR written as blue, green, red: the texel reads 0xAARRGGBB.
            auto texel = [](uint32_t colour) {
                // For example READ, 0x445566, has red in its low byte 66, so the texel expected is
                // 0xFF665544.
                return 0xFF000000u | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
            };
            // The shadow lies 2 pixels right of and below the text, so (7, 7) in its image is the
            // same spot of the glyph as (5, 5) in the text image.
            EXPECT_EQ(ImageTexel(0, 5, 5), texel(text));
            EXPECT_EQ(ImageTexel(1, 7, 7), texel(shadow));
        }
    }
}

TEST_F(MessageTextTest, AtSpeedZeroALineIsTypedWithoutWaitsOrRedrawsPerCharacter) {
    g_TextSpeed = 0;
    int presents = g_Device->PresentCount();
    uint32_t start = plat::GetTimeMs();
    PrintMessageLine(Sjis("あいうえお"), 0);
    EXPECT_FALSE(Revealed());
    EXPECT_EQ(g_Device->PresentCount(), presents);
    EXPECT_LE(plat::TimeDiff(plat::GetTimeMs(), start), 5) << "one pass of each character's wait at most";
    // The characters went to the textures one by one.
    EXPECT_TRUE(RowsMatch(0, 0, STEP));
    // Column 4 * 26 + 5 = 109 lies in the fifth character, so the last glyph has arrived as well.
    // No flush has run, hence the upload was part of typing.
    EXPECT_EQ(Alpha(TexelAt(TextureTexels(Window().m_textTexture), 4 * STEP + 5, 5)), 255);
    EXPECT_EQ(g_GlyphBatchMode, -1);
}

// The number of bands does not depend on the speed; only the wait after each one does. Virtual or
// real, the elapsed time must therefore be about six times the speed in use.
TEST_F(MessageTextTest, TheRevealTakesOneBandAFrameAtTheSpeedOfItsMode) {
    // "あい": 52 pixels and the gradient's 96 in bands of 26: six frames.
    struct Case {
        int skipMode, speed, autoSpeed;
        int minMs, maxMs;
    } const cases[] = {
        {0, 50, 0, 300, 320},    // at SPEED
        {-1, 50, 0, 0, 12},      // auto mode with ASPEED 0: revealed, nothing waited between bands
        {-1, 50, 20, 120, 135},  // auto mode at ASPEED
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "skip " << c.skipMode << " speeds " << c.speed << "/" << c.autoSpeed);
        g_SkipMode = c.skipMode;
        g_TextSpeed = c.speed;
        g_AutoSpeed = c.autoSpeed;
        ClearMessagePage(1);
        ForgetReveal();
        // Counted after the page is cleared, so a frame drawn by the clearing cannot be taken for
        // a band.
        int presents = g_Device->PresentCount();
        uint32_t start = plat::GetTimeMs();
        PrintMessageLine(Sjis("あい"), 0);
        int elapsed = plat::TimeDiff(plat::GetTimeMs(), start);
        EXPECT_TRUE(Revealed());
        // 52 + 96 = 148 pixels, and 148 / 26 is a little under 6. The last band is a partial step,
        // and the count is rounded up.
        EXPECT_EQ(g_Device->PresentCount() - presents, 6);
        // Six waits of 50 ms make 300 and six of 20 ms make 120. The upper limits leave a little
        // room for the clock steps taken outside the waits.
        EXPECT_GE(elapsed, c.minMs);
        EXPECT_LE(elapsed, c.maxMs);
        EXPECT_EQ(g_EffectState, 1);
    }
    g_SkipMode = 0;
}

TEST_F(MessageTextTest, TheRevealUploadsTheBandAndWhatLeftItOnTheLineRowsOnly) {
    g_TextSpeed = 0;
    PrintMessageLine(Sjis("あ"), 0);
    // Marks in the textures: on line 0's glyph, and on line 1's rows beyond its reveal.
    MarkTexel(Window().m_textTexture, 5, 5);
    MarkTexel(Window().m_textTexture, 700, STEP + 5);
    g_TextSpeed = 50;
    Arm(SAMPLE, 75);  // after the second band (edge at 26)
    int presents = g_Device->PresentCount();
    PrintMessageLine(Sjis("あいう"), 1);
    ASSERT_TRUE(g_hook.fired);
    // "あいう": 78 pixels and 96 in bands of 26: seven frames.
    EXPECT_EQ(g_Device->PresentCount() - presents, 7);
    const int y = STEP + 5;
    // Offsets inside the first glyph's 24 columns, all of them behind the edge at 26, so each has
    // already been uploaded under the gradient.
    for (int offset : {0, 5, 20, 23}) {
        SCOPED_TRACE(offset);
        // Offset o lies under gradient entry o - 26 + 96.
        EXPECT_EQ(Alpha(TexelAt(g_hook.text, offset, y)), Gradient(offset + 70));
        // The shadow's band is moved by the same 2 pixels as its glyphs, so column offset + 2
        // there has the alpha of column offset in the text.
        EXPECT_EQ(Alpha(TexelAt(g_hook.shadow, offset + 2, y + 2)), Gradient(offset + 70));
    }
    // The image already holds the second character at full alpha. The gradient is applied on the
    // way to the texture and leaves the image unchanged, so a later flush can upload it as it is.
    EXPECT_EQ(Alpha(ImageTexel(0, 30, y)), 255);
    EXPECT_EQ(TexelAt(g_hook.text, 30, y), 0u) << "beyond the edge the texture stays empty";
    EXPECT_EQ(TexelAt(g_hook.text, 5, 5), MARK_VALUE) << "another line's rows are not uploaded";
    // At the end: the last band leaves offsets from 156 - 96 = 60 to the line's end under the gradient
    // until the page is flushed.
    std::vector<uint32_t> text = TextureTexels(Window().m_textTexture);
    // The last edge is 6 * 26 = 156 and the gradient covers the 96 columns before it. Column 40
    // lies before 60 and is full, while column 70 lies under entry 70 - 156 + 96 = 10 and has
    // alpha 229.
    EXPECT_EQ(Alpha(TexelAt(text, 40, y)), 255);
    EXPECT_EQ(Alpha(TexelAt(text, 70, y)), Gradient(10));
    EXPECT_EQ(TexelAt(text, 5, 5), MARK_VALUE);
    // Column 700 is on the rows of the revealed line but far past the last edge, so the copies
    // stop at the edge and do not take the whole row.
    EXPECT_EQ(TexelAt(text, 700, y), MARK_VALUE);
    // Pixels that left the band are not copied again: a texel marked after the band at edge 130 (whose
    // copy starts at offset 8) stays.
    Arm(MARK, 275);
    // Set after Arm, which clears the mark position. At 275 ms the band with edge 130, drawn at
    // 250, is done and only the one with edge 156 is to come.
    g_hook.markX = 5;
    g_hook.markY = 2 * STEP + 5;
    PrintMessageLine(Sjis("あいう"), 2);
    ASSERT_TRUE(g_hook.fired);
    text = TextureTexels(Window().m_textTexture);
    // The last copy starts at 156 - 26 - 96 = 34, so column 5 is out of its reach.
    EXPECT_EQ(TexelAt(text, 5, 2 * STEP + 5), MARK_VALUE);
    // Under edge 130 this column was still at entry 6 of the gradient. It is full only because
    // each copy starts one band width before the gradient, taking in the columns that have just
    // left it.
    EXPECT_EQ(Alpha(TexelAt(text, 40, 2 * STEP + 5)), 255);
    // Uploads both images whole, which removes the marks and the gradient left at the line ends.
    // Until then the textures may differ from the images.
    FlushMessageText();
    EXPECT_TRUE(RowsMatch(0, 0, H));
    EXPECT_TRUE(RowsMatch(1, 0, H));
}

TEST_F(MessageTextTest, AClickDuringARevealShowsTheLineAndTheRestOfThePageAtOnce) {
    PrintMessageLine(Sjis("あい"), 0);
    Arm(CLICK, 75);
    int presents = g_Device->PresentCount();
    PrintMessageLine(Sjis("かきくけこ"), 1);
    ASSERT_TRUE(g_hook.fired);
    EXPECT_EQ(g_Device->PresentCount() - presents, 2) << "the band drawn when the click came, then no more";
    // Font size 24 takes 24 of a line's 26 rows: 26 to 49 for the text and 28 to 51 for the
    // shadow, which lies 2 rows lower. The full match shows that the gradient is gone too.
    EXPECT_TRUE(RowsMatch(0, STEP, STEP - 2));
    EXPECT_TRUE(RowsMatch(1, STEP + 2, STEP - 2));
    // The click does not change the speed during the line that was interrupted. The next line
    // printed in state 2 is the one that moves it to g_TextSpeedSaved.
    EXPECT_EQ(g_TextSpeed, 50);
    EXPECT_EQ(g_TextSpeedSaved, -1);
    // The next lines are typed at speed 0 with the speed held.
    presents = g_Device->PresentCount();
    uint32_t start = plat::GetTimeMs();
    ForgetReveal();
    // Two lines follow, because the second must not save the speed again: it is 0 by then, and the
    // 50 would be lost.
    PrintMessageLine(Sjis("さし"), 2);
    PrintMessageLine(Sjis("たち"), 3);
    EXPECT_FALSE(Revealed());
    EXPECT_LE(plat::TimeDiff(plat::GetTimeMs(), start), 4);
    EXPECT_EQ(g_Device->PresentCount(), presents);
    EXPECT_EQ(g_TextSpeed, 0);
    EXPECT_EQ(g_TextSpeedSaved, 50);
    EXPECT_TRUE(RowsMatch(0, 2 * STEP, 2 * STEP - 2));
    // The page ends as the interpreter ends it; the next page is revealed at the speed again.
    FlushMessageText();
    // The held speed must be taken back before the marker is set to -1. Skipping this step would
    // leave the speed at 0, and the next page would be typed instead of revealed.
    g_TextSpeed = g_TextSpeedSaved;
    g_TextSpeedSaved = -1;
    // Printing to slot 0 below sets the state to 1 again, so the new page no longer counts as
    // clicked.
    g_EffectState = 0;
    ClearMessagePage(1);
    presents = g_Device->PresentCount();
    start = plat::GetTimeMs();
    PrintMessageLine(Sjis("あい"), 0);
    EXPECT_TRUE(Revealed());
    EXPECT_EQ(g_Device->PresentCount() - presents, 6);
    EXPECT_GE(plat::TimeDiff(plat::GetTimeMs(), start), 300);
}

TEST_F(MessageTextTest, DeactivatingTheWindowDuringARevealUploadsTheWholeImages) {
    g_TextSpeed = 0;
    PrintMessageLine(Sjis("あい"), 0);
    g_TextSpeed = 50;
    Arm(DEACTIVATE, 75);
    int presents = g_Device->PresentCount();
    PrintMessageLine(Sjis("かきくけこ"), 1);
    ASSERT_TRUE(g_hook.fired);
    // Set back straight after the line, before any assertion that could end the test.
    g_AppActive = 1;
    EXPECT_EQ(g_Device->PresentCount() - presents, 3) << "two bands, then the flush";
    EXPECT_TRUE(RowsMatch(0, 0, H));
    EXPECT_TRUE(RowsMatch(1, 0, H));
}

TEST_F(MessageTextTest, ATabMovesToTheNextMultipleOfFourAdvances) {
    struct Case {
        const char* text;
        int x0;
        int x;  // where the last character is drawn
    } const cases[] = {
        {"\tA", 0, 104},  {"\tA", 104, 208},   {"\tA", 50, 104}, {"\tA", 103, 104},
        {"A\tB", 0, 104}, {"あ\t\tB", 0, 208}, {"あA", 0, 26},
    };
    // The typed and the revealed path each work out their own positions, so the same stops are
    // checked for both.
    for (int speed : {0, 50}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "speed " << speed << " x0 " << c.x0 << " text " << c.text);
            ClearMessagePage(1);
            g_TextSpeed = speed;
            g_EffectState = 1;
            DrawMessageText(Sjis(c.text), c.x0, 0, 0);
            // Stops lie at multiples of 4 * 26 = 104. From 103 a tab moves one pixel, from 104,
            // already a stop, it goes on to 208, and two tabs after a character 26 wide go to 104
            // and then 208.
            EXPECT_EQ(Alpha(ImageTexel(0, c.x, 10)), 255);
            // The empty column to the left shows that the glyph begins exactly at the stop.
            // Without a tab it is the gap between a 24-pixel glyph and its 26-pixel advance.
            EXPECT_EQ(Alpha(ImageTexel(0, c.x - 1, 10)), 0);
        }
    }
}

TEST_F(MessageTextTest, APositionedLineIsStoredWhenTypedAndNotWhenRevealed) {
    // A leftover that shows whether the slot was written: the revealed line must leave it, and the
    // typed line must replace it.
    std::strcpy(g_MessageLines[0], "old");
    g_TextSpeed = 50;
    g_EffectState = 1;
    DrawMessageText(Sjis("あい"), 100, 30, 1);
    EXPECT_TRUE(Revealed());
    EXPECT_STREQ(g_MessageLines[0], "old");
    EXPECT_EQ(g_MessageTextX, -1);
    // Typed, it is stored and comes back after a load.
    std::strcpy(g_MessageLines[1], "x");
    g_TextSpeed = 0;
    DrawMessageText(Sjis("あい"), 100, 30, 1);
    EXPECT_STREQ(g_MessageLines[0], Sjis("あい"));
    // Storing a positioned line clears the other slots, so a redraw brings back this line alone at
    // its own position.
    EXPECT_STREQ(g_MessageLines[1], "");
    EXPECT_EQ(g_MessageTextX, 100);
    EXPECT_EQ(g_MessageTextY, 30);
    // With the images empty, what RedrawMessagePage draws can come only from the stored text and
    // position. The character is then found 5 pixels inside (100, 30), and nothing at the default
    // origin.
    ClearMessageTextImages();
    EXPECT_EQ(RedrawMessagePage(), 1);
    EXPECT_EQ(Alpha(ImageTexel(0, 105, 35)), 255);
    EXPECT_EQ(Alpha(ImageTexel(0, 5, 5)), 0);
    EXPECT_TRUE(RowsMatch(0, 0, H));
}

TEST_F(MessageTextTest, ARedrawnPageTakesTheColoursOfTheMomentOnTheMessageScreen) {
    g_SpeakerNames[1] = Sjis("ゆみ");
    struct Case {
        int replay, read, readColourOn, screenMode;
        uint32_t colour;
    } const cases[] = {
        {-2, 0, 1, 0, NORMAL},
        {3, 0, 0, 0, REWIND},
        {3, 1, 1, 0, REWIND},
        {-2, 1, 1, 7, READ},  // drawn as on the message screen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "replay " << c.replay << " read " << c.read << " mode " << c.screenMode);
        std::memset(g_MessageLines, 0, sizeof g_MessageLines);
        std::strcpy(g_MessageLines[0], Sjis("あ"));
        std::strcpy(g_MessageLines[2], Sjis("い"));
        g_MessageTextX = g_MessageTextY = -1;
        // The plate is recorded for speaker 1 but marked as not shown, as after a load. The redraw
        // has to put it back and keep the recorded speaker.
        g_NamePlateSpeaker = 1;
        Window().m_namePlateShown = 0;
        g_ReplayIndex = c.replay;
        g_MessageWasRead = c.read;
        g_ReadColourOn = static_cast<uint8_t>(c.readColourOn);
        g_ScreenMode = c.screenMode;
        // State 1 with speed 50 would reveal an ordinary line. The redraw must type the page
        // nonetheless and leave both the speed and the screen mode as it found them.
        g_EffectState = 1;
        g_TextSpeed = 50;
        ForgetReveal();
        ClearMessageTextImages();
        EXPECT_EQ(RedrawMessagePage(), 1);
        EXPECT_FALSE(Revealed());
        uint32_t expected =
            0xFF000000u | (c.colour & 0xFF) << 16 | (c.colour & 0xFF00) | (c.colour >> 16 & 0xFF);
        EXPECT_EQ(ImageTexel(0, 5, 5), expected);
        EXPECT_EQ(ImageTexel(0, 5, 2 * STEP + 5), expected);
        // Slot 1 is empty, and its rows stay empty: the lines are placed by slot number and do not
        // move up.
        EXPECT_EQ(Alpha(ImageTexel(0, 5, STEP + 5)), 0);
        EXPECT_TRUE(RowsMatch(0, 0, H));
        EXPECT_EQ(g_TextColour, NORMAL);
        EXPECT_EQ(g_TextShadowColour, NORMAL_SHADOW);
        EXPECT_EQ(g_ScreenMode, c.screenMode);
        EXPECT_EQ(g_GlyphBatchMode, -1);
        EXPECT_EQ(g_TextSpeed, 50) << "read back from SPEED";
        EXPECT_EQ(g_TextSpeedSaved, -1);
        EXPECT_EQ(g_NamePlateSpeaker, 1);
        EXPECT_EQ(Window().m_namePlateShown, 1);
    }
    std::memset(g_MessageLines, 0, sizeof g_MessageLines);
    // With no stored line there is nothing to redraw, and the result is 0.
    EXPECT_EQ(RedrawMessagePage(), 0);
}

TEST_F(MessageTextTest, LinesAreCutAtACharacterBoundaryBothPrintedAndFromASave) {
    // A slot keeps at most 95 bytes of text. After 94 letters a two-byte character would end at
    // byte 96, so it is dropped whole and 94 are stored; after 93 it ends at 95 and fits.
    std::string a94(94, 'A');
    struct Case {
        std::string text;
        size_t stored;
    } const cases[] = {
        {std::string(100, 'A'), 95},
        {a94 + Sjis("あ") + "B", 94},
        {std::string(93, 'A') + Sjis("あ"), 95},
        {"AB", 2},
    };
    g_TextSpeed = 0;
    for (const Case& c : cases) {
        PrintMessageLine(c.text.c_str(), 1);
        EXPECT_EQ(std::strlen(g_MessageLines[1]), c.stored) << c.text.size();
        EXPECT_EQ(std::memcmp(g_MessageLines[1], c.text.data(), c.stored), 0);
    }
    // Slots read from a save without a terminator.
    std::memset(g_MessageLines, 'A', sizeof g_MessageLines);
    // The character takes bytes 94 and 95 of the slot. Ending the text at 95 bytes would keep its
    // first half, so the cut moves back to 94.
    std::memcpy(g_MessageLines[2] + 94, Sjis("あ"), 2);
    EXPECT_EQ(RedrawMessagePage(), 1);
    EXPECT_EQ(std::strlen(g_MessageLines[0]), 95u);
    EXPECT_EQ(std::strlen(g_MessageLines[2]), 94u);
}

TEST_F(MessageTextTest, PrintingStartsAPageAtSlotZeroAndOpensTheFrame) {
    g_TextSpeed = 0;
    // SetUp has opened the frame; it must be closed for the test to see which line opens it.
    HideMessageFrame();
    PrintMessageLine("", 0);
    EXPECT_EQ(g_WindowShown, 0) << "an empty line opens nothing";
    std::strcpy(g_MessageLines[3], "old");
    // Only slot 0 starts a page. Printing to slot 2 must leave the state at 0 and the text in slot
    // 3 alone, while the print to slot 0 further down clears the other slots and sets the state to
    // 1.
    g_EffectState = 0;
    PrintMessageLine("A", 2);
    EXPECT_EQ(g_WindowShown, 1);
    EXPECT_STREQ(g_MessageLines[3], "old");
    EXPECT_EQ(g_EffectState, 0);
    g_MessageTextX = g_MessageTextY = 5;
    PrintMessageLine("B", 0);
    EXPECT_STREQ(g_MessageLines[0], "B");
    EXPECT_STREQ(g_MessageLines[2], "");
    EXPECT_STREQ(g_MessageLines[3], "");
    EXPECT_EQ(g_EffectState, 1);
    EXPECT_EQ(g_MessageTextX, -1);
    EXPECT_EQ(g_MessageTextY, -1);
    // A line printed inside a batch leaves its uploads to the caller.
    ClearMessagePage(1);
    // A value other than -1 stands for a batch that the caller has opened. The glyph then goes
    // into the image, the texture stays empty, and the mode must come back unchanged.
    g_GlyphBatchMode = 99;
    PrintMessageLine("B", 1);
    EXPECT_EQ(g_GlyphBatchMode, 99);
    EXPECT_EQ(Alpha(ImageTexel(0, 5, STEP + 5)), 255);
    EXPECT_EQ(Alpha(TexelAt(TextureTexels(Window().m_textTexture), 5, STEP + 5)), 0);
}

TEST_F(MessageTextTest, SpeakersLinesAreInFaceOneAndNarrationInFaceZero) {
    struct Case {
        int speaker, fontFace, screenMode;
        bool reveal;
        int face;
    } const cases[] = {
        {3, 2, 0, false, 1}, {3, 0, 0, true, 1},   {0, 1, 0, false, 0},
        {0, 1, 0, true, 0},  {3, 1, 11, false, 0},  // typed on the choice screen: face 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "speaker " << c.speaker << " mode " << c.screenMode << " reveal " << c.reveal);
        // A cached glyph needs no font, so without this the later cases would record no fonts and
        // the check for an empty list would fail.
        ClearCaches();
        ClearMessagePage(1);
        m_fake.fonts.clear();
        g_SpeakerSlot = c.speaker;
        // The starting face differs from the expected one in most cases, so the result must come
        // from the speaker and the screen mode and not from what was set before.
        g_FontFace = c.fontFace;
        g_ScreenMode = c.screenMode;
        g_TextSpeed = c.reveal ? 50 : 0;
        g_EffectState = 1;
        DrawMessageText(Sjis("あい"), 0, 0, 0);
        ASSERT_FALSE(m_fake.fonts.empty());
        for (const FakeRasteriser::Font& font : m_fake.fonts)
            EXPECT_EQ(font.face, Sjis(c.face == 1 ? "ＭＳ 明朝" : "ＭＳ ゴシック"));
        EXPECT_EQ(g_SceneRenderer->m_textStyle.face, c.face);
        if (!c.reveal) {
            EXPECT_EQ(g_FontFace, 0);
        }
    }
}

TEST_F(MessageTextTest, WithoutSmoothingRevealedLinesKeepOutlineGlyphsAndTypedOnesAreTwoLevel) {
    g_FontSmoothing = 0;
    PrintMessageLine(Sjis("あい"), 0);
    EXPECT_EQ(m_fake.outlines.size(), 2u);
    EXPECT_TRUE(m_fake.drawn.empty());
    // The same two characters are printed again, and the cached outline glyphs would otherwise
    // hide which way the typed line rasterises.
    ClearCaches();
    m_fake.outlines.clear();
    g_TextSpeed = 0;
    PrintMessageLine(Sjis("あい"), 0);
    EXPECT_TRUE(m_fake.outlines.empty());
    EXPECT_EQ(m_fake.drawn.size(), 2u);
}

TEST_F(MessageTextTest, FlushingUploadsTheImagesAndRemakesTheTexturesWhileFastForwarding) {
    g_FontSmoothing = 0;  // the outline path uploads a glyph it rasterises whatever the mode
    g_SkipMode = 1;
    PrintMessageLine(Sjis("あい"), 0);
    EXPECT_FALSE(Revealed());
    EXPECT_EQ(Alpha(TexelAt(TextureTexels(Window().m_textTexture), 5, 5)), 0) << "no uploads while skipping";
    // The flush remakes the textures in this mode. An equal count afterwards means that the old
    // ones were released and not just replaced.
    int live = g_Device->LiveResources();
    // Hidden on purpose, so that the check below sees the flush show the window again.
    Window().SetShown(0);
    FlushMessageText();
    EXPECT_EQ(g_Device->LiveResources(), live);
    EXPECT_EQ(Window().m_shown, 1);
    ASSERT_NE(Window().m_textTexture, nullptr);
    EXPECT_EQ(Window().m_textTexture->Width(), 1024);
    EXPECT_EQ(Window().m_textTexture->Height(), 128);
    EXPECT_TRUE(RowsMatch(0, 0, H));
    EXPECT_TRUE(RowsMatch(1, 0, H));
    g_SkipMode = 0;
    // Outside fast-forwarding a flush must reuse the texture, so the pointer stays the same.
    plat::Texture* kept = Window().m_textTexture;
    PrintMessageLine("A", 1);
    FlushMessageText();
    EXPECT_EQ(Window().m_textTexture, kept);
    // Reset: images and textures empty.
    ResetMessageText();
    EXPECT_EQ(Alpha(ImageTexel(0, 5, 5)), 0);
    EXPECT_TRUE(RowsMatch(0, 0, H));
    EXPECT_EQ(Alpha(TexelAt(TextureTexels(Window().m_textTexture), 5, 5)), 0);
}

TEST_F(MessageTextTest, AnInstantLineReadsItsSpeedBackFromTheOptionFile) {
    struct Case {
        int skipMode;
        int textSpeed, autoSpeed;  // after
    } const cases[] = {{0, 50, 7}, {-1, 7, 30}};
    for (const Case& c : cases) {
        g_SkipMode = c.skipMode;
        // 7 is not in the option file, which holds 50 and 30. The speed that was read back
        // therefore shows, and the other one stays at 7.
        g_TextSpeed = g_AutoSpeed = 7;
        g_EffectState = 1;
        ForgetReveal();
        DrawMessageTextInstant(Sjis("あ"), 0, 0, 0);
        // The call sets the speed of the current mode to 0 while it draws. Outside auto mode that
        // stops the reveal; in auto mode the line falls back on SPEED, still 7, and is revealed.
        EXPECT_EQ(Revealed(), c.skipMode < 0) << "auto mode at ASPEED 0 still reveals at SPEED";
        EXPECT_EQ(g_TextSpeed, c.textSpeed);
        EXPECT_EQ(g_AutoSpeed, c.autoSpeed);
        EXPECT_EQ(g_TextSpeedSaved, -1);
    }
    g_SkipMode = 0;
}

}  // namespace
