#pragma once
// Runs one PowerShell script as a child process and hands back its exit status and output.
#include <string_view>

#include "platform/process.hpp"

namespace kestrel::app {

// `-NoProfile`, `-STA` when asked, `-Command`, then the whole script as one argument. On Linux
// `powershell`, else `pwsh`, from the search path. Error: why PowerShell could not start.
Result<platform::CapturedRun> run_powershell(std::string_view script, bool single_threaded_apartment);

// The argument vector given to PowerShell for a script (exposed for tests).
std::vector<std::string> powershell_arguments(std::string_view script, bool single_threaded_apartment);

// A value inserted between single quotes in a script: every single quote written twice.
// Also doubles the typographic single quotes U+2018 to U+201B, which PowerShell reads as quotes.
std::string powershell_quote_doubled(std::string_view value);

}  // namespace kestrel::app
