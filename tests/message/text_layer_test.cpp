/*
 * Exercises TextLayer, which keeps a text image and a shadow image in memory and copies them into
 * two textures that are drawn as one quad. Most tests write through a layer method, then compare
 * the images pixel by pixel and the textures against the images, because the images hold the
 * lasting content and the textures can be released and rebuilt from them. The first fixture needs
 * only a device in g_Device. The second also builds a scene renderer and installs a recording
 * rasteriser, since text runs are drawn through the renderer's glyph targets and style. The layers
 * reach the device and the renderer through globals, so the fixtures set these up first and put
 * them back afterwards.
 */
#include "message/text_layer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/font.h"
#include "render/image_header.h"
#include "render/render_fixture.h"
#include "render/scene_renderer.h"
#include "script/game_state.h"
#include "shell/tick.h"
#include "tools/mkgame/pictures.h"

namespace {

// A pixel of a "DDS " image as A8R8G8B8 (bytes blue, green, red, alpha).
uint32_t ImagePixel(const uint8_t* image, int width, int x, int y) {
    uint32_t value;
    // Rows follow the header with no padding between them: in an image 8 wide, pixel (1, 1) is
    // number 9 and starts 36 bytes after the header. memcpy reads it without asking for an aligned
    // address.
    std::memcpy(&value, image + DDS_HEADER_SIZE + (static_cast<size_t>(y) * width + x) * 4, 4);
    return value;
}

void SetImagePixel(uint8_t* image, int width, int x, int y, uint32_t value) {
    std::memcpy(image + DDS_HEADER_SIZE + (static_cast<size_t>(y) * width + x) * 4, &value, 4);
}

void FillImage(uint8_t* image, int width, int height, uint32_t value) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) SetImagePixel(image, width, x, y, value);
}

// Copies row by row because the locked pitch is in bytes and may be larger than the width times 4.
// The result is tightly packed, so callers index it with y * Width() + x.
std::vector<uint32_t> TexelsOf(plat::Texture* texture) {
    plat::LockedRect locked;
    EXPECT_EQ(texture->LockRect(&locked, 0), plat::D3D_OK);
    std::vector<uint32_t> texels(static_cast<size_t>(texture->Width()) * texture->Height());
    for (int y = 0; y < texture->Height(); ++y)
        std::memcpy(&texels[static_cast<size_t>(y) * texture->Width()], locked.bits + y * locked.pitch,
                    static_cast<size_t>(texture->Width()) * 4);
    texture->UnlockRect();
    return texels;
}

uint32_t Texel(plat::Texture* texture, int x, int y) {
    return TexelsOf(texture)[static_cast<size_t>(y) * texture->Width() + x];
}

// Every texel of the image area equals the image, and the texture's padding is transparent black.
void ExpectTextureMatchesImage(plat::Texture* texture, const uint8_t* image, int width, int height) {
    // A failed ASSERT leaves only this helper, and the calling test goes on with its next line.
    ASSERT_NE(texture, nullptr);
    std::vector<uint32_t> texels = TexelsOf(texture);
    for (int y = 0; y < texture->Height(); ++y)
        for (int x = 0; x < texture->Width(); ++x) {
            // Textures can be larger than the image, so the comparison runs over the whole
            // texture. A write that spills past the right or bottom edge of the image area shows
            // up as a nonzero padding texel.
            uint32_t expected = x < width && y < height ? ImagePixel(image, width, x, y) : 0;
            ASSERT_EQ(texels[static_cast<size_t>(y) * texture->Width() + x], expected) << x << "," << y;
        }
}

// Compares with a header newly written for the same size. A pixel write that lands before the
// first row would change these bytes.
void ExpectFreshHeader(const uint8_t* image, int width, int height) {
    uint8_t header[DDS_HEADER_SIZE];
    WriteDdsHeader(header, width, height);
    EXPECT_EQ(std::memcmp(image, header, DDS_HEADER_SIZE), 0);
}

// Puts an 800 x 600 device into g_Device for each test. Layers take the device from that global,
// so it has to be set before the first TextLayer is constructed.
class TextLayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::PresentParameters parameters;
        parameters.backBufferWidth = 800;
        parameters.backBufferHeight = 600;
        m_device =
            plat::Device::Create(plat::D3DDEVTYPE_HAL, plat::D3DCREATE_SOFTWARE_VERTEXPROCESSING, parameters);
        ASSERT_NE(m_device, nullptr);
        g_Device = m_device;
        // The letterbox offset is added to quad positions, so it is zeroed to make layer positions
        // and frame positions the same.
        g_LetterboxOffsetX = g_LetterboxOffsetY = 0;
        g_TextShadowOn = 1;
    }
    void TearDown() override {
        // The global is cleared before the release, so that nothing reaches the released device
        // through it. The null check covers a SetUp that stopped because no device was created.
        g_Device = nullptr;
        if (m_device) m_device->Release();
    }
    // Reads one pixel of the back buffer, whose rows are 800 pixels long as asked for in SetUp.
    uint32_t Frame(int x, int y) { return m_device->BackBuffer()[static_cast<size_t>(y) * 800 + x]; }
    plat::Device* m_device = nullptr;
};

TEST_F(TextLayerTest, StartsEmptyWithTheTextureSizeOfItsImages) {
    TextLayer layer(12, 6);
    EXPECT_EQ(layer.m_width, 12);
    EXPECT_EQ(layer.m_height, 6);
    EXPECT_EQ(layer.m_shown, 0);
    // Texture sides are powers of two that hold the image: 12 x 6 gets 16 x 8. The textures
    // themselves don't exist yet; the vertex buffer is made at once.
    EXPECT_EQ(layer.m_header.textureWidth, 16);
    EXPECT_EQ(layer.m_header.textureHeight, 8);
    EXPECT_EQ(layer.m_header.x, 0);
    EXPECT_EQ(layer.m_textTexture, nullptr);
    EXPECT_EQ(layer.m_shadowTexture, nullptr);
    EXPECT_NE(layer.m_vertexBuffer, nullptr);
    for (const uint8_t* image : {layer.m_textImage.get(), layer.m_shadowImage.get()}) {
        ExpectFreshHeader(image, 12, 6);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 12; ++x) ASSERT_EQ(ImagePixel(image, 12, x, y), 0u);
    }
    // Texture coordinates of the template: the whole texture over the quad.
    EXPECT_EQ(layer.m_quad[0].v, 1.0f);
    // The quad's corners run bottom left, top left, bottom right, top right. That is why v is 1 at
    // corner 0 and u is 1 at corner 3.
    EXPECT_EQ(layer.m_quad[3].u, 1.0f);
    EXPECT_EQ(layer.m_quad[1].diffuse, 0xFFFFFFFFu);
}

