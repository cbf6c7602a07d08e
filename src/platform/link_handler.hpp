#pragma once
// The program as this user's handler of link schemes (`roblox:`, `roblox-player:`): claiming
// them, telling whether they are still ours, and putting back exactly what was there before.
// Only the current user's own settings are touched (Windows: HKEY_CURRENT_USER\Software\Classes;
// Linux: a desktop entry in the user's applications folder and the user's mimeapps.list), so no
// administrator rights are needed.
#include <filesystem>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace kestrel::platform {

struct SchemeHandlerRequest {
    std::vector<std::string> schemes;  // without the colon: "roblox", "roblox-player"
    std::filesystem::path program;     // started with the link as its one argument
    std::string display_name;          // "Kestrel Client"
};

// What handles `scheme` now, in a form `restore_scheme_handler` puts back exactly (values of ours
// a claim left there are not part of it). Error: the system's description of why it could not be
// read.
Result<Json> save_scheme_handler(const std::string& scheme, const SchemeHandlerRequest& request);
// The saved form of "nobody had chosen a handler".
Json no_scheme_handler();

// Makes `request.program` the handler of every scheme. Error: why it could not be written (what
// was written before the failure stays; restoring the saved state undoes it).
Status claim_scheme_handlers(const SchemeHandlerRequest& request);

enum class SchemeHolder {
    This,       // the scheme opens with `request.program`
    OursStale,  // with a registration of ours for another program file (the program moved)
    Other,      // with another program's, or nobody's
};
// Who `scheme` opens with now. Error: the state could not be read.
Result<SchemeHolder> scheme_holder(const std::string& scheme, const SchemeHandlerRequest& request);

// Puts back for `scheme` what `save_scheme_handler` saved, removing what the claim wrote there.
// Error: why it could not be written, or the saved form is not one this system made.
Status restore_scheme_handler(const std::string& scheme, const Json& saved, const SchemeHandlerRequest& request);
// Once every scheme is restored: removes what the claim made for all of them (Linux: the desktop
// entry).
Status finish_restore(const SchemeHandlerRequest& request);

// The program file of this process, as the system knows it (what a registration must start).
std::filesystem::path this_program_file();

// For tests: the name of the desktop entry the Linux claim writes.
std::string link_handler_entry_name();

}  // namespace kestrel::platform
