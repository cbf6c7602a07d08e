#pragma once
// Runs one PowerShell script as a child process and hands back its exit status and output. The
// Windows program shows its file dialogs, asks web services and queries the graphics adapter this
// way.
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"

namespace kestrel::platform {

// `-NoProfile`, `-STA` when asked, `-Command`, then the whole script as one argument, given to
// powershell_program() without a console window. Error: why PowerShell could not start.
Result<CapturedRun> run_powershell(std::string_view script, bool single_threaded_apartment);

// The argument vector given to PowerShell for a script (exposed for tests).
std::vector<std::string> powershell_arguments(std::string_view script, bool single_threaded_apartment);

// A value inserted between single quotes in a script: every single quote written twice.
std::string powershell_quote_doubled(std::string_view value);

// `powershell`; where only PowerShell 7 is installed (Linux, usually), `pwsh` from the search path.
std::string powershell_program();

}  // namespace kestrel::platform
