/*
 * Checks that an option file is read, validated, rewritten and changed one line at a time. A test
 * builds a complete text, writes it as DTEST.INI, calls ReadOptionFile and then compares the
 * option globals, the file on disk and the log of message boxes. The write tests read a file
 * first, because WriteOptionLine writes out the whole of g_OptionLines, not just the changed line.
 * The globals outlive a test, so the fixture sets and resets those that choose the file and the
 * title.
 */
#include "shell/options.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <string>

#include "platform/text.h"
#include "shell/menu_strings.h"
#include "shell/shell_state.h"
#include "sound/sound_state.h"
#include "test_support.h"
#include "tools/mkgame/game_files.h"

namespace {

class OptionFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("YOMITE_BACKEND", "headless", 1);
        setenv("YOMITE_LOG", (m_dir.path() + "/run.log").c_str(), 1);
        // The reader puts a D in front of this stem, which is why the tests write DTEST.INI.
        g_OptionFileStem = "TEST.INI";
        // Points into m_title's buffer, so TearDown has to set another value before the fixture is
        // destroyed.
        g_GameTitle = m_title.c_str();
        g_RunningFromDisc = 0;
    }
    void TearDown() override {
        unsetenv("YOMITE_LOG");
        g_OptionFileStem = "";
        g_GameTitle = "";
        g_RunningFromDisc = 0;
    }
    // Keys missing from the map get the builder's defaults, so an empty map still gives a
    // complete, acceptable file.
    static std::string Build(const std::map<std::string, std::string>& values) {
        std::string text, error;
        EXPECT_TRUE(BuildOptionFile(values, text, error)) << error;
        return text;
    }
    std::string Log() { return test::ReadFile(m_dir.path() + "/run.log"); }

    test::TempDir m_dir;
    std::string m_title = plat::Utf8ToCp932("テスト");
};

TEST_F(OptionFileTest, AWellFormedFileIsRewrittenByteForByte) {
    std::string text = Build({{"SIZE", "640,480"}, {"POSITION", "12,34"}, {"CCOLOR", "255,-1"},
                              {"RCOLOR", "4294967295,-3000000000"}});
    test::WriteFile("DTEST.INI", text);
    ASSERT_EQ(ReadOptionFile(), 1);
    // The stored texts are written back, not the parsed numbers: RCOLOR keeps its 4294967295 in
    // the file although the colour below is clamped to 0x7FFFFFFF.
    EXPECT_EQ(test::ReadFile("DTEST.INI"), text);
    EXPECT_EQ(g_ClientWidth, 640);
    EXPECT_EQ(g_ClientHeight, 480);
    EXPECT_EQ(g_MainWindowX, 12);
    EXPECT_EQ(g_MainWindowY, 34);
    EXPECT_EQ(g_TextColour, 255u);
    EXPECT_EQ(g_TextShadowColour, 0xFFFFFFFFu);
    // Values beyond 32 bits are clamped as the Windows C library does.
    EXPECT_EQ(g_RewindTextColour, 0x7FFFFFFFu);
    EXPECT_EQ(g_RewindShadowColour, 0x80000000u);
    EXPECT_STREQ(g_DiscDrive, "E:");
    EXPECT_EQ(g_CentreOnScreen, 0);
    EXPECT_EQ(g_GlyphBatchMode, -1);
    // A stored line keeps its key and ends in a bare LF; the CR exists only in the file.
    EXPECT_STREQ(g_OptionLines[OPT_SIZE], "SIZE=640,480\n");
    EXPECT_EQ(Log(), "");
}

TEST_F(OptionFileTest, LinesAfterTheLastAreAcceptedAndDropped) {
    std::string text = Build({});
    test::WriteFile("DTEST.INI", text + "EXTRA=1\r\nMORE=2\r\n");
    ASSERT_EQ(ReadOptionFile(), 1);
    EXPECT_EQ(test::ReadFile("DTEST.INI"), text);
}

