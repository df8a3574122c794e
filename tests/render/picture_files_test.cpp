#include "render/picture_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/image.h"
#include "render/scene_renderer.h"
#include "script/game_state.h"
#include "shell/options.h"
#include "shell/startup.h"
#include "test_support.h"
#include "tools/mkgame/pack.h"
#include "tools/mkgame/pictures.h"

namespace {

std::string U32(uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
}

std::string Packed(const std::string& data, uint32_t* sizeWord) {
    PackedBlock block = PackLzss(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    *sizeWord = static_cast<uint32_t>(block.sizeWord);
    return std::string(block.data.begin(), block.data.end());
}

// An IAF record: lead byte, packed length, data, x, y, kind, extra, size word.
std::string Iaf(const std::string& data, int x, int kind) {
    uint32_t word = 0;
    std::string packed = Packed(data, &word);
    return std::string(1, '\x01') + U32(static_cast<uint32_t>(packed.size())) + packed + U32(x) + U32(0) + U32(kind) +
           U32(0) + U32(word);
}

class PictureFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_FullScreen = 0;
        g_HardwareVertexProcessing = 1;
        mkdir("CG", 0755);
    }
    void TearDown() override {
        delete m_renderer;
        g_SceneRenderer = nullptr;
    }
    SceneRenderer* Make() {
        m_renderer = new SceneRenderer(nullptr, 800, 600);
        g_SceneRenderer = m_renderer;
        return m_renderer;
    }
    std::string Load(const char* name, PictureHeader* header, int* size) {
        *size = LoadImageByName(m_renderer, name, m_renderer->m_decodeBuffer.get(), IMAGE_BUFFER_SIZE, header);
        return std::string(reinterpret_cast<char*>(m_renderer->m_decodeBuffer.get()), *size > 0 ? *size : 0);
    }
    std::vector<std::string> CacheNames() {
        std::vector<std::string> names;
        for (int i = 0; i < m_renderer->m_packedImageCache.count; ++i) names.push_back(m_renderer->m_packedImageCache.names[i]);
        return names;
    }
    test::TempDir m_dir;
    SceneRenderer* m_renderer = nullptr;
};

TEST_F(PictureFilesTest, ArchivePicturesJoinTheirBaseImageAndComeFromTheCacheAfterwards) {
    // ST: a base entry (mask and header values) and a plain entry (colour) after it.
    uint32_t maskWord = 0, colourWord = 0;
    std::string mask = Packed("MASKDATA", &maskWord), colour = Packed("COLOURDATA", &colourWord);
    std::string directory;
    size_t membersAt = 4 + 2 * 32;
    std::string baseMember = U32(7) + U32(8) + U32(400) + U32(9) + U32(static_cast<uint32_t>(mask.size())) + U32(maskWord) + mask;
    std::string plainMember = U32(static_cast<uint32_t>(colour.size())) + U32(colourWord) + colour;
    directory += std::string("BASE01") + std::string(22, '\0') + U32(0x80000000u | static_cast<uint32_t>(membersAt));
    directory += std::string("ST01A") + std::string(23, '\0') + U32(static_cast<uint32_t>(membersAt + baseMember.size()));
    test::WriteFile("CG/ST.CGF", U32(2) + directory + baseMember + plainMember);
    Make();
    PictureHeader header;
    int size = 0;
    EXPECT_EQ(Load("CG\\ST01A", &header, &size), "COLOURDATAMASKDATA");
    EXPECT_EQ(header.x, 7);
    EXPECT_EQ(header.kind, 400);
    EXPECT_EQ(CacheNames(), (std::vector<std::string>{"CG\\ST01A", "BASE01"}));
    // The archive is no longer needed: both records come from the cache.
    m_renderer->m_stArchive.file.Close();
    EXPECT_EQ(Load("CG\\ST01A", &header, &size), "COLOURDATAMASKDATA");
    EXPECT_EQ(header.extra, 9);
}

