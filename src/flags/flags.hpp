#pragma once
// FastFlags: flag maps, the pack store in the data folder, and writing a flag map into a game
// installation (ClientAppSettings.json, and the IXP settings cache when asked).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.hpp"
#include "app/registry.hpp"
#include "app/settings.hpp"
#include "core/json.hpp"

namespace kestrel::flags {

// ---- Flag maps --------------------------------------------------------------------------------

// The members of an object in byte order of the names; of equal names the last one stays.
// Values are kept exactly as they are (numbers keep their text).
Json::Object sorted_flag_map(Json::Object members);
Json sorted_flag_map(const Json& object);
// The exact bytes written to the game's flag files and to exported files.
std::string flag_file_text(const Json& object);

// ---- Packs -----------------------------------------------------------------------------------

struct FlagPack {
    std::string id;
    std::string name;
    std::string tag;
    std::string description;
    Json flags = Json::object();  // always held sorted
    std::uint64_t updatedAt = 0;
};

// A pack record (all six keys present with their types; the flags sorted), or why the object is
// not one ("is not a valid FlagPack: …").
Result<FlagPack> pack_from_json(const Json& value);
// The `pack` argument of save_flag_pack: an object read by pack_from_json.
Result<FlagPack> decode_arg(const Json& value, app::ArgTag<FlagPack>);
Json pack_to_json(const FlagPack& pack);

// Keeps ASCII letters, digits, '_' and '-'.
std::string clean_identifier(std::string_view id);

// The three packs that seed an empty store, stamped `now`.
std::vector<FlagPack> preset_packs(std::uint64_t now);

// Packs live in the data folder's `packs`; stamps come from the environment's clock.
Result<FlagPack> store_pack(const app::Environment& env, FlagPack pack);
// Every readable pack sorted by lower-cased name; the presets (stored) when there is none.
std::vector<FlagPack> list_packs(const app::Environment& env);
Status delete_pack(const app::Environment& env, std::string_view id);

// The save dialog of an export: the proposed file name, its PowerShell script and request.
std::string export_default_name(std::string_view pack_name);
std::string export_dialog_script(std::string_view default_name);
app::DialogRequest export_dialog_request(std::string_view pack_name);
// The chosen path, or nullopt when the dialog was cancelled. `dialogs` may be null.
Result<std::optional<std::string>> export_flags(std::string_view pack_name, const Json& flags, app::Dialogs* dialogs);

// ---- Writing into an installation ------------------------------------------------------------

using app::TargetMode;

struct FlagWriteResult {
    std::uint64_t appliedCount = 0;
    std::filesystem::path clientSettingsWritten;
    std::optional<std::filesystem::path> ixpWritten;
    std::optional<std::filesystem::path> backupPath;
};
Json write_result_to_json(const FlagWriteResult& result);

// Snapshots go to the data folder's `backups`, named by the environment's clock.
Result<FlagWriteResult> apply_flags(const app::Environment& env, const std::filesystem::path& version_dir,
                                    const Json& flags, TargetMode target_mode, bool lock_read_only);
// The installation's active flag map ({} when it has no flag file).
Result<Json> read_active_flags(const std::filesystem::path& version_dir);
// Deletes the flag file, after a snapshot of it (none kept: nothing is deleted), and unlocks the
// IXP cache; answers the confirmation text.
Result<std::string> reset_active_flags(const app::Environment& env, const std::filesystem::path& version_dir);

}  // namespace kestrel::flags
