// Picture effects: the tint keywords, colour maps from ".AMP" files and "CG\TCP.TPF", the effect table the
// script string fills and its look-up, and the background blurs.
#include "render/picture_effects.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "render/image_header.h"
#include "render/render_fixture.h"
#include "render/scene_record.h"
#include "test_support.h"
#include "tools/mkgame/colour_maps.h"
#include "tools/mkgame/pictures.h"

namespace {

using Bgr = std::array<uint8_t, 3>;

// Byte 0 goes into the lowest bits and byte 2 into bits 16 to 23, with full alpha: {10, 20, 30}
// becomes 0xFF1E140A.
uint32_t Argb(Bgr p) {
    return 0xFF000000u | p[2] << 16 | p[1] << 8 | p[0];
}

// A picture of the given pixels (top row first) with a mask, so that the mask can be checked untouched.
std::vector<uint8_t> Picture(const std::vector<Bgr>& pixels, int width) {
    std::vector<uint32_t> argb;
    for (const Bgr& p : pixels) argb.push_back(Argb(p));
    // Alpha 0x80 is stored as mask byte 127. The first pixel is written without a check, so the
    // list must not be empty, and its length must be a multiple of the width.
    argb[0] &= 0x80FFFFFFu;  // one half-transparent pixel: its mask byte is not 0
    return MakeInMemoryPicture(argb.data(), width, static_cast<int>(pixels.size()) / width, true);
}

// The pixels of a picture, top row first.
std::vector<Bgr> Pixels(const std::vector<uint8_t>& picture) {
    BmpView view;
    EXPECT_TRUE(ReadBmpView(picture.data(), picture.size(), false, &view));
    std::vector<Bgr> out;
    // The rows are stored from the bottom up, so the last stored row is read first.
    for (int row = view.height - 1; row >= 0; --row)
        for (int column = 0; column < view.width; ++column) {
            const uint8_t* p = view.pixels + (static_cast<size_t>(row) * view.width + column) * 3;
            out.push_back({p[0], p[1], p[2]});
        }
    return out;
}

std::vector<uint8_t> Mask(const std::vector<uint8_t>& picture) {
    BmpView view;
    EXPECT_TRUE(ReadBmpView(picture.data(), picture.size(), true, &view));
    // The bytes stay in stored order, bottom row first. That is enough here because they are only
    // compared with another result of this function.
    return std::vector<uint8_t>(view.mask, view.mask + static_cast<size_t>(view.maskWidth) * view.maskHeight);
}

// Runs an effect over two equal pixels and returns the result. The first pixel is half transparent
// and the second opaque, so their equality afterwards shows that the mask has no influence on the
// colours. A name that is neither a keyword nor a colour map returns the pixel as it came in.
Bgr Apply(const char* effect, Bgr pixel) {
    std::vector<uint8_t> picture = Picture({pixel, pixel}, 2);
    std::vector<uint8_t> mask = Mask(picture);
    ApplyPictureEffect(effect, picture.data(), picture.size());
    EXPECT_EQ(Mask(picture), mask) << effect;
    std::vector<Bgr> out = Pixels(picture);
    EXPECT_EQ(out[0], out[1]) << effect;
    return out[0];
}

struct KeywordCase {
    const char* effect;
    Bgr in;
    Bgr out;
};

class PictureEffectsTest : public ::testing::Test {
  protected:
    // Writes the map files into the current directory, from which the effects then read them. A
    // failed assertion here leaves only this helper, not the test that called it.
    void Maps(const std::string& source) {
        std::string error;
        ASSERT_TRUE(BuildColourMaps(source, ".", error)) << error;
    }
    test::TempDir m_dir;
};

TEST_F(PictureEffectsTest, KeywordsComputePerPixel) {
    // Divisions cut off the fraction. MONO adds 1 before dividing by 3, so white gives 766 / 3 =
    // 255. REVMONO weighs the bytes in thousandths and subtracts the sum from 255: byte 0 at 100
    // gives 100 * 298 / 1000 = 29, hence 226. TDOWN halves, so 3 becomes 1. A keyword has to match
    // exactly, including case and trailing spaces.
    const KeywordCase cases[] = {
        {"NONE", {10, 20, 30}, {10, 20, 30}},
        {"NULL", {10, 20, 30}, {10, 20, 30}},
        {"MONO", {10, 20, 31}, {20, 20, 20}},  // (10 + 20 + 31 + 1) / 3
        {"MONO", {255, 255, 255}, {255, 255, 255}},
        {"REVMONO", {255, 255, 255}, {2, 2, 2}},    // 75 + 149 + 29 = 253
        {"REVMONO", {100, 0, 0}, {226, 226, 226}},  // byte 0 weighs 298
        {"REVMONO", {0, 0, 100}, {244, 244, 244}},  // byte 2 weighs 114
        {"TDOWN", {255, 128, 3}, {127, 64, 1}},
        {"SEPIA", {255, 255, 255}, {145, 199, 239}},
        {"SEPIA", {0, 0, 0}, {0, 0, 0}},
        {"SEPIA", {0, 0, 255}, {16, 22, 27}},  // L = 29.19...
        {"BLACK", {10, 20, 30}, {0, 0, 0}},
        {"WHITE", {10, 20, 30}, {255, 255, 255}},
        {"NEGA", {10, 20, 30}, {245, 235, 225}},
        {"MONO ", {10, 20, 30}, {10, 20, 30}},  // not a keyword, and no such colour map
        {"mono", {10, 20, 30}, {10, 20, 30}},
        {"", {10, 20, 30}, {10, 20, 30}},
    };
    for (const KeywordCase& c : cases) EXPECT_EQ(Apply(c.effect, c.in), c.out) << '"' << c.effect << '"';
}

TEST_F(PictureEffectsTest, MonoAndNegaOnASmallImage) {
    const std::vector<Bgr> in = {{0, 0, 0},   {1, 2, 3}, {200, 100, 50},
                                 {255, 0, 0}, {9, 9, 9}, {254, 255, 255}};
    std::vector<uint8_t> mono = Picture(in, 3);
    // The third pixel gives (200 + 100 + 50 + 1) / 3 = 117 and the fourth (255 + 1) / 3 = 85.
    ApplyPictureEffect("MONO", mono.data(), mono.size());
    const std::vector<Bgr> grey = {{0, 0, 0},    {2, 2, 2}, {117, 117, 117},
                                   {85, 85, 85}, {9, 9, 9}, {255, 255, 255}};
    EXPECT_EQ(Pixels(mono), grey);
    std::vector<uint8_t> nega = Picture(in, 3);
    ApplyPictureEffect("NEGA", nega.data(), nega.size());
    const std::vector<Bgr> negative = {{255, 255, 255}, {254, 253, 252}, {55, 155, 205},
                                       {0, 255, 255},   {246, 246, 246}, {1, 0, 0}};
    EXPECT_EQ(Pixels(nega), negative);
}

TEST_F(PictureEffectsTest, DamagedPicturesAreLeftAlone) {
    std::vector<uint8_t> picture = Picture({{1, 2, 3}, {4, 5, 6}}, 2);
    // 58 bytes are the 54 of the header and 4 of the 6 colour bytes. The effect must refuse the
    // whole picture, not invert the four bytes that are there.
    std::vector<uint8_t> cut(picture.begin(), picture.begin() + 58);  // the colour image cut short
    std::vector<uint8_t> kept = cut;
    ApplyPictureEffect("NEGA", cut.data(), cut.size());
    EXPECT_EQ(cut, kept);
    // A null picture and a null effect name must both return without touching anything.
    ApplyPictureEffect("NEGA", nullptr, 0);
    ApplyPictureEffect(nullptr, picture.data(), picture.size());
}

TEST_F(PictureEffectsTest, AmpMapsCurvesByColourByte) {
    Maps(
        "amp WARM red=const:200 green=invert blue=shift:1\n"
        "amp HALF size=256 red=invert\n");
    // Green is inverted to 255 - 20 = 235, red becomes the constant 200, and shift:1 halves blue
    // from 10 to 5. The red curve applies to byte 2 and the blue one to byte 0.
    EXPECT_EQ(Apply("WARM", {10, 20, 30}), (Bgr{5, 235, 200}));
    // The short file gives the red curve; the rest of the map stays zero.
    EXPECT_EQ(Apply("HALF", {10, 20, 30}), (Bgr{0, 0, 225}));
    uint8_t map[COLOUR_MAP_SIZE];
    // The result is the number of bytes read, so a short file is still accepted and only 0 means
    // that there is no map.
    EXPECT_EQ(ReadAmpColourMap("HALF", map), 256);
    EXPECT_EQ(ReadAmpColourMap("MISSING", map), 0);
}

TEST_F(PictureEffectsTest, TpfMapFoundInEverySlotUpToTheLast) {
    Maps(
        "tpf FIRST red=const:1\n"
        "tpf SECOND green=const:2\n"
        "tpf NAME_OF_TWENTY_BYTES blue=const:3\n");
    // A curve that the source does not name leaves its colour as it was: just byte 2 changes here.
    EXPECT_EQ(Apply("FIRST", {10, 20, 30}), (Bgr{10, 20, 1}));
    EXPECT_EQ(Apply("SECOND", {10, 20, 30}), (Bgr{10, 2, 30}));
    EXPECT_EQ(Apply("NAME_OF_TWENTY_BYTES", {10, 20, 30}), (Bgr{3, 20, 30}));
    // Names are compared within the slot's 20 bytes.
    EXPECT_EQ(Apply("NAME_OF_TWENTY_BYTESX", {10, 20, 30}), (Bgr{3, 20, 30}));
    EXPECT_EQ(Apply("THIRD", {10, 20, 30}), (Bgr{10, 20, 30}));
    // The start of a stored name is not a match; FIRS differs from FIRST at its fifth byte.
    EXPECT_EQ(Apply("FIRS", {10, 20, 30}), (Bgr{10, 20, 30}));
}

TEST_F(PictureEffectsTest, GameBuilderWritesColourMapsFromTheCommandLine) {
    test::WriteFile("maps.txt", "amp COOL blue=const:250\ntpf NIGHT green=const:3\n");
    // The tool's second argument is the output directory, here the one the effects read from. Both
    // kinds of map must then work as if built by the Maps helper.
    ASSERT_EQ(test::RunMkgame("colour-maps maps.txt ."), 0);
    EXPECT_EQ(Apply("COOL", {10, 20, 30}), (Bgr{250, 20, 30}));
    EXPECT_EQ(Apply("NIGHT", {10, 20, 30}), (Bgr{10, 3, 30}));
    test::WriteFile("bad.txt", "amp COOL blue=nothing\n");
    // An unknown curve ends the tool with exit code 1, so a calling script can notice the error.
    EXPECT_EQ(test::RunMkgame("colour-maps bad.txt ."), 1);
}

TEST_F(PictureEffectsTest, AmpFileComesBeforeTheTpfEntry) {
    Maps(
        "amp BOTH red=const:9\n"
        "tpf BOTH red=const:77\n");
    // The value 9 comes from the AMP file; 77 would mean that the TPF entry had been asked first.
    EXPECT_EQ(Apply("BOTH", {10, 20, 30}), (Bgr{10, 20, 9}));
}

TEST_F(PictureEffectsTest, TpfNamesAreStoredScrambled) {
    std::vector<uint8_t> file = MakeTpfFile({{"AB", std::vector<uint8_t>(COLOUR_MAP_SIZE, 0)}},
                                            std::string(TPF_IDENTITY, TPF_IDENTITY_SIZE));
    ASSERT_EQ(file.size(), TPF_MAPS_OFFSET + COLOUR_MAP_SIZE);
    // The name slot begins at byte 24 and holds each character with its bits inverted: 'A', 0x41,
    // is stored as 0xBE. The byte after the name is plain 0, not an inverted 0. The count of 1 is
    // kept as -1, whose lowest byte is 0xFF.
    EXPECT_EQ(file[24], static_cast<uint8_t>(~'A'));
    EXPECT_EQ(file[25], static_cast<uint8_t>(~'B'));
    EXPECT_EQ(file[26], 0);
    EXPECT_EQ(file[20], 0xFF);  // the count, negated
}

struct TpfRefusal {
    const char* what;
    std::vector<uint8_t> file;
};

TEST_F(PictureEffectsTest, DamagedTpfFilesAreRefused) {
    const std::string identity(TPF_IDENTITY, TPF_IDENTITY_SIZE);
    ColourMapBytes map(COLOUR_MAP_SIZE, 7);
    std::vector<std::pair<std::string, ColourMapBytes>> one = {{"MAP", map}};
    std::vector<uint8_t> good = MakeTpfFile(one, identity);
    // The file ends with its only map, so dropping one byte leaves that map incomplete.
    std::vector<uint8_t> cutMap(good.begin(), good.end() - 1);
    std::vector<uint8_t> cutNames(good.begin(), good.begin() + 30);
    const TpfRefusal cases[] = {
        {"count 64", MakeTpfFile(one, identity, 64)},
        {"count -1", MakeTpfFile(one, identity, -1 - 0x100000000LL)},  // stored as 1, read as -1
        {"count 2^31", MakeTpfFile(one, identity, 0x80000000LL)},
        {"count 0", MakeTpfFile(one, identity, 0)},
        {"identity", MakeTpfFile(one, "TAVEN_TCPAC_IDENX")},
        {"map cut short", cutMap},
        {"names cut short", cutNames},
        {"head only", std::vector<uint8_t>(good.begin(), good.begin() + 10)},
    };
    uint8_t read[COLOUR_MAP_SIZE];
    mkdir("CG", 0755);
    test::WriteFile("CG/TCP.TPF", std::string(good.begin(), good.end()));
    // The undamaged file is read first, which shows that the name and place are right and that the
    // refusals below come from the damage alone.
    ASSERT_EQ(ReadTpfColourMap("MAP", read), 1);
    EXPECT_EQ(read[100], 7);
    for (const TpfRefusal& c : cases) {
        test::WriteFile("CG/TCP.TPF", std::string(c.file.begin(), c.file.end()));
        EXPECT_EQ(ReadTpfColourMap("MAP", read), 0) << c.what;
        // A refused file has to leave the picture unchanged, just like an unknown effect name.
        EXPECT_EQ(Apply("MAP", {10, 20, 30}), (Bgr{10, 20, 30})) << c.what;
    }
}

TEST_F(PictureEffectsTest, MapSourceErrorsAreReported) {
    const char* const bad[] = {
        "amp X red=bogus",      "amp X size=999", "tpf NAME_LONGER_THAN_TWENTY_BYTES", "what",
        "amp X points:5:5,4:4", "amp X hex:1"};
    // Each source must fail and also explain why, since the message is all a user of the builder
    // gets to see.
    for (const char* source : bad) {
        std::string error;
        EXPECT_FALSE(BuildColourMaps(source, ".", error)) << source;
        EXPECT_FALSE(error.empty()) << source;
    }
    uint8_t curve[256];
    std::string error;
    // Between two points the curve is a straight line: at 50, halfway from 0 to 100, it is 200 *
    // 50 / 100 = 100. From 100 to 255 both ends are 200, so it stays level.
    ASSERT_TRUE(ParseColourCurve("points:0:0,100:200,255:200", curve, error)) << error;
    EXPECT_EQ(curve[50], 100);
    EXPECT_EQ(curve[100], 200);
    EXPECT_EQ(curve[255], 200);
}

// ---- the effect table

struct Entry {
    std::string key;
    std::string effect;
};

void SetTable(const std::vector<Entry>& entries) {
    // Entries beyond those given stay all zero, with key length 0. The look-up test with a count
    // that is too large depends on this.
    std::memset(g_EffectTable, 0, sizeof g_EffectTable);
    for (size_t i = 0; i < entries.size(); ++i) {
        // The key may fill its field without an ending zero, while the effect copy leaves the last
        // byte free so that its string always ends.
        std::strncpy(g_EffectTable[i].key, entries[i].key.c_str(), sizeof g_EffectTable[i].key);
        std::strncpy(g_EffectTable[i].effect, entries[i].effect.c_str(), sizeof g_EffectTable[i].effect - 1);
        g_EffectTable[i].keyLength = static_cast<int32_t>(std::min<size_t>(entries[i].key.size(), 3));
    }
    g_EffectCount = static_cast<int32_t>(entries.size());
}

std::vector<Entry> Table() {
    std::vector<Entry> out;
    for (int i = 0; i < g_EffectCount; ++i) {
        // The parser writes three-letter keys, CH0 to CH3 or ALL. The strings below are read with
        // strnlen because a full field need not end in a zero.
        EXPECT_EQ(g_EffectTable[i].keyLength, 3);
        out.push_back({std::string(g_EffectTable[i].key, strnlen(g_EffectTable[i].key, 8)),
                       std::string(g_EffectTable[i].effect, strnlen(g_EffectTable[i].effect, 36))});
    }
    return out;
}

bool operator==(const Entry& a, const Entry& b) {
    return a.key == b.key && a.effect == b.effect;
}
// Lets a failed table comparison print its entries as readable pairs instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Entry& e) {
    return out << '{' << e.key << ',' << e.effect << '}';
}

