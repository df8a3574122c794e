/*
 * Checks how seen pictures, reached endings and read messages are kept in two files under SAVE.
 * The picture file holds one byte per picture with the ending bytes right behind them, each flag
 * being the bits of a READ_FLAG_MASKS entry amid random filler, while the message file is a plain
 * copy of its bit array. The fixture gives each test an empty SAVE folder, cleared flags and 40
 * named pictures. Tests then set the globals, call the save, load or mark functions, and compare
 * the file's bytes with the arrays.
 */
#include "script/read_flags.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/script_reader.h"
#include "script/variables.h"
#include "shell/menu_strings.h"
#include "shell/shell_state.h"
#include "shell/utilities.h"
#include "test_support.h"
#include "tools/mkgame/assembler.h"

namespace {

// Relative paths, so they depend on the current directory that the test runs in.
const char PICTURE_FILE[] = "SAVE/f_data.flg";
const char MESSAGE_FILE[] = "SAVE/f_mess.flg";

class ReadFlagsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdir fails on an existing folder, so this also proves that no files of an earlier test
        // are in reach.
        ASSERT_EQ(mkdir("SAVE", 0755), 0);
        std::memset(g_PictureSeenFlags, 0, sizeof g_PictureSeenFlags);
        std::memset(g_EndingFlags, 0, sizeof g_EndingFlags);
        std::memset(g_MessageReadBits, 0, sizeof g_MessageReadBits);
        g_RunningFromDisc = 0;
        g_SeenRecordingOff = 0;
        GetRandomNumber(0);
        // With 40 pictures and 27 endings the flags fill bytes 0 to 66 of the picture file, the
        // endings starting at 40.
        SetPictures(40, 27);
    }
    void TearDown() override {
        // The pointers lead into m_names, which dies with the fixture, so they must not stay
        // behind in the global table.
        for (const char*& name : g_PictureNames) name = nullptr;
        g_PictureNameCount = g_EndingFlagCount = 0;
        g_RunningFromDisc = 0;
        g_SeenRecordingOff = 0;
        SetScenarioImage(nullptr, 0);
    }
    // Names "P0", "P1", ... for the first `pictures` entries (at most the array's size); the counts may be
    // set beyond what the arrays hold.
    void SetPictures(int pictures, int endings) {
        m_names.clear();
        for (int i = 0; i < PICTURE_NAME_COUNT; ++i) m_names.push_back("P" + std::to_string(i));
        // Pointers are taken in a second pass, once the vector has stopped growing: growth moves
        // the strings, and a short string's characters move with it.
        for (int i = 0; i < PICTURE_NAME_COUNT; ++i)
            g_PictureNames[i] = i < pictures ? m_names[i].c_str() : nullptr;
        g_PictureNameCount = pictures;
        g_EndingFlagCount = endings;
    }
    static std::string Stored(const char* path) { return test::ReadFile(path); }
    // Goes through uint8_t because a plain char may be signed, and 0xFF would then compare as -1.
    static uint8_t At(const std::string& data, size_t i) { return static_cast<uint8_t>(data.at(i)); }

    test::TempDir m_dir;
    std::vector<std::string> m_names;
};

}  // namespace

TEST_F(ReadFlagsTest, APictureFlagFileIsAlways4096Bytes) {
    struct Case {
        int pictures, endings;
    } cases[] = {{0, 0}, {40, 27}, {657, 27}, {900, 60}, {-5, -1}};
    for (const Case& c : cases) {
        // The names are set up with a count of at least 0, then the raw counts go in. With 40 and
        // 27 there are 67 flag bytes and 4029 of filler; the size has to come out the same when
        // the counts are negative or larger than the arrays.
        SetPictures(c.pictures < 0 ? 0 : c.pictures, 0);
        g_PictureNameCount = c.pictures;
        g_EndingFlagCount = c.endings;
        SavePictureFlags();
        EXPECT_EQ(Stored(PICTURE_FILE).size(), 4096u) << c.pictures << " " << c.endings;
    }
}

TEST_F(ReadFlagsTest, MissingFilesReadAsNothingSeen) {
    // SetUp has already cleared the arrays, so they are filled first; zeros found afterwards can
    // only come from LoadReadFlags.
    std::memset(g_PictureSeenFlags, 0xFF, sizeof g_PictureSeenFlags);
    std::memset(g_EndingFlags, 0xFF, sizeof g_EndingFlags);
    std::memset(g_MessageReadBits, 0xFF, sizeof g_MessageReadBits);
    LoadReadFlags();
    EXPECT_EQ(std::count(std::begin(g_PictureSeenFlags), std::end(g_PictureSeenFlags), 0),
              PICTURE_FLAG_COUNT);
    EXPECT_EQ(std::count(std::begin(g_EndingFlags), std::end(g_EndingFlags), 0), ENDING_FLAG_COUNT);
    EXPECT_EQ(std::count(std::begin(g_MessageReadBits), std::end(g_MessageReadBits), 0), MESSAGE_READ_BYTES);
}

