#pragma once
// The program as the handler of the game's links (`roblox:`, `roblox-player:`): the player's
// choice in the settings, the registration with the desktop that follows it, and the links that
// arrive, which the page starts through its launch flow.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/context.hpp"
#include "client/game_link.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace kestrel::links {

struct HandlerState {
    bool enabled = false;  // the player's choice (settings: openGameLinks)
    bool ours = false;     // the desktop hands the links to this program now
};
Json handler_state_json(const HandlerState& s);

// The choice and what the desktop does now. Error: the registration could not be read.
Result<HandlerState> handler_state(const app::Environment& env, const std::filesystem::path& program);

// Turns the choice on (what handled the links before is kept in the data folder, then the links
// are claimed) or off (what was kept is put back). The setting is saved with it. Error: why the
// desktop's registration could not be changed; the setting then stays as it was.
Result<HandlerState> set_handler(const app::Environment& env, const std::filesystem::path& program, bool on);

// At start: when the choice is on and the links are no longer ours (the game's own installer
// takes them back when it updates), takes them again. Quiet: a failure changes nothing.
void reclaim_if_chosen(const app::Environment& env, const std::filesystem::path& program);

// For the uninstaller: puts back what handled the links before, whatever the settings say.
Status release(const app::Environment& env, const std::filesystem::path& program);

// Links that reached this program (its own start, or a later start that handed its link over)
// and wait for the page's launch flow, oldest first.
void post_link(std::string link);
// The name of the one-window channel of the program using `data`.
std::string instance_name(const app::DataFolder& data);
std::optional<std::string> take_link();

}  // namespace kestrel::links
