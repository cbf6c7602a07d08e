#include "platform/script_runner.hpp"

namespace kestrel::platform {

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

std::string powershell_quote_doubled(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        out.push_back(c);
        if (c == '\'') out.push_back('\'');
    }
    return out;
}

}  // namespace kestrel::platform
