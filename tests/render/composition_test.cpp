#include "render/composition.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/image_header.h"
#include "render/picture_files.h"
#include "render_fixture.h"
#include "render/transition.h"
#include "tools/mkgame/pictures.h"

namespace {

// Pixel (x, y from the top) of an in-memory picture's colour image, as 0xRRGGBB, and its mask byte.
uint32_t ColourAt(const uint8_t* picture, int x, int y) {
    BmpView view;
    EXPECT_TRUE(ReadBmpView(picture, IMAGE_BUFFER_SIZE, false, &view));
    const uint8_t* p = view.pixels + (static_cast<size_t>(view.height - 1 - y) * view.width + x) * 3;
    return static_cast<uint32_t>(p[2]) << 16 | p[1] << 8 | p[0];
}

int MaskAt(const uint8_t* picture, int x, int y) {
    BmpView view;
    EXPECT_TRUE(ReadBmpView(picture, IMAGE_BUFFER_SIZE, true, &view));
    return view.mask[static_cast<size_t>(view.maskHeight - 1 - y) * view.maskWidth + x];
}

std::vector<uint8_t> Solid(int width, int height, uint32_t argb, bool mask) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, argb);
    return MakeInMemoryPicture(pixels.data(), width, height, mask);
}

}  // namespace

TEST(SpriteCodes, AcceptanceAndTheNamesBuilt) {
    struct Case {
        const char* code;
        const char* base;  // null: refused
        const char* part1;
        const char* part2;
    } cases[] = {
        {"E01A0A0E0", "E01A000E0", "E0100A0E0", ""},
        {"E01A0A0A0", nullptr, nullptr, nullptr},  // pose A's base letter is E, so the costume must be E
        {"E07K1A000", nullptr, nullptr, nullptr},  // E07 poses K and L have no variant 1
        {"E07K0A000", "E07K00000", "E0700A000", ""},
        {"E07M1A000", "E07M10000", "E0701A000", ""},
        {"E04B0A1B0", "E04B000B0", "E0400A1B0", ""},
        {"E04B0A1B2", "E04B000B0", "E0400A1B0", "E04000002"},
        {"E04B0A1B4", nullptr, nullptr, nullptr},  // E04 has three overlays
        {"E02A0A2E0", nullptr, nullptr, nullptr},  // E02's digits stop at 1
        {"E06A0E5A0", "E06A000A0", "E0600E5A0", ""},
        {"E16A0A0A0", "E16A00000", "E1600A0A0", ""},  // neutral pose, costume A is neutral
        {"E16A0A0D0", nullptr, nullptr, nullptr},     // costume D is not neutral
        {"E16H0A0D0", "E16H000D0", "E1600A0D0", ""},
        {"E22X0A1D0", "E22X000D0", "E2200A1D0", ""},
        {"E23D0A000", "E23D00000", "E2300A000", ""},
        {"E23D0A100", nullptr, nullptr, nullptr},
        {"E01J0A0E0", nullptr, nullptr, nullptr},  // E01 poses end at I
        {"E01A2A0E0", nullptr, nullptr, nullptr},  // no variant 2
        {"E01A0F0E0", nullptr, nullptr, nullptr},  // expressions A to E
        {"E31A0A0E0", nullptr, nullptr, nullptr},
        {"E01A0A0E", nullptr, nullptr, nullptr},  // too short
        {"BG01", nullptr, nullptr, nullptr},
    };
    g_NoMovie = 0;
    for (const Case& c : cases) {
        CompositionRecord record;
        int accepted = ComposeSpriteCode(c.code, &record);
        EXPECT_EQ(accepted, c.base ? 1 : 0) << c.code;
        if (!c.base || !accepted) continue;
        EXPECT_STREQ(record.name, c.code);
        EXPECT_STREQ(record.base, c.base) << c.code;
        EXPECT_STREQ(record.parts[0], c.part1) << c.code;
        EXPECT_EQ(record.partCount, c.part2[0] ? 2 : 1) << c.code;
        if (c.part2[0]) {
            EXPECT_STREQ(record.parts[1], c.part2) << c.code;
        }
    }
    // With NOMOVIE set the overlay part is left out.
    g_NoMovie = 1;
    CompositionRecord record;
    ASSERT_EQ(ComposeSpriteCode("E04B0A1B2", &record), 1);
    EXPECT_EQ(record.partCount, 1);
    g_NoMovie = 0;
}

