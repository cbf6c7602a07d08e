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

// Custom folders first, then every root and its subfolders; one record per folder (compared
// lower-cased), newest executable first, ties in discovery order.
std::vector<Installation> scan_installs(const app::Environment& env);

// The Open dialog for the game executable: the PowerShell script Windows runs, and the same
// dialog described for other systems.
std::string pick_install_script();
app::DialogRequest pick_install_request();

// Asks for the game executable and adds its folder to the custom folders. nullopt: cancelled.
Result<std::optional<Installation>> pick_install(const app::Environment& env, app::Dialogs* dialogs);

// Drops every custom folder equal to `version_dir` ignoring ASCII case.
Status remove_custom_install(const app::Environment& env, std::string_view version_dir);

}  // namespace kestrel::client