struct ParseCase {
    const char* text;
    std::array<const char*, 4> requested;  // channels 0 to 3
    std::vector<Entry> table;
};

class EffectTableTest : public ::testing::Test {
  protected:
    // The scene record and the effect table are globals, so whatever an earlier test parsed has to
    // be cleared.
    void SetUp() override {
        std::memset(g_SceneRecord, 0, sizeof g_SceneRecord);
        SetTable({});
    }
};

TEST_F(EffectTableTest, ParsesScriptStrings) {
    const std::string longName(40, 'L');
    const std::string longText = "/1:" + longName;
    const Entry old = {"ALL", "OLD"};  // in the table before every string
    // After a slash, digits 1, 2 and 3 choose channels 0, 1 and 2, digit 0 chooses channel 3, and
    // 4 or A chooses all. A channel keeps the first name it gets, and channels without one get
    // NULL. Each name read adds entries for all channels requested so far, which is why CH3
    // appears twice for "/0:SEPIA/12:MONO". NULL or NONE for all channels empties the table, even
    // of older entries. Names are cut to 32 characters.
    const ParseCase cases[] = {
        {"/A:NULL", {"NULL", "NULL", "NULL", "NULL"}, {}},
        {"/4:NONE", {"NONE", "NONE", "NONE", "NONE"}, {}},
        {"/A:SEPIA", {"SEPIA", "SEPIA", "SEPIA", "SEPIA"}, {old, {"ALL", "SEPIA"}}},
        {"/0:1MONO", {"NULL", "NULL", "NULL", "MONO"}, {old, {"CH3", "MONO"}}},
        {"/0:A0MONO", {"NULL", "NULL", "NULL", "MONO"}, {old, {"CH3", "MONO"}}},  // a name cannot start so
        {"/0:5X", {"NULL", "NULL", "NULL", "5X"}, {old, {"CH3", "5X"}}},
        {"/0:/1:X", {"NULL", "NULL", "NULL", "X"}, {old, {"CH3", "X"}}},
        {"/0:SEPIA/12:MONO",
         {"MONO", "MONO", "NULL", "SEPIA"},
         {old, {"CH3", "SEPIA"}, {"CH0", "MONO"}, {"CH1", "MONO"}, {"CH3", "SEPIA"}}},
        {"/3:A:B", {"NULL", "NULL", "B", "NULL"}, {old, {"CH2", "B"}}},  // "A" and ":" are passed over
        {"/3:X:Y", {"NULL", "NULL", "X", "NULL"}, {old, {"CH2", "X"}, {"CH2", "X"}}},
        {"/1:X/1:Y", {"X", "NULL", "NULL", "NULL"}, {old, {"CH0", "X"}, {"CH0", "X"}}},
        {"/0A:NEGA", {"NEGA", "NEGA", "NEGA", "NEGA"}, {old, {"ALL", "NEGA"}}},
        {"X/0:MONO", {"NULL", "NULL", "NULL", "MONO"}, {old, {"CH3", "MONO"}}},
        {"0:MONO", {"NULL", "NULL", "NULL", "NULL"}, {old}},
        {"", {"NULL", "NULL", "NULL", "NULL"}, {old}},
        {longText.c_str(),
         {"LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL", "NULL", "NULL", "NULL"},
         {old, {"CH0", "LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL"}}},
    };
    for (const ParseCase& c : cases) {
        std::memset(g_SceneRecord, 0, sizeof g_SceneRecord);
        // Parsing adds to the table that is already there, so each case has to start again from
        // the one old entry.
        SetTable({old});
        ParseEffectChannels(c.text);
        for (int channel = 0; channel < 4; ++channel)
            EXPECT_STREQ(g_SceneRecord[channel].requestedEffect, c.requested[channel])
                << c.text << " " << channel;
        const std::vector<Entry>& expected = c.table;
        EXPECT_EQ(Table(), expected) << c.text;
    }
}

