/*
 * Checks that the comma-separated menu string text is split into the right globals, and that a
 * packed file which cannot be used is refused as a whole. Most tests pass a string to Parse, which
 * runs the parser on a writable copy; the last two write a packed ms.mhu into the temporary
 * directory and go through ReadMenuStringFile. The results are globals that outlive a single
 * parse, so several tests parse twice to see what the second one clears or overwrites.
 */
#include "shell/menu_strings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "script/layout_state.h"
#include "shell/decompressor.h"
#include "test_support.h"
#include "tools/mkgame/game_files.h"
#include "tools/mkgame/pack.h"

namespace {

// The header is followed by 18 values, the number a block must have. Some carry traps: a comment
// behind the title, blanks around 800, and text behind 450, which still has to be read as the
// number 450.
const char* kSinNo =
    "//SinNo,1,Title ; the caption,short,SCEN.SNR,OPT.INI,IDENT,5,155563,SP,VP,field eleven,f12,"
    "10,420, 800 ,180,40,450 ; not cut";

class MenuStringTest : public ::testing::Test {
protected:
    // The log goes into the temporary directory, where Log reads it back; error boxes leave their
    // text there.
    void SetUp() override {
        setenv("YOMITE_BACKEND", "headless", 1);
        setenv("YOMITE_LOG", (m_dir.path() + "/run.log").c_str(), 1);
    }
    void TearDown() override {
        FreeMenuStringText();
        unsetenv("YOMITE_LOG");
    }
    // The copy is held in the fixture so that it stays valid while a test reads the globals after
    // the parse. The closing zero is added by hand because a vector, unlike a string, has none.
    bool Parse(const std::string& text) {
        m_text = std::vector<char>(text.begin(), text.end());
        m_text.push_back('\0');
        return ParseMenuStrings(m_text.data());
    }
    void WriteMenuFile(const std::string& cp932) {
        std::vector<uint8_t> file = BuildMenuStringFile(cp932);
        test::WriteFile("ms.mhu", std::string(file.begin(), file.end()));
    }
    std::string Log() { return test::ReadFile(m_dir.path() + "/run.log"); }

