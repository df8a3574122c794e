/*
 * Checks that TextFile turns CR LF into LF when reading and LF into CR LF when writing. Open takes
 * 0 for reading and 1 for writing, and a file opened one way refuses the other. ReadLine gives
 * null at the end of the file, but only after an empty line when the text ends in a line end or is
 * empty.
 */
#include "shell/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

// max leaves out the terminator, hence the extra byte in the buffer. A file that cannot be opened
// gives no lines, while an empty one gives a single empty line.
std::vector<std::string> ReadAll(const char* name, int max) {
    TextFile file;
    std::vector<std::string> lines;
    if (!file.Open(name, 0)) return lines;
    std::vector<char> line(max + 1);
    while (char* got = file.ReadLine(line.data(), max)) lines.emplace_back(got);
    file.Close();
    return lines;
}

TEST(TextFile, ReadsLinesEndedByCrLf) {
    test::TempDir dir;
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> lines;
    } cases[] = {
        {"ends in CR LF", "one\r\ntwo\r\n", {"one\n", "two\n", ""}},
        {"no final line end", "one\r\ntwo", {"one\n", "two"}},
        {"bare LF and CR stay", "a\nb\rc\r\nd", {"a\nb\rc\n", "d"}},
        {"empty file", "", {""}},
    };
    for (const Case& c : cases) {
        test::WriteFile("t.txt", c.content);
        // The name differs in case from the file written, so Open has to find it regardless of
        // case.
        EXPECT_EQ(ReadAll("T.TXT", 259), c.lines) << c.name;
    }
}

TEST(TextFile, JoinsACrLfSplitByTheBufferAndCutsLongLines) {
    test::TempDir dir;
    // The CR is byte 1024 and the LF byte 1025, so a 1024-byte buffer ends between them.
    std::string first(1023, 'x');
    test::WriteFile("t.txt", first + "\r\nnext\r\n");
    std::vector<std::string> lines = ReadAll("t.txt", 2000);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], first + "\n");
    EXPECT_EQ(lines[1], "next\n");
    test::WriteFile("t.txt", "abcdefgh\r\n");
    // The cut falls between CR and LF: the pair is then not joined.
    EXPECT_EQ(ReadAll("t.txt", 3), (std::vector<std::string>{"abc", "def", "gh\r", "\n"}));
}

TEST(TextFile, WritesCrLfAndRefusesTheWrongDirection) {
    test::TempDir dir;
    TextFile out;
    ASSERT_TRUE(out.Open("w.txt", 1));
    // The count is of the characters passed in, 9, though 10 bytes reach the file.
    EXPECT_EQ(out.WriteString("[OPTION]\n"), 9);
    char line[16];
    EXPECT_EQ(out.ReadLine(line, 15), nullptr);
    std::string big(3000, 'y');
    big += "\n";
    EXPECT_EQ(out.WriteString(big.c_str()), 3001);
    ASSERT_TRUE(out.Close());
    std::string written = test::ReadFile("w.txt");
    EXPECT_EQ(written.substr(0, 10), "[OPTION]\r\n");
    EXPECT_EQ(written.size(), 10u + 3002u);
    TextFile in;
    ASSERT_TRUE(in.Open("w.txt", 0));
    EXPECT_EQ(in.WriteString("more"), 0);
    in.Close();
    EXPECT_EQ(test::ReadFile("w.txt"), written);
    EXPECT_FALSE(TextFile().Open("missing.txt", 0));
}

}  // namespace
