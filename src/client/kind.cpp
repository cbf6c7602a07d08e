#include "client/kind.hpp"

#include <array>

#include "client/layout.hpp"
#include "client/newest_log.hpp"
#include "platform/env.hpp"
#include "platform/fs.hpp"

namespace kestrel::client {

namespace fs = std::filesystem;

namespace {

// Sober writes its own lines with a level and a source ("info: app: …", "info: state: …");
// the game's lines come through it as "info: Roblox: …".
constexpr std::array<std::string_view, 8> kSoberOwnLines = {"info: ", "warn: ",  "error: ", "debug: ",
                                                            "trace: ", "INFO: ", "WARN: ", "ERROR: "};

constexpr ClientKindInfo kWindows{
    .kind = ClientKind::Windows,
    .id = "",
    .name = "Roblox",
    .flags = FlagStore::FlagFile,
    .flags_key = "",
    .ixp_and_read_only_lock = true,
    .content = ContentStore::InPlace,
    .process_name = kGameExe,
    .process_name_any_case = true,
    .game_line_prefix = "",
    .own_line_prefixes = {},
};

constexpr ClientKindInfo kSober{
    .kind = ClientKind::Sober,
    .id = "sober",
    .name = "Sober",
    .flags = FlagStore::SettingsKey,
    .flags_key = "fflags",
    // Sober rewrites config.json when it exits: a locked file would stop it saving its own
    // settings, and the Android build has no IXP cache of the Windows client's.
    .ixp_and_read_only_lock = false,
    .content = ContentStore::Overlay,
    .process_name = "sober",
    .process_name_any_case = false,
    .game_line_prefix = "info: Roblox: ",
    .own_line_prefixes = kSoberOwnLines,
};

constexpr std::array<ClientKind, 1> kWindowsOnly = {ClientKind::Windows};
constexpr std::array<ClientKind, 2> kBoth = {ClientKind::Windows, ClientKind::Sober};

}  // namespace

std::span<const ClientKind> kinds_here() {
    // Sober lives below a Linux home folder; Windows has none.
    static const bool sober = platform::user_home_folder().has_value();
    if (sober) return kBoth;
    return kWindowsOnly;
}

bool kind_here(ClientKind kind) {
    for (ClientKind k : kinds_here())
        if (k == kind) return true;
    return false;
}

const ClientKindInfo& kind_info(ClientKind kind) { return kind == ClientKind::Sober ? kSober : kWindows; }

ClientKind kind_of_install(const fs::path& folder_or_exe) {
    for (const auto& part : folder_or_exe)
        if (part == fs::path(std::string(kSoberAppId))) return ClientKind::Sober;
    return ClientKind::Windows;
}

ClientKind kind_from_id(std::string_view id) { return id == kSober.id ? ClientKind::Sober : ClientKind::Windows; }

std::optional<fs::path> sober_user_folder() {
    auto home = platform::user_home_folder();
    if (!home) return std::nullopt;
    return *home / ".var" / "app" / std::string(kSoberAppId);
}

std::vector<fs::path> sober_app_folders() {
    std::vector<fs::path> out;
    auto home = platform::user_home_folder();
    if (!home) return out;
    fs::path data_home = *home / ".local" / "share";
    if (auto xdg = platform::env("XDG_DATA_HOME"); xdg && !xdg->empty() && fs::path(*xdg).is_absolute())
        data_home = *xdg;
    out.push_back(data_home / "flatpak" / "app" / std::string(kSoberAppId));
    out.push_back(fs::path("/var/lib/flatpak/app") / std::string(kSoberAppId));
    return out;
}

fs::path sober_config_file(const fs::path& folder) { return folder / "config" / "sober" / "config.json"; }
fs::path sober_data_folder(const fs::path& folder) { return folder / "data" / "sober"; }
fs::path sober_assets(const fs::path& folder) { return sober_data_folder(folder) / "assets"; }
fs::path sober_overlay(const fs::path& folder) { return sober_data_folder(folder) / "asset_overlay"; }
fs::path sober_logs_folder(const fs::path& folder) { return sober_data_folder(folder) / "sober_logs"; }

fs::path flag_file(ClientKind kind, const fs::path& folder) {
    return kind == ClientKind::Sober ? sober_config_file(folder) : client_app_settings(folder);
}

fs::path mod_target_root(ClientKind kind, const fs::path& folder) {
    return kind == ClientKind::Sober ? sober_overlay(folder) : folder;
}

fs::path stock_root(ClientKind kind, const fs::path& folder) {
    return kind == ClientKind::Sober ? sober_assets(folder) : folder;
}

std::optional<fs::path> kind_logs_folder(ClientKind kind) {
    if (kind == ClientKind::Windows) return windows_logs_dir();
    auto folder = sober_user_folder();
    if (!folder) return std::nullopt;
    return sober_logs_folder(*folder);
}

ClientKind kind_of_logs_folder(const fs::path& logs) {
    // …/org.vinegarhq.Sober/data/sober/sober_logs
    return kind_of_install(logs);
}

bool is_game_log_name(ClientKind kind, std::string_view name) {
    if (kind == ClientKind::Windows) return is_player_log_name(name);
    return name.ends_with(".log") && name != "latest.log";
}

std::optional<std::string_view> game_line_text(std::string_view line) {
    // Only the shapes of the kinds that can be here: on Windows every line is the game's own.
    for (ClientKind kind : kinds_here()) {
        const ClientKindInfo& k = kind_info(kind);
        if (k.game_line_prefix.empty()) continue;
        if (line.starts_with(k.game_line_prefix)) return line.substr(k.game_line_prefix.size());
        for (std::string_view own : k.own_line_prefixes)
            if (line.starts_with(own)) return std::nullopt;
    }
    return line;
}

namespace {

// The last write of the folder's newest game log; the earliest time when it has none.
fs::file_time_type newest_log_time(const fs::path& folder) {
    auto newest = newest_game_log(folder);
    return newest ? newest->modified : fs::file_time_type::min();
}

}  // namespace

std::optional<fs::path> logs_dir() {
    auto kinds = kinds_here();
    std::optional<fs::path> chosen = windows_logs_dir();
    if (kinds.size() == 1) return chosen;
    fs::file_time_type chosen_time = chosen ? newest_log_time(*chosen) : fs::file_time_type::min();
    for (ClientKind kind : kinds.subspan(1)) {
        auto folder = kind_logs_folder(kind);
        if (!folder) continue;
        const fs::file_time_type time = newest_log_time(*folder);
        if (time > chosen_time) {
            chosen = folder;
            chosen_time = time;
        }
    }
    return chosen;
}

LaunchCommand sober_launch_command(const std::optional<std::string>& link) {
    LaunchCommand c{"flatpak", {"run", std::string(kSoberAppId)}, true};
    if (link) c.args.push_back(*link);
    return c;
}

}  // namespace kestrel::client
