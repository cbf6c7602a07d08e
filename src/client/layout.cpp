#include "client/layout.hpp"

#include "client/kind.hpp"

#include <set>
#include <string_view>

#include "core/json.hpp"
#include "core/text.hpp"
#include "platform/env.hpp"
#include "platform/fs.hpp"

namespace kestrel::client {

namespace fs = std::filesystem;

fs::path game_exe(const fs::path& v) { return v / kGameExe; }
fs::path client_settings_dir(const fs::path& v) { return v / kClientSettingsFolder; }
fs::path client_app_settings(const fs::path& v) { return client_settings_dir(v) / kClientAppSettingsFile; }
fs::path content_dir(const fs::path& v) { return v / "content"; }
fs::path platform_content_dir(const fs::path& v) { return v / "PlatformContent" / "pc"; }

fs::path local_app_data_or_temp() {
    if (auto p = platform::known_folder(platform::KnownFolder::LocalAppData)) return *p;
    return platform::temp_folder();
}

fs::path ixp_settings_path() { return local_app_data_or_temp() / "Roblox" / kClientSettingsFolder / kIxpSettingsFile; }

std::optional<fs::path> windows_logs_dir() {
    if (auto p = platform::known_folder(platform::KnownFolder::LocalAppData)) return *p / "Roblox" / "logs";
    return std::nullopt;
}

namespace {

// The distinct names of a flag map: a name given twice is still one flag to the game.
std::uint64_t distinct_names(const Json& map) {
    std::set<std::string_view> names;
    for (const auto& member : map.as_object()) names.insert(member.first);
    return names.size();
}

std::optional<Json> object_in_file(const fs::path& file) {
    auto text = platform::read_file(file);
    if (!text) return std::nullopt;
    auto json = parse_json(skip_utf8_bom(*text));
    if (!json || !json->is_object()) return std::nullopt;
    return std::move(*json);
}

}  // namespace

std::uint64_t count_flags_in_file(const fs::path& file) {
    auto json = object_in_file(file);
    return json ? distinct_names(*json) : 0;
}

std::uint64_t count_sober_flags_in_file(const fs::path& file) {
    auto json = object_in_file(file);
    if (!json) return 0;
    const Json* flags = json->find(kind_info(ClientKind::Sober).flags_key);
    return flags && flags->is_object() ? distinct_names(*flags) : 0;
}

bool is_player_log_name(std::string_view name) {
    return name.find("_Player_") != std::string_view::npos && name.find("CrashHandler") == std::string_view::npos &&
           name.ends_with(".log");
}

Result<std::vector<PlayerLog>> player_logs(const fs::path& logs_dir) {
    KTRY_ASSIGN(std::vector<platform::FolderEntry> entries, platform::list_folder(logs_dir));
    const ClientKind kind = kind_of_logs_folder(logs_dir);
    std::vector<PlayerLog> out;
    for (platform::FolderEntry& entry : entries) {
        if (entry.kind != platform::EntryKind::File && entry.kind != platform::EntryKind::Link) continue;
        if (!platform::is_unicode_name(entry.name)) continue;
        std::string name = platform::path_text(entry.name);
        if (!is_game_log_name(kind, name)) continue;
        if (entry.kind == platform::EntryKind::Link) {
            // Rare enough to be looked up by its path: what the link leads to must be a file.
            const fs::path path = logs_dir / entry.name;
            std::error_code ec;
            if (!fs::is_regular_file(path, ec)) continue;
            entry.size = fs::file_size(path, ec);
            if (ec) continue;
            entry.modified = fs::last_write_time(path, ec);
            if (ec) continue;
        }
        out.push_back({std::move(name), entry.size, entry.modified});
    }
    return out;
}

}  // namespace kestrel::client
