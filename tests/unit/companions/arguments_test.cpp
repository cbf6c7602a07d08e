#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "platform/win32/win32.hpp"
#endif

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
              // A backslash-newline joins two lines, as in the shell: no word of its own.
              {"a \\\n b", {"a", "b"}},
              {"\\\n", {}},
              {"\\\n x", {"x"}},
              {"a\\\nb", {"ab"}},
              {"'a\\\nb'", {"a\\\nb"}},
          });
    for (const char* bad : {"'open", "\"open", "ok \"still open\\\""}) {
        auto got = platform::split_arguments(bad, ArgumentRules::Posix);
        ASSERT_FALSE(got) << bad;
        EXPECT_EQ(got.error(), "unterminated quote");
    }
}

// An argument list cannot carry a NUL: the program would see the argument cut there.
TEST(Arguments, ANulIsRefusedWithItsReason) {
    for (ArgumentRules rules : {ArgumentRules::Posix, ArgumentRules::Windows}) {
        for (std::string_view text : {std::string_view("a\0b", 3), std::string_view("x '\0'", 5), std::string_view("\0", 1)}) {
            auto got = platform::split_arguments(text, rules);
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), "embedded NUL character");
        }
    }
}

// Probe texts of the Windows rules; the Windows suite also checks each against the system's own split.
const std::vector<Case>& windows_cases() {
    static const std::vector<Case> cases = {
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
              // "" inside quotes is a quote that also ends the quoted part.
              {R"("a""b c" d)", {R"(a"b)", "c d"}},
              {R"(a""b)", {"ab"}},
              {R"(a"""b)", {R"(a"b)"}},
              {R"("""a")", {R"("a)"}},
              {R"("""")", {R"(")"}},
              {R"("a"" b")", {R"(a")", "b"}},
              {R"("a ""b"" c" d\"e)", {R"(a "b)", R"(c d"e)"}},
              {R"(\\"a b" c)", {R"(\a b)", "c"}},
              {"x\t\"y z\"", {"x", "y z"}},
          };
    return cases;
}

TEST(Arguments, WindowsRules) { check(ArgumentRules::Windows, windows_cases()); }

#ifdef _WIN32
TEST(Arguments, WindowsRulesAreTheSystemsOwn) {
    for (const auto& c : windows_cases()) {
        // The system reads the program's own name by other rules: a plain one goes first.
        const std::wstring line = L"probe.exe " + platform::win32::widen(c.text);
        int argc = 0;
        wchar_t** argv = CommandLineToArgvW(line.c_str(), &argc);
        ASSERT_NE(argv, nullptr) << c.text;
        std::vector<std::string> system;
        for (int i = 1; i < argc; ++i) system.push_back(platform::win32::narrow(argv[i]));
        LocalFree(argv);
        EXPECT_EQ(platform::split_arguments(c.text, ArgumentRules::Windows).value(), system) << c.text;
    }
}
#endif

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
