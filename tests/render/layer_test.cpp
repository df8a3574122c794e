/*
 * Loads small in-memory pictures into textures, draws them with a real device object and compares
 * single pixels. MakeBmp builds the input; Texel looks into a texture, and Frame or the scene
 * fixture's Pixel looks at what reached the screen. The first fixture makes a bare device and
 * publishes it as the global one, while the last test runs on a whole scene renderer. Letterbox
 * offsets, the frame flag and the window alpha are globals that change placement or conversion, so
 * a test that alters them affects what is loaded or placed afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/device.h"
#include "render/image_header.h"
#include "render/layer.h"
#include "render/picture.h"
#include "render/scene_renderer.h"
#include "render/transition.h"
#include "render_fixture.h"
#include "shell/options.h"
#include "shell/tick.h"
#include "tools/mkgame/pictures.h"

namespace {

// An in-memory BMP picture of one colour as the engine's producers write it, optionally followed by the
// 8-bit mask (0 opaque, 255 transparent, given top row first) with its 256-entry colour table.
std::vector<uint8_t> MakeBmp(int width, int height, uint32_t rgb, const std::vector<uint8_t>* maskTopDown = nullptr) {
    std::vector<uint32_t> argb(static_cast<size_t>(width) * height);
    // A mask byte runs opposite to alpha: mask 128 becomes alpha 127 here, and MakeInMemoryPicture
    // turns it back into 128. Without a mask the alpha is 255, fully opaque.
    for (size_t i = 0; i < argb.size(); ++i)
        argb[i] = (rgb & 0xFFFFFFu) | static_cast<uint32_t>(255 - (maskTopDown ? (*maskTopDown)[i] : 0)) << 24;
    return MakeInMemoryPicture(argb.data(), width, height, maskTopDown != nullptr);
}

uint32_t Texel(plat::Texture* texture, int x, int y) {
    plat::LockedRect locked;
    EXPECT_EQ(texture->LockRect(&locked, 0), plat::D3D_OK);
    uint32_t value;
    // The lock gives the distance between rows in bytes, which need not be width * 4, so the row
    // is found through pitch. The texture must be unlocked again before the code under test can
    // lock it.
    std::memcpy(&value, locked.bits + y * locked.pitch + x * 4, 4);
    texture->UnlockRect();
    return value;
}

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::PresentParameters parameters;
        parameters.backBufferWidth = 800;
        parameters.backBufferHeight = 600;
        m_device = plat::Device::Create(plat::D3DDEVTYPE_HAL, plat::D3DCREATE_SOFTWARE_VERTEXPROCESSING, parameters);
        ASSERT_NE(m_device, nullptr);
        g_Device = m_device;
        // Tests change these globals, and a failed assertion can leave a test before it puts them
        // back, so they are set afresh for the next one.
        g_LetterboxOffsetX = g_LetterboxOffsetY = 0;
        g_FrameImageFlag = 0;
    }
    // The global pointer is cleared before the release, so it does not point at a device that is
    // gone. The null check is needed because TearDown also runs when the assertion in SetUp has
    // failed.
    void TearDown() override {
        g_Device = nullptr;
        if (m_device) m_device->Release();
    }
    uint32_t Frame(int x, int y) { return m_device->BackBuffer()[static_cast<size_t>(y) * 800 + x]; }
    // Paints the whole back buffer by drawing one 1024 x 1024 texture, which covers 800 x 600, at
    // the origin. The sprite blends by alpha, so the colour needs alpha 255 to replace what was
    // there.
    void Fill(uint32_t colour) {
        plat::Texture* red = nullptr;
        ASSERT_EQ(m_device->CreateTexture(1024, 1024, &red), plat::D3D_OK);
        plat::LockedRect locked;
        red->LockRect(&locked, 0);
        for (int i = 0; i < 1024 * 1024; ++i) std::memcpy(locked.bits + i * 4, &colour, 4);
        red->UnlockRect();
        plat::Sprite* sprite = nullptr;
        m_device->CreateSprite(&sprite);
        sprite->Begin(plat::D3DXSPRITE_ALPHABLEND);
        sprite->Draw(red, 0, 0, 0xFFFFFFFFu);
        sprite->End();
        sprite->Release();
        red->Release();
    }
    plat::Device* m_device = nullptr;
};

TEST(TextureSize, PowersOfTwoStrictlyGreater) {
    struct Case {
        int w, h, tw, th, found;
    } cases[] = {{8, 8, 16, 16, 2},     {1, 4095, 8, 4096, 2}, {4096, 10, 0, 16, 1}, {800, 600, 1024, 1024, 2},
                 {256, 255, 512, 256, 2}, {0, 0, 8, 8, 2},      {5000, 5000, 0, 0, 0}};
    // The result counts the sides for which a size was found. A side of 8 needs 16, since the size
    // must be strictly greater, and 0 gives the smallest size, 8. For 4096 nothing is large
    // enough, so that side becomes 0: 4096 x 10 gives 0 x 16 and the result 1.
    for (const Case& c : cases) {
        int tw = -1, th = -1;
        EXPECT_EQ(ChooseTextureSize(c.w, c.h, &tw, &th), c.found) << c.w << "x" << c.h;
        EXPECT_EQ(tw, c.tw);
        EXPECT_EQ(th, c.th);
    }
}

TEST_F(RenderTest, MaskToAlphaWithAndWithoutTheFrameRule) {
    std::vector<uint8_t> mask = {0, 1, 255, 128};
    std::vector<uint8_t> bmp = MakeBmp(2, 2, 0x102030, &mask);
    g_WindowAlpha = 64;
    for (int frame : {0, 1}) {
        g_FrameImageFlag = frame;
        ImageHeader header;
        InitImageHeader(&header);
        plat::Texture* texture = nullptr;
        int tw = 0, th = 0;
        ASSERT_EQ(CreateTextureFromMaskedBmp(&header, m_device, bmp.data(), bmp.size(), &texture, &tw, &th), plat::D3D_OK);
        EXPECT_EQ(tw, 8);
        EXPECT_EQ(header.imageWidth, 2);
        EXPECT_EQ(Texel(texture, 0, 0) >> 24, 255u);
        // The frame rule changes only mask value 1 among the four tried: its alpha becomes 255 -
        // 64 = 191, taken from the window alpha, instead of 255 - 1 = 254.
        EXPECT_EQ(Texel(texture, 1, 0) >> 24, frame ? 191u : 254u);
        EXPECT_EQ(Texel(texture, 0, 1) >> 24, 0u);
        EXPECT_EQ(Texel(texture, 1, 1) >> 24, 127u);
        EXPECT_EQ(Texel(texture, 0, 0) & 0xFFFFFF, 0x102030u);
        EXPECT_EQ(Texel(texture, 5, 5), 0u);  // padding: transparent
        texture->Release();
    }
}

TEST_F(RenderTest, PaddingIsTransparent) {
    Fill(0xFFFF0000u);
    std::vector<uint8_t> bmp = MakeBmp(100, 100, 0x00FF00);
    Layer layer;
    ASSERT_EQ(layer.LoadBmp(m_device, bmp.data(), bmp.size()), plat::D3D_OK);
    // 100 is rounded up to 128, so x = 110 lies in the texture's padding and x = 150 beyond the
    // texture. Both must show the red behind.
    EXPECT_EQ(layer.m_header.textureWidth, 128);
    layer.DrawWithColour(m_device, 0xFFFFFFFFu);
    EXPECT_EQ(Frame(50, 50), 0xFF00FF00u);
    EXPECT_EQ(Frame(110, 50), 0xFFFF0000u);
    EXPECT_EQ(Frame(150, 50), 0xFFFF0000u);
}

TEST_F(RenderTest, AColourOfZeroDrawsNothingAndStays) {
    Fill(0xFF0000FFu);
    std::vector<uint8_t> bmp = MakeBmp(16, 16, 0xFFFFFF);
    Layer layer;
    layer.LoadBmp(m_device, bmp.data(), bmp.size());
    EXPECT_EQ(layer.DrawWithColour(m_device, 0), 0);
    // Draw takes no colour of its own; it draws nothing because the zero given to DrawWithColour
    // is remembered.
    EXPECT_EQ(layer.Draw(m_device), 0);
    EXPECT_EQ(Frame(5, 5), 0xFF0000FFu);
}

TEST_F(RenderTest, FrameTextureHasItsWindowTransparent) {
    ImageHeader header;
    InitImageHeader(&header);
    plat::Texture* texture = nullptr;
    int tw = 0, th = 0;
    // The window covers columns 112 to 112 + 800 - 1 = 911 and begins at row 9. Its lower end, 9 +
    // 768 = 777, passes the image's 768 rows, so it has to be cut at the bottom edge.
    ASSERT_EQ(CreateFrameTexture(&header, m_device, 1024, 768, &texture, &tw, &th, 112, 9, 800, 768), plat::D3D_OK);
    EXPECT_EQ(Texel(texture, 111, 100) >> 24, 255u);
    EXPECT_EQ(Texel(texture, 112, 100) >> 24, 0u);
    EXPECT_EQ(Texel(texture, 911, 767) >> 24, 0u);
    EXPECT_EQ(Texel(texture, 912, 100) >> 24, 255u);
    EXPECT_EQ(Texel(texture, 500, 8) >> 24, 255u);
    EXPECT_EQ(Texel(texture, 500, 9), 0u);
    EXPECT_EQ(Texel(texture, 500, 8), 0xFF000000u);
    texture->Release();
}

TEST_F(RenderTest, BlitWithMaskLeavesTransparentSourceOverTransparentTexels) {
    Layer layer;
    layer.CreateBlank(m_device, 4, 4);  // opaque black 4x4 in an 8x8 texture
    std::vector<uint8_t> mask = {255, 0, 255, 0, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> source = MakeBmp(4, 4, 0xABCDEF, &mask);
    // The rectangle reaches into the transparent padding: columns 4 and 5 of row 0.
    const int32_t rects[6] = {2, 0, 4, 1, 0, 0};
    // One rectangle of 4 x 1 pixels goes to column 2, row 0, taken from the source's top left.
    // Columns 2 to 5 thus receive source columns 0 to 3, whose mask bytes are 255, 0, 255, 0,
    // which gives each pairing of transparent or opaque source and target.
    layer.BlitImageRects(source.data(), source.size(), rects, 1, true);
    EXPECT_EQ(Texel(layer.m_texture, 2, 0), 0xFFABCDEFu);   // transparent source over opaque: colour, alpha kept
    EXPECT_EQ(Texel(layer.m_texture, 3, 0), 0xFFABCDEFu);
    EXPECT_EQ(Texel(layer.m_texture, 4, 0), 0u);            // transparent source over transparent: untouched
    EXPECT_EQ(Texel(layer.m_texture, 5, 0), 0xFFABCDEFu);
}

TEST_F(RenderTest, DrawZoomedSqueezesAboutTheCentreAndRestores) {
    Fill(0xFF000000u);
    std::vector<uint8_t> bmp = MakeBmp(400, 100, 0xFFFFFF);
    std::vector<uint8_t> mask(400 * 100, 0);
    bmp = MakeBmp(400, 100, 0xFFFFFF, &mask);
    Picture picture;
    ASSERT_EQ(picture.LoadNamed(m_device, "c", bmp.data(), bmp.size(), 200, 0, 0, 0), plat::D3D_OK);
    // The picture spans 200 to 599 with its centre at 400. At 1/2 its width is 200, so it covers
    // columns 300 to 499.
    EXPECT_EQ(picture.DrawZoomed(1, 2), 1);
    EXPECT_EQ(Frame(299, 50), 0xFF000000u);
    EXPECT_EQ(Frame(300, 50), 0xFFFFFFFFu);
    EXPECT_EQ(Frame(499, 50), 0xFFFFFFFFu);
    EXPECT_EQ(Frame(500, 50), 0xFF000000u);
    EXPECT_EQ(picture.m_header.x, 200);
    EXPECT_EQ(picture.m_screenX, 200.0f);
    // A zero numerator, a zero denominator and a negative ratio are refused with 0.
    EXPECT_EQ(picture.DrawZoomed(0, 2), 0);
    EXPECT_EQ(picture.DrawZoomed(1, 0), 0);
    EXPECT_EQ(picture.DrawZoomed(-1, 2), 0);
}

TEST_F(RenderTest, PicturesKeepTheirPositionAndDdsRoundTrips) {
    std::vector<uint8_t> mask(4 * 2, 0);
    std::vector<uint8_t> bmp = MakeBmp(4, 2, 0x112233, &mask);
    Picture picture;
    picture.LoadNamed(m_device, "p", bmp.data(), bmp.size(), 10, 20, 3, 4);
    g_LetterboxOffsetX = 100;
    // The screen position is worked out when the picture is placed: 10 + 3 + 0 = 13. Only the next
    // SetPosition takes in the new offset, giving 10 + 3 + 100 = 113.
    EXPECT_EQ(picture.m_screenX, 13.0f);  // placed before the offsets changed
    picture.SetPosition(10, 20);
    EXPECT_EQ(picture.m_screenX, 113.0f);
    g_LetterboxOffsetX = 0;
    std::vector<uint8_t> dds(4 * 2 * 4 + DDS_HEADER_SIZE);
    int ox = 0, oy = 0;
    picture.WriteDds(dds.data(), dds.size(), &ox, &oy);
    EXPECT_EQ(ox, 3);
    EXPECT_EQ(oy, 4);
    EXPECT_EQ(std::memcmp(dds.data(), "DDS ", 4), 0);
    Picture copy;
    ASSERT_EQ(copy.LoadImage(m_device, dds.data(), dds.size(), -1), plat::D3D_OK);
    EXPECT_EQ(Texel(copy.m_texture, 3, 1), 0xFF112233u);
    picture.SetColour(0xFF7F7F7Fu);
    picture.Reset();
    // Reset drops the name and the merge index but keeps the colour, so a caller that wants
    // another colour must set it.
    EXPECT_EQ(picture.m_colour, 0xFF7F7F7Fu);
    EXPECT_EQ(picture.m_mergeIndex, -1);
    EXPECT_EQ(picture.m_header.name[0], '\0');
}

TEST_F(RenderTest, QuadsBlendTheTextureWithTheDiffuseColourByItsAlpha) {
    Fill(0xFF000000u);
    std::vector<uint8_t> bmp = MakeBmp(8, 8, 0xFFFFFF);
    ImageHeader header;
    InitImageHeader(&header);
    plat::Texture* texture = nullptr;
    int tw = 0, th = 0;
    ASSERT_EQ(CreateTextureFromBmp(&header, m_device, bmp.data(), bmp.size(), &texture, &tw, &th), plat::D3D_OK);
    header.x = 10;
    header.y = 20;
    g_LetterboxOffsetX = 5;
    plat::VertexBuffer* buffer = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(&buffer), plat::D3D_OK);
    plat::QuadVertex vertices[4] = {};
    // Diffuse alpha 255: the texture as it is.
    for (auto& v : vertices) v.diffuse = 0xFF0000FFu;
    UpdateQuadVertices(header, buffer, vertices);
    // The left edge is 10 + 5 = 15. The height is 16, not 8, because the quad covers the whole
    // texture including its padding.
    EXPECT_EQ(vertices[1].x, 15.0f);
    EXPECT_EQ(vertices[0].y, 20.0f + 16.0f);
    DrawTexturedQuad(m_device, buffer, texture);
    // The diffuse colour is blue, yet the frame is white: at diffuse alpha 255 nothing of it is
    // mixed in.
    EXPECT_EQ(Frame(15, 20), 0xFFFFFFFFu);
    EXPECT_EQ(Frame(14, 20), 0xFF000000u);
    // Inside the texture but outside the image: transparent padding leaves the frame.
    EXPECT_EQ(Frame(15 + 10, 20), 0xFF000000u);
    g_LetterboxOffsetX = 0;
    buffer->Release();
    texture->Release();
}

TEST_F(RenderTest, DamagedPicturesMakeNoTexture) {
    std::vector<uint8_t> bmp = MakeBmp(8, 8, 0);
    // The cuts leave nothing, part of the header, the header without pixels, and a picture one
    // byte short. A failed load must leave the layer without a texture, which in turn makes Draw
    // return 0.
    for (size_t cut : {size_t(0), size_t(10), size_t(54), bmp.size() - 1}) {
        Layer layer;
        EXPECT_NE(layer.LoadBmp(m_device, bmp.data(), cut), plat::D3D_OK) << cut;
        EXPECT_EQ(layer.m_texture, nullptr);
        EXPECT_EQ(layer.Draw(m_device), 0);
    }
}

}  // namespace

namespace {

class LayerSceneTest : public RendererFixture {};

uint32_t FrontBackgroundTexel(int x, int y) { return Texel(g_SceneRenderer->FrontBackground()->m_texture, x, y); }

}  // namespace

TEST_F(LayerSceneTest, ALayerCopiesItsPixelsIntoTheFrontBackground) {
    Pictures("picture ground 800 600\nfill 202020\nstore iaf CG\\BG\n");
    SceneRenderer* r = Make();
    ASSERT_TRUE(r->IsUsable());
    TransitionRecord now{};
    // The front background starts as plain 0x202020, which none of the layers below contains, so a
    // pixel that was not copied can be told apart.
    r->SetBackground("CG\\BG", &now);

    // A screen-sized layer: every pixel of the picture area is taken, in place.
    std::vector<uint8_t> mask(800 * 600, 0);
    for (int y = 10; y < 20; ++y)
        for (int x = 700; x < 720; ++x) mask[static_cast<size_t>(y) * 800 + x] = 255;
    std::vector<uint8_t> page = MakeBmp(800, 600, 0x336699, &mask);
    Layer layer;
    ASSERT_EQ(layer.LoadMaskedBmp(g_Device, page.data(), page.size()), plat::D3D_OK);
    layer.CopyToSceneBackground();
    EXPECT_EQ(FrontBackgroundTexel(0, 0), 0xFF336699u);
    EXPECT_EQ(FrontBackgroundTexel(799, 599), 0xFF336699u);
    EXPECT_EQ(FrontBackgroundTexel(710, 15) >> 24, 0u);  // the layer's transparent pixels come along
    EXPECT_EQ(FrontBackgroundTexel(800, 100), 0u);       // past the picture area nothing is copied
    // The layer is left as it was and unlocked.
    EXPECT_EQ(Texel(layer.m_texture, 5, 5), 0xFF336699u);
    // Shows that the copied pixels are what the scene now draws, not just what its texture holds.
    RedrawScreen();
    EXPECT_EQ(Pixel(400, 300), 0xFF336699u);

    // A layer smaller than the picture: its pixels at the top left, transparent black beyond them.
    std::vector<uint8_t> small = MakeBmp(100, 100, 0xC08040);
    Layer corner;
    ASSERT_EQ(corner.LoadBmp(g_Device, small.data(), small.size()), plat::D3D_OK);
    corner.CopyToSceneBackground();
    EXPECT_EQ(FrontBackgroundTexel(50, 50), 0xFFC08040u);
    EXPECT_EQ(FrontBackgroundTexel(110, 50), 0u);  // the layer's own padding
    EXPECT_EQ(FrontBackgroundTexel(400, 300), 0u);

    // A layer without a texture hands nothing over.
    Layer empty;
    empty.CopyToSceneBackground();
    // The colour of the layer copied before is still there, so the empty layer did not clear the
    // background either.
    EXPECT_EQ(FrontBackgroundTexel(50, 50), 0xFFC08040u);
    // Nor does the front background into itself (its texture is already locked by the copy).
    r->FrontBackground()->CopyToSceneBackground();
    EXPECT_EQ(FrontBackgroundTexel(50, 50), 0xFFC08040u);
}
