#include "diagnostics/discord_check.hpp"

#include "discord/discord.hpp"
#include "discord/watcher.hpp"

namespace kestrel::diagnostics {

Check discord_check() {
    return Check{"game", "game.discord", "Discord", [] {
        discord::PresenceStatus s = discord::presence_status();
        std::optional<std::string> found = s.client.connected ? std::optional<std::string>(s.client.address)
                                                               : discord::find_discord(discord::ipc_addresses());
        std::vector<Line> lines;
        if (found) lines.push_back(Line{"Discord", State::Ok, "answers at " + *found, s.client.connected ? "presence connected" : ""});
        else lines.push_back(Line{"Discord", State::NotApplicable, "", "not running"});
        if (!s.application_id) lines.push_back(Line{"Discord presence", State::NotApplicable, "", "no application id"});
        else if (s.deferred) lines.push_back(Line{"Discord presence", State::NotApplicable, "", "the game's client shows its own"});
        else if (!s.enabled) lines.push_back(Line{"Discord presence", State::NotApplicable, "", "off"});
        else if (!found) lines.push_back(Line{"Discord presence", State::NotApplicable, "", "waiting for Discord"});
        // Discord answers but refused or dropped us: the reason it gave.
        else if (!s.client.error.empty() && !s.client.connected)
            lines.push_back(Line{"Discord presence", State::Failed, "", s.client.error});
        else lines.push_back(Line{"Discord presence", State::Ok, s.client.connected ? "connected" : "waiting for a game", ""});
        return lines;
    }};
}

}  // namespace kestrel::diagnostics
