/*
 * Checks the RIFF chunk reader on small files that are put together as strings, written to a
 * temporary folder and opened again through plat. A test descends into the RIFF chunk first,
 * because the info this fills in is the parent that bounds each later search for a chunk. Reading
 * and ascending then move the one file position, which is where the next search starts, so the
 * tests check positions as closely as sizes. Sizes in the built files can be made to lie, to show
 * how the reader copes with damaged input.
 */
#include "platform/riff.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "test_support.h"

namespace {

using plat::MakeFourCC;

const uint32_t WAVE = MakeFourCC('W', 'A', 'V', 'E');
const uint32_t FMT = MakeFourCC('f', 'm', 't', ' ');
const uint32_t DATA = MakeFourCC('d', 'a', 't', 'a');
const uint32_t JUNK = MakeFourCC('j', 'u', 'n', 'k');

// Writes the lowest byte first whatever the host's byte order, as RIFF sizes are stored: 16
// becomes the bytes 10 00 00 00 in hex.
std::string Le32(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// A chunk with its pad byte; `claimed` overrides the size it records.
std::string Chunk(const char* id, const std::string& data, int64_t claimed = -1) {
    // The claimed size is a signed 64-bit number so that -1 can mean "the real size" while each
    // 32-bit value, up to 0xFFFFFFFF, can still be claimed.
    std::string s =
        std::string(id, 4) + Le32(static_cast<uint32_t>(claimed >= 0 ? claimed : data.size())) + data;
    // The pad byte is not counted in the recorded size: 13 bytes of data record 13 but take 8 + 13
    // + 1 = 22 bytes in the file.
    if (data.size() & 1) s += '\0';
    return s;
}

// The recorded size counts the four bytes of the form type as well as the chunks, but not the
// eight bytes of "RIFF" and the size itself.
std::string Riff(const char* form, const std::string& chunks, int64_t claimed = -1) {
    std::string body = std::string(form, 4) + chunks;
    return "RIFF" + Le32(static_cast<uint32_t>(claimed >= 0 ? claimed : body.size())) + body;
}

// The length must be given: the bytes contain zeros, and a plain literal would end at the first of
// them.
const std::string FMT_BYTES =
    std::string("\x01\x00\x02\x00\x44\xac\x00\x00\x10\xb1\x02\x00\x04\x00\x10\x00", 16);

// A WAV file as editors leave them: a LIST chunk of odd size between "fmt " and "data", odd-sized data,
// and a chunk behind it.
std::string EditedWav() {
    // The LIST text is converted up to its first zero byte, which gives 9 bytes and so a pad byte.
    // The chunks then start at 12 ("fmt "), 36 (LIST), 54 ("data") and 76 ("junk"), and the file
    // is 86 bytes long.
    return Riff("WAVE", Chunk("fmt ", FMT_BYTES) + Chunk("LIST", "INFOISFT\x05\x00\x00\x00yomi") +
                            Chunk("data", "abcdefghijklm") + Chunk("junk", "zz"));
}

// Closes the file even when a failed ASSERT leaves the test early. Declared after the TempDir, it
// is destroyed first, so the file is closed before the folder goes. After a failed open it passes
// null to MmioClose.
struct Opened {
    plat::HMMIO file;
    explicit Opened(const char* name) : file(plat::MmioOpen(name)) {}
    ~Opened() { plat::MmioClose(file); }
};

TEST(RiffReader, DescendsToEachChunkOfAWaveFile) {
    test::TempDir dir;
    mkdir("Sound", 0755);
    const std::string wav = EditedWav();
    test::WriteFile("Sound/tone.wav", wav);
    // An engine name, in another case and with a backslash.
    Opened f("SOUND\\Tone.WAV");
    ASSERT_NE(f.file, nullptr);

    plat::MmckInfo riff;
    riff.fccType = WAVE;
    // There is no parent at the top level, hence the null.
    ASSERT_TRUE(plat::MmioDescend(f.file, &riff, nullptr, plat::MMIO_FINDRIFF));
    EXPECT_EQ(riff.ckid, plat::FOURCC_RIFF);
    EXPECT_EQ(riff.fccType, WAVE);
    EXPECT_EQ(riff.dataOffset, 12u);
    // The reported size leaves out the form type: 86 - 12 = 74 here, although the file records 78.
    EXPECT_EQ(riff.cksize, wav.size() - 12);

    plat::MmckInfo chunk;
    chunk.ckid = FMT;
    ASSERT_TRUE(plat::MmioDescend(f.file, &chunk, &riff, plat::MMIO_FINDCHUNK));
    // The 12 bytes before the first chunk plus its 8-byte header.
    EXPECT_EQ(chunk.dataOffset, 20u);
    ASSERT_EQ(chunk.cksize, 16u);
    std::string fmt(16, '\0');
    ASSERT_EQ(plat::MmioRead(f.file, fmt.data(), 16), 16);
    EXPECT_EQ(fmt, FMT_BYTES);
    ASSERT_TRUE(plat::MmioAscend(f.file, &chunk));

    // The LIST chunk (odd size, padded) is passed over.
    chunk.ckid = DATA;
    ASSERT_TRUE(plat::MmioDescend(f.file, &chunk, &riff, plat::MMIO_FINDCHUNK));
    EXPECT_EQ(chunk.dataOffset, wav.find("data") + 8);
    ASSERT_EQ(chunk.cksize, 13u);
    // Seeking by 0 from the current position only reports it. The descent must leave the file at
    // the first data byte, 54 + 8 = 62.
    EXPECT_EQ(plat::MmioSeek(f.file, 0, SEEK_CUR), static_cast<int32_t>(chunk.dataOffset));
    char data[32] = {};
    ASSERT_EQ(plat::MmioRead(f.file, data, 13), 13);
    EXPECT_EQ(std::string(data, 13), "abcdefghijklm");

    // Past the pad byte the next chunk follows.
    ASSERT_TRUE(plat::MmioAscend(f.file, &chunk));
    // 62 + 13 is 75, an odd offset, so ascending has to go one byte further to 76.
    EXPECT_EQ(plat::MmioSeek(f.file, 0, SEEK_CUR), static_cast<int32_t>(wav.find("junk")));
    chunk.ckid = JUNK;
    ASSERT_TRUE(plat::MmioDescend(f.file, &chunk, &riff, plat::MMIO_FINDCHUNK));
    EXPECT_EQ(chunk.cksize, 2u);
    ASSERT_TRUE(plat::MmioAscend(f.file, &chunk));
    EXPECT_EQ(plat::MmioSeek(f.file, 0, SEEK_CUR), static_cast<int32_t>(wav.size()));
    // At the end of the file a read gives 0, not an error.
    EXPECT_EQ(plat::MmioRead(f.file, data, 4), 0);

    // Back to the data: a read that runs into the end of the file is short.
    ASSERT_EQ(plat::MmioSeek(f.file, -4, SEEK_END), static_cast<int32_t>(wav.size() - 4));
    EXPECT_EQ(plat::MmioRead(f.file, data, 32), 4);
    EXPECT_EQ(std::string(data, 4), std::string("\0\0zz", 4));
}

TEST(RiffReader, ChunksThatClaimMoreThanThereIsAreCut) {
    struct Case {
        const char* what;
        std::string file;
        uint32_t riffSize;  // of what follows the form type
        uint32_t dataSize;
    };
    const std::string fmt = Chunk("fmt ", FMT_BYTES);
    // In the expected sizes, 24 is the whole "fmt " chunk (8 + 16), 8 the header of "data", and
    // the rest the data that is really there. In the last row the RIFF chunk claims 4 + 24 + 8 +
    // 10 = 46 bytes; without the form type 42 are left, so only 10 of the 40 data bytes belong to
    // it.
    const Case cases[] = {
        // The data chunk runs past the end of the file.
        {"data beyond the file", Riff("WAVE", fmt + "data" + Le32(100000) + std::string(50, 'x')),
         24 + 8 + 50, 50},
        // The RIFF chunk claims far more than the file, and so does its data.
        {"RIFF beyond the file", Riff("WAVE", fmt + "data" + Le32(0xFFFFFFF0) + "xy", 0xFFFFFFFF), 24 + 8 + 2,
         2},
        // The data claims more than its RIFF chunk, which ends before the file does.
        {"data beyond its parent",
         Riff("WAVE", fmt + "data" + Le32(40) + std::string(40, 'x'), 4 + 24 + 8 + 10) + "trailing bytes",
         24 + 8 + 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        test::WriteFile("a.wav", c.file);
        Opened f("a.wav");
        ASSERT_NE(f.file, nullptr);
        plat::MmckInfo riff, chunk;
        riff.fccType = WAVE;
        ASSERT_TRUE(plat::MmioDescend(f.file, &riff, nullptr, plat::MMIO_FINDRIFF));
        EXPECT_EQ(riff.cksize, c.riffSize);
        chunk.ckid = DATA;
        ASSERT_TRUE(plat::MmioDescend(f.file, &chunk, &riff, plat::MMIO_FINDCHUNK));
        EXPECT_EQ(chunk.cksize, c.dataSize);
        ASSERT_TRUE(plat::MmioAscend(f.file, &chunk));
        // Ascending must go by the cut size. With the claimed 100000 of the first row the position
        // would land far beyond the 94 bytes of the file.
        EXPECT_LE(plat::MmioSeek(f.file, 0, SEEK_CUR), static_cast<int32_t>(c.file.size()));
        // Nothing more inside the RIFF chunk.
        chunk.ckid = JUNK;
        // In the last row "trailing bytes" still follows in the file, but it lies outside the
        // parent and must not be taken for a chunk.
        EXPECT_FALSE(plat::MmioDescend(f.file, &chunk, &riff, 0));
    }
}

TEST(RiffReader, MissingChunksAreNotFound) {
    struct Case {
        const char* what;
        std::string file;
        uint32_t form;   // looked for with MMIO_FINDRIFF
        uint32_t chunk;  // then looked for inside it; 0 when the form is not found
    };
    const std::string fmt = Chunk("fmt ", FMT_BYTES);
    // The rows that find the form fail for different reasons: the chunk is absent, lies outside
    // the parent, has less than a full header, or is swallowed by a LIST chunk whose claimed size
    // covers it.
    const Case cases[] = {
        {"no data chunk", Riff("WAVE", fmt), WAVE, DATA},
        {"data only behind the RIFF chunk", Riff("WAVE", fmt) + Chunk("data", "abcd"), WAVE, DATA},
        {"a chunk cut inside its header", Riff("WAVE", fmt + "data\x04"), WAVE, DATA},
        {"data hidden by a chunk that claims the rest",
         Riff("WAVE", "LIST" + Le32(0x7FFFFFF0) + Chunk("data", "ab")), WAVE, DATA},
        {"another form", Riff("AVI ", fmt), WAVE, 0},
        {"not RIFF", "RIFX" + Le32(4) + "WAVE", WAVE, 0},
        {"RIFF without room for its form", "RIFF" + Le32(2) + "WA", WAVE, 0},
        {"empty file", "", WAVE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        test::WriteFile("a.wav", c.file);
        Opened f("a.wav");
        ASSERT_NE(f.file, nullptr);
        plat::MmckInfo riff;
        riff.fccType = c.form;
        bool foundForm = plat::MmioDescend(f.file, &riff, nullptr, plat::MMIO_FINDRIFF);
        // A zero chunk id doubles as the expectation that the form itself is not found.
        ASSERT_EQ(foundForm, c.chunk != 0);
        if (!foundForm) {
            EXPECT_EQ(plat::MmioSeek(f.file, 0, SEEK_CUR), 0) << "a failed descent moved the position";
            continue;
        }
        // The search below may pass over whole chunks before it fails, and must then put the
        // position back here.
        int32_t before = plat::MmioSeek(f.file, 0, SEEK_CUR);
        plat::MmckInfo chunk;
        chunk.ckid = c.chunk;
        EXPECT_FALSE(plat::MmioDescend(f.file, &chunk, &riff, plat::MMIO_FINDCHUNK));
        EXPECT_EQ(plat::MmioSeek(f.file, 0, SEEK_CUR), before);
    }
}

TEST(RiffReader, SeeksFromEachOriginAndRefusesBadOnes) {
    test::TempDir dir;
    test::WriteFile("a.bin", "0123456789");
    EXPECT_EQ(plat::MmioOpen("missing.wav"), nullptr);
    // Closing null has to be accepted, as Opened does it after a failed open.
    plat::MmioClose(nullptr);
    Opened f("a.bin");
    ASSERT_NE(f.file, nullptr);
    char c = 0;
    EXPECT_EQ(plat::MmioSeek(f.file, 3, SEEK_SET), 3);
    EXPECT_EQ(plat::MmioSeek(f.file, 2, SEEK_CUR), 5);
    ASSERT_EQ(plat::MmioRead(f.file, &c, 1), 1);
    EXPECT_EQ(c, '5');
    EXPECT_EQ(plat::MmioSeek(f.file, -1, SEEK_END), 9);
    ASSERT_EQ(plat::MmioRead(f.file, &c, 1), 1);
    EXPECT_EQ(c, '9');
    EXPECT_EQ(plat::MmioRead(f.file, &c, 1), 0);
    // 10 - 11 would lie before the start of the file, so the seek is refused.
    EXPECT_EQ(plat::MmioSeek(f.file, -11, SEEK_END), -1);
    // 7 is none of the three origins.
    EXPECT_EQ(plat::MmioSeek(f.file, 0, 7), -1);
    EXPECT_EQ(plat::MmioSeek(f.file, 0, SEEK_CUR), 10) << "a refused seek moved the position";
    // Beyond the end: allowed, and nothing to read there.
    EXPECT_EQ(plat::MmioSeek(f.file, 20, SEEK_SET), 20);
    EXPECT_EQ(plat::MmioRead(f.file, &c, 1), 0);
    EXPECT_EQ(plat::MmioRead(f.file, &c, -1), -1);
    EXPECT_EQ(plat::MmioSeek(f.file, 0, SEEK_SET), 0);
    // The buffer is zeroed and larger than the file, so the ten bytes read are still followed by a
    // zero when it is turned into a string.
    char all[16] = {};
    EXPECT_EQ(plat::MmioRead(f.file, all, 16), 10);
    EXPECT_EQ(std::string(all), "0123456789");
}

}  // namespace
