#include "platform/text.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp932, LeadBytesAreTheTwoWindowsRanges) {
    for (int b = 0; b < 256; ++b) {
        bool expected = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        EXPECT_EQ(plat::IsLeadByte(static_cast<unsigned char>(b)), expected) << b;
    }
}

TEST(Cp932, ConvertsBothWaysAsWindowsDoes) {
    struct Case {
        const char* cp932;
        const char* utf8;
    } cases[] = {
        {"abc", "abc"},
        {"\\~", "\\~"},  // not yen sign and overline, as plain Shift-JIS would give
        {"\x83\x5c", "ソ"},
        {"\x82\xa0\x82\xa2", "あい"},
        {"\xb1\xdd", "ｱﾝ"},
        {"\x81\x60", "～"},  // the wave dash of code page 932
        {"\x87\x40", "①"},  // an NEC special character
        {"\x81\x7c", "－"},
    };
    for (const Case& c : cases) {
        std::string utf8, back;
        EXPECT_TRUE(plat::Cp932ToUtf8(c.cp932, utf8)) << c.utf8;
        EXPECT_EQ(utf8, c.utf8);
        EXPECT_TRUE(plat::Utf8ToCp932(c.utf8, back)) << c.utf8;
        EXPECT_EQ(back, c.cp932) << c.utf8;
    }
}

TEST(Cp932, ReportsWhatHasNoMapping) {
    std::string out;
    EXPECT_FALSE(plat::Utf8ToCp932("a\xF0\x9F\x98\x80z", out));  // an emoji
    EXPECT_EQ(out, "a?z");
    EXPECT_FALSE(plat::Utf8ToCp932("\xE3\x81", out));  // broken UTF-8
    EXPECT_FALSE(plat::Cp932ToUtf8("a\x82", out));      // a lead byte at the end
    EXPECT_EQ(out, "a\xEF\xBF\xBD");
}

TEST(Cp932, SjisLiteralsAreConvertedOnce) {
    const char* a = plat::Sjis("保存");
    EXPECT_STREQ(a, "\x95\xdb\x91\xb6");
    EXPECT_EQ(a, plat::Sjis("保存"));
}

}  // namespace
