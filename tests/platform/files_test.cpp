/*
 * Checks how engine file names are matched to names on disk, and how files are opened, moved,
 * copied and replaced through that matching. Each test first makes a test::TempDir, and the
 * relative names after it are looked up in that folder, so the tests share no files. Names go in
 * as Shift-JIS with either slash and come out as UTF-8 with forward slashes, spelled as on disk.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include "platform/text.h"
#include "test_support.h"

namespace {

TEST(PathResolver, MatchesEachComponentWithoutRegardToCase) {
    test::TempDir dir;
    mkdir("Save", 0755);
    test::WriteFile("Save/savedata.sav", "x");
    std::string path;
    // The flag says whether the last component may be missing. With false the whole path must
    // exist, and the result takes the spelling on disk, not that of the request.
    ASSERT_TRUE(plat::ResolvePath("SAVE\\SaveData.SAV", false, path));
    EXPECT_EQ(path, "Save/savedata.sav");
    ASSERT_TRUE(plat::ResolvePath("save/SAVEDATA.sav", false, path));
    EXPECT_EQ(path, "Save/savedata.sav");
    // A new file gets the engine's spelling inside the folder found on disk.
    ASSERT_TRUE(plat::ResolvePath("SAVE\\SaveData.TMP", true, path));
    EXPECT_EQ(path, "Save/SaveData.TMP");
    // Folders above a new file must exist.
    EXPECT_FALSE(plat::ResolvePath("BMP\\shot.BMP", true, path));
    EXPECT_FALSE(plat::ResolvePath("SAVE\\missing.sav", false, path));
}

TEST(PathResolver, KeepsATrailByte5CInsideItsCharacter) {
    test::TempDir dir;
    // "ソフト" begins with 0x83 0x5C: the 0x5C is not a separator.
    test::WriteFile("ソフト.txt", "soft");
    std::string path;
    ASSERT_TRUE(plat::ResolvePath("\x83\x5c\x83\x74\x83\x67.txt", false, path));
    EXPECT_EQ(path, "ソフト.txt");
    mkdir("ソ", 0755);
    test::WriteFile("ソ/a", "a");
    // The two 0x5C bytes in a row differ: the first ends the character ソ, the second separates the
    // folder from the file.
    ASSERT_TRUE(plat::ResolvePath("\x83\x5c\\A", false, path));
    EXPECT_EQ(path, "ソ/a");
}

TEST(PathResolver, MatchesFullWidthLettersWithoutRegardToCase) {
    test::TempDir dir;
    test::WriteFile("ａｂｃ.png", "p");
    std::string path;
    // Folding ASCII letters alone would match only the extension here; the full-width ＡＢＣ needs
    // folding as whole characters.
    ASSERT_TRUE(plat::ResolvePath(plat::Utf8ToCp932("ＡＢＣ.PNG").c_str(), false, path));
    EXPECT_EQ(path, "ａｂｃ.png");
}

TEST(PathResolver, RefusesNamesThatLeaveTheGameFolder) {
    test::TempDir dir;
    mkdir("CG", 0755);
    test::WriteFile("CG/a.iaf", "a");
    std::string path;
    // A parent component is refused wherever it stands, even in CG/../CG/a.iaf, which would end at
    // a file that exists. Absolute paths and drive letters are refused too.
    for (const char* name : {"..\\x", "CG\\..\\..\\x", "CG/../CG/a.iaf", "\\etc\\passwd", "/etc/passwd",
                             "C:\\Windows\\win.ini", "", "..", "CG\\.."}) {
        EXPECT_FALSE(plat::ResolvePath(name, true, path)) << name;
        EXPECT_FALSE(plat::ResolvePath(name, false, path)) << name;
    }
    // A leading dot component and a doubled separator are harmless and drop out of the result.
    EXPECT_TRUE(plat::ResolvePath(".\\CG\\\\a.iaf", false, path));
    EXPECT_EQ(path, "CG/a.iaf");
}

TEST(Files, ReadWriteSeekAndSize) {
    test::TempDir dir;
    plat::File f;
    ASSERT_TRUE(f.Open("Data.bin", plat::File::kRead | plat::File::kWrite, plat::File::kCreateAlways));
    uint32_t done = 0;
    ASSERT_TRUE(f.Write("hello world", 11, &done));
    EXPECT_EQ(done, 11u);
    EXPECT_EQ(f.Size(), 11);
    EXPECT_EQ(f.Seek(6, plat::File::kBegin), 6);
    char buffer[16] = {};
    ASSERT_TRUE(f.Read(buffer, sizeof buffer, &done));
    // Sixteen bytes are asked for at offset 6 of 11, so the read succeeds with 5. The buffer was
    // zeroed, which ends the string for the comparison below.
    EXPECT_EQ(done, 5u);
    EXPECT_STREQ(buffer, "world");
    // Five back from the end of 11 bytes is offset 6; Seek returns the new position from the
    // start.
    EXPECT_EQ(f.Seek(-5, plat::File::kEnd), 6);
    f.Close();
    EXPECT_FALSE(f.Open("none.bin", plat::File::kRead, plat::File::kOpenExisting));
    EXPECT_TRUE(f.Open("DATA.BIN", plat::File::kRead, plat::File::kOpenExisting));
    // Data.bin already matches this name when case is ignored, so create-new must fail.
    EXPECT_FALSE(plat::File().Open("data.bin", plat::File::kWrite, plat::File::kCreateNew));
}

TEST(Files, MoveRefusesAnExistingTargetAndCopyHonoursItsFlag) {
    test::TempDir dir;
    test::WriteFile("a.sav", "A");
    test::WriteFile("b.sav", "B");
    // The target is matched without regard to case too: B.SAV finds b.sav and the move is refused.
    EXPECT_FALSE(plat::MoveFile("A.SAV", "B.SAV"));
    EXPECT_EQ(test::ReadFile("b.sav"), "B");
    EXPECT_TRUE(plat::MoveFile("A.SAV", "C.SAV"));
    EXPECT_FALSE(test::Exists("a.sav"));
    EXPECT_EQ(test::ReadFile("C.SAV"), "A");
    // True makes an existing target an error and leaves it untouched; false overwrites it.
    EXPECT_FALSE(plat::CopyFile("C.SAV", "b.sav", true));
    EXPECT_EQ(test::ReadFile("b.sav"), "B");
    EXPECT_TRUE(plat::CopyFile("C.SAV", "b.sav", false));
    EXPECT_EQ(test::ReadFile("b.sav"), "A");
    EXPECT_TRUE(plat::DeleteFile("B.sav"));
    EXPECT_FALSE(plat::DeleteFile("B.sav"));
    EXPECT_FALSE(plat::MoveFile("missing", "x"));
}

TEST(Files, AReplacingWriteLeavesTheOldFileUntilItIsCommitted) {
    test::TempDir dir;
    test::WriteFile("option", "old");
    {
        // The inner block ends the life of this File without a Commit, so its destructor has to
        // discard the new bytes.
        plat::File f;
        ASSERT_TRUE(f.OpenReplacing("OPTION"));
        uint32_t done = 0;
        f.Write("new", 3, &done);
        EXPECT_EQ(test::ReadFile("option"), "old");
        // Closed without Commit: discarded.
    }
    EXPECT_EQ(test::ReadFile("option"), "old");
    plat::File f;
    ASSERT_TRUE(f.OpenReplacing("OPTION"));
    uint32_t done = 0;
    f.Write("new", 3, &done);
    ASSERT_TRUE(f.Commit());
    EXPECT_EQ(test::ReadFile("option"), "new");
    int entries = 0;  // no temporary file left behind
    if (DIR* d = opendir(".")) {
        while (struct dirent* e = readdir(d)) entries += e->d_name[0] != '.';
        closedir(d);
    }
    // One entry also shows that the commit replaced option under its own spelling and did not add
    // OPTION beside it.
    EXPECT_EQ(entries, 1);
}

TEST(Files, ReportsTheDriveAndItsFreeSpace) {
    test::TempDir dir;
    EXPECT_FALSE(plat::IsCurrentDirectoryOnDisc());
    uint64_t bytes = 0;
    EXPECT_TRUE(plat::GetFreeBytes(&bytes));
    // The amount depends on the machine, so only a non-zero figure can be expected.
    EXPECT_GT(bytes, 0u);
}

}  // namespace
