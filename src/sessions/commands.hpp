#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "app/registry.hpp"
#include "core/json.hpp"
#include "sessions/history.hpp"

namespace kestrel::sessions {

// The ids of the icons a caller holds already (list_recent_sessions' "haveIcons").
struct HeldIcons {
    std::set<std::string, std::less<>> ids;
};
// Missing or null: the caller holds none and wants every row's icon, as callers before the ids did.
Result<std::optional<HeldIcons>> decode_arg(const Json& v, app::ArgTag<std::optional<HeldIcons>>);

// The answer of list_recent_sessions for a data folder, a logs folder and whether the game runs.
// Every row names its icon ("iconId") and says whether one is still being looked up
// ("iconPending"). Without `held` every row carries its icon's picture ("iconDataUrl"); with it,
// a picture travels only for an icon not held, and on the first row that shows it.
Json recent_sessions(const std::filesystem::path& data_dir, const std::optional<std::filesystem::path>& logs_dir,
                     bool game_running, std::uint64_t now, const HeldIcons* held = nullptr);
// The same for a history already brought up to date.
Json sessions_json(const std::filesystem::path& data_dir, const HistoryView& view, bool game_running,
                   std::uint64_t now, const HeldIcons* held = nullptr);

// Whether the game runs, as far as the live mark needs to know: `look` (the system's process
// list, the costly part of a call that finds nothing new) is asked only when the newest log holds
// a join not left, and not again while that log stands still after a look that found no game.
bool game_running_for(const std::optional<std::filesystem::path>& logs_dir, const HistoryView& view,
                      const std::function<bool()>& look);

void register_sessions_commands(app::CommandRegistry& registry);

}  // namespace kestrel::sessions
