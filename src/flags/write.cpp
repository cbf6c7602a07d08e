// Writing a flag map into an installation's ClientAppSettings.json (and the shared IXP settings
// cache), reading it back, and clearing it.
#include <system_error>

#include "client/layout.hpp"
#include "core/text.hpp"
#include "flags/backups.hpp"
#include "flags/flags.hpp"
#include "flags/sober_config.hpp"
#include "platform/fs.hpp"

namespace kestrel::flags {

namespace fs = std::filesystem;

namespace {

bool file_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// Before a target is overwritten: its read-only bit cleared and its content snapshotted.
// Answers the snapshot, if one was taken.
std::optional<fs::path> prepare_target(const app::Environment& env, const fs::path& target,
                                       std::string_view snapshot_prefix) {
    if (!file_exists(target)) return std::nullopt;
    (void)platform::set_read_only(target, false);
    return take_snapshot(env, target, snapshot_prefix);
}

// The game reads this file at any time, and a program killed halfway must not leave it cut
// short: it is replaced whole, through a link to where it really is, keeping its permissions.
// A folder locked against new files while the file itself stays writable is the user's way of
// pinning the folder, not the file: the file is then written in place (its snapshot is taken).
Status write_target(const fs::path& target, std::string_view bytes) {
    return platform::write_file_atomic_or_in_place(target, bytes);
}

}  // namespace

Json write_result_to_json(const FlagWriteResult& r) {
    auto path_or_null = [](const std::optional<fs::path>& p) { return p ? Json(platform::path_text(*p)) : Json(); };
    Json o = Json::object();
    o.push("appliedCount", Json::from_uint(r.appliedCount));
    o.push("clientSettingsWritten", platform::path_text(r.clientSettingsWritten));
    o.push("ixpWritten", path_or_null(r.ixpWritten));
    o.push("backupPath", path_or_null(r.backupPath));
    return o;
}

Result<FlagWriteResult> apply_flags(const app::Environment& env, const fs::path& version_dir, const Json& flags,
                                    TargetMode target_mode, bool lock_read_only) {
    if (is_sober(version_dir)) return apply_sober_flags(env, version_dir, flags);
    std::error_code ec;
    if (version_dir.empty() || platform::entry_kind(version_dir) == platform::EntryKind::Missing)
        return fail("Selected Roblox version directory does not exist.");

    fs::path settings_dir = client::client_settings_dir(version_dir);
    fs::create_directories(settings_dir, ec);
    if (ec) return fail("Failed creating ClientSettings folder: " + platform::describe(ec));

    FlagWriteResult result;
    result.clientSettingsWritten = client::client_app_settings(version_dir);
    result.backupPath = prepare_target(env, result.clientSettingsWritten, kClientSnapshotPrefix);

    Json map = sorted_flag_map(flags);
    result.appliedCount = map.as_object().size();
    std::string bytes = to_pretty_json(map);

    if (auto st = write_target(result.clientSettingsWritten, bytes); !st)
        return fail("Failed writing ClientAppSettings.json: " + st.error());
    if (lock_read_only) (void)platform::set_read_only(result.clientSettingsWritten, true);

    if (target_mode == TargetMode::ClientAndIxp) {
        fs::path ixp = client::ixp_settings_path();
        fs::create_directories(ixp.parent_path(), ec);  // a failure shows in the write below
        (void)prepare_target(env, ixp, kIxpSnapshotPrefix);
        if (auto st = write_target(ixp, bytes); !st)
            return fail("Failed writing IxpSettings.json: " + st.error());
        if (lock_read_only) (void)platform::set_read_only(ixp, true);
        result.ixpWritten = ixp;
    }
    return result;
}

Result<Json> read_active_flags(const fs::path& version_dir) {
    if (is_sober(version_dir)) return read_sober_flags(version_dir);
    fs::path file = client::client_app_settings(version_dir);
    if (version_dir.empty() || !file_exists(file)) return Json::object();
    auto text = platform::read_file(file);
    if (!text) return fail("Failed reading flags: " + text.error());
    auto json = parse_json(skip_utf8_bom(*text));
    if (!json) return fail("Invalid ClientAppSettings.json: " + json.error());
    if (!json->is_object()) return fail("ClientAppSettings.json root must be a JSON object");
    return sorted_flag_map(*json);
}

Result<std::string> reset_active_flags(const app::Environment& env, const fs::path& version_dir) {
    fs::path file = client::client_app_settings(version_dir);
    if (!version_dir.empty() && file_exists(file)) {
        // The file may hold flags another tool wrote that the player has nowhere else: it goes
        // only once a snapshot of it is kept.
        if (platform::entry_kind(file) == platform::EntryKind::File && !prepare_target(env, file, kClientSnapshotPrefix))
            return fail("Failed saving a snapshot of ClientAppSettings.json, so it was not cleared.");
        (void)platform::set_read_only(file, false);
        std::error_code ec;
        fs::remove(file, ec);
        if (ec) return fail("Failed removing ClientAppSettings.json: " + platform::describe(ec));
    }
    fs::path ixp = client::ixp_settings_path();
    if (file_exists(ixp)) (void)platform::set_read_only(ixp, false);
    return std::string("Cleared active ClientAppSettings.json and unlocked read-only flags.");
}

}  // namespace kestrel::flags
