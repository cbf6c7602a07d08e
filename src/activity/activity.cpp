#include "activity/activity.hpp"

#include <string>
#include <system_error>
#include <utility>

#include "activity/flag_memory.hpp"
#include "activity/game_state.hpp"
#include "activity/names.hpp"
#include "client/layout.hpp"
#include "client/newest_log.hpp"
#include "core/guarded.hpp"
#include "core/text.hpp"
#include "platform/fs.hpp"

namespace kestrel::activity {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxDeniedShown = 60;

// What the game said about its flags goes into the data folder once per log and count of denied
// lines (they all come at its start); a session that has neither joined nor denied anything may
// not have read its flags yet.
void remember_flags_of(const app::Environment& env, const LogSnapshot& snapshot) {
    static Guarded<std::pair<std::string, std::size_t>> taken_in;
    const LogFacts& f = snapshot.scan.facts;
    if (!snapshot.log || !snapshot.scan.parsed || (!f.join_seen && f.denied_flags.empty())) return;
    std::string name = platform::path_text(snapshot.log->filename());
    auto last = taken_in.lock();
    if (last->first == name && last->second == f.denied_flags.size()) return;
    std::uint64_t started = env.clock();
    if (auto stamp = log_start_time(name)) started = *stamp;
    else if (snapshot.scan.modified_unix && *snapshot.scan.modified_unix > 0)
        started = static_cast<std::uint64_t>(*snapshot.scan.modified_unix);
    if (remember_session(env, name, started, f.denied_flags)) *last = {name, f.denied_flags.size()};
}

Json text_or_null(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace

std::optional<fs::path> newest_player_log(const fs::path& logs_dir) {
    auto best = client::newest_game_log(logs_dir);
    if (!best) return std::nullopt;
    return logs_dir / platform::path_from_text(best->name);
}

LogSnapshot read_newest_log(const std::optional<fs::path>& logs_dir, LogReader& reader) {
    LogSnapshot s;
    if (logs_dir) s.log = newest_player_log(*logs_dir);
    if (s.log) {
        s.scan = reader.read(*s.log);
    } else {
        // With no log there is nothing to resume, so the saved place is dropped and a log that
        // appears later is parsed from its start.
        reader.forget();
    }
    return s;
}

Json activity_record(const client::GameProcess& process, const LogSnapshot& snapshot, std::uint64_t now) {
    const std::optional<fs::path>& log = snapshot.log;
    const LogFacts& f = snapshot.scan.facts;  // empty unless the log was parsed

    Json deniedList = Json::array();
    std::size_t shown = 0;
    for (const auto& flag : f.denied_flags) {
        if (shown++ == kMaxDeniedShown) break;
        deniedList.push(Json(flag));
    }

    Json r = Json::object();
    r.push("running", process.found);
    r.push("inGame", process.found && f.place_id.has_value() && !f.disconnected);
    r.push("pid", process.found ? Json(process.pid) : Json(nullptr));
    r.push("memoryMb", process.found ? process.memory_mb : 0u);
    r.push("placeId", text_or_null(f.place_id));
    r.push("universeId", text_or_null(f.universe_id));
    r.push("gameName", f.place_id ? game_name(*f.place_id) : std::string("Idle"));
    r.push("jobId", text_or_null(f.job_id));
    r.push("serverIp", f.server_ip ? Json(clean_shown_text(*f.server_ip)) : Json(nullptr));
    r.push("serverRegion", f.server_ip ? region_of(*f.server_ip) : std::string());
    Json join = nullptr;
    if (f.join_seen) join = snapshot.scan.modified_unix ? Json(*snapshot.scan.modified_unix) : Json(now);
    r.push("joinEpoch", std::move(join));
    r.push("logFileName", log ? Json(platform::path_text(log->filename())) : Json(nullptr));
    r.push("deniedFlagsCount", f.denied_flags.size());
    r.push("deniedFlags", std::move(deniedList));
    return r;
}

Json current_activity(const app::Environment& env) {
    GameState state = read_game_state();
    remember_flags_of(env, state.log);
    return activity_record(state.process, state.log, env.clock());
}

}  // namespace kestrel::activity
