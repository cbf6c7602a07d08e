#pragma once
// What this machine's game did with the flags it was given: the flags each session's log says
// were denied, and the flags of the file it started with that were not, kept in the data folder
// (flag_memory.json) with the date the game said so.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/context.hpp"
#include "core/json.hpp"

namespace kestrel::activity {

struct SeenFlag {
    bool applied = false;  // false: denied
    std::uint64_t at = 0;  // Unix seconds of the session that said so
    bool operator==(const SeenFlag&) const = default;
};

struct FlagMemory {
    std::map<std::string, SeenFlag, std::less<>> seen;
    // The flag map the program last wrote into an installation, and when.
    Json written = Json::object();
    std::uint64_t written_at = 0;
    std::string last_log;  // the log last taken in, so that a repeat poll writes nothing
    std::uint64_t last_log_denied = 0;
};

// The memory as stored; an empty one when there is none or it cannot be read.
FlagMemory read_flag_memory(const app::Environment& env);

// {"standing": "applied" | "denied", "at": seconds}, and every flag's under its name.
Json seen_flag_to_json(const SeenFlag& s);
Json seen_to_json(const FlagMemory& memory);

// After the program wrote `flags` into an installation.
Status remember_written_flags(const app::Environment& env, const Json& flags);

// One read of a session's log: every denied flag is remembered as denied; every flag of the map
// last written before the session began and not denied, as applied. `started` is when the
// session began (Unix seconds). A log already taken in with as many denied lines changes nothing.
Status remember_session(const app::Environment& env, std::string_view log_name, std::uint64_t started,
                        const std::set<std::string, std::less<>>& denied);

// When the game began the session of a player log, from the stamp in its name
// ("…_20250608T181204Z_…"); nullopt when the name holds none.
std::optional<std::uint64_t> log_start_time(std::string_view log_name);

}  // namespace kestrel::activity
