#include "discord/commands.hpp"

#include "discord/discord.hpp"
#include "discord/watcher.hpp"

namespace kestrel::discord {

Json status_json(const PresenceStatus& s, const std::optional<std::string>& found) {
    Json o = Json::object();
    o.push("builtApplicationId", built_application_id());
    o.push("applicationIdKnown", s.application_id);
    o.push("enabled", s.enabled);
    o.push("deferred", s.deferred);
    o.push("connected", s.client.connected);
    o.push("found", found ? Json(*found) : Json());
    o.push("error", s.client.error);
    return o;
}

void register_discord_commands(app::CommandRegistry& r) {
    // The Settings plate's line: whether Discord answers here, and where.
    r.add("get_discord_status", [](app::Context&) -> Result<Json> {
        PresenceStatus s = presence_status();
        std::optional<std::string> found;
        if (s.client.connected) found = s.client.address;
        else found = find_discord(ipc_addresses());
        return status_json(s, found);
    });
}

}  // namespace kestrel::discord