TEST_F(PictureFilesTest, PngComesFirstAndMissingPicturesGetTheirDummy) {
    uint32_t pixels[2] = {0xFF102030u, 0xFF405060u};
    ASSERT_TRUE(plat::WritePng("BG01.PNG", pixels, 2, 1));
    test::WriteFile("BG01.IAF", Iaf("LOOSE", 0, 0));
    test::WriteFile("dummy.iaf", Iaf("PLAIN-DUMMY", 0, 0));
    test::WriteFile("sdummy.iaf", Iaf("SPRITE-DUMMY", 3, 400));
    Make();
    PictureHeader header;
    int size = 0;
    std::string png = Load("BG01", &header, &size);
    EXPECT_EQ(size, 54 + 6);
    EXPECT_EQ(header.kind, 400);
    EXPECT_EQ(png.substr(54, 3), std::string("\x30\x20\x10", 3));
    EXPECT_EQ(static_cast<unsigned char>(m_renderer->m_decodeBuffer[size + 54]), 0);  // the mask: opaque
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {{"CG\\ST01X", "SPRITE-DUMMY"}, {"CG\\BG99", "PLAIN-DUMMY"}, {"CG\\et05", "SPRITE-DUMMY"},
                 {"ZZ", "PLAIN-DUMMY"}, {"CG\\c1MA0A", "SPRITE-DUMMY"}};
    for (const Case& c : cases) EXPECT_EQ(Load(c.name, &header, &size), c.expected) << c.name;
    EXPECT_EQ(CacheNames().size(), 5u);
    // A picture of the title's game menu is read every time and never kept.
    Load("CG\\BGGAMETM01", &header, &size);
    EXPECT_EQ(CacheNames().size(), 5u);
    // Without even a dummy, an empty picture.
    unlink("dummy.iaf");
    EXPECT_EQ(Load("CG\\BGGAMETM02", &header, &size), "");
}