TEST(CloseUpCodes, AcceptanceAndTheNamesBuilt) {
    CompositionRecord record;
    ASSERT_EQ(ComposeCloseUpCode("C1UB1D", &record), 1);
    EXPECT_STREQ(record.base, "C1U01D");
    EXPECT_STREQ(record.parts[0], "C1UB00");
    EXPECT_EQ(record.partCount, 1);
    for (const char* good : {"C0MA0N", "C0UC1A", "C2MB0J", "C1MA1I"}) EXPECT_EQ(ComposeCloseUpCode(good, &record), 1) << good;
    for (const char* bad : {"C2MC0A", "C1MA0J", "C0MA0O", "C3MA0A", "C0XA0A", "C0MA2A", "C0MA0", "c0MA0A"})
        EXPECT_EQ(ComposeCloseUpCode(bad, &record), 0) << bad;
    EXPECT_EQ(FindCloseUpLayout("C2U01D"), 6);
    EXPECT_EQ(FindCloseUpLayout("C0MA0A"), 1);
    EXPECT_EQ(FindCloseUpLayout("E01A0A0E0"), 0);
    EXPECT_EQ(CLOSE_UP_LAYOUT[FindCloseUpLayout("C0U")].x, -20);
}

TEST(Overlay, BlendsThroughTheMaskAndClipsToTheDestination) {
    // Destination 4 x 3 of grey 200; the source 2 x 2 of grey 100, mask rows (top) {128, 0} and {255, 0}.
    std::vector<uint8_t> d = Solid(4, 3, 0xFFC8C8C8u, false);
    std::vector<uint32_t> sourcePixels = {0x7F646464u, 0xFF646464u, 0x00646464u, 0xFF646464u};
    std::vector<uint8_t> s = MakeInMemoryPicture(sourcePixels.data(), 2, 2, true);
    OverlayMaskedImage(d.data(), d.size(), s.data(), s.size(), 1, 1);
    EXPECT_EQ(ColourAt(d.data(), 1, 1), 0x959595u);  // 200 * 128 / 256 + 100 * 127 / 256 = 100 + 49
    EXPECT_EQ(ColourAt(d.data(), 2, 1), 0x646464u);  // opaque: copied
    EXPECT_EQ(ColourAt(d.data(), 1, 2), 0xC8C8C8u);  // transparent: kept
    EXPECT_EQ(ColourAt(d.data(), 0, 1), 0xC8C8C8u);
    // Partly outside on every side: only what covers the destination is drawn.
    std::vector<uint8_t> big = Solid(6, 5, 0xFF0000FFu, true);
    OverlayMaskedImage(d.data(), d.size(), big.data(), big.size(), -1, -1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(ColourAt(d.data(), x, y), 0x0000FFu);
    // A source without a mask is opaque.
    std::vector<uint8_t> plain = Solid(1, 1, 0xFF00FF00u, false);
    OverlayMaskedImage(d.data(), d.size(), plain.data(), plain.size(), 3, 2);
    EXPECT_EQ(ColourAt(d.data(), 3, 2), 0x00FF00u);
    // Damaged sizes change nothing and read nothing outside.
    OverlayMaskedImage(d.data(), d.size(), big.data(), 60, 0, 0);
    OverlayMaskedImage(d.data(), 40, big.data(), big.size(), 0, 0);
}

TEST(Overlay, RectanglesCountRowsFromTheBottom) {
    std::vector<uint8_t> d = Solid(4, 4, 0xFF000000u, false);
    std::vector<uint32_t> sourcePixels(16, 0xFF0000FFu);
    sourcePixels[12] = 0xFFFF0000u;  // bottom-left pixel of the source
    std::vector<uint8_t> s = MakeInMemoryPicture(sourcePixels.data(), 4, 4, true);
    TransitionRecord rect{};
    rect.x = 0, rect.y = 0, rect.width = 2, rect.height = 1;  // the bottom row's first two pixels
    rect.word6 = 2, rect.word7 = 3;                            // to the top row's right half
    OverlayMaskedRect(d.data(), d.size(), s.data(), s.size(), &rect);
    EXPECT_EQ(ColourAt(d.data(), 2, 0), 0xFF0000u);
    EXPECT_EQ(ColourAt(d.data(), 3, 0), 0x0000FFu);
    EXPECT_EQ(ColourAt(d.data(), 2, 1), 0x000000u);
    // Cut at the destination's edges, refused outside the source, clipped at a negative position.
    rect.width = 10, rect.word6 = 3, rect.word7 = 0;
    OverlayMaskedRect(d.data(), d.size(), s.data(), s.size(), &rect);
    EXPECT_EQ(ColourAt(d.data(), 3, 3), 0xFF0000u);
    TransitionRecord outside = rect;
    outside.x = 4;
    OverlayMaskedRect(d.data(), d.size(), s.data(), s.size(), &outside);
    TransitionRecord negative{};
    negative.width = 4, negative.height = 1, negative.word6 = -2, negative.word7 = 2;
    OverlayMaskedRect(d.data(), d.size(), s.data(), s.size(), &negative);
    EXPECT_EQ(ColourAt(d.data(), 0, 1), 0x0000FFu);  // source x 2 lands at 0
    EXPECT_EQ(ColourAt(d.data(), 2, 1), 0x000000u);
}

TEST(Masks, CombineTable) {
    struct Case {
        uint8_t d, p, out;
    } cases[] = {{0, 0, 0}, {255, 0, 0}, {128, 0, 0}, {0, 100, 0}, {0, 255, 0}, {255, 100, 100},
                 {255, 255, 255}, {128, 255, 128}, {128, 100, 0}};
    for (const Case& c : cases) {
        std::vector<uint8_t> d = Solid(1, 1, static_cast<uint32_t>(255 - c.d) << 24, true);
        std::vector<uint8_t> p = Solid(1, 1, static_cast<uint32_t>(255 - c.p) << 24, true);
        CombineMasks(d.data(), d.size(), p.data(), p.size());
        EXPECT_EQ(MaskAt(d.data(), 0, 0), c.out) << int(c.d) << " " << int(c.p);
    }
}

TEST(HalveColours, HalvesWholeBlocksAndColourTables) {
    // 3 x 1 at 24 bits: 9 pixel bytes, one block of 8 halved and the last byte left.
    std::vector<uint8_t> image = Solid(3, 1, 0xFFC8C8C8u, false);
    HalveImageColours(image.data(), image.size());
    EXPECT_EQ(ColourAt(image.data(), 0, 0), 0x646464u);
    EXPECT_EQ(image[54 + 7], 100);
    EXPECT_EQ(image[54 + 8], 200);
    // An 8-bit image: the table halves, the pixels stay.
    std::vector<uint32_t> pixels(2, 0x00000000u);
    std::vector<uint8_t> mask = MakeMaskImage(pixels.data(), 2, 1);
    HalveImageColours(mask.data(), mask.size());
    EXPECT_EQ(mask[54 + 255 * 4], 127);
    EXPECT_EQ(mask[54 + 255 * 4 + 3], 0);
    EXPECT_EQ(mask[1078], 255);
}

class ComposeTest : public RendererFixture {};

TEST_F(ComposeTest, SpriteCodesTableRecordsAndPlainPictures) {
    Pictures(R"(
picture base 10 10
fill 000080
store iaf CG\E04B000B0 x=100 y=50
picture part 4 4
fill FF0000
store iaf CG\E0400A1B0 x=102 y=48
picture overlay 2 2
fill 00FF00
store iaf CG\E04000002 x=108 y=58
picture event 4 4
fill 101010
store iaf CG\EVBASE
picture eventpart 4 4
fill 0000FF80
store iaf CG\EVPART
evinfo EV01 EVBASE EVPART
picture plain 3 3
fill 123456
store iaf CG\E01A0A0A0
)");
    SceneRenderer* r = Make();
    ASSERT_TRUE(r->IsUsable());
    PictureHeader header;
    uint8_t* out = r->m_decodeBuffer.get();
    LoadComposedImage(r, "CG\\E04B0A1B2", out, IMAGE_BUFFER_SIZE, &header);
    EXPECT_EQ(header.x, 100);
    EXPECT_EQ(header.y, 50);
    EXPECT_EQ(ColourAt(out, 2, 0), 0xFF0000u);  // the part sits 2 right and 2 up, cut at the top
    EXPECT_EQ(ColourAt(out, 5, 1), 0xFF0000u);
    EXPECT_EQ(ColourAt(out, 2, 2), 0x000080u);
    EXPECT_EQ(ColourAt(out, 9, 9), 0x00FF00u);  // the overlay reaches past the corner
    EXPECT_EQ(ColourAt(out, 7, 7), 0x000080u);
    EXPECT_STREQ(r->m_compositionScratch.parts[1], "E04000002");
    LoadComposedImage(r, "CG\\EV01", out, IMAGE_BUFFER_SIZE, &header);
    EXPECT_EQ(ColourAt(out, 0, 0), 0x070786u);  // mask 127: 16 * 127 / 256, plus 255 * 128 / 256 for blue
    // Refused as a sprite code, found in no record: the plain picture.
    LoadComposedImage(r, "CG\\E01A0A0A0", out, IMAGE_BUFFER_SIZE, &header);
    EXPECT_EQ(ColourAt(out, 1, 1), 0x123456u);
}

TEST_F(ComposeTest, CloseUpsCombineMasksAndFrameImagesTakeTheFrameRule) {
    Pictures(R"(
picture base 4 1
fill 000080
rect 2 0 2 1 00008000
store iaf CG\C1U01D
picture part 4 1
fill FF000000
rect 1 0 2 1 FF0000
store iaf CG\C1UB00
picture frame 2 2
fill FFFFFF
store iaf CG\WAKU20
store iaf CG\WAKU2
)");
    SceneRenderer* r = Make();
    PictureHeader header;
    uint8_t* out = r->m_decodeBuffer.get();
    LoadComposedImage(r, "CG\\C1UB1D", out, IMAGE_BUFFER_SIZE, &header);
    // Base mask {0, 0, 255, 255}, part mask {255, 0, 0, 255}: the base stays opaque where the part is not.
    EXPECT_EQ(MaskAt(out, 0, 0), 0);
    EXPECT_EQ(MaskAt(out, 1, 0), 0);
    EXPECT_EQ(MaskAt(out, 2, 0), 0);
    EXPECT_EQ(MaskAt(out, 3, 0), 255);
    EXPECT_EQ(ColourAt(out, 0, 0), 0x000080u);
    EXPECT_EQ(ColourAt(out, 1, 0), 0xFF0000u);
    LoadComposedImage(r, "CG\\WAKU20", out, IMAGE_BUFFER_SIZE, &header);
    EXPECT_EQ(g_FrameImageFlag, 1);
    LoadComposedImage(r, "CG\\WAKU2", out, IMAGE_BUFFER_SIZE, &header);
    EXPECT_EQ(g_FrameImageFlag, 0);
}