TEST_F(ReadFlagsTest, StoredFlagsAreMaskedWithFillerAndReadBackExactly) {
    SetPictures(200, 27);
    // Picture i uses mask entry i mod 8 and ending k entry k mod 7. Steps of 3 and 4 share no
    // factor with 8 and 7, so both loops reach each entry of their cycle; the endings, for
    // instance, use 0, 4, 1, 5, 2, 6 and 3.
    for (int i = 0; i < 200; i += 3) g_PictureSeenFlags[i] = READ_FLAG_MASKS[i % 8];
    for (int k = 0; k < 27; k += 4) g_EndingFlags[k] = READ_FLAG_MASKS[k % 7];
    uint8_t pictures[PICTURE_FLAG_COUNT], endings[ENDING_FLAG_COUNT];
    // Copies to compare with, since the arrays are wiped before the file is read back.
    std::memcpy(pictures, g_PictureSeenFlags, sizeof pictures);
    std::memcpy(endings, g_EndingFlags, sizeof endings);
    SavePictureFlags();

    std::string data = Stored(PICTURE_FILE);
    ASSERT_EQ(data.size(), 4096u);
    std::set<int> flagNoise, tail;
    for (int i = 0; i < 200; ++i) {
        uint8_t mask = READ_FLAG_MASKS[i % 8];
        // Holds for unset flags as well: there the masked bits must be zero whatever the filler
        // around them is.
        EXPECT_EQ(At(data, i) & mask, pictures[i]) << i;
        flagNoise.insert(At(data, i) & ~mask);
    }
    // The ending bytes start at the picture count, here 200, and reach 226, which leaves 227
    // onwards as tail.
    for (int k = 0; k < 27; ++k) {
        uint8_t mask = READ_FLAG_MASKS[k % 7];
        EXPECT_EQ(At(data, 200 + k) & mask, endings[k]) << k;
        flagNoise.insert(At(data, 200 + k) & ~mask);
    }
    for (size_t i = 227; i < data.size(); ++i) tail.insert(At(data, i));
    // The bits beside the flags and the bytes behind them are noise, not zeros.
    EXPECT_GT(flagNoise.size(), 32u);
    // The limits sit well below what random bytes give, so chance does not fail the test: the tail
    // has 3869 bytes to spread over 256 values.
    EXPECT_GT(tail.size(), 128u);

    std::memset(g_PictureSeenFlags, 0, sizeof g_PictureSeenFlags);
    std::memset(g_EndingFlags, 0, sizeof g_EndingFlags);
    LoadReadFlags();
    // Compares the whole arrays, so the entries past the 200 pictures in use must have come back
    // as zero too.
    EXPECT_EQ(std::memcmp(g_PictureSeenFlags, pictures, sizeof pictures), 0);
    EXPECT_EQ(std::memcmp(g_EndingFlags, endings, sizeof endings), 0);
}

TEST_F(ReadFlagsTest, LongRunsOfEqualBytesMarkTheFileAsDamaged) {
    // Bytes 0 to 299 are pictures and 300 to 326 endings, so the run at 400 lies wholly in the
    // tail.
    SetPictures(300, 27);
    struct Case {
        const char* what;
        int runStart, runLength;
        bool kept;
    } cases[] = {
        {"no run", 0, 0, true},
        {"101 equal bytes", 100, 101, true},
        {"102 equal bytes", 100, 102, false},
        {"a run in the tail does not count", 400, 500, true},
        // 80 picture bytes and the 27 ending bytes behind them: the run starts again at the endings.
        {"a run across the two regions", 220, 107, true},
        {"all zero", 0, 4096, false},
    };
    for (const Case& c : cases) {
        std::string data(4096, '\0');
        // Neighbours that always differ, with bit 0 clear in the first picture.
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 37 + 10);
        // 0xFF contains each mask, so a run that is accepted loads as seen flags and cannot be
        // mistaken for a rejected file. The zero fill is reserved for the case that covers the
        // whole file.
        for (int i = c.runStart; i < c.runStart + c.runLength; ++i)
            data[i] = c.runLength == 4096 ? 0 : '\xFF';
        test::WriteFile(PICTURE_FILE, data);
        LoadReadFlags();
        // A damaged file must leave both arrays empty, even where the run touches the picture
        // bytes alone.
        bool anySet = std::count(std::begin(g_PictureSeenFlags), std::end(g_PictureSeenFlags), 0) !=
                          PICTURE_FLAG_COUNT ||
                      std::count(std::begin(g_EndingFlags), std::end(g_EndingFlags), 0) != ENDING_FLAG_COUNT;
        EXPECT_EQ(anySet, c.kept) << c.what;
        if (!c.kept) continue;
        // Only the masks decide: picture i is seen when its byte holds mask entry i mod 8.
        for (int i = 0; i < 300; ++i)
            EXPECT_EQ(g_PictureSeenFlags[i], static_cast<uint8_t>(data[i]) & READ_FLAG_MASKS[i % 8])
                << c.what << i;
        for (int k = 0; k < 27; ++k)
            EXPECT_EQ(g_EndingFlags[k], static_cast<uint8_t>(data[300 + k]) & READ_FLAG_MASKS[k % 7])
                << c.what << k;
    }
}