TEST_F(PictureFilesTest, ARebuildLoadsTheSceneAgainAndDrawsTheSameFrame) {
    std::vector<uint32_t> background(800 * 600), character(100 * 200);
    for (size_t i = 0; i < background.size(); ++i) background[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    for (size_t i = 0; i < character.size(); ++i) character[i] = 0xFF00FF00u | static_cast<uint32_t>(i & 0xFF);
    ASSERT_TRUE(plat::WritePng("BG01.PNG", background.data(), 800, 600));
    ASSERT_TRUE(plat::WritePng("ST01A.PNG", character.data(), 100, 200));
    SceneRenderer* r = Make();
    ASSERT_EQ(r->RebuildDeviceResources(0), 0);
    Layer* layer = r->FrontBackground();
    LoadCurrentImage(r, "BG01");
    EXPECT_EQ(r->m_currentImage.kind, 400);
    layer->LoadNamedBmp(g_Device, "BG01", r->m_decodeBuffer.get(), IMAGE_BUFFER_SIZE);
    layer->m_colour = 0xFFFFFFFFu;
    Picture* picture = r->FrontCharacter(0);
    LoadCurrentImage(r, "ST01A");
    picture->LoadNamed(g_Device, "ST01A", r->m_decodeBuffer.get(), IMAGE_BUFFER_SIZE, 300, 100, 0, 0);
    picture->SetColour(0xFFFFFFFFu);
    picture->m_zOrder = 1;
    RedrawScreen();
    std::vector<uint32_t> before = g_Device->BackBuffer();
    EXPECT_EQ(before[0], background[0]);
    EXPECT_EQ(before[150 * 800 + 350], character[50 * 100 + 50]);
    ASSERT_EQ(r->RebuildDeviceResources(1), 0);
    RedrawScreen();
    EXPECT_EQ(g_Device->BackBuffer(), before);
}

TEST_F(PictureFilesTest, TheCacheDropsItsOldestRecordsAndFetchingMakesARecordNewest) {
    Make();
    std::vector<uint8_t> record(1000 + 20, 0);
    for (int i = 0; i < 257; ++i) InsertCachedImage(m_renderer, ("n" + std::to_string(i)).c_str(), record.data(), 1000);
    PackedImageCache& c = m_renderer->m_packedImageCache;
    EXPECT_EQ(c.count, 256);
    EXPECT_STREQ(c.names[0], "n1");
    EXPECT_EQ(c.offsets[0], 0);
    // Fetching the oldest makes it the newest.
    PictureHeader header;
    size_t length = 0;
    FetchCachedImage(m_renderer, 0, &header, &length);
    EXPECT_EQ(length, 1000u);
    EXPECT_STREQ(c.names[255], "n1");
    EXPECT_STREQ(c.names[0], "n2");
    EXPECT_EQ(c.offsets[255], 255 * 1020);
    // A cache whose newest record ends at 5 MB takes a 2 MB record by dropping the fewest oldest records.
    c.count = 0;
    std::vector<uint8_t> big((1u << 20) + 20, 0);
    for (int i = 0; i < 5; ++i) InsertCachedImage(m_renderer, ("m" + std::to_string(i)).c_str(), big.data(), (1u << 20) - 20);
    EXPECT_EQ(c.offsets[4] + c.sizes[4], 5 << 20);
    std::vector<uint8_t> huge((2u << 20) + 20, 0);
    InsertCachedImage(m_renderer, "huge", huge.data(), 2u << 20);
    // Excess 1 MB + 20 bytes: two records of 1 MB go.
    EXPECT_EQ(c.count, 4);
    EXPECT_STREQ(c.names[0], "m2");
    EXPECT_EQ(c.offsets[0], 0);
    EXPECT_EQ(c.offsets[3], 3 << 20);
}

TEST_F(PictureFilesTest, SourcesAreTakenInTheirOrderFromFilesTheGameBuilderMade) {
    // The same name everywhere, each source a colour of its own; sources are removed one by one.
    std::string error;
    ASSERT_TRUE(BuildPictures(R"(
picture png 2 2
fill 000001
store png CG\PIC
picture ev 2 2
fill 000002
store evbase EVB0 x=5 y=6
store ev PIC
picture st 2 2
fill 00000380
store stbase STB0 x=7 y=8 extra=9
store st PIC
store st OTHER
picture evb 2 2
fill 000004
store evb PIC x=1
picture loose 2 2
fill 000005
store iaf CG\PIC
picture dummy 1 1
fill 000006
store iaf dummy
)", ".", ".", error)) << error;
    auto blueOf = [&](const char* name, PictureHeader* header) {
        int size = LoadImageByName(m_renderer, name, m_renderer->m_decodeBuffer.get(), IMAGE_BUFFER_SIZE, header);
        EXPECT_GT(size, 54) << name;
        return static_cast<int>(m_renderer->m_decodeBuffer[54]);
    };
    PictureHeader header;
    Make();
    EXPECT_EQ(blueOf("CG\\PIC", &header), 1);
    unlink("CG/PIC.PNG");
    EXPECT_EQ(blueOf("CG\\PIC", &header), 2);
    EXPECT_EQ(header.x, 5);
    EXPECT_EQ(header.kind, 400);
    delete m_renderer;
    // Without EV: ST's plain entry with its base entry's mask and header values.
    unlink("CG/EV.CGF");
    Make();
    int size = LoadImageByName(m_renderer, "CG\\PIC", m_renderer->m_decodeBuffer.get(), IMAGE_BUFFER_SIZE, &header);
    EXPECT_EQ(m_renderer->m_decodeBuffer[54], 3);
    EXPECT_EQ(header.x, 7);
    EXPECT_EQ(header.y, 8);
    EXPECT_EQ(header.extra, 9);
    EXPECT_EQ(size, 54 + 12 + 1078 + 4);
    EXPECT_EQ(m_renderer->m_decodeBuffer[54 + 12 + 1078], 127);  // the base entry's mask: alpha 0x80
    std::vector<std::string> names = CacheNames();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "CG\\PIC");
    EXPECT_EQ(names[1], "STB0");
    // A second plain entry shares the cached base; a repeated request reads nothing from the archive,
    // which is spoilt on disk to show it.
    LoadImageByName(m_renderer, "CG\\OTHER", m_renderer->m_decodeBuffer.get(), IMAGE_BUFFER_SIZE, &header);
    EXPECT_EQ(header.extra, 9);
    EXPECT_EQ(CacheNames().size(), 3u);
    std::string st = test::ReadFile("CG/ST.CGF");
    test::WriteFile("CG/ST.CGF", std::string(st.size(), '\xEE'));
    EXPECT_EQ(blueOf("CG\\PIC", &header), 3);
    EXPECT_EQ(header.x, 7);
    delete m_renderer;
    unlink("CG/ST.CGF");
    Make();
    EXPECT_EQ(blueOf("CG\\PIC", &header), 4);
    EXPECT_EQ(header.x, 1);
    delete m_renderer;
    unlink("CG/EVB.CGF");
    Make();
    EXPECT_EQ(blueOf("CG\\PIC", &header), 5);
    unlink("CG/PIC.IAF");
    EXPECT_EQ(blueOf("CG\\PIC", &header), 5);  // now from the cache
    EXPECT_EQ(blueOf("CG\\GONE", &header), 6);
}

TEST_F(PictureFilesTest, AnRgbaPngBecomesColourAndMask) {
    // 3 x 2: the top row red, green, blue at alpha 255, 128, 0; the bottom row grey, opaque.
    uint32_t pixels[6] = {0xFFFF0000u, 0x8000FF00u, 0x000000FFu, 0xFF808080u, 0xFF808080u, 0xFF808080u};
    ASSERT_TRUE(plat::WritePng("P.PNG", pixels, 3, 2, true));
    Make();
    PictureHeader header;
    int size = 0;
    std::string out = Load("P", &header, &size);
    ASSERT_EQ(size, 54 + 18);
    EXPECT_EQ(header.kind, 400);
    const uint8_t* mask = m_renderer->m_decodeBuffer.get() + size;
    EXPECT_EQ(mask[0], 'B');
    EXPECT_EQ(mask[10], 54);  // a mask made from a PNG has no colour table
    // Stored bottom row first: row 1 of the picture is the top row.
    EXPECT_EQ(out.substr(54 + 9, 9), std::string("\x00\x00\xFF\x00\xFF\x00\xFF\x00\x00", 9));
    EXPECT_EQ(mask[54 + 3], 0);
    EXPECT_EQ(mask[54 + 4], 127);
    EXPECT_EQ(mask[54 + 5], 255);
    EXPECT_EQ(mask[54], 0);
}

}  // namespace

