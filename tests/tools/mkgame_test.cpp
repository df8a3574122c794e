// The game builder and the engine meeting on disk: folders laid out by mkgame are read by yomite.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "test_support.h"

namespace {

using test::Quote;

// A short run: start, then end as the close box and Yes would.
int RunYomite(const std::string& folder, const std::string& log) {
    // The engine is started after a cd into `folder`, while this file is written from the test's
    // own directory. `log` must therefore be an absolute path, or the two would disagree about
    // where the script is.
    test::WriteFile(log + ".script", "1000 end\n");
    return test::RunYomite(folder, log + ".script", log);
}

TEST(Mkgame, PacksAndUnpacksEveryPacking) {
    test::TempDir dir;
    std::string data;
    // % binds tighter than ^, so a slowly rising value is mixed with i % 3: i = 7 gives 1 ^ 1 = 0
    // and i = 8 gives 1 ^ 2 = 3. All byte values occur, zeros included.
    for (int i = 0; i < 20000; ++i) data += static_cast<char>((i / 7) % 256 ^ (i % 3));
    test::WriteFile("in.bin", data);
    for (const char* packing : {"rle", "stored", "lzss"}) {
        ASSERT_EQ(test::RunMkgame(std::string("pack ") + packing + " in.bin packed.bin"), 0) << packing;
        // Unpack is not told the packing, so it must find it in the packed file.
        ASSERT_EQ(test::RunMkgame("unpack packed.bin out.bin"), 0) << packing;
        EXPECT_EQ(test::ReadFile("out.bin"), data) << packing;
    }
    EXPECT_NE(test::RunMkgame("pack zip in.bin packed.bin"), 0);
}

TEST(Mkgame, WritesOptionFilesWithGivenValues) {
    test::TempDir dir;
    ASSERT_EQ(test::RunMkgame("options DOPT SIZE=640,480 SKIPKEY=16"), 0);
    std::string text = test::ReadFile("DOPT");
    EXPECT_EQ(text.substr(0, 10), "[OPTION]\r\n");
    // The line ends on both sides make sure that the whole line matches and not the tail of a
    // longer key.
    EXPECT_NE(text.find("\r\nSIZE=640,480\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nSKIPKEY=16\r\n"), std::string::npos);
    // This key was not on the command line: the builder also writes the options it was given no
    // value for.
    EXPECT_NE(text.find("\r\nVOLUMEC05=0,0\r\n"), std::string::npos);
    EXPECT_NE(test::RunMkgame("options DOPT NOSUCHKEY=1"), 0);
}

TEST(Mkgame, TheDemoFolderStartsTheEngine) {
    test::TempDir dir;
    ASSERT_EQ(test::RunMkgame(Quote(std::string(YOMITE_SOURCE_DIR) + "/demo") + " game"), 2);  // usage
    ASSERT_EQ(test::RunMkgame("folder " + Quote(std::string(YOMITE_SOURCE_DIR) + "/demo") + " game"), 0);
    EXPECT_TRUE(test::Exists("game/ms.mhu"));
    EXPECT_TRUE(test::Exists("game/SAVE"));
    // Read before the engine runs, for the comparison at the end.
    std::string options = test::ReadFile("game/DYOMITE.INI");
    EXPECT_NE(options.find("\r\nSPEED=30\r\n"), std::string::npos);
    EXPECT_EQ(RunYomite("game", dir.path() + "/run.log"), 0);
    // ReadFile gives an empty string for a missing file too, so this passes whether the log is
    // empty or was never created.
    EXPECT_EQ(test::ReadFile(dir.path() + "/run.log"), "");
    // The engine rewrote the option file exactly as it was.
    EXPECT_EQ(test::ReadFile("game/DYOMITE.INI"), options);
}

TEST(Mkgame, AFolderBuildsItsColourMaps) {
    test::TempDir dir;
    mkdir("source", 0755);
    test::WriteFile("source/ms.txt", test::ReadFile(std::string(YOMITE_SOURCE_DIR) + "/demo/ms.txt"));
    test::WriteFile("source/colour_maps.txt", "amp DUSK red=invert blue=const:9\n");
    ASSERT_EQ(test::RunMkgame("folder source game"), 0);
    std::string map = test::ReadFile("game/CG/DUSK.AMP");
    // Three tables of 256 bytes in the order red, green, blue. Index 767 is 512 + 255, the last
    // blue value.
    ASSERT_EQ(map.size(), 768u);
    EXPECT_EQ(static_cast<uint8_t>(map[0]), 255);   // red of 0
    // Green has no rule in the source line, and its 0 stays 0.
    EXPECT_EQ(static_cast<uint8_t>(map[256]), 0);   // green of 0
    EXPECT_EQ(static_cast<uint8_t>(map[767]), 9);   // blue of 255
    test::WriteFile("source/colour_maps.txt", "amp DUSK red=nonsense\n");
    EXPECT_NE(test::RunMkgame("folder source game"), 0);
}

TEST(Mkgame, AFolderWithoutItsFilesIsReportedByTheEngine) {
    test::TempDir dir;
    ASSERT_EQ(test::RunMkgame("folder " + Quote(std::string(YOMITE_SOURCE_DIR) + "/demo") + " game"), 0);
    unlink("game/DYOMITE.INI");
    // The exit status is 0 even though a file is missing; only the box in the log tells of it.
    EXPECT_EQ(RunYomite("game", dir.path() + "/a.log"), 0);
    // A line break inside the message is logged as a backslash and an n, so each box stays on one
    // line of the log.
    EXPECT_EQ(test::ReadFile(dir.path() + "/a.log"),
              "box よみて デモ: よみて デモはインストールされていません。\\nDiscから Setup.exe を起動して"
              "インストールしてください。\n");
    unlink("game/ms.mhu");
    EXPECT_EQ(RunYomite("game", dir.path() + "/b.log"), 0);
    // Without ms.mhu the box no longer carries the game's title.
    EXPECT_EQ(test::ReadFile(dir.path() + "/b.log"), "box エラー: メニュー用ファイルのオープンに失敗しました！\n");
}

}  // namespace
