#pragma once
// What the system relies on of the game client's layout: names and places it neither creates
// nor controls. Any of them may be missing.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace kestrel::client {

inline constexpr std::string_view kGameExe = "RobloxPlayerBeta.exe";
inline constexpr std::string_view kClientSettingsFolder = "ClientSettings";
inline constexpr std::string_view kClientAppSettingsFile = "ClientAppSettings.json";
inline constexpr std::string_view kIxpSettingsFile = "IxpSettings.json";
inline constexpr std::string_view kStartUri = "roblox://experiences/start";

// In a version folder.
std::filesystem::path game_exe(const std::filesystem::path& version_dir);
std::filesystem::path client_settings_dir(const std::filesystem::path& version_dir);
std::filesystem::path client_app_settings(const std::filesystem::path& version_dir);
std::filesystem::path content_dir(const std::filesystem::path& version_dir);          // content
std::filesystem::path platform_content_dir(const std::filesystem::path& version_dir); // PlatformContent/pc

// Per-user game data below LOCALAPPDATA (the temporary folder when that is unset).
std::filesystem::path local_app_data_or_temp();
std::filesystem::path ixp_settings_path();  // Roblox/ClientSettings/IxpSettings.json
// Roblox/logs below LOCALAPPDATA, or nullopt when LOCALAPPDATA is not known.
std::optional<std::filesystem::path> windows_logs_dir();
// The logs folder of the game client in use: where only the Windows client can be installed, its
// own; otherwise the kind's folder whose newest game log was written last (the Windows client's
// when no other kind has a log). nullopt when that folder is not known.
std::optional<std::filesystem::path> logs_dir();

// The number of distinct top-level names in a flag file (ClientAppSettings.json, the IXP cache or a
// snapshot of either); 0 when it is missing, unreadable, not JSON or not an object.
std::uint64_t count_flags_in_file(const std::filesystem::path& file);

// The same for the flag map held in the `fflags` member of Sober's config.json (or a snapshot of it).
std::uint64_t count_sober_flags_in_file(const std::filesystem::path& file);

// A player log: the name contains "_Player_", does not contain "CrashHandler", ends in ".log"
// (all case-sensitive).
bool is_player_log_name(std::string_view file_name);

// A player log as the logs folder lists it: its name, size and last-write time.
struct PlayerLog {
    std::string name;  // UTF-8
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified{};
    bool operator==(const PlayerLog&) const = default;
};
// The player logs of `logs_dir` in the listing's order: the files whose names are valid Unicode
// and name a game log of the kind whose folder it is (is_game_log_name). A link there counts as the file it leads to, with that file's size and
// time. Error: the folder cannot be listed (the system's description).
Result<std::vector<PlayerLog>> player_logs(const std::filesystem::path& logs_dir);

}  // namespace kestrel::client
