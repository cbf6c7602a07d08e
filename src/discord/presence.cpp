#include "core/text.hpp"
#include "discord/discord.hpp"
#include "platform/fs.hpp"

namespace kestrel::discord {

namespace {

// Discord counts lengths in UTF-16 units and refuses a details or state line under 2 of them.
std::size_t units(std::string_view text) { return utf8_to_utf16(text).size(); }
bool showable(std::string_view text) { return units(text) >= 2 && units(text) <= kMaxTextUnits; }

// Cut to Discord's limit at a character boundary (our own texts: game names, regions).
std::string capped(std::string text) {
    while (units(text) > kMaxTextUnits) {
        std::size_t cut = text.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
    }
    return text;
}

constexpr std::int64_t kLatestSeconds = std::int64_t{1} << 40;  // past any real time, and times 1000 still fits

// One field of a game's message, read only when its type is right: the reader answers false for
// a wrong type or a value out of range, which refuses the whole message.
bool read_text(const Json& data, std::string_view key, std::optional<std::string>& out) {
    const Json* v = data.find(key);
    if (!v || v->is_null()) return true;
    if (!v->is_string() || !is_valid_utf8(v->as_string()) || units(v->as_string()) > kMaxTextUnits) return false;
    out = v->as_string();
    return true;
}

bool read_time(const Json& data, std::string_view key, std::optional<std::int64_t>& out) {
    const Json* v = data.find(key);
    if (!v || v->is_null()) return true;
    auto n = v->is_integer() ? v->to_int64() : std::nullopt;
    if (!n || *n < 0 || *n > kLatestSeconds) return false;
    out = *n;
    return true;
}

bool read_flag(const Json& image, std::string_view key, bool& out) {
    const Json* v = image.find(key);
    if (!v || v->is_null()) return true;
    if (!v->is_bool()) return false;
    out = v->as_bool();
    return true;
}

bool read_image(const Json& data, std::string_view key, GameImage& out) {
    const Json* v = data.find(key);
    if (!v || v->is_null()) return true;
    if (!v->is_object()) return false;
    GameImage next = out;
    bool clear = false, reset = false;
    if (!read_flag(*v, "clear", clear) || !read_flag(*v, "reset", reset)) return false;
    std::optional<std::string> hover;
    if (!read_text(*v, "hoverText", hover)) return false;
    std::optional<std::uint64_t> asset;
    if (const Json* id = v->find("assetId"); id && !id->is_null()) {
        auto n = id->is_integer() ? id->to_uint64() : std::nullopt;
        if (!n || *n == 0) return false;
        asset = *n;
    }
    if (reset) next = GameImage{};
    if (clear) next = GameImage{true, std::nullopt, std::nullopt};
    if (asset) {
        next.asset_id = asset;
        next.cleared = false;
    }
    if (hover) next.hover_text = hover;
    out = std::move(next);
    return true;
}

}  // namespace

Json activity_json(const std::optional<Presence>& presence) {
    if (!presence) return Json();
    const Presence& p = *presence;
    Json a = Json::object();
    if (showable(p.details)) a.push("details", p.details);
    if (showable(p.state)) a.push("state", p.state);
    if (p.start || p.end) {
        Json t = Json::object();
        if (p.start) t.push("start", Json::from_int(*p.start * 1000));  // Discord's times are in milliseconds
        if (p.end) t.push("end", Json::from_int(*p.end * 1000));
        a.push("timestamps", std::move(t));
    }
    if (p.large || p.small) {
        Json assets = Json::object();
        if (p.large) {
            assets.push("large_image", p.large->key);
            if (showable(p.large->text)) assets.push("large_text", p.large->text);
        }
        if (p.small) {
            assets.push("small_image", p.small->key);
            if (showable(p.small->text)) assets.push("small_text", p.small->text);
        }
        a.push("assets", std::move(assets));
    }
    if (!p.buttons.empty()) {
        Json buttons = Json::array();
        for (const Button& b : p.buttons) {
            Json o = Json::object();
            o.push("label", b.label);
            o.push("url", b.url);
            buttons.push(std::move(o));
        }
        a.push("buttons", std::move(buttons));
    }
    return a;
}

std::string set_activity_json(std::uint32_t pid, const std::optional<Presence>& presence, std::string_view nonce) {
    Json args = Json::object();
    args.push("pid", pid);
    args.push("activity", activity_json(presence));
    Json o = Json::object();
    o.push("cmd", "SET_ACTIVITY");
    o.push("args", std::move(args));
    o.push("nonce", std::string(nonce));
    return to_compact_json(o);
}

bool apply_game_message(GameStatus& status, std::string_view json_text) {
    if (json_text.size() > kMaxGameMessageBytes || !is_valid_utf8(json_text)) return false;
    auto message = parse_json(json_text);
    if (!message || !message->is_object()) return false;
    const Json* command = message->find("command");
    if (!command || !command->is_string() || command->as_string() != "SetRichPresence") return false;
    const Json* data = message->find("data");
    if (!data || !data->is_object()) return false;
    GameStatus next = status;
    if (!read_text(*data, "details", next.details) || !read_text(*data, "state", next.state) ||
        !read_time(*data, "timeStart", next.start) || !read_time(*data, "timeEnd", next.end) ||
        !read_image(*data, "largeImage", next.large) || !read_image(*data, "smallImage", next.small))
        return false;
    status = std::move(next);
    return true;
}

std::string join_server_url(std::string_view place_id, std::string_view job_id) {
    return "https://www.roblox.com/games/start?placeId=" + std::string(place_id) +
           "&gameInstanceId=" + std::string(job_id);
}

std::string game_page_url(std::string_view place_id) { return "https://www.roblox.com/games/" + std::string(place_id); }

namespace {

// Only what a web link of the game can hold: ids are digits, a server id is a GUID.
bool link_safe(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-')) return false;
    return true;
}

std::optional<Image> game_image(const GameImage& set, const std::optional<Image>& ours, const ShowOptions& options) {
    if (set.cleared) return std::nullopt;
    std::optional<Image> out = ours;
    if (set.asset_id) {
        auto key = options.asset_image ? options.asset_image(*set.asset_id) : std::nullopt;
        if (key) out = Image{*key, out ? out->text : std::string()};
    }
    if (set.hover_text && out) out->text = *set.hover_text;
    return out;
}

}  // namespace

Presence presence_for(const GameSeen& game, const ShowOptions& options, const GameStatus& status) {
    Presence p;
    p.details = capped(game.game_name);
    const bool region_known = !game.region.empty() && game.region != game.server_ip;
    p.state = capped(region_known ? game.region : game.server_ip);
    if (game.joined > 0) p.start = game.joined;
    if (game.icon_url) p.large = Image{*game.icon_url, p.details};
    // Both buttons only when the player allows them: whoever sees the profile could follow them.
    if (options.allow_join && link_safe(game.place_id) && link_safe(game.job_id)) {
        p.buttons.push_back({"Join server", join_server_url(game.place_id, game.job_id)});
        p.buttons.push_back({"Game page", game_page_url(game.place_id)});
    }
    if (!options.game_status) return p;
    if (status.details) p.details = *status.details;
    if (status.state) p.state = *status.state;
    if (status.start) p.start = *status.start > 0 ? std::optional<std::int64_t>(*status.start) : std::nullopt;
    if (status.end) p.end = *status.end > 0 ? std::optional<std::int64_t>(*status.end) : std::nullopt;
    p.large = game_image(status.large, p.large, options);
    p.small = game_image(status.small, std::nullopt, options);
    return p;
}

std::filesystem::path sober_config_path(const std::filesystem::path& home) {
    return home / ".var/app/org.vinegarhq.Sober/config/sober/config.json";
}

bool sober_shows_presence(const std::filesystem::path& sober_config) {
    auto text = platform::read_file(sober_config);
    if (!text || text->size() > 1024 * 1024) return false;
    auto config = parse_json(*text);
    if (!config || !config->is_object()) return false;
    const Json* on = config->find("discord_rpc_enabled");
    return on && on->is_bool() && on->as_bool();
}

}  // namespace kestrel::discord
