#include "links/new_versions.hpp"

#include "app/settings.hpp"
#include "flags/flags.hpp"
#include "mods/deploy.hpp"
#include "platform/fs.hpp"
#include "platform/notify.hpp"

namespace kestrel::links {

namespace {

// The settings when the player has saved any; a start with no settings file keeps nothing.
std::optional<app::AppSettings> saved_settings(const app::Environment& env) {
    if (platform::entry_kind(env.data.path() / "settings.json") != platform::EntryKind::File) return std::nullopt;
    return app::load_settings(env);
}

std::string short_version(const client::Installation& install) {
    std::string hash = install.versionHash;
    if (hash.starts_with("version-")) hash = hash.substr(8);
    return hash.substr(0, 8);
}

KeptSetup keep_setup(const app::Environment& env, const app::AppSettings& settings, const client::Installation& install) {
    const std::string where = install.source + " " + short_version(install);
    std::vector<std::string> done, failed;
    if (settings.selectedPackId) {
        for (const auto& pack : flags::list_packs(env)) {
            if (pack.id != *settings.selectedPackId) continue;
            auto applied = flags::apply_flags(env, platform::path_from_text(install.versionDir), pack.flags,
                                              app::target_mode_of(settings.targetMode), settings.lockReadOnly);
            if (applied) done.push_back("the profile " + pack.name);
            else failed.push_back("the profile (" + applied.error() + ")");
        }
    }
    if (settings.autoDeployMods) {
        auto deployed = mods::deploy_mods(env, install.versionDir, settings.enabledMods);
        if (deployed) done.push_back("the mods");
        else failed.push_back("the mods (" + deployed.error() + ")");
    }
    if (!failed.empty()) {
        std::string what;
        for (const auto& f : failed) what += (what.empty() ? "" : " and ") + f;
        return {"Roblox updated", "Could not put " + what + " on " + where + "."};
    }
    std::string what;
    for (std::size_t i = 0; i < done.size(); ++i) what += (i == 0 ? "" : " and ") + done[i];
    return {"Roblox updated", "Your setup is on the new version " + where + ": " + what + "."};
}

}  // namespace

std::vector<KeptSetup> NewVersionKeeper::round(const std::vector<client::Installation>& installs) {
    std::vector<KeptSetup> kept;
    auto settings = saved_settings(env_);
    // The player's installation, as they chose it; its source names where new versions come from.
    if (settings && settings->selectedInstallId) {
        for (const auto& i : installs)
            if (i.id == *settings->selectedInstallId) chosen_source_ = i.source;
    }
    std::set<std::string> now, arriving;
    for (const auto& install : installs) {
        now.insert(install.versionDir);
        if (first_ || known_.contains(install.versionDir)) continue;
        if (!arriving_.contains(install.versionDir)) {
            // Seen once: the game may still be unpacking it.
            arriving.insert(install.versionDir);
            continue;
        }
        known_.insert(install.versionDir);
        if (install.isCustom || !chosen_source_ || install.source != *chosen_source_) continue;
        if (!settings || !settings->keepSetupOnNewVersions) continue;
        if (!settings->selectedPackId && !settings->autoDeployMods) continue;
        kept.push_back(keep_setup(env_, *settings, install));
    }
    if (first_) known_ = now;
    for (const auto& dir : arriving) known_.erase(dir);
    arriving_ = std::move(arriving);
    first_ = false;
    return kept;
}

NewVersionWatcher::NewVersionWatcher(app::Environment env, VersionWatchOptions options)
    : env_(std::move(env)), options_(std::move(options)) {
    thread_ = std::thread([this] { run(); });
}

NewVersionWatcher::~NewVersionWatcher() {
    stop_.stop();
    if (thread_.joinable()) thread_.join();
}

void NewVersionWatcher::run() {
    NewVersionKeeper keeper(env_);
    std::unique_ptr<platform::DesktopNotifier> notifier;
    for (;;) {
        // Nothing to keep before the player has saved any settings, and the scan would make the
        // data folder.
        const bool chosen = platform::entry_kind(env_.data.path() / "settings.json") == platform::EntryKind::File;
        // Sober updates the game inside its own folder, where the player's setup stays: it has no
        // version folders to keep it for, and finding it runs Flatpak, every round.
        for (const auto& k : chosen ? keeper.round(client::scan_installs(env_, false)) : std::vector<KeptSetup>{}) {
            if (options_.notify) {
                options_.notify(k);
                continue;
            }
            if (!notifier) notifier = std::make_unique<platform::DesktopNotifier>();
            (void)notifier->show(k.title, k.body);
        }
        if (stop_.wait(options_.interval)) return;
    }
}

}  // namespace kestrel::links