TEST_F(ReadFlagsTest, CountsBeyondTheArraysAreCapped) {
    // Valid names go up to P656, and only then are the counts pushed past the arrays.
    SetPictures(PICTURE_FLAG_COUNT, 0);
    g_PictureNameCount = 5000;
    g_EndingFlagCount = 300;
    MarkPictureSeen("P656");
    // 26 is the last ending the array holds, and 26 mod 7 selects mask entry 5.
    g_EndingFlags[26] = READ_FLAG_MASKS[26 % 7];
    SavePictureFlags();
    std::string data = Stored(PICTURE_FILE);
    ASSERT_EQ(data.size(), 4096u);
    // The endings follow the 657 picture bytes.
    EXPECT_EQ(At(data, 656) & READ_FLAG_MASKS[656 % 8], READ_FLAG_MASKS[656 % 8]);
    // Uses the capped count of 657, which puts this ending at byte 683; the raw count of 5000
    // would place it beyond the 4096 bytes.
    EXPECT_EQ(At(data, 657 + 26) & READ_FLAG_MASKS[26 % 7], READ_FLAG_MASKS[26 % 7]);
    std::memset(g_PictureSeenFlags, 0, sizeof g_PictureSeenFlags);
    std::memset(g_EndingFlags, 0, sizeof g_EndingFlags);
    LoadReadFlags();
    EXPECT_EQ(g_PictureSeenFlags[656], READ_FLAG_MASKS[656 % 8]);
    EXPECT_EQ(g_EndingFlags[26], READ_FLAG_MASKS[26 % 7]);
}

TEST_F(ReadFlagsTest, MarkingAPictureWritesOnlyWhenItsFlagChanges) {
    MarkPictureSeen("P9");
    EXPECT_EQ(g_PictureSeenFlags[9], READ_FLAG_MASKS[1]);
    ASSERT_TRUE(test::Exists(PICTURE_FILE));
    // Removing the file turns it into a probe: it exists again only if the next call wrote it.
    ASSERT_EQ(std::remove(PICTURE_FILE), 0);
    MarkPictureSeen("P9");
    EXPECT_FALSE(test::Exists(PICTURE_FILE));
    MarkPictureSeen("P10");
    EXPECT_TRUE(test::Exists(PICTURE_FILE));
    // 10 mod 8 is 2, just as 9 mod 8 gave entry 1 above.
    EXPECT_EQ(g_PictureSeenFlags[10], READ_FLAG_MASKS[2]);
}

TEST_F(ReadFlagsTest, OnlyAWholeCaseSensitiveNameMarksAPicture) {
    m_names[3] = "BG01";
    m_names[4] = "BG01";  // the first of equal names is the one marked
    // Assigning to a string can move its characters, so the table needs the pointers anew.
    g_PictureNames[3] = m_names[3].c_str();
    g_PictureNames[4] = m_names[4].c_str();
    g_PictureNames[50] = m_names[50].c_str();  // beyond the count
    struct Case {
        const char* name;
        int marked;  // -1: none
    } cases[] = {
        {"BG01", 3}, {"bg01", -1},  {"BG0", -1}, {"BG01A", -1},
        {"", -1},    {nullptr, -1}, {"P50", -1}, {"P39", 39},
    };
    for (const Case& c : cases) {
        std::memset(g_PictureSeenFlags, 0, sizeof g_PictureSeenFlags);
        // The result is ignored because the previous case may not have written a file.
        std::remove(PICTURE_FILE);
        MarkPictureSeen(c.name);
        int seen = -1, count = 0;
        // Keeps the index of the last flag found and counts them, so a duplicate name that marked
        // both 3 and 4 would show up twice over.
        for (int i = 0; i < PICTURE_FLAG_COUNT; ++i)
            if (g_PictureSeenFlags[i]) seen = i, ++count;
        EXPECT_EQ(seen, c.marked) << (c.name ? c.name : "null");
        EXPECT_LE(count, 1);
        EXPECT_EQ(test::Exists(PICTURE_FILE), c.marked >= 0) << (c.name ? c.name : "null");
    }
}

