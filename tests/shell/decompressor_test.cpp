/*
 * Checks the Decompressor against blocks written by hand, damaged blocks and blocks made by the
 * project's own packers. A size word describes each block: bit 31 selects run-length data, bit 30
 * stored data, neither bit LZSS, and the low part gives the decoded length. Decode reports failure
 * through its result, and Written tells how much of the output counts. The random data comes from
 * fixed seeds, so a failure can be repeated.
 */
#include "shell/decompressor.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tools/mkgame/pack.h"

namespace {

struct Vector {
    const char* name;
    uint32_t sizeWord;
    std::vector<uint8_t> input;
    std::string expected;
};

// The output starts as 0xCC so that untouched bytes cannot pass for decoded zeros, and only the
// first Written() bytes are returned.
std::string Decode(uint32_t word, const std::vector<uint8_t>& input, size_t capacity, bool* ok) {
    std::vector<uint8_t> out(capacity, 0xCC);
    Decompressor d(input.data(), input.size(), out.data(), out.size(), static_cast<int32_t>(word));
    *ok = d.Decode();
    return std::string(out.begin(), out.begin() + d.Written());
}

TEST(Decompressor, DecodesTheReferenceVectors) {
    // In run-length data a non-zero byte repeats the next one that many times, and a zero is
    // followed by a count of literal bytes. In LZSS a flag byte is read from its lowest bit, 1 for
    // a literal and 0 for a two-byte match, whose length is the low four bits of the second byte
    // plus 3. The last row thus writes A and then a match of 5 that overlaps it, and the sixth
    // byte is cut off.
    const Vector vectors[] = {
        {"run of five", 0x80000005u, {0x05, 0x41}, "AAAAA"},
        {"literal group", 0x80000003u, {0x00, 0x03, 'a', 'b', 'c'}, "abc"},
        {"stored", 0x40000004u, {'w', 'x', 'y', 'z', 'q'}, "wxyz"},
        {"three literals", 3, {0xFF, 'a', 'b', 'c'}, "abc"},
        {"match on the zero ring", 3, {0x00, 0xEE, 0xF0}, std::string(3, '\0')},
        {"self-overlapping match cut at the size", 5, {0x01, 'A', 0xEE, 0xF2}, "AAAAA"},
    };
    for (const Vector& v : vectors) {
        bool ok = false;
        EXPECT_EQ(Decode(v.sizeWord, v.input, 64, &ok), v.expected) << v.name;
        EXPECT_TRUE(ok) << v.name;
    }
}

TEST(Decompressor, ReportsDamagedBlocksWithoutLeavingItsBuffers) {
    // The last three rows have enough input but too little room: 0x80000100 asks for 256 bytes
    // where 16 are available, which must fail and not be cut short silently.
    struct Case {
        const char* name;
        uint32_t word;
        std::vector<uint8_t> input;
        size_t capacity;
    } cases[] = {
        {"run-length input ends early", 0x80000010u, {0x05, 0x41}, 64},
        {"run-length count without value", 0x80000003u, {0x05}, 64},
        {"literal group longer than the input", 0x80000005u, {0x00, 0x05, 'a'}, 64},
        {"stored longer than the input", 0x40000010u, {'a', 'b'}, 64},
        {"lzss input ends", 100, {0xFF, 'a'}, 64},
        {"lzss match byte missing", 10, {0x00, 0xEE}, 64},
        {"lzss larger than the output", 100, std::vector<uint8_t>(200, 0xFF), 16},
        {"run-length larger than the output", 0x80000100u, {0xFF, 0x41, 0xFF, 0x42}, 16},
        {"stored larger than the output", 0x40000020u, std::vector<uint8_t>(64, 1), 16},
    };
    for (const Case& c : cases) {
        // The 16 bytes after the capacity are guards that the decoder is not told about.
        std::vector<uint8_t> out(c.capacity + 16, 0xCC);
        Decompressor d(c.input.data(), c.input.size(), out.data(), c.capacity, static_cast<int32_t>(c.word));
        EXPECT_FALSE(d.Decode()) << c.name;
        EXPECT_LE(d.Written(), c.capacity) << c.name;
        for (size_t i = c.capacity; i < out.size(); ++i) ASSERT_EQ(out[i], 0xCC) << c.name << " wrote past";
    }
}

TEST(Decompressor, CutsARunThatCrossesTheSizeAndDecodesEmptyBlocks) {
    bool ok = false;
    // A run of 8 against a size of 3 is cut and still counts as success, because the size word
    // decides where a block ends.
    EXPECT_EQ(Decode(0x80000003u, {0x08, 'z'}, 3, &ok), "zzz");
    EXPECT_TRUE(ok);
    // A size of 0 succeeds whether or not there is input.
    EXPECT_EQ(Decode(0, {0xFF, 'a'}, 0, &ok), "");
    EXPECT_TRUE(ok);
    EXPECT_EQ(Decode(0x80000000u, {}, 0, &ok), "");
    EXPECT_TRUE(ok);
}

TEST(Decompressor, OneObjectServesSeveralBlocks) {
    std::vector<uint8_t> a = {0x05, 0x41};
    std::vector<uint8_t> b = {0x01, 'B', 0xEE, 0xF1};
    uint8_t out[8] = {};
    Decompressor d(a.data(), a.size(), out, sizeof out, static_cast<int32_t>(0x80000005u));
    ASSERT_TRUE(d.Decode());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 5), "AAAAA");
    // The buffers and the size word both have to be replaced before the next Decode. The new size
    // word also switches the packing from run-length to LZSS, and the output begins at the first
    // byte again.
    d.SetBuffers(b.data(), b.size(), out, sizeof out);
    d.SetSizeWord(4);
    ASSERT_TRUE(d.Decode());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "BBBB");
}

