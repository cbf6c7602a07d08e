#include "client/control.hpp"

#include <filesystem>

#include "client/game_link.hpp"
#include "client/kind.hpp"
#include "client/layout.hpp"
#include "client/process.hpp"
#include "core/text.hpp"
#include "platform/fs.hpp"
#include "platform/desktop.hpp"
#include "platform/process_control.hpp"
#include "platform/spawn.hpp"

namespace kestrel::client {

namespace fs = std::filesystem;

namespace {

Result<std::uint32_t> start(const LaunchCommand& c) {
    return platform::spawn_detached(c.program, c.args, {.search_path = c.search_path});
}

}  // namespace

Result<std::uint32_t> launch_client(std::string_view exe_path, bool high_priority, const std::optional<std::string>& link) {
    fs::path exe = platform::path_from_text(exe_path);
    std::error_code ec;
    fs::file_status st = fs::status(exe, ec);
    std::optional<std::string> checked;
    if (link) {
        KTRY_ASSIGN(checked, check_game_link(*link));
    }
    if (kind_of_install(exe) == ClientKind::Sober) {
        // Flatpak starts it by its name; the record's path only says which kind it is.
        auto pid = start(sober_launch_command(checked));
        if (!pid) return fail("Failed launching Sober: " + pid.error());
        if (high_priority) (void)set_client_priority(true);
        return *pid;
    }
    // Only the metadata is checked here: a folder passes and fails at the start below.
    if (ec || !fs::exists(st)) return fail("RobloxPlayerBeta.exe not found at selected path.");
    std::vector<std::string> args;
    if (checked) args.push_back(std::move(*checked));
    auto pid = platform::launch_program(exe, args);
    if (!pid) return fail("Failed launching Roblox: " + pid.error());
    if (high_priority) (void)set_client_priority(true);
    return *pid;
}

Result<bool> set_client_priority(bool high) {
    GameProcess game = find_game_process();
    if (!game.found) return false;
    // Done and Refused both return from the switch. NoAccess breaks out to the error below, which
    // keeps "could not be opened" apart from "nothing changed".
    switch (platform::set_process_priority(game.pid, high)) {
        case platform::ProcessControl::Done: return true;
        case platform::ProcessControl::Refused: return false;
        case platform::ProcessControl::NoAccess: break;
    }
    return fail("Could not open Roblox process for priority update.");
}

Result<bool> close_client() {
    GameProcess game = find_game_process();
    if (!game.found) return false;
    // Same mapping as for the priority: a refusal answers false, and missing access becomes an
    // error.
    switch (platform::terminate_process(game.pid)) {
        case platform::ProcessControl::Done: return true;
        case platform::ProcessControl::Refused: return false;
        case platform::ProcessControl::NoAccess: break;
    }
    return fail("Could not access running Roblox process.");
}

Result<std::string> rejoin_uri(std::string_view place_id, const std::optional<std::string>& job_id) {
    // Checked, not repaired: the digits of "12<x>34" are another place.
    const std::string_view digits = trim_unicode_space(place_id);
    if (digits.find_first_of("0123456789") == std::string_view::npos) return fail("Missing Place ID for rejoin.");
    if (digits.find_first_not_of("0123456789") != std::string_view::npos) return fail("Invalid Place ID for rejoin.");
    std::string uri = std::string(kStartUri) + "?placeId=" + std::string(digits);
    if (job_id && !trim_unicode_space(*job_id).empty()) {
        // Only these characters reach the URI, so nothing in it can be read as a command.
        std::string kept;
        for (char c : *job_id) {
            bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
            if (ok) kept.push_back(c);
        }
        uri += "&gameInstanceId=" + kept;
    }
    return uri;
}

ClientKind rejoin_kind() {
    if (GameProcess game = find_game_process(); game.found) return game.kind;
    if (auto logs = logs_dir()) return kind_of_logs_folder(*logs);
    return ClientKind::Windows;
}

Status rejoin_server(std::string_view place_id, const std::optional<std::string>& job_id) {
    KTRY_ASSIGN(std::string uri, rejoin_uri(place_id, job_id));
    if (rejoin_kind() == ClientKind::Sober) {
        if (auto pid = start(sober_launch_command(uri)); !pid) return fail("Failed launching Sober: " + pid.error());
        return {};
    }
    if (auto st = platform::open_uri_detached(uri); !st) return fail("Failed launching Roblox rejoin URI: " + st.error());
    return {};
}

}  // namespace kestrel::client
