/*
 * Checks the emulated Windows registry and Windows directory against real files in a private
 * folder. Each test starts by building a UserFolders, which redirects the environment variables
 * the paths are derived from, so it must come before the first plat call. Keys are then opened,
 * created and written through the plat functions, and the resulting registry.txt or copied file is
 * read back from disk. The tests share nothing but the process environment, which UserFolders puts
 * back at the end of each.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/system.h"
#include "platform/text.h"
#include "test_support.h"

namespace {

// Points the user's configuration, data and home folders into a private folder for the test's life, and
// puts the former values back afterwards.
class UserFolders {
  public:
    // Saves all three variables before changing the first one. The values are copied into strings
    // because a pointer from getenv may not survive a later setenv of the same name.
    UserFolders() {
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            // The flag keeps an unset variable apart from one set to an empty string; both are
            // stored with an empty value here.
            m_saved.push_back({name, value != nullptr, value ? value : ""});
        }
        Set("XDG_CONFIG_HOME", m_dir.path() + "/config");
        Set("XDG_DATA_HOME", m_dir.path() + "/data");
        Set("HOME", m_dir.path() + "/home");
    }
    // Runs before the members are destroyed, so the variables stop pointing into m_dir while that
    // folder still exists. A variable that was unset is removed again rather than left empty.
    ~UserFolders() {
        for (const Saved& s : m_saved) {
            if (s.set) {
                setenv(s.name, s.value.c_str(), 1);
            } else {
                unsetenv(s.name);
            }
        }
    }
    // Static, so a test can change a variable halfway through. The destructor still undoes it, as
    // it restores the saved values whatever was set in between.
    static void Set(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }
    const std::string& path() const { return m_dir.path(); }
    // Holds only while XDG_CONFIG_HOME has the value set by the constructor; a test that changes
    // it has to spell out the new path.
    std::string RegistryFile() const { return m_dir.path() + "/config/yomite/registry.txt"; }

  private:
    struct Saved {
        // A plain pointer is enough: it refers to the string literals of the constructor's loop.
        const char* name;
        bool set;
        std::string value;
    };
    test::TempDir m_dir;
    std::vector<Saved> m_saved;
};

// Also checks that the handle is non-null exactly when the open succeeds. On failure null goes to
// RegCloseKey, so that call has to accept it.
bool Opens(const char* path) {
    plat::HKEY key = nullptr;
    bool opened = plat::RegOpenKey(plat::HKEY_CURRENT_USER, path, &key);
    EXPECT_EQ(opened, key != nullptr) << path;
    plat::RegCloseKey(key);
    return opened;
}

// Lists names in the order readdir gives them, so a caller expecting several files sorts first.
// Names beginning with a dot are left out, among them the entries for the folder itself and its
// parent. A folder that cannot be opened gives an empty list.
std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.emplace_back(e->d_name);
        closedir(d);
    }
    return names;
}

}  // namespace

TEST(Registry, TheStandardSoundSchemeExistsAndOpeningNeverCreatesAKey) {
    UserFolders folders;
    // The rows fix how a path is matched: case is ignored, and so are leading, doubled and
    // trailing backslashes. A name must match in full, so ".Defaul" does not find ".Default", and
    // a last key such as ".current" has nothing below it.
    struct Case {
        const char* path;
        bool exists;
    } const cases[] = {
        {"AppEvents", true},
        {"AppEvents\\Schemes", true},
        {"AppEvents\\Schemes\\Apps\\.Default", true},
        {"AppEvents\\Schemes\\Apps\\.Default\\SystemStart\\.current", true},
        {"AppEvents\\Schemes\\Apps\\.Default\\.Default\\.current", true},
        {"AppEvents\\Schemes\\Apps\\.Default\\MailBeep\\.current", true},
        {"appevents\\SCHEMES\\apps\\.default\\restoredown\\.Current", true},
        {"AppEvents\\Schemes\\Apps\\Explorer\\EmptyRecycleBin\\.current", true},
        {"\\AppEvents\\\\Schemes\\", true},
        {"AppEvents\\Schemes\\Apps\\.Default\\NoSuchEvent\\.current", false},
        {"AppEvents\\Schemes\\Apps\\.Default\\SystemStart\\.current\\Below", false},
        {"AppEvents\\Schemes\\Apps\\.Defaul", false},
        {"AppEvents\\Schemes\\Apps\\Explorer\\Navigating\\.current", false},
        {"Software\\Yomite", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Opens(c.path), c.exists) << c.path;
    // Not even the successful opens may write the registry file.
    EXPECT_FALSE(test::Exists(folders.RegistryFile()));
}

TEST(Registry, ValuesAreKeptInTheFileOneKeyALineAndReplacedInPlace) {
    UserFolders folders;
    const char* mail = "AppEvents\\Schemes\\Apps\\.Default\\MailBeep\\.current";
    plat::HKEY key = nullptr;
    ASSERT_TRUE(plat::RegOpenKey(plat::HKEY_CURRENT_USER, "AppEvents\\Schemes", &key));
    // Puts another key's line in the file first, so the later writes to MailBeep also show that
    // they leave other lines and their order alone.
    EXPECT_TRUE(plat::RegSetValue(key, ".current"));
    plat::RegCloseKey(key);
    ASSERT_TRUE(plat::RegOpenKey(plat::HKEY_CURRENT_USER, mail, &key));
    EXPECT_TRUE(plat::RegSetValue(key, "/old.wav"));
    // A value in Shift-JIS is kept in UTF-8 and read back in Shift-JIS; the same key in another case is
    // the same line.
    plat::HKEY again = nullptr;
    // Opened while the first handle to the same key is still open.
    ASSERT_TRUE(plat::RegOpenKey(plat::HKEY_CURRENT_USER,
                                 "APPEVENTS\\schemes\\Apps\\.Default\\MailBeep\\.current", &again));
    EXPECT_TRUE(plat::RegSetValue(again, plat::Sjis("/音/新.wav")));
    std::string value;
    // Reads through the first handle what was written through the second, so a handle must not
    // keep its own copy of the value.
    EXPECT_TRUE(plat::RegQueryValue(key, value));
    EXPECT_EQ(value, plat::Sjis("/音/新.wav"));
    plat::RegCloseKey(again);
    plat::RegCloseKey(key);

    // The replaced line keeps the spelling "MailBeep" under "AppEvents", although the second write
    // came through a handle opened as "APPEVENTS\\schemes".
    EXPECT_EQ(test::ReadFile(folders.RegistryFile()),
              "AppEvents\\Schemes = .current\n"
              "AppEvents\\Schemes\\Apps\\.Default\\MailBeep\\.current = /音/新.wav\n");
    // Only the file itself is left in its folder: the temporary file was renamed into place.
    EXPECT_EQ(FilesIn(folders.path() + "/config/yomite"), std::vector<std::string>{"registry.txt"});
    // A standard key that was never written reads as empty.
    ASSERT_TRUE(plat::RegOpenKey(plat::HKEY_CURRENT_USER,
                                 "AppEvents\\Schemes\\Apps\\.Default\\Open\\.current", &key));
    // The string still holds the earlier path, so the empty result shows that the query overwrites
    // it.
    EXPECT_TRUE(plat::RegQueryValue(key, value));
    EXPECT_EQ(value, "");
    // A line break cannot be stored, and the file stays as it was.
    EXPECT_FALSE(plat::RegSetValue(key, "a\nb"));
    plat::RegCloseKey(key);
    EXPECT_EQ(test::ReadFile(folders.RegistryFile()).find("a\nb"), std::string::npos);
}

TEST(Registry, ACreatedKeyExistsWithTheKeysAboveItAndOpensBelowAParent) {
    UserFolders folders;
    // The key has to be missing at first, or the later opens would prove nothing about
    // RegCreateKey.
    EXPECT_FALSE(Opens("Software\\Yomite\\Sounds"));
    plat::HKEY key = nullptr;
    ASSERT_TRUE(plat::RegCreateKey(plat::HKEY_CURRENT_USER, "Software\\Yomite\\Sounds", &key));
    plat::RegCloseKey(key);
    // The parent has no line of its own in the file; it exists because a key below it does.
    EXPECT_TRUE(Opens("software\\yomite"));
    EXPECT_TRUE(Opens("Software\\Yomite\\Sounds"));
    EXPECT_EQ(test::ReadFile(folders.RegistryFile()), "Software\\Yomite\\Sounds = \n");
    // Creating it again, or creating a standard key, writes nothing new.
    ASSERT_TRUE(plat::RegCreateKey(plat::HKEY_CURRENT_USER, "Software\\Yomite\\Sounds", &key));
    plat::RegCloseKey(key);
    // This handle stays open on purpose: it is the parent for the relative paths below.
    ASSERT_TRUE(plat::RegCreateKey(plat::HKEY_CURRENT_USER, "AppEvents\\Schemes\\Apps", &key));
    EXPECT_EQ(test::ReadFile(folders.RegistryFile()), "Software\\Yomite\\Sounds = \n");
    // A path below an opened key.
    plat::HKEY event = nullptr;
    ASSERT_TRUE(plat::RegOpenKey(key, ".Default\\Minimize\\.current", &event));
    EXPECT_TRUE(plat::RegSetValue(event, "/m.wav"));
    plat::RegCloseKey(event);
    EXPECT_FALSE(plat::RegOpenKey(key, ".Default\\Nothing", &event));
    // The variable still held the closed handle from the successful open, so this shows that a
    // failed open resets it to null.
    EXPECT_EQ(event, nullptr);
    plat::RegCloseKey(key);
    EXPECT_NE(test::ReadFile(folders.RegistryFile())
                  .find("AppEvents\\Schemes\\Apps\\.Default\\Minimize\\.current = /m.wav\n"),
              std::string::npos);
    // An empty path is not a key to create; the root takes no value.
    EXPECT_FALSE(plat::RegCreateKey(plat::HKEY_CURRENT_USER, "\\", &key));
    EXPECT_FALSE(plat::RegSetValue(plat::HKEY_CURRENT_USER, "x"));
}

TEST(Registry, TheFileAndTheWindowsDirectoryFollowTheBaseDirectoriesOrTheHomeFolder) {
    UserFolders folders;
    std::string windows;
    ASSERT_TRUE(plat::GetWindowsDirectory(windows));
    EXPECT_EQ(windows, folders.path() + "/data/yomite/windows");
    // Nothing in the test makes this folder, so asking for the Windows directory has to create it.
    EXPECT_TRUE(test::Exists(windows + "/Media"));
    EXPECT_EQ(plat::RegistryFilePath(), folders.RegistryFile());
    // Unset or relative base directories give the folders under the home folder.
    unsetenv("XDG_DATA_HOME");
    UserFolders::Set("XDG_CONFIG_HOME", "relative/config");
    // The same process gets a different answer after the variables change, so the path must be
    // worked out on each call and not remembered from the first.
    ASSERT_TRUE(plat::GetWindowsDirectory(windows));
    EXPECT_EQ(windows, folders.path() + "/home/.local/share/yomite/windows");
    EXPECT_TRUE(test::Exists(windows + "/Media"));
    EXPECT_EQ(plat::RegistryFilePath(), folders.path() + "/home/.config/yomite/registry.txt");
}

TEST(Registry, FilesAreCopiedOnlyToPlacesInsideTheWindowsDirectory) {
    UserFolders folders;
    test::TempDir game;
    ASSERT_EQ(mkdir("SYSVOICE", 0755), 0);
    test::WriteFile("SYSVOICE/v1.wav", "RIFF-one");
    std::string windows;
    ASSERT_TRUE(plat::GetWindowsDirectory(windows));
    // The rows build on each other and must stay in order. The first creates a.wav, finding the
    // source in spite of its case, the second overwrites it, and the third is refused only because
    // it is there already. The refused targets include a missing folder, a climb through "..", a
    // sibling that merely begins with the directory's name ("windowsx") and an existing folder.
    struct Case {
        std::string source, target;
        bool failIfExists;
        bool copied;
    } const cases[] = {
        {"sysvoice\\V1.WAV", windows + "\\Media\\a.wav", false, true},
        {"SYSVOICE\\v1.wav", windows + "\\Media\\a.wav", false, true},
        {"SYSVOICE\\v1.wav", windows + "\\Media\\a.wav", true, false},
        {"SYSVOICE\\v1.wav", windows + "/Media/b.wav", false, true},
        {"SYSVOICE\\missing.wav", windows + "\\Media\\c.wav", false, false},
        {"E:\\SYSVOICE\\v1.wav", windows + "\\Media\\c.wav", false, false},
        {"SYSVOICE\\v1.wav", windows + "\\NoFolder\\c.wav", false, false},
        {"SYSVOICE\\v1.wav", windows + "\\Media\\..\\..\\c.wav", false, false},
        {"SYSVOICE\\v1.wav", windows + "x\\c.wav", false, false},
        {"SYSVOICE\\v1.wav", game.path() + "\\c.wav", false, false},
        {"SYSVOICE\\v1.wav", windows + "\\Media", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::CopyFileToWindowsDirectory(c.source.c_str(), c.target.c_str(), c.failIfExists),
                  c.copied)
            << c.source << " -> " << c.target;
    EXPECT_EQ(test::ReadFile(windows + "/Media/a.wav"), "RIFF-one");
    EXPECT_EQ(test::ReadFile(windows + "/Media/b.wav"), "RIFF-one");
    std::vector<std::string> media = FilesIn(windows + "/Media");
    // The order in which a folder lists its files is not fixed.
    std::sort(media.begin(), media.end());
    // Two names and no more: a refused copy must not leave an empty or partial c.wav behind.
    EXPECT_EQ(media, (std::vector<std::string>{"a.wav", "b.wav"}));
    EXPECT_FALSE(test::Exists(folders.path() + "/data/c.wav"));
}
