#include <gtest/gtest.h>

#include "core/text.hpp"
#include "platform/text.hpp"

using namespace kestrel;

TEST(Text, LossyDecodingAndTrimming) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"  hello \r\n", "hello"},
        {"\xC2\xA0\xE3\x80\x80x\xE2\x80\xA8", "x"},  // no-break space, ideographic space, line separator
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xE2\x82", "\xEF\xBF\xBD"},                  // truncated sequence
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
        {"\n\n", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(output_text(c.in), c.out);
    EXPECT_TRUE(is_valid_utf8("plain ascii and é"));
    EXPECT_FALSE(is_valid_utf8("bad \xC0\xAF"));
}

TEST(Text, UnicodeLowerCase) {
    EXPECT_EQ(platform::to_lower_unicode("ÀÉÎ Roblox ΑΒΓ"), "àéî roblox αβγ");
    EXPECT_EQ(platform::to_lower_unicode("VERSION-ABC"), "version-abc");
}

TEST(Text, AsciiCaseHelpers) {
    EXPECT_TRUE(ascii_iequals("RobloxPlayerBeta.EXE", "robloxplayerbeta.exe"));
    EXPECT_FALSE(ascii_iequals("É", "é"));
}

TEST(Text, Utf16BothWays) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"", u""},
        {"C:\\Users\\Ana\\AppData", u"C:\\Users\\Ana\\AppData"},
        {"\xC3\xBC\xE2\x82\xAC", u"\u00FC\u20AC"},             // ü €: two and three bytes
        {"\xF0\x9F\x98\x80x", u"\xD83D\xDE00x"},              // outside the BMP: a surrogate pair
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(utf16_to_utf8(c.utf16), c.utf8) << c.utf8;
    }
    // What cannot be converted becomes U+FFFD, one per maximal invalid part or lone surrogate.
    EXPECT_EQ(utf8_to_utf16("a\xFF" "b\xE2\x82"), u"a\uFFFDb\uFFFD");
    EXPECT_EQ(utf16_to_utf8(std::u16string(u"x") + char16_t(0xD800) + u"y" + char16_t(0xDC00)),
              "x\xEF\xBF\xBDy\xEF\xBF\xBD");
}
