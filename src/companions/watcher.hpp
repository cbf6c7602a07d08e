#pragma once
// The program's own eye on the game while it lives, apart from the page (whose timers a
// minimised web view slows down): about once a second it reads the game process and the newest
// log with the activity watcher's code, tells the player of a new server joined while the window
// is not in front, and closes the marked programs it started when the game ends.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "app/context.hpp"
#include "core/json.hpp"
#include "core/stop_signal.hpp"

namespace kestrel::companions {

// What the watcher needs of an activity record.
struct GameView {
    bool running = false;
    bool in_game = false;
    std::string job_id;
    std::string place_id = {};
    std::string game_name;  // "Place {id}" for a place outside the fixed name table
    std::string server_ip;
    std::string region;  // the address itself while its lookup is pending
};
GameView view_of(const Json& activity_record);

struct Notice {
    std::string title;
    std::string body;
};

// The game's name for a place when one is known (the fixed table's or a looked-up one), nullopt
// while none is. It never waits: a lookup it starts answers a later call.
using NameSource = std::function<std::optional<std::string>(const std::string& place_id)>;

// The names the recent servers list shows: the fixed table, then the names looked up and kept in
// the data folder `data_dir` (asking for a place's name when it is due).
NameSource known_game_names(std::filesystem::path data_dir, std::function<std::uint64_t()> clock);

// Decides when a join is worth a notice: a job id not seen before (the one current when watching
// began is not new), while the game runs and is in that server. The notice waits for the server's
// region, and for the game's name from `names` when there is one, up to `region_wait`, then goes
// with what is known ("Place {id}" without a name); the region or name arriving later, or the
// same server seen again, gives no second notice. Without `names` the view's name is used.
class JoinNotices {
public:
    explicit JoinNotices(std::chrono::milliseconds region_wait = std::chrono::milliseconds(3000), NameSource names = {})
        : region_wait_(region_wait), names_(std::move(names)) {}
    std::optional<Notice> observe(const GameView& view, std::chrono::steady_clock::time_point now);

private:
    std::chrono::milliseconds region_wait_;
    NameSource names_;
    bool primed_ = false;
    std::string last_job_;
    std::optional<std::chrono::steady_clock::time_point> pending_since_;
};

// "Joined {game}" / "{region} · {server address}" (the address alone while the region is not
// known, the region alone without an address).
Notice join_notice(const GameView& view);

struct WatcherOptions {
    std::chrono::milliseconds interval{1000};
    // The rest between rounds while no game runs and no started program waits on its deadline,
    // watching the system's own game: a reading of the game's state that finds it start (the
    // page's poll, most often) and a save of the settings end it early (see wake_watchers).
    std::chrono::milliseconds idle_interval{30000};
    std::chrono::milliseconds close_grace{5000};  // from asking a program to close to ending it
    std::chrono::milliseconds region_wait{3000};
    // Where views come from; empty: the game process lookup and the newest log of this system.
    std::function<GameView()> source;
    // Where the notice's game names come from; empty: known_game_names of the data folder.
    NameSource names;
};

class Watcher {
public:
    explicit Watcher(app::Environment env, WatcherOptions options = {});
    ~Watcher();  // stops the thread and waits for it
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

private:
    void run();

    app::Environment env_;
    WatcherOptions options_;
    StopSignal stop_;
    std::thread thread_;
};

}  // namespace kestrel::companions
