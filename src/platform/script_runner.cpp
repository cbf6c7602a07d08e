/*
 * Builds PowerShell command lines, runs them through run_captured, and quotes values for use
 * inside scripts. It also holds a mutex-guarded replacement program path for tests, shared by the
 * whole process.
 */
#include "platform/script_runner.hpp"

#include <mutex>

namespace kestrel::platform {

namespace {

struct TestProgram {
    std::mutex lock;
    std::filesystem::path program;
};

TestProgram& test_program() {
    static auto* p = new TestProgram;  // never destroyed: runs may end while the program exits
    return *p;
}

}  // namespace

void set_powershell_program_for_tests(const std::filesystem::path& program) {
    std::lock_guard guard(test_program().lock);
    test_program().program = program;
}

// Returns a copy made under the lock, so the caller's path is unaffected by a later set.
std::filesystem::path powershell_program_for_tests() {
    std::lock_guard guard(test_program().lock);
    return test_program().program;
}

std::vector<std::string> powershell_arguments(std::string_view script, bool sta) {
    std::vector<std::string> args{"-NoProfile"};
    if (sta) args.emplace_back("-STA");
    args.emplace_back("-Command");
    args.emplace_back(script);
    return args;
}

Result<CapturedRun> run_powershell(std::string_view script, bool sta) {
    return run_captured(powershell_program(), powershell_arguments(script, sta), {.no_window = true});
}

// Works on UTF-8 bytes and leaves the surrounding quotes to the caller: it's becomes it''s.
std::string powershell_quote_doubled(std::string_view value) {
    // PowerShell ends a single-quoted string at the typographic single quotes too (U+2018 to
    // U+201B); each is doubled like the ASCII one.
    static constexpr std::string_view kQuotes[] = {"\xE2\x80\x98", "\xE2\x80\x99", "\xE2\x80\x9A", "\xE2\x80\x9B"};
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\'') {
            out += "''";
            continue;
        }
        bool doubled = false;
        for (std::string_view q : kQuotes) {
            // Near the end substr gives fewer bytes, which simply do not match.
            if (value.substr(i, q.size()) == q) {
                out += q;
                out += q;
                // Each typographic quote is three bytes; this skips two and the loop's own
                // increment the third.
                i += q.size() - 1;
                doubled = true;
                break;
            }
        }
        if (!doubled) out.push_back(value[i]);
    }
    return out;
}

}  // namespace kestrel::platform