    test::TempDir m_dir;
    std::vector<char> m_text;
};

TEST_F(MenuStringTest, ReadsTheSinNoBlockWithoutItsComments) {
    ASSERT_TRUE(Parse(std::string(kSinNo) + ",//NameStr,a ; kept,//END"));
    EXPECT_STREQ(g_GameTitle, "Title");
    EXPECT_STREQ(g_GameStem, "short");
    EXPECT_STREQ(g_ScenarioFileName, "SCEN.SNR");
    EXPECT_STREQ(g_OptionFileStem, "OPT.INI");
    EXPECT_STREQ(g_SaveIdentity, "IDENT");
    EXPECT_EQ(g_SaveIdentityLength, 5);
    EXPECT_EQ(g_SaveFileSize, 155563);
    EXPECT_STREQ(g_SoundPrefix, "SP");
    EXPECT_STREQ(g_VoicePrefix, "VP");
    EXPECT_STREQ(g_MenuStringField11, "field eleven");
    EXPECT_STREQ(g_MenuStringField12, "f12");
    EXPECT_EQ(g_WindowX, 10);
    EXPECT_EQ(g_WindowY, 420);
    EXPECT_EQ(g_WindowWidth, 800);
    EXPECT_EQ(g_WindowHeight, 180);
    EXPECT_EQ(g_TextAreaX, 40);
    EXPECT_EQ(g_TextAreaY, 450);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(g_AltWindowSaved[k], -1);
    // The same comment in a section string stays part of it; the header after //SinNo took index 0.
    EXPECT_STREQ(g_SpeakerNames[1], "a ; kept");
}

TEST_F(MenuStringTest, BlanksAfterACommaAreSkippedAndBlanksBeforeItStay) {
    ASSERT_TRUE(Parse("//NameStr,  one ,\ttwo\t,//END"));
    EXPECT_STREQ(g_SpeakerNames[0], "one ");
    EXPECT_STREQ(g_SpeakerNames[1], "two\t");
    // A line break is no separator: the field keeps it, and a header behind one is not a header.
    ASSERT_TRUE(Parse("//ChkNameStr,a\r\n,b,//END"));
    EXPECT_STREQ(g_PictureNames[0], "a\r\n");
    // The field begins with the line break, so it does not match the header and no section opens.
    // The count of 0 and the null entry also show that the names of the parse before are gone.
    ASSERT_TRUE(Parse("x,\r\n//ChkNameStr,a,//END"));
    EXPECT_EQ(g_PictureNameCount, 0);
    EXPECT_EQ(g_PictureNames[0], nullptr);
}

TEST_F(MenuStringTest, SectionIndicesFollowTheRunningIndex) {
    ASSERT_TRUE(Parse(std::string(kSinNo) + ",//ChkNameStr,BG01,BG02,//END,//NameStr,n0,n1,//END,"
                                            "//ChkNameStr,EV01,//END,stray,//EndingStr,e,//END"));
    // Directly after the //SinNo block the header takes index 0: names from 1, count one more.
    EXPECT_STREQ(g_PictureNames[1], "BG01");
    EXPECT_STREQ(g_PictureNames[2], "BG02");
    EXPECT_STREQ(g_SpeakerNames[0], "n0");
    EXPECT_STREQ(g_SpeakerNames[1], "n1");
    // A later //ChkNameStr after an //END starts at 0 again and overwrites; its count is its own.
    EXPECT_STREQ(g_PictureNames[0], "EV01");
    // The count belongs to the last section read and not to the filled entries: BG01 and BG02
    // still stand at 1 and 2 while it says 1.
    EXPECT_EQ(g_PictureNameCount, 1);
    EXPECT_EQ(g_EndingFlagCount, 27);
    ASSERT_TRUE(Parse(std::string(kSinNo) + ",//ChkNameStr,BG01,BG02,//END"));
    EXPECT_STREQ(g_PictureNames[0], "");  // the gap the header leaves is an empty name
    EXPECT_EQ(g_PictureNameCount, 3);
}

TEST_F(MenuStringTest, LongFieldsAndTablesAreCut) {
    std::string longEleven = "abcdefghijklmnopqrstuvwxyz";
    // The 15 letters fill bytes 1 to 15 and the character takes 16 and 17. A cut after 16 bytes
    // would halve it, so it is dropped whole and 15 bytes remain, while the plain letters of field
    // 11 keep 16.
    std::string sjisTwelve = "abcdefghijklmno\x82\xa0xyz";  // a double-byte character over byte 16
    std::string text = "//SinNo,1,T,S,N,O,I,1,2,P,V," + longEleven + "," + sjisTwelve + ",1,2,3,4,5,6,//ChkNameStr";
    for (int i = 0; i < 700; ++i) text += ",p" + std::to_string(i);
    text += ",//END";
    ASSERT_TRUE(Parse(text));
    EXPECT_STREQ(g_MenuStringField11, "abcdefghijklmnop");
    EXPECT_STREQ(g_MenuStringField12, "abcdefghijklmno");
    EXPECT_EQ(g_PictureNameCount, PICTURE_NAME_COUNT);
    // The header takes index 0, so p0 stands at 1 and p655 at 656, the last place. The names after
    // it are dropped and the parse still succeeds.
    EXPECT_STREQ(g_PictureNames[PICTURE_NAME_COUNT - 1], "p655");
}

TEST_F(MenuStringTest, AFileWithoutSinNoLeavesEmptyValues) {
    // A block that is absent is accepted, unlike one that is too short, which the damaged file
    // test expects to fail.
    ASSERT_TRUE(Parse("//NameStr,a,//END"));
    EXPECT_STREQ(g_GameTitle, "");
    EXPECT_STREQ(g_OptionFileStem, "");
    EXPECT_STREQ(g_ScenarioFileName, "");
}

TEST_F(MenuStringTest, ReadsThePackedFile) {
    std::string source = test::ReadFile(std::string(YOMITE_SOURCE_DIR) + "/demo/ms.txt");
    std::string text, error;
    ASSERT_TRUE(MenuStringTextFromSource(source, text, error)) << error;
    WriteMenuFile(text);
    ASSERT_TRUE(ReadMenuStringFile());
    // The globals hold CP932 bytes, so they are converted before being compared with the UTF-8
    // literals.
    EXPECT_EQ(plat::Cp932ToUtf8(g_GameTitle), "よみて デモ");
    EXPECT_STREQ(g_OptionFileStem, "YOMITE.INI");
    // The //NameStr section follows the //SinNo block: its names start at index 1.
    EXPECT_EQ(plat::Cp932ToUtf8(g_SpeakerNames[1]), "ゆみ");
    EXPECT_EQ(plat::Cp932ToUtf8(g_SpeakerNames[2]), "たけし");
    EXPECT_EQ(g_PictureNameCount, 3);
    EXPECT_EQ(Log(), "");
}

TEST_F(MenuStringTest, DamagedFilesGoTheOpenFailureRoad) {
    std::string good = std::string(kSinNo) + ",//NameStr,a,//END";
    std::vector<uint8_t> packed = BuildMenuStringFile(good);
    std::string many = "//NameStr";
    // With the header this makes one field more than MENU_STRING_MAX_FIELDS.
    for (int i = 0; i < MENU_STRING_MAX_FIELDS; ++i) many += ",x";
    std::vector<uint8_t> manyFile = BuildMenuStringFile(many);
    // Only 17 values follow the header, one too few.
    std::vector<uint8_t> shortSinNo = BuildMenuStringFile("//SinNo,1,T,S,N,O,I,1,2,P,V,11,12,1,2,3,4,5");
    // The size is stored low byte first: 01 00 00 04 is 0x04000001, or 67108865. The length 4 has
    // to be given because the bytes contain zeros, which would end a plain literal early.
    std::string huge = std::string("\x01\x00\x00\x04", 4) + std::string(16, '\xFF');  // 64 MiB + 1
    struct Case {
        const char* name;
        std::string file;
        // Tells a missing file from an empty one, as both rows have no content.
        bool present;
    } cases[] = {
        {"missing", "", false},
        {"empty", "", true},
        {"three bytes", "abc", true},
        {"truncated data", std::string(packed.begin(), packed.begin() + packed.size() / 2), true},
        {"too large", huge, true},
        {"too many fields", std::string(manyFile.begin(), manyFile.end()), true},
        {"short //SinNo block", std::string(shortSinNo.begin(), shortSinNo.end()), true},
    };
    for (const Case& c : cases) {
        unlink("ms.mhu");
        if (c.present) test::WriteFile("ms.mhu", c.file);
        // Emptied for each row, so the comparison below proves exactly one message box for this
        // file.
        test::WriteFile("run.log", "");
        EXPECT_FALSE(ReadMenuStringFile()) << c.name;
        EXPECT_EQ(g_MenuStringText, nullptr) << c.name;
        // The short block does contain a title, T, so an empty one shows that nothing of a refused
        // file is kept.
        EXPECT_STREQ(g_GameTitle, "") << c.name;
        EXPECT_EQ(Log(), "box エラー: メニュー用ファイルのオープンに失敗しました！\n") << c.name;
    }
}

}  // namespace
