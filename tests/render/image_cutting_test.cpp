/*
 * Cuts rectangles out of small packed pictures, mostly ones in which a pixel's value tells its row
 * and column, so that a wrong offset shows at once. The fixture writes the PARTS picture and makes
 * a renderer; a test cuts into the renderer's work image, and the readers Blue, Mask and Width
 * take the result from that buffer. The decode buffer and the remembered picture name carry state
 * from one cut to the next, so the order of calls in the thumb test matters.
 */
#include "render/image_cutting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/image.h"
#include "render/image_header.h"
#include "render/picture_files.h"
#include "render/scene_renderer.h"
#include "script/game_state.h"
#include "shell/options.h"
#include "test_support.h"
#include "tools/mkgame/pack.h"

namespace {

class ImageCuttingTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_FullScreen = 0;
        g_HardwareVertexProcessing = 1;
        // The remembered name is global and outlives a renderer. If it were kept, a test asking
        // for PARTS could be taken to have that picture decoded already, although its renderer is
        // new.
        ForgetLastComposedImage();
        // PARTS: 4 x 4, pixel (column c, row r from the top) = blue 0x10 * r + c, mask r * 4 + c.
        WritePicture("PARTS", 0);
        m_renderer = new SceneRenderer(nullptr, 800, 600);
    }
    void TearDown() override { delete m_renderer; }
    // Pixel (column, row from the top) of the cut and its mask byte.
    uint32_t Blue(int column, int row) {
        BmpView view;
        EXPECT_TRUE(ReadBmpView(m_renderer->m_workImage.get(), IMAGE_BUFFER_SIZE, m_masked, &view));
        // Rows lie bottom up with no padding between them: in a 2 x 2 cut, column 1 of row 1 is at
        // (2 - 1 - 1) * 6 + 3 = 3.
        return view.pixels[static_cast<size_t>(view.height - 1 - row) * view.width * 3 + column * 3];
    }
    int Mask(int column, int row) {
        BmpView view;
        EXPECT_TRUE(ReadBmpView(m_renderer->m_workImage.get(), IMAGE_BUFFER_SIZE, true, &view));
        return view.mask[static_cast<size_t>(view.maskHeight - 1 - row) * view.maskWidth + column];
    }
    int Width() {
        BmpView view;
        ReadBmpView(m_renderer->m_workImage.get(), IMAGE_BUFFER_SIZE, false, &view);
        return view.width;
    }
    // A packed picture file of kind 400: the colour image, then its mask with a colour table.
    static void WritePicture(const char* name, int shift) {
        // After 54 header bytes come 4 * 4 * 3 = 48 colour bytes, or for the mask 256 * 4 = 1024
        // table bytes and 16 pixels. The zero fill matters, since the header lambda sets only the
        // fields that are not 0.
        std::string colour(54 + 48, '\0'), mask(54 + 1024 + 16, '\0');
        auto header = [](std::string& b, int bits, uint32_t offset) {
            b[0] = 'B';
            b[1] = 'M';
            for (int i = 0; i < 4; ++i) b[2 + i] = static_cast<char>(b.size() >> (8 * i));
            b[10] = static_cast<char>(offset);
            b[11] = static_cast<char>(offset >> 8);
            b[14] = 40;
            b[18] = 4;
            b[22] = 4;
            b[26] = 1;
            b[28] = static_cast<char>(bits);
        };
        header(colour, 24, 54);
        header(mask, 8, 54 + 1024);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                // Stored from the bottom row: r = 2, c = 3 puts 0x23 at 54 + 12 + 9.
                colour[54 + (3 - r) * 12 + c * 3] = static_cast<char>(0x10 * r + c + shift);
                mask[54 + 1024 + (3 - r) * 4 + c] = static_cast<char>(r * 4 + c);
            }
        std::string data = colour + mask;
        PackedBlock block = PackLzss(reinterpret_cast<const uint8_t*>(data.data()), data.size());
        auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
        test::WriteFile(std::string(name) + ".IAF",
                        std::string(1, '\1') + u32(static_cast<uint32_t>(block.data.size())) +
                            std::string(block.data.begin(), block.data.end()) + u32(0) + u32(0) + u32(400) + u32(0) +
                            u32(static_cast<uint32_t>(block.sizeWord)));
    }
    test::TempDir m_dir;
    SceneRenderer* m_renderer = nullptr;
    bool m_masked = true;
};