TEST_F(EffectTableTest, HoldsAtMostThirtyTwoEntriesTheNewestLast) {
    for (int i = 0; i < 40; ++i) ParseEffectChannels(("/1:E" + std::to_string(i)).c_str());
    std::vector<Entry> table = Table();
    ASSERT_EQ(table.size(), 32u);
    EXPECT_EQ(table.back(), (Entry{"CH0", "E39"}));
    // 40 entries went into 32 places, so E0 to E7 were pushed out.
    EXPECT_EQ(table.front(), (Entry{"CH0", "E8"}));
    EXPECT_EQ(FindEffectEntry("CG\\BG01", 0), 31);
    // A full table gives up the oldest entry of the new entry's key.
    SetTable({});
    for (int i = 0; i < 32; ++i) ParseEffectChannels(i == 0 ? "/0:FIRST" : "/1:MORE");
    ASSERT_EQ(g_EffectCount, 32);
    ParseEffectChannels("/1:NEWEST");
    EXPECT_EQ(Table().back(), (Entry{"CH0", "NEWEST"}));
    // The single CH3 entry at index 0 is the oldest of all, yet it survives, because the new CH0
    // entry displaced another CH0 entry.
    EXPECT_EQ(FindEffectEntry("BG", 3), 0);
}

struct FindCase {
    std::vector<Entry> table;
    const char* name;
    int channel;
    int expected;
};

