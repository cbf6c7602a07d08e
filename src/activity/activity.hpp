#pragma once
// The activity watcher: what the game client is doing now, or did last, from its process and
// its newest player log.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "activity/log_parse.hpp"
#include "app/context.hpp"
#include "client/process.hpp"
#include "core/json.hpp"

namespace kestrel::activity {

// The newest player log in `logs_dir`: among the files whose names are valid UTF-8 and name a
// player log, the one with the latest last-write time, the first listed winning ties. nullopt
// when there is none or the folder cannot be listed.
std::optional<std::filesystem::path> newest_player_log(const std::filesystem::path& logs_dir);

// The newest player log of `logs_dir` (none when nullopt) and what its lines say, read through
// `reader` so that a repeat call parses only what was appended.
struct LogSnapshot {
    std::optional<std::filesystem::path> log;
    LogScan scan;
};
LogSnapshot read_newest_log(const std::optional<std::filesystem::path>& logs_dir, LogReader& reader);

// The activity record of a game process lookup and a log snapshot, with the game name and the
// server region filled in. `now` stands in for a join time the log's own time cannot give.
Json activity_record(const client::GameProcess& process, const LogSnapshot& snapshot, std::uint64_t now);

// The record for the running system: the game process lookup, the game's log folder, and one
// reader kept for the life of the program.
Json current_activity(const app::Environment& env);

}  // namespace kestrel::activity
