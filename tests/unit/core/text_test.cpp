#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "core/text.hpp"
#include "mods/library.hpp"
#include "platform/text.hpp"
#include "support/test_support.hpp"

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

#ifndef _WIN32
namespace {

// A Turkish locale for the scope, built into a temporary folder so the test does not depend on
// the locales the machine has installed; nullopt-like (active() false) when it cannot be made.
class TurkishLocale {
public:
    TurkishLocale() {
        std::string cmd = "localedef -i tr_TR -f UTF-8 '" + (dir_ / "tr_TR.UTF-8").string() + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) return;
        locpath_.emplace("LOCPATH", dir_.path().string());
        old_ = std::setlocale(LC_ALL, nullptr);
        active_ = std::setlocale(LC_ALL, "tr_TR.UTF-8") != nullptr;
    }
    ~TurkishLocale() {
        if (active_) std::setlocale(LC_ALL, old_.c_str());
    }
    bool active() const { return active_; }

private:
    test::TempDir dir_;
    std::optional<test::ScopedEnv> locpath_;
    std::string old_;
    bool active_ = false;
};

}  // namespace

// The window toolkit sets the process locale from the user's; a Turkish one lower-cases "I" to a
// dotless "ı", which must not change category names, extensions or pack order.
TEST(Text, LowerCaseIgnoresTheProcessLocale) {
    TurkishLocale turkish;
    if (!turkish.active()) GTEST_SKIP() << "localedef cannot build a Turkish locale here";
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Interface", "interface"},
        {"INTERFACE.PNG", "interface.png"},
        {"\u0130stanbul", "i\u0307stanbul"},  // capital I with dot: i and a combining dot, as everywhere
        {"\u0131", "\u0131"},                  // dotless i stays itself
        {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},  // final sigma
        {"\u03a3\u039f", "\u03c3\u03bf"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::to_lower_unicode(c.in), c.out) << c.in;
    auto interface = mods::resolve_category("INTERFACE");
    ASSERT_TRUE(interface) << interface.error();
    EXPECT_EQ((*interface)->name, "Interface");
}
#endif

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

// Names from outside keep their text but lose what would act on the text around them.
TEST(Text, ShownNamesLoseControlAndDirectionCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"Tower of Test", "Tower of Test"},
        {"  Tower\u0007 of\tTest\r\n", "Tower ofTest"},
        {"abc\u202edef", "abcdef"},                               // right-to-left override
        {"\u2066x\u2069 \u202ay\u202c \u200e\u200f\u061c", "x y"},  // isolates, embeddings, marks
        {"a\u0085b\u009bc\x7f", "abc"},                             // C1 controls (CSI) and DEL
        {"line\u2028para\u2029end", "lineparaend"},
        {"<b>markup</b> & \"quotes\"", "<b>markup</b> & \"quotes\""},  // text: escaped where it is shown
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467 Family", "\U0001F468\u200D\U0001F469\u200D\U0001F467 Family"},
        {std::string("a\xff" "b", 3), "a\ufffdb"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(clean_shown_text(in), out) << in;
    EXPECT_EQ(escape_hidden_controls("name\x1b]0;owned\x07\u202e.txt"), "name\\x1B]0;owned\\x07\\u202E.txt");
    EXPECT_EQ(escape_hidden_controls("plain/\u00e9t\u00e9.log"), "plain/\u00e9t\u00e9.log");
}

// A cut never leaves half a character, in UTF-8 or in UTF-16 (the notification balloon).
TEST(Text, CutsEndWhereACharacterEnds) {
    const std::string face = "\U0001F600";                                       // 4 bytes, a surrogate pair
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one emoji of five code points
    const std::string thumbs = "\U0001F44D\U0001F3FD";                         // with a skin tone
    const std::string flag = "\U0001F1E9\U0001F1EA";                           // a pair of regional indicators
    const std::string accent = "e\u0301";                                        // e and a combining acute
    struct Case {
        std::string text;
        std::size_t keep;  // in code units of the tested form
        std::string utf8_kept;
    };
    const Case utf8_cases[] = {
        {"abc", 5, "abc"},
        {"ab" + face, 5, "ab"},
        {"ab" + face, 6, "ab" + face},
        {"a" + family, 12, "a"},
        {"a" + thumbs + "b", 6, "a"},
        {"a" + thumbs + "b", 9, "a" + thumbs},
        {"a" + flag + flag, 10, "a" + flag},
        {"ab" + accent + "x", 3, "ab"},
        {"ab" + accent + "x", 5, "ab" + accent},
    };
    for (const auto& c : utf8_cases) EXPECT_EQ(cut_utf8(c.text, c.keep), c.utf8_kept) << c.text << " " << c.keep;

    const Case utf16_cases[] = {
        {"ab" + face, 3, "ab"},  // never a lone high surrogate
        {"ab" + face, 4, "ab" + face},
        {"a" + family, 7, "a"},
        {"a" + family, 9, "a" + family},
        {"a" + thumbs, 4, "a"},
        {"a" + flag + flag, 7, "a" + flag},
        {"x" + accent, 2, "x"},
    };
    for (const auto& c : utf16_cases) {
        std::u16string wide = utf8_to_utf16(c.text);
        std::u16string_view kept = cut_utf16(wide, c.keep);
        EXPECT_EQ(utf16_to_utf8(kept), c.utf8_kept) << c.text << " " << c.keep;
        EXPECT_LE(kept.size(), c.keep);
    }
}
