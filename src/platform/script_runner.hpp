#pragma once
// Runs one PowerShell script as a child process and hands back its exit status and output. The
// Windows program shows its file dialogs, asks web services and queries the graphics adapter this
// way.
#include <filesystem>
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

// A value inserted between single quotes in a script: every single quote written twice, the
// typographic ones U+2018 to U+201B too, which PowerShell also reads as quotes.
std::string powershell_quote_doubled(std::string_view value);

// Windows: the full path of Windows PowerShell under the system folder, never a name looked up
// elsewhere. Linux: `powershell`, or where only PowerShell 7 is installed (usually), `pwsh`, from
// the search path.
std::string powershell_program();

// For tests: from now on `program` (a full path) runs in place of PowerShell; an empty path goes
// back to the system's own.
void set_powershell_program_for_tests(const std::filesystem::path& program);
// The program set above, or an empty path.
std::filesystem::path powershell_program_for_tests();

}  // namespace kestrel::platform
