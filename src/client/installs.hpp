#pragma once
// Install discovery: every copy of the game client on the machine, described as a record the
// page lists and the flag and mod commands act on (through `versionDir`).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.hpp"
#include "client/kind.hpp"
#include "core/json.hpp"

namespace kestrel::client {

struct Installation {
    std::string id;
    std::string source;
    std::string versionHash;
    std::string versionDir;
    std::string exePath;
    std::string clientSettingsPath;
    std::uint64_t activeFlagCount = 0;
    std::uint64_t modifiedEpoch = 0;
    bool isCustom = false;
    ClientKind kind = ClientKind::Windows;  // sent as `kind` after the others, for kinds other than the Windows client

    bool operator==(const Installation&) const = default;
};

// The record as the page receives it, keys in their fixed order.
Json installation_to_json(const Installation& install);

inline constexpr std::string_view kCustomSource = "Custom Roblox";

// One folder described as an installation, or nullopt when it holds no RobloxPlayerBeta.exe
// (any entry of that name counts; an unreadable one does not).
std::optional<Installation> describe_installation(std::string_view label, const std::filesystem::path& folder,
                                                  bool custom);

// Last-write time in whole seconds since 1970; 0 when unreadable or earlier.
std::uint64_t modified_epoch(const std::filesystem::path& file);

struct InstallRoot {
    std::string label;
    std::filesystem::path folder;
};
// The folders searched for version folders, in search order, for the variables that are set.
std::vector<InstallRoot> install_roots();

inline constexpr std::string_view kSoberSource = "Sober";

// How `flatpak info org.vinegarhq.Sober` answered: nullopt when flatpak is not on the search path,
// fails, or does not answer within a few seconds.
struct FlatpakInfo {
    std::string version;   // "Version:", may be empty
    std::string location;  // "Location:", may be empty
};
std::optional<FlatpakInfo> flatpak_sober_info();
// The two fields read from flatpak info's text (lines "Key: value", any indent).
FlatpakInfo parse_flatpak_info(std::string_view text);

// Sober's installation record, when Flatpak knows it (`info`) or one of its folders exists:
// versionDir its per-user folder, exePath the Flatpak installation's folder (or the per-user one),
// clientSettingsPath its config.json, activeFlagCount the members of `fflags`, versionHash the
// version Flatpak gives ("sober" when unknown), modifiedEpoch config.json's last write (else the
// folder's). nullopt where Sober cannot be installed.
std::optional<Installation> describe_sober(const std::optional<FlatpakInfo>& info);

// Custom folders first, then every root and its subfolders; one record per folder (compared
// lower-cased), then Sober's where it is installed (unless `with_sober` is false: it asks
// Flatpak, a program run); newest first, ties in discovery order.
std::vector<Installation> scan_installs(const app::Environment& env, bool with_sober = true);

// The Open dialog for the game executable: the PowerShell script Windows runs, and the same
// dialog described for other systems.
std::string pick_install_script();
app::DialogRequest pick_install_request();

// Asks for the game executable and adds its folder to the custom folders. nullopt: cancelled.
Result<std::optional<Installation>> pick_install(const app::Environment& env, app::Dialogs* dialogs);

// Drops every custom folder equal to `version_dir` ignoring ASCII case.
Status remove_custom_install(const app::Environment& env, std::string_view version_dir);

}  // namespace kestrel::client