TEST_F(TextLayerTest, TheScreenLayerIsMadeAndDestroyedOnce) {
    MakeScreenTextLayer();
    ASSERT_NE(g_TextCanvas, nullptr);
    EXPECT_EQ(g_TextCanvas->m_width, 800);
    EXPECT_EQ(g_TextCanvas->m_height, 600);
    EXPECT_EQ(g_TextCanvas->m_header.textureWidth, 1024);
    EXPECT_EQ(g_TextCanvas->m_header.textureHeight, 1024);
    DestroyScreenTextLayer();
    EXPECT_EQ(g_TextCanvas, nullptr);
    // A second destroy finds the pointer already null and must do nothing.
    DestroyScreenTextLayer();
    EXPECT_EQ(g_TextCanvas, nullptr);
}

TEST_F(TextLayerTest, ColoursAreWrittenBlueGreenRedAlpha) {
    TextLayer layer(8, 8);
    // COLORREF 0x00BBGGRR: red 0x11, green 0x22, blue 0x33.
    layer.InvertRect(0, 0, 1, 1, 0x00332211u);
    const uint8_t* pixel = layer.m_textImage.get() + DDS_HEADER_SIZE;
    EXPECT_EQ(pixel[0], 0x33);
    EXPECT_EQ(pixel[1], 0x22);
    EXPECT_EQ(pixel[2], 0x11);
    EXPECT_EQ(pixel[3], 0xFF);
    // FillRect differs from InvertRect in both conventions: it takes left, top, right and bottom
    // with the last two exclusive, and red, green, blue and alpha as separate values. Here 1, 0,
    // 2, 1 is the single pixel (1, 0).
    layer.FillRect(1, 0, 2, 1, 0x11, 0x22, 0x33, 0x44);
    EXPECT_EQ(ImagePixel(layer.m_textImage.get(), 8, 1, 0), 0x44112233u);
}

TEST_F(TextLayerTest, FillLeavesTransparentPixelsOfTheColourAndHidesTheLayer) {
    TextLayer layer(10, 4);
    // Filling first creates the textures, so the null checks after Fill prove that Fill released
    // them.
    layer.FillRect(0, 0, 10, 4, 1, 2, 3, 255);
    SetImagePixel(layer.m_shadowImage.get(), 10, 3, 3, 0xFF445566u);
    layer.SetShown(1);
    layer.Fill(0x00332211u);
    EXPECT_EQ(layer.m_shown, 0);
    EXPECT_EQ(layer.m_textTexture, nullptr);
    EXPECT_EQ(layer.m_shadowTexture, nullptr);
    ExpectFreshHeader(layer.m_textImage.get(), 10, 4);
    ExpectFreshHeader(layer.m_shadowImage.get(), 10, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 10; ++x) {
            // The colour is stored with alpha 0: 0x00332211 has its red and blue bytes swapped and
            // becomes 0x00112233. The shadow image gets no colour at all and goes to zero.
            ASSERT_EQ(ImagePixel(layer.m_textImage.get(), 10, x, y), 0x00112233u);
            ASSERT_EQ(ImagePixel(layer.m_shadowImage.get(), 10, x, y), 0u);
        }
}

TEST_F(TextLayerTest, ClearEmptiesBothImagesAndReleasesTheTextures) {
    TextLayer layer(10, 4);
    layer.FillRect(0, 0, 10, 4, 1, 2, 3, 0);
    // Makes sure there is a texture to release; otherwise the null checks after Clear would pass
    // without proving anything.
    ASSERT_NE(layer.m_textTexture, nullptr);
    layer.SetShown(1);
    layer.Clear();
    EXPECT_EQ(layer.m_shown, 0);
    EXPECT_EQ(layer.m_textTexture, nullptr);
    EXPECT_EQ(layer.m_shadowTexture, nullptr);
    for (const uint8_t* image : {layer.m_textImage.get(), layer.m_shadowImage.get()}) {
        ExpectFreshHeader(image, 10, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 10; ++x) ASSERT_EQ(ImagePixel(image, 10, x, y), 0u);
    }
}

// InvertRect treats pixels by what they hold. One with coverage has all 32 bits complemented,
// alpha included, so 0xFF112233 becomes 0x00EEDDCC and 0x80112233 becomes 0x7FEEDDCC. An empty one
// takes the given colour with alpha 255. The shadow under the rectangle is erased either way.
TEST_F(TextLayerTest, InvertRectComplementsCoveredPixelsAndPaintsEmptyOnes) {
    TextLayer layer(8, 4);
    SetImagePixel(layer.m_textImage.get(), 8, 1, 1, 0xFF112233u);  // fully covered
    SetImagePixel(layer.m_textImage.get(), 8, 2, 1, 0x80112233u);  // partly covered
    FillImage(layer.m_shadowImage.get(), 8, 4, 0xFF0000FFu);
    // The arguments are x, y, width and height, so this covers columns 1 to 3 of row 1. Column 4
    // and the row above are checked to be untouched.
    layer.InvertRect(1, 1, 3, 1, 0x00CCBBAAu);
    EXPECT_EQ(ImagePixel(layer.m_textImage.get(), 8, 1, 1),
              0x00EEDDCCu);  // transparent, complementary colour
    EXPECT_EQ(ImagePixel(layer.m_textImage.get(), 8, 2, 1), 0x7FEEDDCCu);
    EXPECT_EQ(ImagePixel(layer.m_textImage.get(), 8, 3, 1), 0xFFAABBCCu);  // the colour, opaque
    EXPECT_EQ(ImagePixel(layer.m_textImage.get(), 8, 4, 1), 0u);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(ImagePixel(layer.m_shadowImage.get(), 8, x, 1), x >= 1 && x <= 3 ? 0u : 0xFF0000FFu) << x;
    EXPECT_EQ(ImagePixel(layer.m_shadowImage.get(), 8, 1, 0), 0xFF0000FFu);
    // The textures are made from the images and hold the rectangle.
    ExpectTextureMatchesImage(layer.m_textTexture, layer.m_textImage.get(), 8, 4);
    ExpectTextureMatchesImage(layer.m_shadowTexture, layer.m_shadowImage.get(), 8, 4);
}