// Data of several kinds: noise, long runs, repeated phrases, text, and zeros that meet the zero ring.
std::vector<uint8_t> Sample(int kind, size_t size, std::mt19937& rng) {
    std::vector<uint8_t> data(size);
    switch (kind) {
        case 0:
            for (auto& b : data) b = static_cast<uint8_t>(rng());
            break;
        case 1:
            for (size_t i = 0; i < size;) {
                // Runs of up to 600 bytes exceed the 255 that one count byte can express, so the
                // packer has to split them.
                size_t run = 1 + rng() % 600;
                uint8_t v = static_cast<uint8_t>(rng() % 4);
                for (size_t k = 0; k < run && i < size; ++k) data[i++] = v;
            }
            break;
        case 2: {
            const std::string words[] = {"yomite ", "scenario ", "\x82\xa0\x82\xa2", "picture ", "\x83\x5c"};
            size_t i = 0;
            while (i < size) {
                const std::string& w = words[rng() % 5];
                for (char c : w)
                    if (i < size) data[i++] = static_cast<uint8_t>(c);
            }
            break;
        }
        default:
            // Stretches of 5000 zeros and 5000 random bytes take turns, zeros first. Of the sizes
            // used below, only 70000 reaches the random part.
            for (size_t i = 0; i < size; ++i) data[i] = (i / 5000) % 2 ? static_cast<uint8_t>(rng()) : 0;
    }
    return data;
}

TEST(Decompressor, RoundTripsTheThreePackings) {
    std::mt19937 rng(12345);
    for (int kind = 0; kind < 4; ++kind) {
        // 4095 and 4097 lie on either side of the 4096 positions that a 12-bit match position can
        // address, and 70000 goes round the ring many times.
        for (size_t size : {size_t(0), size_t(1), size_t(2), size_t(17), size_t(4095), size_t(4097),
                            size_t(70000)}) {
            std::vector<uint8_t> data = Sample(kind, size, rng);
            for (const char* packing : {"rle", "stored", "lzss"}) {
                PackedBlock block;
                ASSERT_TRUE(PackByName(packing, data.data(), data.size(), block));
                std::vector<uint8_t> out(size);
                // The decoder is not told the packing by name; it has to find it in the size word
                // that the packer made.
                Decompressor d(block.data.data(), block.data.size(), out.data(), out.size(), block.sizeWord);
                ASSERT_TRUE(d.Decode()) << packing << " kind " << kind << " size " << size;
                ASSERT_EQ(out, data) << packing << " kind " << kind << " size " << size;
            }
        }
    }
}

TEST(Decompressor, PackersActuallyPack) {
    std::mt19937 rng(7);
    std::vector<uint8_t> text = Sample(2, 100000, rng);
    std::vector<uint8_t> runs = Sample(1, 100000, rng);
    // A packer that emitted only literals would still pass the round trip. These limits rule that
    // out: the text must shrink below 33333 bytes and the runs below 2000.
    EXPECT_LT(PackLzss(text.data(), text.size()).data.size(), text.size() / 3);
    EXPECT_LT(PackRunLength(runs.data(), runs.size()).data.size(), runs.size() / 50);
}

}  // namespace
