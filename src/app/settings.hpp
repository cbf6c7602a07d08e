#pragma once
// The user's lasting choices, `settings.json` in the data folder.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/companion_programs.hpp"
#include "app/context.hpp"
#include "app/registry.hpp"
#include "core/json.hpp"

namespace kestrel::app {

// Which game files a flag write targets: the client settings file, and the IXP settings cache
// too. The settings keep the text as the page saved it; only "client_and_ixp" adds the cache, any
// other text (the page sends "client_settings") means the client settings file alone.
enum class TargetMode { ClientSettings, ClientAndIxp };
constexpr std::string_view target_mode_name(TargetMode mode) {
    return mode == TargetMode::ClientAndIxp ? "client_and_ixp" : "client_settings";
}
constexpr TargetMode target_mode_of(std::string_view text) {
    return text == target_mode_name(TargetMode::ClientAndIxp) ? TargetMode::ClientAndIxp : TargetMode::ClientSettings;
}
// The `targetMode` argument of the flag-writing commands: any string.
Result<TargetMode> decode_arg(const Json& v, ArgTag<TargetMode>);

struct AppSettings {
    std::string targetMode = std::string(target_mode_name(TargetMode::ClientAndIxp));
    bool lockReadOnly = false;
    bool autoEnableDlss5 = false;
    bool highCpuPriority = false;
    bool autoDeployMods = true;
    bool minimizeToPillOnLaunch = false;
    std::optional<std::string> selectedInstallId;
    std::optional<std::string> selectedPackId;
    std::vector<std::string> customInstallDirs;
    std::vector<std::string> enabledMods = {"Fonts", "Skyboxes", "Cursors", "Textures", "Sounds", "Interface"};
    std::string baseTheme = "graphite";
    std::string accentTheme = "crimson";
    bool reducedMotion = false;
    std::int32_t dlss5Style = 0;
    float dlss5Intensity = 0.85f;
    float dlss5LocalTone = 1.0f;
    float dlss5LocalStructure = 1.0f;
    float dlss5SkinStructure = 1.0f;
    bool dlss5AutoMask = true;
    std::int32_t dlss5PassCount = 1;
    float dlss5RenderScale = 0.5f;
    std::vector<CompanionProgram> companions;
    bool notifyOnJoin = true;
    bool openGameLinks = false;
    bool keepSetupOnNewVersions = true;
    bool discordPresence = true;     // shown once an application id is known
    bool discordAllowJoin = false;   // the profile's buttons to the server and the game
    bool discordGameStatus = true;   // what a game sets through its log is shown
    std::string discordApplicationId;  // empty: the build's

    bool operator==(const AppSettings&) const = default;
};

Json settings_to_json(const AppSettings& s);
// Reads an object by the settings rules: missing keys take defaults, unknown keys are ignored,
// a wrong type (or a value out of its range) makes the whole object invalid.
Result<AppSettings> settings_from_json(const Json& value);
// The `settings` argument of save_app_settings: an object read by settings_from_json.
Result<AppSettings> decode_arg(const Json& v, ArgTag<AppSettings>);

// Never fails: a missing, unreadable or invalid file gives the defaults.
AppSettings load_settings(const Environment& env);
// Writes the file (replacing it whole) and answers the record written. Over an invalid file, the
// file is first set aside (".broken-{seconds}"), and each of its fields that reads well takes the
// place of a field the record leaves at its default.
Result<AppSettings> save_settings(const Environment& env, const AppSettings& s);

}  // namespace kestrel::app
