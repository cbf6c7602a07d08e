#pragma once
// One text of arguments, as a player types it beside a program, split into the argument list the
// program receives. Nothing here runs a shell: the list is handed to the program as it is.
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace kestrel::platform {

enum class ArgumentRules {
    // A command line as Windows programs read it: white space separates, double quotes group,
    // backslashes are literal except before a double quote (2n then a quote: n backslashes and a
    // quote that groups; 2n+1: n backslashes and a literal quote), "" inside quotes is one
    // literal quote that also ends the quoted part (as CommandLineToArgvW reads it).
    Windows,
    // A shell's word splitting without any expansion: white space separates, '…' is literal,
    // "…" keeps everything but \" \\ \$ \` (and a backslash-newline, which vanishes), a backslash
    // outside quotes keeps the next character. Operators (; | & > $) are ordinary characters.
    Posix,
};

// The rules of the system this program was built for.
ArgumentRules native_argument_rules();

// Error: "unterminated quote" (Posix only; Windows rules close an open quote at the end), or
// "embedded NUL character" (no program can receive one).
Result<std::vector<std::string>> split_arguments(std::string_view text, ArgumentRules rules);

}  // namespace kestrel::platform
