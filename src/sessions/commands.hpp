#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>

#include "app/registry.hpp"
#include "core/json.hpp"

namespace kestrel::sessions {

// The answer of list_recent_sessions for a data folder, a logs folder and whether the game runs.
Json recent_sessions(const std::filesystem::path& data_dir, const std::optional<std::filesystem::path>& logs_dir,
                     bool game_running, std::uint64_t now);

void register_sessions_commands(app::CommandRegistry& registry);

}  // namespace kestrel::sessions