// Alpha 0 means erase, so the shadow has to go with the text. Any shadow left behind would still
// be drawn. With alpha 255 the shadow image keeps its pixels.
TEST_F(TextLayerTest, FillRectWithAlphaZeroClearsBothImagesAndTextures) {
    struct Case {
        int alpha;
        bool shadowCleared;
    } cases[] = {{0, true}, {255, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alpha);
        TextLayer layer(8, 4);
        FillImage(layer.m_textImage.get(), 8, 4, 0xFF445566u);
        FillImage(layer.m_shadowImage.get(), 8, 4, 0xFF010203u);
        // Uploads the prepared images first. The texture checks then show both that the rectangle
        // was updated and that the texels around it kept their values.
        layer.RecreateTextures();
        layer.FillRect(2, 1, 5, 3, 0, 0, 0, c.alpha);  // right and bottom exclusive
        // The fill colour is black, so the expected pixel is the alpha byte alone: 0 for the first
        // case and 0xFF000000 for the second.
        uint32_t filled = static_cast<uint32_t>(c.alpha) << 24;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) {
                bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
                ASSERT_EQ(ImagePixel(layer.m_textImage.get(), 8, x, y), inside ? filled : 0xFF445566u);
                ASSERT_EQ(Texel(layer.m_textTexture, x, y), inside ? filled : 0xFF445566u);
                uint32_t shadow = inside && c.shadowCleared ? 0u : 0xFF010203u;
                ASSERT_EQ(ImagePixel(layer.m_shadowImage.get(), 8, x, y), shadow);
                ASSERT_EQ(Texel(layer.m_shadowTexture, x, y), shadow);
            }
    }
}

TEST_F(TextLayerTest, FillRectMakesMissingTexturesFromTheImages) {
    TextLayer layer(8, 4);
    // Written straight into the image, outside the filled rectangle and in the layer that alpha
    // 255 leaves alone. It can only reach the shadow texture if the missing texture is built from
    // the whole image.
    SetImagePixel(layer.m_shadowImage.get(), 8, 7, 3, 0xFF010203u);
    layer.FillRect(0, 0, 1, 1, 9, 8, 7, 255);
    ExpectTextureMatchesImage(layer.m_textTexture, layer.m_textImage.get(), 8, 4);
    ExpectTextureMatchesImage(layer.m_shadowTexture, layer.m_shadowImage.get(), 8, 4);
    EXPECT_EQ(layer.m_header.imageWidth, 8);
    // A width that is already a power of two still gets the next one, 8 to 16, so this layer has
    // padding too.
    EXPECT_EQ(layer.m_header.textureWidth, 16);
}

// A picture whose pixels are all different: colour (x, y, 0x40), alpha 255 - 10 x (x + y).
std::vector<uint32_t> PicturePixels(int width, int height) {
    // x + y must not exceed 25, or the alpha drops below 0 and wraps. The largest sum used is 6,
    // at pixel (4, 2) of the 5 x 3 picture, which gives 195.
    std::vector<uint32_t> argb(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            argb[static_cast<size_t>(y) * width + x] = static_cast<uint32_t>(255 - 10 * (x + y)) << 24 |
                                                       static_cast<uint32_t>(x) << 16 |
                                                       static_cast<uint32_t>(y) << 8 | 0x40;
    return argb;
}

TEST_F(TextLayerTest, BlitBitmapCopiesAPictureBlockWithOrWithoutItsMask) {
    const int w = 5, h = 3;  // rows of 15 bytes: no row alignment
    std::vector<uint32_t> argb = PicturePixels(w, h);
    for (int useMask : {0, 1}) {
        SCOPED_TRACE(useMask);
        std::vector<uint8_t> picture = MakeInMemoryPicture(argb.data(), w, h, true);
        TextLayer layer(8, 6);
        FillImage(layer.m_shadowImage.get(), 8, 6, 0xFF010203u);
        // After the data and its size come the target position 2, 1, the block size 3 x 2, the
        // source position 1, 1 and the mask flag.
        layer.BlitBitmap(picture.data(), picture.size(), 2, 1, 3, 2, 1, 1, useMask);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                uint32_t expected = 0;
                if (x >= 2 && x < 5 && y >= 1 && y < 3) {
                    // Subtracts the target origin and adds the source origin. Layer pixel (2, 1)
                    // takes picture pixel (1, 1), number 6, which is 0xEB010140 with the mask and
                    // 0xFF010140 without it.
                    uint32_t source = argb[static_cast<size_t>(y - 1 + 1) * w + (x - 2 + 1)];
                    expected = useMask ? source : (source | 0xFF000000u);
                }
                ASSERT_EQ(ImagePixel(layer.m_textImage.get(), 8, x, y), expected) << x << "," << y;
                // Unlike an erasing FillRect, a blit writes only the text image and leaves the
                // shadow as it was.
                ASSERT_EQ(ImagePixel(layer.m_shadowImage.get(), 8, x, y), 0xFF010203u);
            }
        ExpectTextureMatchesImage(layer.m_textTexture, layer.m_textImage.get(), 8, 6);
    }
}