TEST_F(OptionFileTest, ADamagedFileIsRefusedAndLeftAlone) {
    std::string good = Build({});
    std::vector<std::pair<std::string, std::string>> cases;
    // Every line with a wrong key.
    size_t pos = good.find("\r\n") + 2;
    // pos stands on the first character of a key and is moved on in the undamaged text, so a case
    // has exactly one wrong byte.
    for (int line = 0; line < OPTION_LINE_COUNT; ++line) {
        std::string damaged = good;
        damaged[pos] = damaged[pos] == 'X' ? 'Y' : 'X';
        cases.emplace_back("wrong key on line " + std::to_string(line), damaged);
        pos = good.find("\r\n", pos) + 2;
    }
    cases.emplace_back("missing last line", good.substr(0, good.rfind("VOLUMEC05")));
    cases.emplace_back("wrong header", "[OPTIONS]" + good.substr(8));
    cases.emplace_back("lower-case header", "[option]" + good.substr(8));
    std::string lfOnly;
    for (char c : good)
        if (c != '\r') lfOnly += c;
    cases.emplace_back("LF line ends", lfOnly);
    std::string swapped = good;
    // Both positions are taken before either replacement, since afterwards one text occurs twice.
    // The two lines are 7 bytes each, so nothing shifts.
    size_t a = swapped.find("MUS=1\r\n");
    size_t b = swapped.find("SND=1\r\n");
    swapped.replace(b, 7, "MUS=1\r\n");
    swapped.replace(a, 7, "SND=1\r\n");
    cases.emplace_back("two lines swapped", swapped);
    for (auto& [name, content] : cases) {
        test::WriteFile("DTEST.INI", content);
        test::WriteFile("run.log", "");
        EXPECT_EQ(ReadOptionFile(), 0) << name;
        EXPECT_EQ(test::ReadFile("DTEST.INI"), content) << name;
        EXPECT_NE(Log().find("box テスト: テストの初期化ファイルが破壊されています。\\nインストールされているドライブから"
                             "テストのファイルを全て削除してからインストールし直してください。"),
                  std::string::npos)
            << name;
    }
}

TEST_F(OptionFileTest, AMissingFileAsksForTheInstallation) {
    EXPECT_EQ(ReadOptionFile(), 0);
    EXPECT_EQ(Log(),
              "box テスト: テストはインストールされていません。\\nDiscから Setup.exe を起動してインストールしてください。\n");
}

TEST_F(OptionFileTest, ValuesFollowTheirRules) {
    // In these rows a size other than 640,480 or 800,600 becomes 800 by 600. BG keeps 6, while 7
    // and -1 give 0; 258 gives 2, its low byte (258 - 256).
    struct Case {
        std::map<std::string, std::string> values;
        int width, height, background;
    } cases[] = {
        {{{"SIZE", "1024,768"}}, 800, 600, 0},
        {{{"SIZE", "640,480"}, {"BG", "6"}}, 640, 480, 6},
        {{{"SIZE", "700,700"}, {"BG", "7"}}, 800, 600, 0},
        {{{"SIZE", "639,600"}, {"BG", "-1"}}, 800, 600, 0},
        {{{"SIZE", "800,600"}, {"BG", "258"}}, 800, 600, 2},
    };
    for (const Case& c : cases) {
        test::WriteFile("DTEST.INI", Build(c.values));
        ASSERT_EQ(ReadOptionFile(), 1);
        EXPECT_EQ(g_ClientWidth, c.width);
        EXPECT_EQ(g_ClientHeight, c.height);
        EXPECT_EQ(g_BackgroundSetting, c.background);
    }
}