TEST_F(PictureFilesTest, ABaseEntryIsNoPictureAndItsNameGoesToTheLaterSources) {
    // Base entries hold the masks their plain entries share; a name equal to one is looked for further on.
    std::string error;
    ASSERT_TRUE(BuildPictures(R"(
picture st 2 2
fill 00000380
store stbase STB0 x=7 y=8
store st PIC
picture ev 2 2
fill 000002
store evbase EVB0 x=5 y=6
store ev EVPIC
picture evb 2 2
fill 000004
store evb EVB0 x=1
picture loose 2 2
fill 000005
store iaf CG\STB0
)", ".", ".", error)) << error;
    Make();
    struct Case {
        const char* name;
        int blue;
        int x;
    } cases[] = {
        {"CG\\PIC", 3, 7},    // a plain entry: its colour with its base entry's mask and values
        {"CG\\STB0", 5, 0},   // the ST base entry's name: the loose file, not the cached mask record "STB0"
        {"CG\\EVPIC", 2, 5},
        {"CG\\EVB0", 4, 1},   // the EV base entry's name: the picture with its own mask
        {"CG\\STB0", 5, 0},   // again, now from the cache under the full name
    };
    for (const Case& c : cases) {
        PictureHeader header;
        int size = LoadImageByName(m_renderer, c.name, m_renderer->m_decodeBuffer.get(), IMAGE_BUFFER_SIZE, &header);
        EXPECT_GT(size, 54) << c.name;
        EXPECT_EQ(m_renderer->m_decodeBuffer[54], c.blue) << c.name;
        EXPECT_EQ(header.x, c.x) << c.name;
    }
}
