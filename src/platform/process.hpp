#pragma once
// Child processes whose output is captured.
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace kestrel::platform {

struct CapturedRun {
    int exit_code = 0;
    bool success = false;  // exited normally with status 0
    std::string out;
    std::string err;
};

struct CaptureOptions {
    bool no_window = true;  // Windows: CREATE_NO_WINDOW
};

// Starts `program` (a bare name is searched on the executable path) with `args`, standard input
// closed, both outputs drained until the process exits. Error: the system's description of why
// it could not start.
Result<CapturedRun> run_captured(const std::string& program, const std::vector<std::string>& args,
                                 CaptureOptions options = {});

// Windows' rule for one argument of a command line: quotes when it is empty or holds space,
// tab, newline or a quote; inner quotes escaped; backslashes doubled only before a quote.
std::string windows_quote_argument(std::string_view arg);
// The program followed by each argument quoted by the rule above, separated by spaces.
std::string windows_command_line(std::string_view program, const std::vector<std::string>& args);

// Whether an executable of this name is found on the search path.
bool find_on_path(const std::string& program);

}  // namespace kestrel::platform
