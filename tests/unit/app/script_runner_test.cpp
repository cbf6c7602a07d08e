#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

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

// Runs overlap (a region lookup beside a dialog); a child must never hold another run's pipe,
// or that run waits for the wrong process. Slow children that live until released are started
// while quick runs come and go: every quick run must end while the slow ones still live.
TEST(ScriptRunner, OverlappingRunsWaitOnlyForTheirOwnChild) {
    FakePowerShell ps;
    ps.prints("quick");
    TempDir dir;
    const std::string hold = "wait-for:" + platform::path_text(dir / "release");
    std::atomic<int> quick_done{0};
    std::atomic<bool> quick_failed{false};
    std::thread quick([&] {
        for (int i = 0; i < 24; ++i) {
            auto run = platform::run_powershell("x", false);
            if (!run || output_text(run->out) != "quick") quick_failed = true;
            ++quick_done;
        }
    });
    std::vector<std::thread> slow;
    for (int i = 0; i < 8; ++i) {
        slow.emplace_back([&] { (void)platform::run_powershell(hold, false); });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (int i = 0; i < 1200 && quick_done < 24; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int done_while_held = quick_done;
    write_text(dir / "release", "go");
    quick.join();
    for (auto& t : slow) t.join();
    EXPECT_EQ(done_while_held, 24) << "quick runs waited for a slow run's child";
    EXPECT_FALSE(quick_failed);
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
#ifdef _WIN32
    // Windows never looks PowerShell up on the search path: its full path names nothing here.
    platform::set_powershell_program_for_tests(empty / "powershell.exe");
#endif
    auto run = platform::run_powershell("x", false);
    platform::set_powershell_program_for_tests({});
    ASSERT_FALSE(run);
    EXPECT_FALSE(run.error().empty());
}

TEST(ScriptRunner, SingleQuoteDoubling) {
    EXPECT_EQ(platform::powershell_quote_doubled("C:\\Users\\O'Brien\\x"), "C:\\Users\\O''Brien\\x");
    // PowerShell closes a single-quoted string at any of the typographic single quotes too.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"O\u2018B", "O\u2018\u2018B"},
        {"O\u2019Brien", "O\u2019\u2019Brien"},
        {"\u201a\u201b", "\u201a\u201a\u201b\u201b"},
        {"x\u2019; Remove-Item C:\\ #", "x\u2019\u2019; Remove-Item C:\\ #"},
        {"\u201c\u201d\u2032", "\u201c\u201d\u2032"},  // double quotes and primes are not string ends here
    };
    for (const auto& c : cases) EXPECT_EQ(platform::powershell_quote_doubled(c.in), c.out) << c.in;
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