TEST_F(TextLayerTest, BlitBitmapKeepsToThePictureAndRefusesDamagedOnes) {
    const int w = 4, h = 4;
    std::vector<uint32_t> argb = PicturePixels(w, h);
    std::vector<uint8_t> picture = MakeInMemoryPicture(argb.data(), w, h, false);
    TextLayer layer(8, 8);
    FillImage(layer.m_textImage.get(), 8, 8, 0x11111111u);
    // Source columns -2 to 5 and rows 1 to 8: only columns 0 to 3 and rows 1 to 3 exist.
    layer.BlitBitmap(picture.data(), picture.size(), 0, 0, 8, 8, -2, 1, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Clipping on the source side must move the target by the same amount. Source column 0
            // is the third one asked for, so it lands in layer column 2, and the three existing
            // rows land in rows 0 to 2. The rest keeps the old pixels instead of being cleared.
            bool inPicture = x >= 2 && x < 6 && y < 3;
            uint32_t expected =
                inPicture ? argb[static_cast<size_t>(y + 1) * w + (x - 2)] | 0xFF000000u : 0x11111111u;
            ASSERT_EQ(ImagePixel(layer.m_textImage.get(), 8, x, y), expected) << x << "," << y;
        }
    // A mask asked of a picture without one: opaque.
    layer.BlitBitmap(picture.data(), picture.size(), 0, 0, 1, 1, 3, 3, 1);
    // Picture pixel (3, 3) is number 3 * 4 + 3 = 15.
    EXPECT_EQ(ImagePixel(layer.m_textImage.get(), 8, 0, 0), argb[15] | 0xFF000000u);
    // Truncated, empty or missing pictures write nothing.
    TextLayer other(8, 8);
    // The last size is one byte short of the whole picture: the length is checked against what the
    // picture needs, not just against its header.
    for (size_t size : {size_t{0}, size_t{20}, size_t{54}, picture.size() - 1}) {
        other.BlitBitmap(picture.data(), size, 0, 0, 8, 8, 0, 0, 0);
        EXPECT_EQ(ImagePixel(other.m_textImage.get(), 8, 0, 0), 0u) << size;
    }
    other.BlitBitmap(nullptr, 100, 0, 0, 8, 8, 0, 0, 1);
    // A refused picture has no side effects: after all five calls the layer still has no texture,
    // although a blit that succeeds creates them.
    EXPECT_EQ(other.m_textTexture, nullptr);
}

TEST_F(TextLayerTest, BlitPixelsCopiesRowsTopDownOrBottomUp) {
    const int rowLength = 4, sourceHeight = 3;
    std::vector<uint32_t> source(rowLength * sourceHeight);
    // Each source pixel holds its index plus 1, so a wrong pixel is recognisable and none equals
    // the 0 of an untouched layer.
    for (size_t i = 0; i < source.size(); ++i) source[i] = 0xFF000000u | static_cast<uint32_t>(i + 1);
    for (int bottomUp : {0, 1}) {
        SCOPED_TRACE(bottomUp);
        TextLayer layer(6, 5);
        FillImage(layer.m_shadowImage.get(), 6, 5, 0xFF010203u);
        layer.BlitPixels(source.data(), 1, 1, 2, 2, 1, 0, rowLength, sourceHeight, bottomUp);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) {
                uint32_t expected = 0;
                if (x >= 1 && x < 3 && y >= 1 && y < 3) {
                    int i = y - 1, j = x - 1;
                    // Bottom-up blocks store the picture's top row last. Source rows 0 and 1 are
                    // then rows 2 and 1 in memory, so layer pixel (1, 1) reads source[9], where
                    // the top-down order reads source[1].
                    int row = bottomUp ? sourceHeight - 0 - 1 - i : i;
                    expected = source[static_cast<size_t>(row) * rowLength + 1 + j];
                }
                ASSERT_EQ(ImagePixel(layer.m_textImage.get(), 6, x, y), expected) << x << "," << y;
            }
        EXPECT_EQ(ImagePixel(layer.m_shadowImage.get(), 6, 1, 1), 0xFF010203u);
        ExpectTextureMatchesImage(layer.m_textTexture, layer.m_textImage.get(), 6, 5);
    }
}

TEST_F(TextLayerTest, BlitPixelsReadsOnlyInsideTheSourceBlock) {
    const int rowLength = 4, sourceHeight = 3;
    std::vector<uint32_t> source(rowLength * sourceHeight);
    for (size_t i = 0; i < source.size(); ++i) source[i] = 0xFF000000u | static_cast<uint32_t>(i + 1);
    TextLayer layer(8, 6);
    // Columns 2 to 6 of rows 1 to 5: only columns 2 and 3 of rows 1 and 2 exist; nothing from the next row.
    layer.BlitPixels(source.data(), 0, 0, 5, 5, 2, 1, rowLength, sourceHeight, 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            // The first pixel copied is source[1 * 4 + 2], number 6. Without the limit at the row
            // length, the third column would be read from source[8], which is the start of the
            // next row.
            uint32_t expected = x < 2 && y < 2 ? source[static_cast<size_t>(y + 1) * rowLength + 2 + x] : 0;
            ASSERT_EQ(ImagePixel(layer.m_textImage.get(), 8, x, y), expected) << x << "," << y;
        }
    // A null source, a row length of 0 and a negative height must each write nothing. Pixel (0, 0)
    // therefore still holds source[6] from the blit above; these calls ask for a different source
    // position, so a copy would show.
    layer.BlitPixels(nullptr, 0, 0, 5, 5, 0, 0, rowLength, sourceHeight, 0);
    layer.BlitPixels(source.data(), 0, 0, 5, 5, 0, 0, 0, sourceHeight, 0);
    layer.BlitPixels(source.data(), 0, 0, 5, 5, 0, 0, rowLength, -1, 1);
    EXPECT_EQ(ImagePixel(layer.m_textImage.get(), 8, 0, 0), source[6]);
}

