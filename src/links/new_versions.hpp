#pragma once
// The player's setup on a new version of the game: the game updates about weekly into a new
// version folder that has none of the player's flags or mods. When one appears beside the
// installation the player uses, the active profile is applied to it and the mods deployed, before
// the player's next start from it, and a notice says so.
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/context.hpp"
#include "client/installs.hpp"
#include "core/stop_signal.hpp"

namespace kestrel::links {

// What one round did for a new version folder: the notice's title and text.
struct KeptSetup {
    std::string title;
    std::string body;
};

// The rounds' memory, apart from any thread so that tests drive it round by round.
class NewVersionKeeper {
public:
    explicit NewVersionKeeper(app::Environment env) : env_(std::move(env)) {}
    // Looks at `installs` (the scan of this round). The first round only learns what is there; a
    // version folder seen in two rounds in a row that was not there before, of the source the
    // player's chosen installation has, gets the setup when the settings say so.
    std::vector<KeptSetup> round(const std::vector<client::Installation>& installs);

private:
    app::Environment env_;
    bool first_ = true;
    std::set<std::string> known_;        // version folders seen before
    std::set<std::string> arriving_;     // seen for the first time last round
    std::optional<std::string> chosen_source_;
};

struct VersionWatchOptions {
    std::chrono::milliseconds interval{5000};
    // Where the notices go; empty: the desktop's notifications.
    std::function<void(const KeptSetup&)> notify;
};

// Runs the keeper on a thread of its own for as long as it lives.
class NewVersionWatcher {
public:
    explicit NewVersionWatcher(app::Environment env, VersionWatchOptions options = {});
    ~NewVersionWatcher();
    NewVersionWatcher(const NewVersionWatcher&) = delete;
    NewVersionWatcher& operator=(const NewVersionWatcher&) = delete;

private:
    void run();

    app::Environment env_;
    VersionWatchOptions options_;
    StopSignal stop_;
    std::thread thread_;
};

}  // namespace kestrel::links