TEST_F(ImageCuttingTest, CutsARectangleWithItsMask) {
    // A width and height of -1 take the whole picture.
    EXPECT_EQ(CutImageRect(m_renderer, "PARTS", 0, 0, -1, -1), 1);
    EXPECT_EQ(Width(), 4);
    EXPECT_EQ(Blue(3, 2), 0x23u);
    EXPECT_EQ(Mask(3, 2), 11);
    // The cut starts at column 1, row 2, so its pixel (1, 1) is the source's column 2, row 3:
    // 0x32, with mask 3 * 4 + 2 = 14.
    EXPECT_EQ(CutImageRect(m_renderer, "PARTS", 1, 2, 2, 2), 1);
    EXPECT_EQ(Width(), 2);
    EXPECT_EQ(Blue(0, 0), 0x21u);
    EXPECT_EQ(Blue(1, 1), 0x32u);
    EXPECT_EQ(Mask(1, 1), 14);
    EXPECT_STREQ(g_LastComposedName, "PARTS");
    // A rectangle reaching past the picture: what lies outside stays empty.
    EXPECT_EQ(CutImageRect(m_renderer, "PARTS", 3, 3, 2, 2), 1);
    EXPECT_EQ(Blue(0, 0), 0x33u);
    EXPECT_EQ(Blue(1, 1), 0u);
}

TEST_F(ImageCuttingTest, APictureWithoutMaskGivesACutWithout) {
    std::string data(54 + 4 * 3, '\0');
    data[0] = 'B';
    data[1] = 'M';
    data[2] = static_cast<char>(data.size());
    data[10] = 54;
    data[14] = 40;
    data[18] = 2;
    data[22] = 2;
    data[26] = 1;
    data[28] = 24;
    PackedBlock block = PackStored(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    test::WriteFile("PLAIN.IAF", std::string(1, '\1') + u32(static_cast<uint32_t>(block.data.size())) +
                                     std::string(block.data.begin(), block.data.end()) + u32(0) + u32(0) + u32(0) +
                                     u32(0) + u32(static_cast<uint32_t>(block.sizeWord)));
    m_masked = false;
    // The result 0 reports a cut without a mask, not a failure: the work image still holds the
    // picture.
    EXPECT_EQ(CutImageRect(m_renderer, "PLAIN", 0, 0, -1, -1), 0);
    EXPECT_EQ(Width(), 2);
}

TEST_F(ImageCuttingTest, ThumbsEndWithTheSourcesBottomRowsAndReuseThePicture) {
    EXPECT_EQ(CutImageRectWithEnds(m_renderer, "PARTS", 0, 0, 4, 6), 1);
    // Rows 0 and 1 from the rectangle, rows 2 to 5 the source's bottom four.
    EXPECT_EQ(Blue(1, 0), 0x01u);
    EXPECT_EQ(Blue(1, 1), 0x11u);
    EXPECT_EQ(Blue(1, 2), 0x01u);
    EXPECT_EQ(Blue(1, 5), 0x31u);
    // The same name again uses the picture still in the decode buffer: a change to it shows.
    BmpView view;
    ReadBmpView(m_renderer->m_decodeBuffer.get(), IMAGE_BUFFER_SIZE, true, &view);
    const_cast<uint8_t*>(view.pixels)[3 * 3 * 4] = 0x77;  // top row, first pixel
    CutImageRectWithEnds(m_renderer, "PARTS", 0, 0, 4, 6);
    // The file holds 0 for this pixel, so 0x77 can only come from the decode buffer.
    EXPECT_EQ(Blue(0, 0), 0x77u);
    // Another picture in between makes the next thumb compose again.
    WritePicture("OTHER", 0x40);
    CutImageRect(m_renderer, "OTHER", 0, 0, -1, -1);
    CutImageRectWithEnds(m_renderer, "PARTS", 0, 0, 4, 6);
    // Neither the planted 0x77 nor OTHER's 0x40: PARTS was decoded from its file again.
    EXPECT_EQ(Blue(0, 0), 0x00u);
}

}  // namespace