// Every writing operation over a rectangle that lies partly or wholly outside the layer writes exactly
// the part inside: nothing wraps into another row, the header and the texture padding stay.
TEST_F(TextLayerTest, EveryWriteIsClippedToTheLayer) {
    const int width = 12, height = 6;
    // The alpha is nonzero, so InvertRect complements this pixel rather than painting it, which is
    // why its expected text value below is ~sentinel.
    const uint32_t sentinel = 0x8899AABBu;
    // The sources are much larger than the layer and read from (20, 20). Even at x = -10 the
    // visible columns come from 30 to 41, inside the 64, so only the layer's own edges do the
    // clipping.
    std::vector<uint32_t> pixels(64 * 64, 0xFF102030u);
    std::vector<uint32_t> argb(64 * 64, 0xFF405060u);
    std::vector<uint8_t> picture = MakeInMemoryPicture(argb.data(), 64, 64, false);
    struct Operation {
        const char* name;
        // Takes x, y, width and height for every operation. Each lambda adapts them to the
        // method's own arguments, so one table of rectangles serves them all.
        std::function<void(TextLayer&, int, int, int, int)> run;
        uint32_t text, shadow;  // the pixels written inside; the shadow's stays at the sentinel when equal
    };
    // FillRect wants edges, not sizes. The sum is formed in 64 bits and clamped, because INT_MAX -
    // 2 plus INT_MAX would overflow an int before the layer ever saw it.
    auto edge = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); };
    const Operation operations[] = {
        {"FillRect",
         [&](TextLayer& l, int x, int y, int w, int h) {
             l.FillRect(x, y, edge(int64_t{x} + w), edge(int64_t{y} + h), 0x30, 0x20, 0x10, 0);
         },
         0x00302010u, 0x00302010u},
        {"InvertRect", [](TextLayer& l, int x, int y, int w, int h) { l.InvertRect(x, y, w, h, 0); },
         ~sentinel, 0u},
        {"ClearRows", [](TextLayer& l, int x, int y, int w, int h) { l.ClearRows(x, y, w, h); }, 0u, 0u},
        {"BlitBitmap",
         [&](TextLayer& l, int x, int y, int w, int h) {
             l.BlitBitmap(picture.data(), picture.size(), x, y, w, h, 20, 20, 0);
         },
         0xFF405060u, sentinel},
        {"BlitPixels",
         [&](TextLayer& l, int x, int y, int w, int h) {
             l.BlitPixels(pixels.data(), x, y, w, h, 20, 20, 64, 64, 0);
         },
         0xFF102030u, sentinel},
    };
    struct Case {
        // The first case spans columns -5 to 2 and rows -3 to 1, which leaves columns 0 to 2 and
        // rows 0 to 1. Cases with four zeros at the end lie outside or have a zero or negative
        // size, and must write nothing. Those with INT_MAX or INT_MIN check that x + w and y + h
        // don't wrap round inside the layer.
        int x, y, w, h;
        int left, top, right, bottom;  // the part inside
    } cases[] = {
        {-5, -3, 8, 5, 0, 0, 3, 2},
        {9, 4, 10, 10, 9, 4, 12, 6},
        {-10, -10, 100, 100, 0, 0, 12, 6},
        {12, 0, 5, 5, 0, 0, 0, 0},
        {0, 6, 5, 5, 0, 0, 0, 0},
        {-3, 2, 2, 2, 0, 0, 0, 0},
        {3, 1, 0, 4, 0, 0, 0, 0},
        {4, 1, -2, 3, 0, 0, 0, 0},
        {INT_MAX - 2, 0, INT_MAX, 3, 0, 0, 0, 0},
        {-10, 0, INT_MAX, 2, 0, 0, 12, 2},
        {0, INT_MIN, 3, INT_MAX, 0, 0, 0, 0},
    };
    for (const Operation& op : operations) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(op.name) + " " + std::to_string(c.x) + "," + std::to_string(c.y) + " " +
                         std::to_string(c.w) + "x" + std::to_string(c.h));
            TextLayer layer(width, height);
            FillImage(layer.m_textImage.get(), width, height, sentinel);
            FillImage(layer.m_shadowImage.get(), width, height, sentinel);
            // The textures start out equal to the images, so the comparison at the end also works
            // for cases where the operation has nothing to write.
            layer.RecreateTextures();
            op.run(layer, c.x, c.y, c.w, c.h);
            // A negative y that was not clipped would write in front of the first row, into the
            // header.
            ExpectFreshHeader(layer.m_textImage.get(), width, height);
            ExpectFreshHeader(layer.m_shadowImage.get(), width, height);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                    ASSERT_EQ(ImagePixel(layer.m_textImage.get(), width, x, y), inside ? op.text : sentinel)
                        << x << "," << y;
                    ASSERT_EQ(ImagePixel(layer.m_shadowImage.get(), width, x, y),
                              inside ? op.shadow : sentinel)
                        << x << "," << y;
                }
            // ClearRows does not upload; every other operation leaves the textures equal to the images.
            if (std::string(op.name) != "ClearRows") {
                ExpectTextureMatchesImage(layer.m_textTexture, layer.m_textImage.get(), width, height);
                ExpectTextureMatchesImage(layer.m_shadowTexture, layer.m_shadowImage.get(), width, height);
            }
        }
    }
}

TEST_F(TextLayerTest, ClearRowsDoesNotUpload) {
    TextLayer layer(8, 4);
    FillImage(layer.m_textImage.get(), 8, 4, 0xFF445566u);
    layer.RecreateTextures();
    // Only the image changes. A caller has to upload afterwards, for example with
    // RecreateTextures, before the cleared block disappears from the screen.
    layer.ClearRows(1, 1, 3, 2);
    EXPECT_EQ(ImagePixel(layer.m_textImage.get(), 8, 1, 1), 0u);
    // Column 4 is the first one outside, since x is 1 and the width 3.
    EXPECT_EQ(ImagePixel(layer.m_textImage.get(), 8, 4, 1), 0xFF445566u);
    EXPECT_EQ(Texel(layer.m_textTexture, 1, 1), 0xFF445566u);
}

