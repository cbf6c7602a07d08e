#pragma once
// The kinds of game client, and the one place that says, per kind, where its flags, content,
// logs and process are and how it is started, closed and handed a link. Commands take an
// installation (its folder), ask `kind_of_install` for its kind and then ask the kind; nothing
// outside this file tells the kinds apart by their names or folders.
//
// The Windows client: a version folder holding RobloxPlayerBeta.exe (also inside a Wine prefix),
// flags in ClientSettings/ClientAppSettings.json and the shared IXP cache, mods written over the
// folder's own content with stock copies kept, logs below LOCALAPPDATA.
//
// Sober: the Flatpak org.vinegarhq.Sober, which runs the game's Android build. Its installation
// folder is its per-user folder ~/.var/app/org.vinegarhq.Sober (the same for user and system
// installations); flags are the `fflags` member of config/sober/config.json (every other member
// is Sober's own and kept), mods go into data/sober/asset_overlay at the relative paths of the
// stock files under data/sober/assets (which are never written), logs are
// data/sober/sober_logs/*.log with each game line behind "info: Roblox: ".
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::client {

enum class ClientKind { Windows, Sober };

// How a kind keeps its flags.
enum class FlagStore {
    FlagFile,      // a file that is the flag map, written whole
    SettingsKey,   // one member of the client's own settings object; the other members are kept
};

// How a kind's mods reach the game.
enum class ContentStore {
    InPlace,  // written over the installation's own files, a stock copy of each kept
    Overlay,  // written into an overlay folder the game prefers; the stock files are never written
};

struct ClientKindInfo {
    ClientKind kind;
    std::string_view id;            // the installation record's `kind`; "" is the Windows client
    std::string_view name;          // as the user sees it in messages
    FlagStore flags;
    std::string_view flags_key;     // SettingsKey: the member that holds the flag map
    bool ixp_and_read_only_lock;    // the IXP cache and the read-only lock exist for it
    ContentStore content;
    std::string_view process_name;  // the game's process image name
    bool process_name_any_case;     // compared ignoring ASCII case
    std::string_view game_line_prefix;  // before every game line of its logs; "" when none
    // Lines of the client's own that begin this way (and not with the game line prefix) are not
    // the game's and are never read for it.
    std::span<const std::string_view> own_line_prefixes;
};

// The kinds that can be installed on this system, in the order they are looked at: the Windows
// client first (and alone on Windows).
std::span<const ClientKind> kinds_here();
bool kind_here(ClientKind kind);
const ClientKindInfo& kind_info(ClientKind kind);

// The kind of an installation, from its folder or its executable's path.
ClientKind kind_of_install(const std::filesystem::path& folder_or_exe);
// The kind by the `kind` text of its record ("" or unknown: the Windows client).
ClientKind kind_from_id(std::string_view id);

// ---- Sober's places ---------------------------------------------------------------------------

inline constexpr std::string_view kSoberAppId = "org.vinegarhq.Sober";

// ~/.var/app/org.vinegarhq.Sober, or nullopt where there is no home folder (Windows).
std::optional<std::filesystem::path> sober_user_folder();
// Where a Flatpak installation of Sober may lie: the user's and the system's.
std::vector<std::filesystem::path> sober_app_folders();

std::filesystem::path sober_config_file(const std::filesystem::path& folder);   // config/sober/config.json
std::filesystem::path sober_data_folder(const std::filesystem::path& folder);   // data/sober
std::filesystem::path sober_assets(const std::filesystem::path& folder);        // data/sober/assets
std::filesystem::path sober_overlay(const std::filesystem::path& folder);       // data/sober/asset_overlay
std::filesystem::path sober_logs_folder(const std::filesystem::path& folder);   // data/sober/sober_logs

// ---- Per kind ---------------------------------------------------------------------------------

// The file the flags are written into: ClientSettings/ClientAppSettings.json, or Sober's config.json.
std::filesystem::path flag_file(ClientKind kind, const std::filesystem::path& folder);

// Where mods are written, and where the stock files they replace are read (the same folder for
// the Windows client).
std::filesystem::path mod_target_root(ClientKind kind, const std::filesystem::path& folder);
std::filesystem::path stock_root(ClientKind kind, const std::filesystem::path& folder);

// The kind's logs folder: Roblox/logs below LOCALAPPDATA, or Sober's sober_logs; nullopt when
// its base is not known here.
std::optional<std::filesystem::path> kind_logs_folder(ClientKind kind);
// The kind whose logs lie in this folder.
ClientKind kind_of_logs_folder(const std::filesystem::path& logs_dir);
// Whether a file of that kind's logs folder is one of its game logs. Windows: the name contains
// "_Player_", not "CrashHandler", and ends in ".log". Sober: ends in ".log" and is not the link
// latest.log, which names the newest of the others.
bool is_game_log_name(ClientKind kind, std::string_view file_name);

// The game's own text of one log line of any kind here: behind a kind's game line prefix, the
// rest; a line of a client's own (Sober's "info: app: …"), nullopt; any other line, itself.
std::optional<std::string_view> game_line_text(std::string_view line);

// How a kind is started: the program (a bare name is looked up on the search path), and its
// arguments; a link to hand to the game goes last.
struct LaunchCommand {
    std::filesystem::path program;
    std::vector<std::string> args;
    bool search_path = false;
};
// Sober: flatpak run org.vinegarhq.Sober [link]. The Windows client is started from its
// executable, with a link as its one argument (see control.hpp).
LaunchCommand sober_launch_command(const std::optional<std::string>& link);

}  // namespace kestrel::client
