#pragma once
#include <optional>
#include <string>

#include "app/registry.hpp"
#include "discord/watcher.hpp"

namespace kestrel::discord {

void register_discord_commands(app::CommandRegistry& r);

// The presence's state as the page and the report read it: {"builtApplicationId", "applicationIdKnown",
// "enabled", "deferred", "connected", "found" (the socket or pipe that answered, or null), "error"}.
Json status_json(const PresenceStatus& s, const std::optional<std::string>& found);

}  // namespace kestrel::discord
