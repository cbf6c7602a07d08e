#pragma once
// What the game will do with each flag: the table of known flags (the page's own file, compiled
// in), the list of flags the game applies, and each flag's standing on this machine.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "activity/flag_memory.hpp"
#include "app/context.hpp"
#include "core/json.hpp"

namespace kestrel::flags {

// The table as text and parsed: {"list": {"date"}, "flags": [{key, allowed, type, values?, requires?,
// value, cat, desc}]}.
std::string_view flag_table_text();
const Json& flag_table();

// The flags the game applies and where that list comes from: the table's built-in copy, or the
// game's client settings fetched at `fetched_at`.
struct AllowList {
    std::set<std::string, std::less<>> flags;
    bool fetched = false;
    std::uint64_t fetched_at = 0;
    std::string date;  // of the built-in copy
};
AllowList builtin_allowlist();
Json allowlist_to_json(const AllowList& list);

// The list last fetched from the game's client settings (allowlist.json in the data folder,
// {"fetchedAt": seconds, "allowed": [names]}), or the built-in one while there is none.
AllowList allowlist_in_force(const app::Environment& env);
Status store_fetched_allowlist(const app::Environment& env, const std::set<std::string, std::less<>>& flags);


// Whether the game accepts `value` for an allowlisted flag, in the map `flags` (some values need
// another flag on). nullopt for a flag whose values the table does not give.
std::optional<bool> value_accepted(std::string_view key, const Json& value, const Json& flags);

// Each flag of `flags`: {"standing": "applied" | "allowed" | "ignored" | "denied", "at"?: seconds of
// the session that said so, "accepted"?: bool}. What the game here did wins over the list.
Json flag_standings(const Json& flags, const AllowList& list, const activity::FlagMemory& memory);

}  // namespace kestrel::flags
