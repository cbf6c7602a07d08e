#include "sessions/commands.hpp"

#include <set>
#include <string>

#include "activity/names.hpp"
#include "client/layout.hpp"
#include "client/process.hpp"
#include "core/guarded.hpp"
#include "sessions/game_info.hpp"
#include "sessions/history.hpp"

namespace kestrel::sessions {

namespace {

// Region lookups run one thread per address: only the newest servers start one, the older ones
// show a region found earlier or their address.
constexpr std::size_t kRegionLookups = 10;

// Whole seconds, rounded down, for any value (nothing is negated).
std::int64_t seconds_of(std::int64_t ms) { return ms / 1000 - (ms % 1000 < 0 ? 1 : 0); }

// What the last look at the system's processes found, and the newest log it was taken against.
struct LastLook {
    bool taken = false;
    std::optional<std::filesystem::path> logs_dir;
    std::string newest_log;
    std::filesystem::file_time_type newest_written{};
    bool running = false;
};

Guarded<LastLook>& last_look() {
    static Guarded<LastLook> l;
    return l;
}

}  // namespace

bool game_running_for(const std::optional<std::filesystem::path>& logs_dir, const HistoryView& view,
                      const std::function<bool()>& look) {
    // Without a join left open in the newest log nothing can be live, whatever runs.
    if (!view.newest_open) return false;
    auto last = last_look().lock();
    const bool same_log = !last.poisoned() && last->taken && last->logs_dir == logs_dir &&
                          last->newest_log == view.newest_log && last->newest_written == view.newest_written;
    // A game that starts writes a log of its own, so while the newest log stands still a game
    // found not running stays so. A game found running is looked for again: it may have ended.
    if (same_log && !last->running) return false;
    const bool running = look();
    *last = LastLook{true, logs_dir, view.newest_log, view.newest_written, running};
    return running;
}

Result<std::optional<HeldIcons>> decode_arg(const Json& v, app::ArgTag<std::optional<HeldIcons>>) {
    if (v.is_null()) return std::optional<HeldIcons>();
    KTRY_ASSIGN(std::vector<std::string> ids, app::decode_arg(v, app::ArgTag<std::vector<std::string>>{}));
    HeldIcons held;
    for (auto& id : ids) held.ids.insert(std::move(id));
    return std::optional<HeldIcons>(std::move(held));
}

Json recent_sessions(const std::filesystem::path& data_dir, const std::optional<std::filesystem::path>& logs_dir,
                     bool game_running, std::uint64_t now, const HeldIcons* held) {
    return sessions_json(data_dir, update_history(data_dir, logs_dir, now), game_running, now, held);
}

Json sessions_json(const std::filesystem::path& data_dir, const HistoryView& view, bool game_running,
                   std::uint64_t now, const HeldIcons* held) {
    Json list = Json::array();
    std::set<std::string, std::less<>> icons_sent;  // with `held`: each picture once per answer
    std::set<std::string> looked_up;
    bool live_marked = false;
    for (const Session& s : view.sessions) {
        GameInfo info = game_info(data_dir, s.place_id, now);
        const bool live = game_running && !live_marked && view.newest_open && s.same_join(*view.newest_open);
        live_marked = live_marked || live;
        std::string region;
        if (!s.server_address.empty()) {
            if (looked_up.contains(s.server_address) || looked_up.size() < kRegionLookups) {
                looked_up.insert(s.server_address);
                region = activity::region_of(s.server_address);
            } else {
                region = activity::cached_region(s.server_address).value_or(s.server_address);
            }
        }
        Json o = Json::object();
        o.push("placeId", s.place_id);
        o.push("jobId", s.job_id);
        o.push("gameName", std::move(info.name));
        // An icon without an id (its digest failed) cannot be named: its picture always travels.
        const bool send_icon = info.icon_data_url &&
                               (!held || !info.icon_id ||
                                (!held->ids.contains(*info.icon_id) && icons_sent.insert(*info.icon_id).second));
        o.push("iconId", info.icon_id ? Json(*info.icon_id) : Json(nullptr));
        o.push("iconDataUrl", send_icon ? Json(std::move(*info.icon_data_url)) : Json(nullptr));
        o.push("iconPending", info.icon_pending);
        o.push("serverAddress", s.server_address.empty() ? Json(nullptr) : Json(s.server_address));
        o.push("region", std::move(region));
        o.push("startedAt", seconds_of(s.started_ms));
        o.push("endedAt", seconds_of(s.ended_ms));
        o.push("live", live);
        list.push(std::move(o));
    }
    return list;
}

void register_sessions_commands(app::CommandRegistry& registry) {
    registry.add("list_recent_sessions", app::params<std::optional<HeldIcons>>("haveIcons"),
                 [](app::Context& ctx, std::optional<HeldIcons> held) -> Result<Json> {
        const std::filesystem::path data_dir = ctx.env.data.ensure();
        const std::optional<std::filesystem::path> logs_dir = client::logs_dir();
        const std::uint64_t now = ctx.env.clock();
        HistoryView view = update_history(data_dir, logs_dir, now);
        const bool running = game_running_for(logs_dir, view, [] { return client::find_game_process().found; });
        return sessions_json(data_dir, view, running, now, held ? &*held : nullptr);
    });
}

}  // namespace kestrel::sessions
