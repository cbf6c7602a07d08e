/*
 * Checks how one line of text is split into program arguments under POSIX and Windows quoting
 * rules, with no shell involved, so operators and variables stay plain text. The first two tests
 * pass tables of texts and expected lists to check(); the last one sends the Windows result
 * through the quoting function and splits it again.
 */
#include <gtest/gtest.h>

#include "platform/arguments.hpp"
#include "platform/process.hpp"

using namespace kestrel;
using platform::ArgumentRules;

namespace {

struct Case {
    const char* text;
    std::vector<std::string> args;
};

// A text that fails to split ends the table at once, while a wrong list is reported and the next
// case still runs.
void check(ArgumentRules rules, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        auto got = platform::split_arguments(c.text, rules);
        ASSERT_TRUE(got) << c.text << ": " << got.error();
        EXPECT_EQ(*got, c.args) << c.text;
    }
}

}  // namespace

// Quoted and bare pieces that touch form one argument, and an empty pair of quotes gives an empty
// one. Inside double quotes the backslash escapes a quote, a dollar sign and itself, but stays in
// front of n.
TEST(Arguments, PosixRules) {
    check(ArgumentRules::Posix,
          {
              {"", {}},
              {"   \t ", {}},
              {"--port 8080", {"--port", "8080"}},
              {"  spaced   out  ", {"spaced", "out"}},
              {"'two words' \"and more\"", {"two words", "and more"}},
              {"a';'b", {"a;b"}},
              {"; && | > /tmp/x $(id) `id` $HOME", {";", "&&", "|", ">", "/tmp/x", "$(id)", "`id`", "$HOME"}},
              {R"("say \"hi\" \$x \\ \n")", {R"(say "hi" $x \ \n)"}},
              {R"('it'\''s')", {"it's"}},
              {R"(back\ slash\;)", {"back slash;"}},
              {"''", {""}},
              {"\"\" x", {"", "x"}},
              {"trailing\\", {"trailing\\"}},
              {"\u00e9t\u00e9 \u65e5\u672c", {"\u00e9t\u00e9", "\u65e5\u672c"}},
          });
    // In the last text the final quote is escaped, so it does not close the string.
    for (const char* bad : {"'open", "\"open", "ok \"still open\\\""}) {
        auto got = platform::split_arguments(bad, ArgumentRules::Posix);
        ASSERT_FALSE(got) << bad;
        EXPECT_EQ(got.error(), "unterminated quote");
    }
}

TEST(Arguments, WindowsRules) {
    check(ArgumentRules::Windows,
          {
              {"", {}},
              {"--port 8080", {"--port", "8080"}},
              {R"("C:\Program Files\x" /s)", {R"(C:\Program Files\x)", "/s"}},
              {R"(a\\b c\d)", {R"(a\\b)", R"(c\d)"}},
              {R"(\"quoted\")", {R"("quoted")"}},
              {R"("a\\" b)", {R"(a\)", "b"}},
              {R"("a\\\"b")", {R"(a\"b)"}},
              {R"("say ""hi""")", {R"(say "hi")"}},
              {R"("" x)", {"", "x"}},
              {"& | > ^ %PATH%", {"&", "|", ">", "^", "%PATH%"}},
              {"\"open to the end", {"open to the end"}},
              {"'single' stays", {"'single'", "stays"}},
          });
}

// What the split gives, quoted again for a Windows command line, reads back as the same list.
TEST(Arguments, WindowsSplitSurvivesQuoting) {
    const char* texts[] = {R"("C:\a b\" x)", R"(\\server\share "tail\\")", R"("a ""b"" c" d\"e)", "x\t\"y z\""};
    for (const char* text : texts) {
        auto args = platform::split_arguments(text, ArgumentRules::Windows);
        ASSERT_TRUE(args);
        std::string line;
        for (const auto& a : *args) line += (line.empty() ? "" : " ") + platform::windows_quote_argument(a);
        EXPECT_EQ(platform::split_arguments(line, ArgumentRules::Windows).value(), *args) << text << " -> " << line;
    }
}