TEST_F(TextLayerTest, PixelsSurviveReleaseAndRecreation) {
    TextLayer layer(20, 10);
    layer.FillRect(2, 2, 8, 6, 10, 20, 30, 0);
    layer.FillRect(3, 3, 5, 5, 40, 50, 60, 255);
    layer.InvertRect(10, 0, 4, 4, 0x00123456u);
    // The last pixel of the image, changed behind the layer's back. It must appear in the new
    // texture, which shows that recreation reads the images and keeps no copy of the old texels.
    SetImagePixel(layer.m_shadowImage.get(), 20, 19, 9, 0xFFABCDEFu);  // never uploaded
    layer.SetPosition(30, 40);
    layer.ReleaseTextures();
    EXPECT_EQ(layer.m_textTexture, nullptr);
    EXPECT_EQ(layer.m_shadowTexture, nullptr);
    EXPECT_EQ(layer.m_vertexBuffer, nullptr);
    // No device resource may remain after the release: both textures and the vertex buffer are
    // gone, while the images, the position and the size stay in the layer.
    EXPECT_EQ(m_device->LiveResources(), 0);
    // Nothing is drawn or uploaded without textures.
    layer.SetShown(1);
    layer.Draw();
    layer.ClearRows(0, 0, 1, 1);
    layer.RecreateTextures();
    ASSERT_NE(layer.m_vertexBuffer, nullptr);
    ExpectTextureMatchesImage(layer.m_textTexture, layer.m_textImage.get(), 20, 10);
    ExpectTextureMatchesImage(layer.m_shadowTexture, layer.m_shadowImage.get(), 20, 10);
    EXPECT_EQ(layer.m_header.textureWidth, 32);
    EXPECT_EQ(layer.m_header.textureHeight, 16);
    // The quad is rebuilt at the layer's position.
    void* data = nullptr;
    // Reads the vertices from the buffer itself. Checking m_quad alone would miss a new buffer
    // that was never filled.
    ASSERT_EQ(layer.m_vertexBuffer->Lock(&data), plat::D3D_OK);
    plat::QuadVertex quad[4];
    std::memcpy(quad, data, sizeof quad);
    layer.m_vertexBuffer->Unlock();
    EXPECT_EQ(quad[1].x, 30.0f);
    EXPECT_EQ(quad[1].y, 40.0f);
    // The quad spans the texture, not the image: 30 + 32 = 62 and 40 + 16 = 56. The padding is
    // transparent, so the extra area doesn't show.
    EXPECT_EQ(quad[2].x, 62.0f);
    EXPECT_EQ(quad[2].y, 56.0f);
    // Recreating twice does not leak.
    layer.RecreateTextures();
    // Two textures and one vertex buffer. A second call has to release or reuse the earlier ones,
    // or the count would be higher.
    EXPECT_EQ(m_device->LiveResources(), 3);
}

TEST_F(TextLayerTest, PositionAndSourceRectPlaceTheQuad) {
    g_LetterboxOffsetX = 5;
    TextLayer layer(12, 6);
    layer.SetPosition(100, 50);
    // Position plus letterbox offset: 100 + 5 = 105. The opposite corner adds the texture size of
    // 16 x 8, giving 121 and 58.
    EXPECT_EQ(layer.m_quad[1].x, 105.0f);
    EXPECT_EQ(layer.m_quad[1].y, 50.0f);
    EXPECT_EQ(layer.m_quad[2].x, 121.0f);
    EXPECT_EQ(layer.m_quad[2].y, 58.0f);
    // The arguments are an offset of 3, 4 and a size of 10 x 5. The offset is added to the placed
    // corner, so the left edge is 105 + 3 = 108 and the top 50 + 4 = 54; the size then gives 118
    // and 59.
    layer.SetSourceRect(3, 4, 10, 5);
    EXPECT_EQ(layer.m_header.extraOffsetX, 3);
    EXPECT_EQ(layer.m_quad[0].x, 108.0f);
    EXPECT_EQ(layer.m_quad[0].y, 59.0f);
    EXPECT_EQ(layer.m_quad[3].x, 118.0f);
    EXPECT_EQ(layer.m_quad[3].y, 54.0f);
    void* data = nullptr;
    ASSERT_EQ(layer.m_vertexBuffer->Lock(&data), plat::D3D_OK);
    // Every change to m_quad must also be written to the vertex buffer.
    EXPECT_EQ(std::memcmp(data, layer.m_quad, sizeof layer.m_quad), 0);
    layer.m_vertexBuffer->Unlock();
    g_LetterboxOffsetX = 0;
}

TEST_F(TextLayerTest, DrawComposesTheLayerOnlyWhenShown) {
    TextLayer layer(16, 16);
    layer.SetPosition(100, 50);
    layer.FillRect(0, 0, 2, 1, 0xFF, 0, 0, 255);                      // opaque red text
    SetImagePixel(layer.m_shadowImage.get(), 16, 5, 5, 0xFF0000FFu);  // opaque blue shadow
    // The shadow pixel was set directly in the image, after FillRect had made the textures, so it
    // needs an upload before it can be drawn.
    layer.RecreateTextures();
    layer.Draw();
    // The layer isn't shown yet, so the draw leaves the opaque black frame alone.
    EXPECT_EQ(Frame(100, 50), 0xFF000000u);
    layer.SetShown(1);
    g_TextShadowOn = 0;
    layer.Draw();
    EXPECT_EQ(Frame(100, 50), 0xFFFF0000u);
    EXPECT_EQ(Frame(101, 50), 0xFFFF0000u);
    EXPECT_EQ(Frame(102, 50), 0xFF000000u);  // transparent pixels leave the frame
    // Frame (105, 55) is layer pixel (5, 5), which only the shadow covers. It stays black while
    // the shadow is switched off and turns blue once it is on.
    EXPECT_EQ(Frame(105, 55), 0xFF000000u);
    g_TextShadowOn = 1;
    layer.Draw();
    EXPECT_EQ(Frame(105, 55), 0xFF0000FFu);
    EXPECT_EQ(Frame(100, 50), 0xFFFF0000u);
}

