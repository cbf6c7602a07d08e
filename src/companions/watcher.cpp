#include "companions/watcher.hpp"

#include "activity/activity.hpp"
#include "activity/game_state.hpp"
#include "app/settings.hpp"
#include "app/window_presence.hpp"
#include "client/layout.hpp"
#include "client/process.hpp"
#include "companions/companions.hpp"
#include "platform/fs.hpp"
#include "platform/notify.hpp"
#include "sessions/game_info.hpp"

namespace kestrel::companions {

namespace {

bool region_known(const GameView& v) { return !v.region.empty() && v.region != v.server_ip; }

}  // namespace

GameView view_of(const Json& record) {
    GameView v;
    v.running = bool_member(record, "running");
    v.in_game = bool_member(record, "inGame");
    v.job_id = text_member(record, "jobId");
    v.place_id = text_member(record, "placeId");
    v.game_name = text_member(record, "gameName");
    v.server_ip = text_member(record, "serverIp");
    v.region = text_member(record, "serverRegion");
    return v;
}

Notice join_notice(const GameView& v) {
    Notice n{"Joined " + v.game_name, {}};
    if (region_known(v)) n.body = v.region;
    if (!v.server_ip.empty()) n.body += (n.body.empty() ? "" : " \u00b7 ") + v.server_ip;
    return n;
}

NameSource known_game_names(std::filesystem::path data_dir, std::function<std::uint64_t()> clock) {
    return [data_dir = std::move(data_dir), clock = std::move(clock)](const std::string& place_id) {
        sessions::GameInfo info = sessions::game_info(data_dir, place_id, clock());
        return info.name_known ? std::optional<std::string>(std::move(info.name)) : std::nullopt;
    };
}

std::optional<Notice> JoinNotices::observe(const GameView& v, std::chrono::steady_clock::time_point now) {
    const bool in_server = v.running && v.in_game && !v.job_id.empty();
    if (!primed_) {
        primed_ = true;
        last_job_ = v.job_id;
        return std::nullopt;
    }
    if (in_server && v.job_id != last_job_) {
        last_job_ = v.job_id;
        pending_since_ = now;
    }
    if (!pending_since_) return std::nullopt;
    if (!in_server || v.job_id != last_job_) {
        pending_since_.reset();  // left before there was anything to tell
        return std::nullopt;
    }
    GameView named = v;
    bool name_missing = false;
    if (names_ && !v.place_id.empty()) {
        if (auto name = names_(v.place_id)) named.game_name = std::move(*name);
        else name_missing = true;
    }
    if ((!region_known(v) || name_missing) && now - *pending_since_ < region_wait_) return std::nullopt;
    pending_since_.reset();
    return join_notice(named);
}

Watcher::Watcher(app::Environment env, WatcherOptions options)
    : env_(std::move(env)), options_(std::move(options)), thread_([this] { run(); }) {}

Watcher::~Watcher() {
    stop_.stop();
    thread_.join();
    // The marked programs close with us; the record keeps the others for the next run. Without a
    // settings file there are no programs, and a start that stopped at once makes no data folder.
    if (platform::entry_kind(env_.data.path() / "settings.json") != platform::EntryKind::File) return;
    started_programs().closing(env_.data.path(), app::load_settings(env_).companions, options_.close_grace);
}

void Watcher::run() {
    // Made, used and destroyed on this thread.
    platform::DesktopNotifier notifier;
    // The settings, read at most once a round and only when something needs them.
    std::optional<app::AppSettings> settings;
    auto current_settings = [&]() -> const app::AppSettings& {
        if (!settings) settings = app::load_settings(env_);
        return *settings;
    };
    // A name is looked up (which can ask the games web service) only for a notice the player wants:
    // with notices off a join waits for nothing and tells nothing.
    NameSource names = options_.names ? options_.names : known_game_names(env_.data.path(), env_.clock);
    JoinNotices notices(options_.region_wait, [&](const std::string& place_id) -> std::optional<std::string> {
        if (!current_settings().notifyOnJoin) return std::nullopt;
        return names(place_id);
    });
    bool was_running = false;
    auto observe = [&]() -> GameView {
        if (options_.source) return options_.source();
        activity::GameState state = activity::recent_game_state(activity::kWatcherStateAge);
        return view_of(activity::activity_record(state.process, state.log, env_.clock()));
    };

    // Only a game of this system's own is read through the shared state that wakes the watchers.
    const auto rest = options_.source ? options_.interval : std::max(options_.interval, options_.idle_interval);
    WatcherWakeup wakeup(stop_);

    while (!stop_.stopped()) {
        settings.reset();
        GameView view = observe();
        auto now = std::chrono::steady_clock::now();
        if (auto notice = notices.observe(view, now)) {
            if (!app::window_presence().in_front() && current_settings().notifyOnJoin)
                (void)notifier.show(notice->title, notice->body);  // a desktop without the service shows nothing
        }
        if (was_running && !view.running)
            started_programs().game_ended(env_.data.path(), current_settings().companions, now + options_.close_grace);
        was_running = view.running;
        const bool deadlines = started_programs().tick(now);
        stop_.wait(view.running || deadlines ? options_.interval : rest);
    }
}

}  // namespace kestrel::companions
