#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "app/registry.hpp"
#include "core/json.hpp"
#include "sessions/history.hpp"

namespace kestrel::sessions {

// The answer of list_recent_sessions for a data folder, a logs folder and whether the game runs.
Json recent_sessions(const std::filesystem::path& data_dir, const std::optional<std::filesystem::path>& logs_dir,
                     bool game_running, std::uint64_t now);
// The same for a history already brought up to date.
Json sessions_json(const std::filesystem::path& data_dir, const HistoryView& view, bool game_running,
                   std::uint64_t now);

// Whether the game runs, as far as the live mark needs to know: `look` (the system's process
// list, the costly part of a call that finds nothing new) is asked only when the newest log holds
// a join not left, and not again while that log stands still after a look that found no game.
bool game_running_for(const std::optional<std::filesystem::path>& logs_dir, const HistoryView& view,
                      const std::function<bool()>& look);

void register_sessions_commands(app::CommandRegistry& registry);

}  // namespace kestrel::sessions