// Uses no fixture, because the point is a null g_Device. Every call must still be accepted: the
// images are written as usual, and drawing and texture creation do nothing.
TEST(TextLayerWithoutDevice, OnlyTheImagesAreWritten) {
    plat::Device* saved = g_Device;
    g_Device = nullptr;
    {
        // The inner scope destroys the layer while the device is still null, so the destructor is
        // covered as well.
        TextLayer layer(8, 4);
        EXPECT_EQ(layer.m_vertexBuffer, nullptr);
        layer.FillRect(0, 0, 2, 2, 1, 2, 3, 255);
        layer.InvertRect(2, 0, 1, 1, 0x00FFFFFFu);
        layer.SetPosition(4, 4);
        layer.SetShown(1);
        layer.Draw();
        layer.RecreateTextures();
        EXPECT_EQ(layer.m_textTexture, nullptr);
        EXPECT_EQ(layer.m_shadowTexture, nullptr);
        EXPECT_EQ(ImagePixel(layer.m_textImage.get(), 8, 1, 1), 0xFF010203u);
        EXPECT_EQ(ImagePixel(layer.m_textImage.get(), 8, 2, 0), 0xFFFFFFFFu);
    }
    g_Device = saved;
}

// The rasteriser that records the characters and font heights asked of it and draws nothing.
class RecordingRasteriser : public plat::GlyphRasteriser {
  public:
    // Returns success so that drawing goes on to TextOut. The recorded height shows which glyph
    // path asked for the font.
    bool SelectFont(int height, int, const char*) override {
        heights.push_back(height);
        return true;
    }
    void DeselectFont() override {}
    bool GetTextMetrics(plat::TextMetrics* metrics) override {
        *metrics = plat::TextMetrics{};
        return true;
    }
    void TextOut(uint8_t*, int, int, int, int, const char* bytes, int length) override {
        // The length is that of one character, 1 or 2 bytes, so each entry is a whole character
        // even when it is double-byte.
        characters.emplace_back(bytes, static_cast<size_t>(length));
    }
    uint32_t GetGlyphOutlineGray8(unsigned, plat::GlyphMetrics*, uint8_t*, uint32_t) override {
        // Reports that no outline glyph is available, as the GDI function does on failure.
        return plat::GDI_ERROR;
    }
    // Both lists grow across calls, so a test that draws several times clears them or counts on
    // from the earlier entries.
    std::vector<int> heights;
    std::vector<std::string> characters;
};

