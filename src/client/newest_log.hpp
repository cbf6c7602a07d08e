#pragma once
// The newest game log of a logs folder, listed again only when the folder changed.
#include <filesystem>
#include <optional>

#include "client/layout.hpp"

namespace kestrel::client {

// Among player_logs(folder), the one with the latest last-write time, the first listed winning
// ties; nullopt when there is none or the folder cannot be listed. The answer is always the
// one a listing made now would give: the folder is listed again whenever a change watch on it
// (platform::FolderChanges) says something in it may have changed since the last listing, and
// every time where no watch can be kept. Safe to call from any thread.
std::optional<PlayerLog> newest_game_log(const std::filesystem::path& folder);

}  // namespace kestrel::client
