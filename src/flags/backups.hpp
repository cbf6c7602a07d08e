#pragma once
// Snapshots of the game's flag files in the data folder's `backups`, their listing and restore.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "flags/flags.hpp"

namespace kestrel::flags {

inline constexpr std::size_t kListedBackups = 12;
inline constexpr std::string_view kClientSnapshotPrefix = "ClientAppSettings_";
inline constexpr std::string_view kIxpSnapshotPrefix = "IxpSettings_";

struct BackupEntry {
    std::string fileName;
    std::string kind;  // "IXP Cache" or "ClientAppSettings"
    std::filesystem::path path;
    std::uint64_t flagCount = 0;
    std::uint64_t modifiedEpoch = 0;
};
Json backup_entry_to_json(const BackupEntry& entry);

// The newest snapshots by last-write time, at most kListedBackups. Never fails.
std::vector<BackupEntry> list_backups(const app::Environment& env);

// Copies `source` into `backups` as prefix + seconds + ".json", the seconds read from the
// environment's clock. An existing snapshot with other content is never replaced: the copy then
// goes to prefix + seconds + "_2.json", "_3", … and a snapshot with the same bytes is reused.
// Answers the snapshot used, or nullopt when no copy could be made.
std::optional<std::filesystem::path> take_snapshot(const app::Environment& env, const std::filesystem::path& source,
                                                   std::string_view prefix);

// Applies the flag map held in a snapshot file (any file) to an installation.
Result<FlagWriteResult> restore_backup(const app::Environment& env, const std::filesystem::path& backup,
                                       const std::filesystem::path& version_dir, TargetMode target_mode,
                                       bool lock_read_only);

}  // namespace kestrel::flags
