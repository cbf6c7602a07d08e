// Flag file snapshots in the data folder's `backups`: taking them, listing the newest, and
// restoring one by applying its content again.
#include "flags/backups.hpp"

#include "flags/sober_config.hpp"

#include <algorithm>
#include <system_error>

#include "client/layout.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "platform/fs.hpp"

namespace kestrel::flags {

namespace fs = std::filesystem;

namespace {

// More snapshots of one file within one second than this means something is wrong with the
// folder; the apply then goes on without a snapshot, as with any failed copy.
constexpr unsigned kMaxSnapshotsPerSecond = 1000;

fs::path backups_folder(const app::Environment& env) { return env.data.ensure() / "backups"; }

std::string snapshot_name(std::string_view prefix, std::uint64_t seconds, unsigned n) {
    std::string name(prefix);
    name += std::to_string(seconds);
    if (n > 1) {
        name.push_back('_');
        name += std::to_string(n);
    }
    name += ".json";
    return name;
}

bool same_bytes(const fs::path& a, const std::string& bytes) {
    std::error_code ec;
    auto size = fs::file_size(a, ec);
    if (ec || size != bytes.size()) return false;
    auto held = platform::read_file(a);
    return held && *held == bytes;
}

}  // namespace

Json backup_entry_to_json(const BackupEntry& e) {
    Json o = Json::object();
    o.push("fileName", e.fileName);
    o.push("kind", e.kind);
    o.push("path", platform::path_text(e.path));
    o.push("flagCount", Json::from_uint(e.flagCount));
    o.push("modifiedEpoch", Json::from_uint(e.modifiedEpoch));
    return o;
}

std::optional<fs::path> take_snapshot(const app::Environment& env, const fs::path& source, std::string_view prefix) {
    const std::uint64_t seconds = env.clock();
    fs::path folder = backups_folder(env);
    std::optional<std::string> source_bytes;  // read only when a name is already taken
    for (unsigned n = 1; n <= kMaxSnapshotsPerSecond; ++n) {
        fs::path candidate = folder / snapshot_name(prefix, seconds, n);
        std::error_code ec;
        // Never replaces: an earlier snapshot of this second may be the only copy of a state.
        if (fs::copy_file(source, candidate, fs::copy_options::none, ec)) {
            // The snapshot carries the source's last-write time, which the listing shows.
            auto when = fs::last_write_time(source, ec);
            if (!ec) fs::last_write_time(candidate, when, ec);
            return candidate;
        }
        if (ec != std::errc::file_exists) {
            std::error_code ignored;
            fs::remove(candidate, ignored);  // a partial copy of ours, if any
            return std::nullopt;
        }
        if (!source_bytes) {
            auto bytes = platform::read_file(source);
            if (!bytes) return std::nullopt;
            source_bytes = std::move(*bytes);
        }
        if (same_bytes(candidate, *source_bytes)) return candidate;
    }
    return std::nullopt;
}

std::vector<BackupEntry> list_backups(const app::Environment& env) {
    std::vector<BackupEntry> found;
    std::error_code ec;
    for (fs::directory_iterator it(backups_folder(env), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entry_ec;
        if (platform::entry_kind(it->path()) != platform::EntryKind::File) continue;
        const fs::path& p = it->path();
        if (p.extension() != ".json") continue;
        if (!platform::is_unicode_name(p.filename())) continue;
        std::string name = platform::path_text(p.filename());
        auto modified = it->last_write_time(entry_ec);
        if (entry_ec) continue;
        BackupEntry e;
        e.kind = name.starts_with(kIxpSnapshotPrefix)      ? "IXP Cache"
                 : name.starts_with(kSoberSnapshotPrefix) ? "Sober config"
                                                          : "ClientAppSettings";
        e.fileName = std::move(name);
        e.path = p;
        e.modifiedEpoch = unix_seconds(modified);
        found.push_back(std::move(e));
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const BackupEntry& a, const BackupEntry& b) { return a.modifiedEpoch > b.modifiedEpoch; });
    if (found.size() > kListedBackups) found.resize(kListedBackups);
    // Only the listed snapshots are read; the folder grows with every apply.
    for (BackupEntry& e : found)
        e.flagCount = e.fileName.starts_with(kSoberSnapshotPrefix) ? client::count_sober_flags_in_file(e.path)
                                                                   : client::count_flags_in_file(e.path);
    return found;
}

Result<FlagWriteResult> restore_backup(const app::Environment& env, const fs::path& backup, const fs::path& version_dir,
                                       TargetMode target_mode, bool lock_read_only) {
    std::error_code ec;
    if (backup.empty() || !fs::exists(backup, ec)) return fail("Backup snapshot not found.");
    const bool whole_config = platform::path_text(backup.filename()).starts_with(kSoberSnapshotPrefix);
    if (is_sober(version_dir) && whole_config) return restore_sober_config(env, backup, version_dir);
    auto text = platform::read_file(backup);
    if (!text) return fail("Failed reading backup: " + text.error());
    // Read as text: bytes that are not UTF-8 fail the reading, not the JSON.
    if (!is_valid_utf8(*text)) return fail("Failed reading backup: the file is not UTF-8 text");
    auto json = parse_json(skip_utf8_bom(*text));
    if (!json) return fail("Backup JSON invalid: " + json.error());
    if (!json->is_object()) return fail("Backup root is not a JSON object.");
    // A snapshot of Sober's settings holds its flag map in one member.
    if (whole_config) {
        const Json* flags = json->find("fflags");
        return apply_flags(env, version_dir, flags && flags->is_object() ? *flags : Json::object(), target_mode,
                           lock_read_only);
    }
    return apply_flags(env, version_dir, *json, target_mode, lock_read_only);
}

}  // namespace kestrel::flags
