#include <gtest/gtest.h>

#include "platform/script_runner.hpp"
#include "core/text.hpp"
#include "platform/env.hpp"
#include "platform/fs.hpp"
#include "support/test_support.hpp"

using namespace kestrel;
using namespace kestrel::test;


TEST(ScriptRunner, ScriptArrivesAsOneUnchangedArgument) {
    FakePowerShell ps;
    ps.prints("");
    const std::string scripts[] = {
        "\n$x = 'it''s'; Write-Output \"quoted \\\"inner\\\" text\"\n",
        "C:\\path with space\\\\",
        "trailing backslash before quote\\\"",
        "",
        "tab\tand ünïcode",
    };
    for (const auto& script : scripts) {
        for (bool sta : {true, false}) {
            auto run = platform::run_powershell(script, sta);
            ASSERT_TRUE(run) << run.error();
            std::vector<std::string> expected{"-NoProfile"};
            if (sta) expected.push_back("-STA");
            expected.push_back("-Command");
            expected.push_back(script);
            EXPECT_EQ(ps.args(), expected) << script;
        }
    }
}

TEST(ScriptRunner, OutputsAndExitStatus) {
    FakePowerShell ps;
    std::string big(300000, 'e');  // more than a pipe buffer on both outputs
    ps.prints("\r\n  C:\\picked\\file.exe  \r\n\n", big, 3);
    auto run = platform::run_powershell("x", false);
    ASSERT_TRUE(run) << run.error();
    EXPECT_FALSE(run->success);
    EXPECT_EQ(run->exit_code, 3);
    EXPECT_EQ(output_text(run->out), "C:\\picked\\file.exe");
    EXPECT_EQ(run->err, big);
}

TEST(ScriptRunner, InvalidUtf8BecomesReplacementCharacters) {
    FakePowerShell ps;
    ps.prints("caf\xe9\n");
    auto run = platform::run_powershell("x", false);
    ASSERT_TRUE(run);
    EXPECT_EQ(output_text(run->out), "caf\xEF\xBF\xBD");
}

TEST(ScriptRunner, MissingPowerShellIsAStartFailure) {
    TempDir empty;
    ScopedEnv path("PATH", platform::path_text(empty.path()));
    auto run = platform::run_powershell("x", false);
    ASSERT_FALSE(run);
    EXPECT_FALSE(run.error().empty());
}

TEST(ScriptRunner, SingleQuoteDoubling) {
    EXPECT_EQ(platform::powershell_quote_doubled("C:\\Users\\O'Brien\\x"), "C:\\Users\\O''Brien\\x");
}

TEST(WindowsQuoting, Rule) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"with space", "\"with space\""},
        {"a\"b", "\"a\\\"b\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"C:\\dir\\", "C:\\dir\\"},
        {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
        {"line\nbreak", "\"line\nbreak\""},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::windows_quote_argument(c.in), c.out) << c.in;
}