// Text runs go through g_SceneRenderer, so this fixture builds one and swaps in the recorder. The
// glyphs stay blank, and the tests find the cells by the colour that fills them.
class TextLayerRunTest : public RendererFixture {
  protected:
    void SetUp() override {
        RendererFixture::SetUp();
        ASSERT_TRUE(Make()->IsUsable());
        plat::SetGlyphRasteriser(&m_rasteriser);
        m_smoothing = g_FontSmoothing;
        // Smoothing is turned off so that each test starts on the plain glyph path; the old value
        // is put back in TearDown.
        g_FontSmoothing = 0;
    }
    void TearDown() override {
        g_FontSmoothing = m_smoothing;
        // The recorder is a member of this fixture, so the global pointer to it must be cleared
        // before the fixture is destroyed.
        plat::SetGlyphRasteriser(nullptr);
        RendererFixture::TearDown();
    }
    static TextRun Run(const char* text, int x, int y, int size, uint32_t colour) {
        // Zeroing the run also supplies the text's terminator, since strncpy is limited to one
        // byte less than the buffer. Fields not set below stay 0.
        TextRun run{};
        std::strncpy(run.text, text, sizeof run.text - 1);
        run.x = x;
        run.y = y;
        run.size = size;
        run.weight = 400;
        run.colour = colour;
        run.shadowColour = 0x00010101u;
        return run;
    }
    // The columns of row y whose colour bytes are the colour: every glyph cell is filled with it.
    static std::vector<bool> ColouredColumns(const TextLayer& layer, int y, uint32_t colour) {
        std::vector<bool> columns(static_cast<size_t>(layer.m_width));
        // Swaps the red and blue bytes to get from COLORREF to the image's order: 0x00C0B0A0
        // becomes 0xA0B0C0. Alpha is left out of the comparison because cells without glyph pixels
        // may be transparent.
        uint32_t rgb = (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
        for (int x = 0; x < layer.m_width; ++x)
            columns[x] = (ImagePixel(layer.m_textImage.get(), layer.m_width, x, y) & 0xFFFFFFu) == rgb;
        return columns;
    }
    RecordingRasteriser m_rasteriser;
    uint8_t m_smoothing = 0;
};

// The expected positions follow from size + 2. A double-byte character advances by that, a
// single-byte one by half of it rounded down, and tab stops are four of them apart. For size 20
// this gives 22, 11 and 88; for size 9 it gives 11, 5 and 44.
TEST_F(TextLayerRunTest, TabsAndAdvancesPlaceTheCharacters) {
    const char* a = "\x82\xa0";  // two double-byte characters
    const char* i = "\x82\xa2";
    struct Case {
        std::string text;
        int x, size;
        std::vector<int> starts;  // where the cells begin
        std::vector<std::string> characters;
    } cases[] = {
        // A tab at 10 with size 20 goes to 88; double-byte characters advance 22, single-byte ones 11.
        {std::string("\t") + a + i + "b\tc", 10, 20, {88, 110, 132, 176}, {a, i, "b", "c"}},
        // Strictly greater: a tab on a stop moves a whole step.
        {"\tc", 88, 20, {176}, {"c"}},
        {"abc", 3, 20, {3, 14, 25}, {"a", "b", "c"}},
        {"ab\tc", 0, 9, {0, 5, 44}, {"a", "b", "c"}},
        // A lead byte right before the end is one character.
        {std::string("d") + "\x82", 0, 10, {0, 6}, {"d", "\x82"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The recorder is shared by all cases, so each one starts with an empty list.
        m_rasteriser.characters.clear();
        TextLayer layer(260, 40);
        const uint32_t colour = 0x00C0B0A0u;
        layer.DrawRun(Run(c.text.c_str(), c.x, 4, c.size, colour));
        EXPECT_EQ(m_rasteriser.characters, c.characters);
        // Samples a row through the middle of the cells, which begin at y = 4.
        std::vector<bool> columns = ColouredColumns(layer, 4 + c.size / 2, colour);
        for (int x = 0; x < layer.m_width; ++x) {
            bool expected = false;
            // A cell is as wide as the font size even for single-byte characters, so neighbours
            // overlap: in "abc" from 3 the cells cover 3 to 22, 14 to 33 and 25 to 44.
            for (int start : c.starts) expected = expected || (x >= start && x < start + c.size);
            ASSERT_EQ(columns[x], expected) << "column " << x;
        }
        // Drawing alone uploads nothing and leaves the glyph targets on the layer.
        EXPECT_EQ(layer.m_textTexture, nullptr);
        EXPECT_EQ(g_SceneRenderer->m_glyphTargets[0], layer.m_textImage.get());
        EXPECT_EQ(g_SceneRenderer->m_glyphTargets[1], layer.m_shadowImage.get());
    }
}

TEST_F(TextLayerRunTest, TheRunSetsTheStyleAndChoosesTheGlyphPath) {
    TextLayer layer(100, 40);
    layer.DrawRun(Run("a", 0, 0, 16, 0x00112233u));
    // A reference to the renderer's own style: the run's values replace whatever was current and
    // stay there after the call.
    const SceneRenderer::TextStyle& style = g_SceneRenderer->m_textStyle;
    EXPECT_EQ(style.size, 16);
    EXPECT_EQ(style.weight, 400);
    EXPECT_EQ(style.face, 0);
    EXPECT_EQ(style.colour, 0x00112233u);
    EXPECT_EQ(style.shadowColour, 0x00010101u);
    // Without smoothing the plain glyph asks for the cell height, with it the first face is drawn at double
    // size.
    ASSERT_EQ(m_rasteriser.heights.size(), 1u);
    EXPECT_EQ(m_rasteriser.heights[0], 16);
    g_FontSmoothing = 1;
    layer.DrawRun(Run("b", 0, 0, 16, 0x00112233u));
    ASSERT_EQ(m_rasteriser.heights.size(), 2u);
    EXPECT_EQ(m_rasteriser.heights[1], 32);
}

TEST_F(TextLayerRunTest, DrawStringUsesTheCurrentStyleAndUploadsBothImages) {
    // DrawString takes no style arguments, so what is set here decides the size, the colour and
    // the face checked below.
    g_SceneRenderer->SetTextStyle(1, 12, 700, 0x00332211u, 0x00665544u);
    struct Case {
        int mode;
        // Mode -1 only draws into the images, 0 also uploads them, and 1 uploads and then redraws
        // the screen, which shows as a higher present count.
        bool uploaded, redrawn;
    } cases[] = {{-1, false, false}, {0, true, false}, {1, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TextLayer layer(64, 32);
        // This colour has equal red and blue bytes, so it reads the same as COLORREF and as image
        // pixel.
        layer.Fill(0x00FF00FFu);
        int presents = g_Device->PresentCount();
        layer.DrawString("xy", 5, 3, c.mode);
        std::vector<bool> columns = ColouredColumns(layer, 4, 0x00332211u);
        // At size 12 a single-byte character advances 7, so the cells begin at 5 and 12. Together
        // they cover columns 5 to 23.
        for (int x = 0; x < 64; ++x) ASSERT_EQ(columns[x], x >= 5 && x < 5 + 7 + 12) << x;
        // Outside the cells the transparent pixels keep the fill colour.
        EXPECT_EQ(ImagePixel(layer.m_textImage.get(), 64, 30, 4), 0x00FF00FFu);
        EXPECT_EQ(g_SceneRenderer->m_textStyle.face, 1);
        if (c.uploaded) {
            ExpectTextureMatchesImage(layer.m_textTexture, layer.m_textImage.get(), 64, 32);
            ExpectTextureMatchesImage(layer.m_shadowTexture, layer.m_shadowImage.get(), 64, 32);
        } else {
            EXPECT_EQ(layer.m_textTexture, nullptr);
        }
        EXPECT_EQ(g_Device->PresentCount() > presents, c.redrawn);
    }
}

TEST_F(TextLayerRunTest, DrawStringCutsLongTextAtACharacterBoundary) {
    TextLayer layer(64, 32);
    g_SceneRenderer->SetTextStyle(1, 4, 400, 0x00FFFFFFu, 0);
    std::string longText(3000, 'x');
    layer.DrawString(longText.c_str(), 0, 0, -1);
    // The text is cut to 1023 bytes, which leaves one for the terminator in a buffer of 1024. Most
    // of these characters lie beyond the 64 columns, yet each one is still asked of the
    // rasteriser.
    EXPECT_EQ(m_rasteriser.characters.size(), 1023u);
    // A double-byte character that would take the terminator's place is left out whole.
    m_rasteriser.characters.clear();
    // After 1022 single bytes only one place is left before the terminator. The double-byte
    // character needs two, so the text ends there and the "zz" behind it is dropped too.
    std::string cut = std::string(1022, 'x') + "\x82\xa0" + "zz";
    layer.DrawString(cut.c_str(), 0, 0, -1);
    ASSERT_EQ(m_rasteriser.characters.size(), 1022u);
    EXPECT_EQ(m_rasteriser.characters.back(), "x");
    m_rasteriser.characters.clear();
    layer.DrawString(nullptr, 0, 0, 0);
    EXPECT_TRUE(m_rasteriser.characters.empty());
}

TEST_F(TextLayerRunTest, ADeletedLayerGivesTheGlyphTargetsBack) {
    // The renderer's own message images are the targets to fall back on when a layer that holds
    // them goes away.
    uint8_t* message = g_SceneRenderer->m_messageTextImages[0].get();
    auto* kept = new TextLayer(32, 32);
    kept->DrawRun(Run("a", 0, 0, 8, 0));
    // Another layer going away leaves the targets on the one that has them.
    delete new TextLayer(16, 16);
    EXPECT_EQ(g_SceneRenderer->m_glyphTargets[0], kept->m_textImage.get());
    // Without the reset, the renderer would keep pointers into the freed images and the next glyph
    // would be written there.
    delete kept;
    EXPECT_EQ(g_SceneRenderer->m_glyphTargets[0], message);
    EXPECT_EQ(g_SceneRenderer->m_glyphTargets[1], g_SceneRenderer->m_messageTextImages[1].get());
}

}  // namespace
