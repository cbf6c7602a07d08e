#pragma once
// The presence's own thread: about once a second it reads the game process and the newest log
// (as the join notice does, apart from the page), follows what the game sets in its log, and
// keeps Discord showing the game while the player is in a server.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "app/context.hpp"
#include "client/process.hpp"
#include "core/json.hpp"
#include "discord/discord.hpp"
#include "core/stop_signal.hpp"

namespace kestrel::discord {

// The presence as the report and the Settings plate see it.
struct PresenceStatus {
    bool enabled = false;          // on, with an application id, and not deferring
    bool application_id = false;   // one is known (the settings' or the build's)
    bool deferred = false;         // the game's client shows its own presence
    ClientStatus client;
};
PresenceStatus presence_status();

// Follows the `[BloxstrapRPC]` lines of a growing log: what the game set since the last join.
// Reading again from the start when the log is another file or became shorter.
class GameMessages {
public:
    const GameStatus& read(const std::optional<std::filesystem::path>& log);
    const GameStatus& status() const { return status_; }

private:
    void apply(std::string_view text);
    std::optional<std::filesystem::path> path_;
    std::uint64_t volume_ = 0, index_ = 0, offset_ = 0;
    GameStatus status_;
};

struct WatcherOptions {
    std::chrono::milliseconds interval{1000};
    // The rest between rounds while nothing is shown and nothing waits to be told, watching the
    // system's own game: a reading of the game's state that finds it start (the page's poll, most
    // often) and a save of the settings end it early (see wake_watchers).
    std::chrono::milliseconds idle_interval{30000};
    // The game process; empty: the lookup of this system.
    std::function<client::GameProcess()> process;
    // The game's log folder; empty: the one of this system.
    std::optional<std::filesystem::path> logs_dir;
    // Where Discord is looked for, how long it is waited for, how often it is told (the
    // application id comes from the settings or the build).
    ClientOptions client;
    // A game's icon address and an asset's picture address, once known; empty: asked of the
    // games service on a thread of their own.
    std::function<std::optional<std::string>(const std::string& place_id, const std::string& universe_id)> icon;
    std::function<std::optional<std::string>(std::uint64_t asset_id)> asset_image;
    // Whether the game's client shows a presence of its own, so that ours steps aside. Empty: it
    // does not. The installations that have one (Sober with `discord_rpc_enabled`, see
    // sober_shows_presence) answer here once the client layer tells which kind is running.
    std::function<bool()> client_shows_presence;
};

class Watcher {
public:
    explicit Watcher(app::Environment env, WatcherOptions options = {});
    ~Watcher();  // clears the profile, stops the thread and waits for it
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

private:
    void run();

    app::Environment env_;
    WatcherOptions options_;
    StopSignal stop_;
    std::thread thread_;
};

}  // namespace kestrel::discord