TEST_F(EffectTableTest, FindsTheEntryToApply) {
    // A key that begins the last path component wins over a channel key, even a later one: BG0 at
    // index 0 beats CH2 at index 1. Among entries with the same channel key or with ALL the last
    // one counts. A channel without an entry of its own falls back to ALL, and -1 means that
    // nothing applies.
    const FindCase cases[] = {
        {{{"ALL", "X"}, {"CH2", "Y"}}, "CG\\BG01", 2, 1},
        {{{"ALL", "X"}, {"CH2", "Y"}}, "CG\\BG01", 1, 0},
        {{{"ALL", "X"}}, "CG\\BG01", 2, 0},
        {{}, "CG\\BG01", 2, -1},
        {{{"CH1", "Y"}}, "CG\\BG01", 2, -1},
        {{{"CH2", "Y"}, {"BG0", "Z"}}, "CG\\BG01", 2, 1},
        {{{"BG0", "Z"}, {"CH2", "Y"}}, "CG\\SUB\\BG01", 2, 0},
        {{{"BG0", "Z"}}, "BG0XCG\\ST01", 2, -1},  // only the last component counts
        {{{"ALL", "X"}, {"ALL", "Y"}}, "CG\\BG01", 0, 1},
        {{{"CH3", "X"}, {"CH3", "Y"}}, "CG\\BG01", 3, 1},
        {{{"ALL", "X"}, {"CH3", "Y"}}, "CG\\BG01", 7, 0},
    };
    for (const FindCase& c : cases) {
        SetTable(c.table);
        EXPECT_EQ(FindEffectEntry(c.name, c.channel), c.expected) << c.name << " " << c.channel;
    }
    // A damaged count or key length from a save stays in bounds.
    SetTable({{"ALL", "X"}});
    g_EffectCount = 1000;
    // Entry 0 is passed over because BG01 does not begin with ALL. Entry 1 is the first empty one,
    // and the answer 1 shows that name keys are searched from the front.
    EXPECT_EQ(FindEffectEntry("CG\\BG01", 0), 1);  // the empty entries' keys of length 0 match any name
    g_EffectCount = -5;
    // A negative count is treated as an empty table.
    EXPECT_EQ(FindEffectEntry("CG\\BG01", 0), -1);
    SetTable({{"ALL", "X"}});
    g_EffectTable[0].keyLength = 1000;
    EXPECT_EQ(FindEffectEntry("ALL", 0), 0);
}