TEST_F(ReadFlagsTest, SeenRecordingOffStopsMarking) {
    g_SeenRecordingOff = 1;
    MarkPictureSeen("P1");
    EXPECT_EQ(g_PictureSeenFlags[1], 0);
    EXPECT_FALSE(test::Exists(PICTURE_FILE));
    // The same call with the switch back at 0 does record, which shows that nothing else had
    // stopped it.
    g_SeenRecordingOff = 0;
    MarkPictureSeen("P1");
    EXPECT_EQ(g_PictureSeenFlags[1], READ_FLAG_MASKS[1]);
}

TEST_F(ReadFlagsTest, MessageBitsRoundTripAndAreNotWrittenFromADisc) {
    // Sets bits in the first two bytes and the very last one, so a copy that is cut short at the
    // end is noticed.
    g_MessageReadBits[0] = 0x01;
    g_MessageReadBits[1] = 0x81;
    g_MessageReadBits[MESSAGE_READ_BYTES - 1] = 0x80;
    std::vector<uint8_t> bits(g_MessageReadBits, g_MessageReadBits + MESSAGE_READ_BYTES);
    SaveMessageFlags();
    std::string data = Stored(MESSAGE_FILE);
    ASSERT_EQ(data.size(), static_cast<size_t>(MESSAGE_READ_BYTES));
    EXPECT_EQ(std::memcmp(data.data(), bits.data(), bits.size()), 0);  // unmasked, in memory order
    std::memset(g_MessageReadBits, 0, sizeof g_MessageReadBits);
    LoadReadFlags();
    EXPECT_EQ(std::memcmp(g_MessageReadBits, bits.data(), bits.size()), 0);

    // From a disc the message file stays as it is; the picture file is still written.
    ASSERT_EQ(std::remove(MESSAGE_FILE), 0);
    g_RunningFromDisc = 1;
    SaveMessageFlags();
    EXPECT_FALSE(test::Exists(MESSAGE_FILE));
    MarkPictureSeen("P0");
    EXPECT_TRUE(test::Exists(PICTURE_FILE));
}

TEST_F(ReadFlagsTest, AShortMessageFileLeavesTheRestUnread) {
    // The length is given because the data contains a zero byte, at which a plain C string would
    // end.
    test::WriteFile(MESSAGE_FILE, std::string("\x03\x00\x10", 3));
    // Filled with ones so that the zeros behind the third byte must have been put there by the
    // load.
    std::memset(g_MessageReadBits, 0xFF, sizeof g_MessageReadBits);
    LoadReadFlags();
    EXPECT_EQ(g_MessageReadBits[0], 0x03);
    EXPECT_EQ(g_MessageReadBits[2], 0x10);
    EXPECT_EQ(std::count(g_MessageReadBits + 3, g_MessageReadBits + MESSAGE_READ_BYTES, 0),
              MESSAGE_READ_BYTES - 3);
}

TEST_F(ReadFlagsTest, TheEndingOpcodesSetTestAndStoreAnEnding) {
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(
        AssembleScenario("set_ending_flag 9\nget_ending_flag 9 v1\nget_ending_flag 8 v2\n"
                         "set_ending_flag 0\nset_ending_flag 28\n",
                         image, error))
        << error;
    SetScenarioImage(image.data(), static_cast<uint32_t>(image.size()));
    // 7 is neither answer, so the 0 expected in v2 must have been written.
    g_ScriptVars[1] = g_ScriptVars[2] = 7;
    while (ScriptOffset() < image.size() && !g_ScriptFault) DispatchOpcode(ReadScriptWord());
    // Endings are numbered from 1 in scripts: 9 lands in index 8, whose mask entry is 8 mod 7, or
    // 1. The numbers 0 and 28 fall outside the 27 endings, and the count below shows that they set
    // nothing.
    EXPECT_EQ(g_EndingFlags[8], READ_FLAG_MASKS[8 % 7]);
    EXPECT_EQ(g_ScriptVars[1], 1);
    EXPECT_EQ(g_ScriptVars[2], 0);
    EXPECT_EQ(std::count(std::begin(g_EndingFlags), std::end(g_EndingFlags), 0), ENDING_FLAG_COUNT - 1);
    // No save function is called here, so the file comes from set_ending_flag itself. With 40
    // pictures, ending index 8 is byte 48.
    std::string data = Stored(PICTURE_FILE);
    ASSERT_EQ(data.size(), 4096u);
    EXPECT_EQ(At(data, 40 + 8) & READ_FLAG_MASKS[1], READ_FLAG_MASKS[1]);
}