// The first number of a VOLUMEC line is reduced to 0 or 1, so 5 reads as 1, and the level is held
// between -3000 and 0: -4000 becomes -3000 and 200 becomes 0. VOLUMEC01 fills index 0.
TEST_F(OptionFileTest, VolumesAreReadOnlyWhenVolumeCheckIsSet) {
    test::WriteFile("DTEST.INI", Build({{"VOLUMECHECK", "1"}, {"VOLUMEMUS", "-1200"}, {"VOLUMEVIC", "80"},
                                        {"VOLUMESND", "-300"}, {"VOLUMEALL", "90"}, {"VOLUMEDWN", "40"},
                                        {"VOLUMEC01", "0,-100"}, {"VOLUMEC03", "5,-4000"},
                                        {"VOLUMEC05", "1,200"}}));
    ASSERT_EQ(ReadOptionFile(), 1);
    EXPECT_EQ(g_BgmVolume, -1200);
    EXPECT_EQ(g_VoiceVolume, 80);
    EXPECT_EQ(g_SeVolume, -300);
    EXPECT_EQ(g_MasterVolume, 90);
    EXPECT_EQ(g_BgmDuckPercent, 40);
    EXPECT_EQ(g_CharacterVoiceOff[0], 0);
    EXPECT_EQ(g_CharacterVoiceLevel[0], -100);
    EXPECT_EQ(g_CharacterVoiceOff[2], 1);
    EXPECT_EQ(g_CharacterVoiceLevel[2], -3000);
    EXPECT_EQ(g_CharacterVoiceOff[4], 1);
    EXPECT_EQ(g_CharacterVoiceLevel[4], 0);

    // With VOLUMECHECK at 0 the read still succeeds, but the volumes keep what the first read
    // left.
    test::WriteFile("DTEST.INI", Build({{"VOLUMECHECK", "0"}, {"VOLUMEMUS", "-2500"}, {"VOLUMEC03", "0,-10"}}));
    ASSERT_EQ(ReadOptionFile(), 1);
    EXPECT_EQ(g_BgmVolume, -1200);
    EXPECT_EQ(g_CharacterVoiceLevel[2], -3000);
}

TEST_F(OptionFileTest, WriteOptionLineRewritesTheWholeFile) {
    test::WriteFile("DTEST.INI", Build({}));
    ASSERT_EQ(ReadOptionFile(), 1);
    EXPECT_EQ(WriteOptionLine(OPT_FULLSCREEN, 1, 0), 1);
    EXPECT_STREQ(g_OptionLines[OPT_FULLSCREEN], "FULLSCREEN=1,0\n");
    // This option takes one number, so the second argument, 99, is dropped.
    EXPECT_EQ(WriteOptionLine(OPT_VOLUMEMUS, -1500, 99), 1);
    EXPECT_STREQ(g_OptionLines[OPT_VOLUMEMUS], "VOLUMEMUS=-1500\n");
    EXPECT_EQ(WriteOptionLine(OPT_CCOLOR, -1, 65280), 1);
    EXPECT_STREQ(g_OptionLines[OPT_CCOLOR], "CCOLOR=-1,65280\n");
    std::string expected = "[OPTION]\r\n";
    for (auto& line : g_OptionLines) {
        std::string text = line;
        expected += text.substr(0, text.size() - 1) + "\r\n";
    }
    EXPECT_EQ(test::ReadFile("DTEST.INI"), expected);
    EXPECT_EQ(std::string(OptionValueText(OPT_FULLSCREEN)), "1,0\n");
    // Refused with 0: FOLDER, which holds text and not numbers, and an index one past the last
    // line.
    EXPECT_EQ(WriteOptionLine(OPT_FOLDER, 1, 0), 0);
    EXPECT_EQ(WriteOptionLine(OPTION_LINE_COUNT, 1, 0), 0);
}

TEST_F(OptionFileTest, FromADiscOnlyTheTextChanges) {
    std::string text = Build({});
    test::WriteFile("DTEST.INI", text);
    ASSERT_EQ(ReadOptionFile(), 1);
    g_RunningFromDisc = 1;
    EXPECT_EQ(WriteOptionLine(OPT_SPEED, 0, 0), 1);
    EXPECT_STREQ(g_OptionLines[OPT_SPEED], "SPEED=0\n");
    EXPECT_EQ(test::ReadFile("DTEST.INI"), text);
}

TEST_F(OptionFileTest, AFileThatCannotBeWrittenIsReported) {
    test::WriteFile("DTEST.INI", Build({}));
    ASSERT_EQ(ReadOptionFile(), 1);
    // The stem now leads into a folder that does not exist, so the file cannot be written.
    g_OptionFileStem = "NOFOLDER\\TEST.INI";
    EXPECT_EQ(WriteOptionLine(OPT_SPEED, 10, 0), 0);
}

}  // namespace
