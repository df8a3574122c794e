// Start-up and the end of a run, played through the real binary and its run script.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "test_support.h"

namespace {

// A box is logged as its title and text on one line, with line breaks written as a backslash and
// n.
const char* kExitQuestion = "box よみて デモ: \\n　　　　　よみて デモを終了します。\\n\\n　　　　　よろしいですか？\n";

// The program runs as a process of its own, so a test sees only its exit status, its log and the
// files it leaves. The statuses met here are 0 for an ordinary end, 2 for a script error and 3 for
// a run that was cut off.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::MakeIdleDemoFolder("game"));
        m_game = m_dir.path() + "/game";
        m_log = m_dir.path() + "/run.log";
        m_options = test::ReadFile("game/DYOMITE.INI");
    }
    int Run(const std::string& script, const std::string& environment = "") {
        test::WriteFile("script.txt", script);
        return test::RunYomite(m_game, m_dir.path() + "/script.txt", m_log, environment);
    }
    std::string Log() { return test::ReadFile(m_log); }
    // Takes the lock another instance would hold.
    int HoldLock(const char* name) {
        // The lock lasts as long as the descriptor is open, so the caller must close it. LOCK_NB
        // makes a lock that is already taken fail at once instead of hanging the test.
        int fd = open((m_game + "/" + name + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
        EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
        return fd;
    }

    test::TempDir m_dir;
    std::string m_game;
    std::string m_log;
    std::string m_options;
};

TEST_F(StartupTest, AnswerYesEndsTheRunWithTheOptionFileAsRead) {
    EXPECT_EQ(Run("1000 close\n1000 answer yes\n"), 0);
    EXPECT_EQ(Log(), kExitQuestion);
    EXPECT_EQ(test::ReadFile("game/DYOMITE.INI"), m_options);
}

TEST_F(StartupTest, AnswerNoGoesOnUntilTheScriptEnds) {
    // Here the answer is given before the question comes up, and the run goes on to 5000.
    EXPECT_EQ(Run("500 answer no\n600 close\n5000 end\n"), 0);
    EXPECT_EQ(Log(), kExitQuestion);
}

TEST_F(StartupTest, TheTimeLimitEndsARunWithoutAsking) {
    EXPECT_EQ(Run("", "YOMITE_MAX_MS=3000"), 0);
    EXPECT_EQ(Log(), "");
}

TEST_F(StartupTest, AScenarioThatNeverWaitsStillEndsWithTheRun) {
    // The interpreter never leaves, so the end cannot run: the run is cut off after its limit.
    test::WriteFile("spin.txt", "loop:\ngoto loop\n");
    ASSERT_EQ(test::RunMkgame("scenario spin.txt game/SCENARIO.SNR"), 0);
    EXPECT_EQ(Run("", "YOMITE_MAX_MS=500"), 3);
    EXPECT_EQ(Log(), "fatal the run did not end\n");
}

TEST_F(StartupTest, AScriptErrorEndsTheRunWithStatusTwo) {
    EXPECT_EQ(Run("100 click 1 2\n200 jump\n"), 2);
    EXPECT_EQ(Log(), "fatal run script: line 2: unknown event: jump\n");
}

TEST_F(StartupTest, AShotWritesTheFrameAsPng) {
    EXPECT_EQ(Run("1000 shot " + m_dir.path() + "/frame.png\n1100 end\n"), 0);
    std::string png = test::ReadFile(m_dir.path() + "/frame.png");
    // Bytes 16 to 23 of a PNG hold the width and height, big-endian, so at least 24 are needed for
    // the reads below.
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    auto be32 = [&](size_t at) {
        // Cast before the shift because char may be signed: a byte of 0x80 or more would otherwise
        // spread ones over the higher bytes.
        return static_cast<unsigned char>(png[at]) << 24 | static_cast<unsigned char>(png[at + 1]) << 16 |
               static_cast<unsigned char>(png[at + 2]) << 8 | static_cast<unsigned char>(png[at + 3]);
    };
    EXPECT_EQ(be32(16), 800);
    EXPECT_EQ(be32(20), 600);
}

// The rewritten flag tells how far start-up came: missing menu strings, either lock and a damaged
// option file stop it before the rewrite, a missing scenario or font only after it. The exit
// status is 0 throughout.
TEST_F(StartupTest, FailuresEndStartUpAsTheyShould) {
    // An option file with a line past the last: a rewrite would drop it, so it shows whether one happened.
    std::string marked = m_options + "EXTRA=1\r\n";
    std::string emptyFonts = m_dir.path() + "/fonts.conf";
    // The only font folder does not exist, so no font is found; the cache goes into the test's own
    // folder.
    test::WriteFile(emptyFonts, "<?xml version=\"1.0\"?>\n<fontconfig><dir>/nonexistent</dir><cachedir>" +
                                    m_dir.path() + "/fc</cachedir></fontconfig>\n");
    struct Case {
        const char* name;
        std::string log;
        bool rewritten;
    } cases[] = {
        {"no menu strings", "box エラー: メニュー用ファイルのオープンに失敗しました！\n", false},
        {"damaged option file",
         "box よみて デモ: よみて デモの初期化ファイルが破壊されています。\\nインストールされているドライブからよみて "
         "デモのファイルを全て削除してからインストールし直してください。\n",
         false},
        {"second instance", "", false},
        {"only the second mutex held", "", false},
        {"no scenario", "box エラー: シナリオファイルのオープンに失敗しました！\n", true},
        {"no Japanese font",
         "box : 表示に必要なフォントデータが見つかりません。\\nFont data required for a display is not found. \\n\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier cases delete or overwrite files, so the folder is built afresh.
        ASSERT_TRUE(test::MakeIdleDemoFolder("game"));
        test::WriteFile("game/DYOMITE.INI", marked);
        test::WriteFile(m_log, "");
        std::string name = c.name;
        std::string environment;
        int lock = -1;
        if (name == "no menu strings") unlink("game/ms.mhu");
        if (name == "damaged option file") test::WriteFile("game/DYOMITE.INI", "[OPTION]\r\nFOLDER=.\\\r\n");
        if (name == "second instance") lock = HoldLock("h_QRV_Instance");
        if (name == "only the second mutex held") lock = HoldLock("h_QRVS_Instance");
        if (name == "no scenario") unlink("game/SCENARIO.SNR");
        if (name == "no Japanese font") environment = "FONTCONFIG_FILE=" + test::Quote(emptyFonts);
        // Taken after the case's damage, because that is the text that must survive.
        std::string before = test::ReadFile("game/DYOMITE.INI");
        EXPECT_EQ(Run("100 end\n", environment), 0);
        // Releases the lock so that it cannot stop the next case.
        if (lock >= 0) close(lock);
        EXPECT_EQ(Log(), c.log);
        if (c.rewritten) {
            EXPECT_EQ(test::ReadFile("game/DYOMITE.INI"), m_options);
        } else {
            EXPECT_EQ(test::ReadFile("game/DYOMITE.INI"), before);
        }
        EXPECT_FALSE(test::Exists("game/DYOMITE.INI.tmp"));
    }
}

}  // namespace
