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