// ---- the blurs

struct BlurCase {
    const char* what;
    // The rectangle is in pixels from the top left and may reach outside the picture. Kind 1 is
    // the box and 2 the cross; the clipped cross case shows that 0 gives a cross too. The size
    // matters to the cross alone.
    int32_t x, y, width, height, kind, passes, size;
    std::vector<uint8_t> expected;  // byte 0 of every pixel, top row first
};

class BlurTest : public RendererFixture {};

// For the cross, each pixel becomes the rounded mean of a horizontal and a vertical arm, cut at
// the rectangle, with the pixel itself counted in both. At size 3 the middle has 3 + 3 samples and
// gives 2 * 255 / 6 = 85; the pixel above it has 3 + 2 and gives 255 / 5 = 51. A huge size gives
// that pixel 3 + 3 samples, so 255 / 6 rounds to 43. The 90 below the rectangle never enters a
// mean.
TEST_F(BlurTest, BlursTheBackgroundRectangle) {
    SceneRenderer* r = Make();
    ASSERT_TRUE(r->IsUsable());
    // A 3 x 4 picture: one bright pixel in the middle of the top three rows, one in the bottom row.
    const std::vector<uint8_t> source = {0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 90, 0};
    // The box changes only pixels whose eight neighbours all lie in the rectangle, here just the
    // middle: 255 / 9 = 28, and a second pass gives 28 / 9 = 3. A rectangle 2 wide has no such
    // pixel. In the last case x + width exceeds 32 bits, so a plain sum would overflow and could
    // pass for a rectangle inside the picture.
    const BlurCase cases[] = {
        {"box", 0, 0, 3, 3, 1, 1, 0, {0, 0, 0, 0, 28, 0, 0, 0, 0, 0, 90, 0}},
        {"box, two passes", 0, 0, 3, 3, 1, 2, 0, {0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 90, 0}},
        {"box, clipped", -4, -4, 7, 7, 1, 1, 0, {0, 0, 0, 0, 28, 0, 0, 0, 0, 0, 90, 0}},
        {"box, too narrow", 0, 0, 2, 3, 1, 1, 0, source},
        {"cross", 0, 0, 3, 3, 2, 1, 3, {0, 51, 0, 51, 85, 51, 0, 51, 0, 0, 90, 0}},
        {"cross, size 1", 0, 0, 3, 3, 2, 1, 1, source},
        {"cross, size 0", 0, 0, 3, 3, 2, 1, 0, source},
        {"cross, size below 0", 0, 0, 3, 3, 2, 1, -7, source},
        {"cross, huge size", 0, 0, 3, 3, 2, 1, 0x7FFFFFFF, {0, 43, 0, 43, 85, 43, 0, 43, 0, 0, 90, 0}},
        {"cross, clipped", -100, -100, 103, 103, 0, 1, 3, {0, 51, 0, 51, 85, 51, 0, 51, 0, 0, 90, 0}},
        {"no passes", 0, 0, 3, 3, 1, 0, 0, source},
        {"outside", 3, 0, 5, 5, 1, 1, 0, source},
        {"empty", 0, 0, 0, 3, 2, 1, 3, source},
        {"far out", 0x7FFFFFF0, 0x7FFFFFF0, 0x7FFFFFFF, 0x7FFFFFFF, 2, 1, 3, source},
    };
    for (const BlurCase& c : cases) {
        std::vector<uint32_t> argb;
        for (uint8_t v : source) argb.push_back(0xFF000000u | v | v << 8 | v << 16);
        std::vector<uint8_t> picture = MakeColourImage(argb.data(), 3, 4);
        // The buffer is reused between cases. Clearing 64 bytes past the picture gives each case
        // the same bytes behind it.
        std::memset(r->m_decodeBuffer.get(), 0, picture.size() + 64);
        std::memcpy(r->m_decodeBuffer.get(), picture.data(), picture.size());
        SceneRecordEntry& e = g_SceneRecord[SCENE_BACKGROUND_ENTRY];
        e.wordA = c.x;
        e.wordB = c.y;
        e.wordC = c.width;
        e.wordD = c.height;
        e.wordF = c.kind;
        e.wordG = c.passes;
        e.wordH = c.size;
        // The call takes no arguments: it reads the rectangle and the blur settings from the
        // background's scene record entry and works in place on the decode buffer. Both must be
        // filled in before it.
        BlurSceneImage();
        std::vector<uint8_t> blurred(r->m_decodeBuffer.get(), r->m_decodeBuffer.get() + picture.size());
        std::vector<uint8_t> got;
        for (const Bgr& p : Pixels(blurred)) {
            // The source is grey, so the three colour bytes must come out equal; byte 0 alone then
            // stands for the pixel in the comparison.
            EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << c.what;
            got.push_back(p[0]);
        }
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

}  // namespace
