#include "discord/watcher.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "activity/activity.hpp"
#include "activity/game_state.hpp"
#include "app/settings.hpp"
#include "client/layout.hpp"
#include "core/base64.hpp"
#include "core/guarded.hpp"
#include "core/text.hpp"
#include "platform/shared_file.hpp"
#include "sessions/game_info.hpp"

namespace kestrel::discord {

namespace {

Guarded<PresenceStatus>& shared_status() {
    static auto* s = new Guarded<PresenceStatus>;  // read by commands after the watcher's end too
    return *s;
}

void publish(const PresenceStatus& s) {
    if (auto held = shared_status().lock(); !held.poisoned()) *held = s;
}


// Picture addresses asked of the games service, each on a thread of its own (at most a few at
// once) so that the watcher never waits on the network; a failure is asked again after a while.
class PictureLookups {
public:
    std::optional<std::string> get(const std::string& key, std::function<std::optional<std::string>()> look_up) {
        auto now = std::chrono::steady_clock::now();
        {
            auto s = state_->lock();
            if (s.poisoned()) return std::nullopt;
            if (auto it = s->found.find(key); it != s->found.end()) {
                if (it->second.url || now - it->second.at < kRetry) return it->second.url;
            }
            if (s->pending.contains(key) || s->pending.size() >= kAtOnce) return std::nullopt;
            s->pending.insert(key);
        }
        std::thread([state = state_, key, look_up = std::move(look_up)] {
            std::optional<std::string> url;
            try {
                url = look_up();
            } catch (...) {  // out of memory: counts as not found
            }
            auto s = state->lock();
            s->found[key] = Found{std::move(url), std::chrono::steady_clock::now()};
            s->pending.erase(key);
        }).detach();  // the program's end does not wait for the web service
        return std::nullopt;
    }

private:
    static constexpr auto kRetry = std::chrono::minutes(10);
    static constexpr std::size_t kAtOnce = 4;
    struct Found {
        std::optional<std::string> url;
        std::chrono::steady_clock::time_point at;
    };
    struct State {
        std::map<std::string, Found> found;
        std::set<std::string> pending;
    };
    std::shared_ptr<Guarded<State>> state_ = std::make_shared<Guarded<State>>();
};

std::optional<std::string> asked(const platform::WebQuery& q) {
    std::string printed = output_text(platform::ask_web_service(q));
    if (printed.empty()) return std::nullopt;
    auto bytes = base64_decode(printed);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

std::optional<std::string> look_up_icon(const std::string& place_id, std::string universe_id) {
    if (!sessions::is_place_id(universe_id)) {
        auto answer = asked(sessions::universe_query(place_id));
        auto universe = answer ? sessions::universe_of(*answer) : fail("no answer");
        if (!universe) return std::nullopt;
        universe_id = *universe;
    }
    auto answer = asked(sessions::game_icon_query(universe_id));
    auto url = answer ? sessions::icon_url_of(*answer) : fail("no answer");
    return url ? std::optional<std::string>(*url) : std::nullopt;
}

std::optional<std::string> look_up_asset(std::uint64_t asset_id) {
    auto answer = asked(sessions::asset_thumbnail_query(std::to_string(asset_id)));
    auto url = answer ? sessions::icon_url_of(*answer) : fail("no answer");
    return url ? std::optional<std::string>(*url) : std::nullopt;
}

}  // namespace

PresenceStatus presence_status() {
    auto held = shared_status().lock();
    return held.poisoned() ? PresenceStatus{} : *held;
}

// ---- The game's own lines ----

void GameMessages::apply(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (std::size_t at = line.find(kGameMessageMarker); at != std::string_view::npos) {
            (void)apply_game_message(status_, line.substr(at + kGameMessageMarker.size()));
        } else if (activity::is_join_line(line)) {
            status_ = GameStatus{};  // a new server: what the game set in the last one is gone
        }
        start = end + 1;
    }
}

const GameStatus& GameMessages::read(const std::optional<std::filesystem::path>& log) {
    if (!log) {
        path_.reset();
        status_ = GameStatus{};
        return status_;
    }
    auto file = platform::SharedFile::open(*log);
    auto info = file ? file->info() : fail("no file");
    if (!info) return status_;
    if (path_ != log || info->volume != volume_ || info->index != index_ || info->size < offset_) {
        path_ = log;
        volume_ = info->volume;
        index_ = info->index;
        offset_ = 0;
        status_ = GameStatus{};
    }
    // Only whole lines: a line still being written is read once it has its line feed. A long log
    // met for the first time is read a few megabytes a round.
    constexpr std::size_t kMostPerRound = 8u << 20;
    std::string chunk;
    char buffer[64 * 1024];
    while (offset_ + chunk.size() < info->size && chunk.size() < kMostPerRound) {
        auto got = file->read_at(offset_ + chunk.size(), buffer, sizeof buffer);
        if (!got || *got == 0) break;
        chunk.append(buffer, *got);
    }
    std::size_t last = chunk.rfind('\n');
    if (last == std::string::npos) {
        if (chunk.size() >= kMostPerRound) offset_ += chunk.size();  // no message is that long: passed over
        return status_;
    }
    apply(std::string_view(chunk).substr(0, last + 1));
    offset_ += last + 1;
    return status_;
}

// ---- The thread ----

Watcher::Watcher(app::Environment env, WatcherOptions options)
    : env_(std::move(env)), options_(std::move(options)), thread_([this] { run(); }) {}

Watcher::~Watcher() {
    stop_.stop();
    thread_.join();
}

void Watcher::run() {
    activity::LogReader reader;  // for a game or logs folder of the caller's own
    GameMessages messages;
    PictureLookups pictures;
    std::optional<Client> client;
    std::string client_id;  // the application id the client was made for
    std::string seen_job;
    std::int64_t joined = 0;

    auto icon = options_.icon ? options_.icon : [&](const std::string& place, const std::string& universe) {
        return pictures.get("place:" + place, [place, universe] { return look_up_icon(place, universe); });
    };
    auto asset_image = options_.asset_image ? options_.asset_image : [&](std::uint64_t id) {
        return pictures.get("asset:" + std::to_string(id), [id] { return look_up_asset(id); });
    };

    // Only a game of this system's own is read through the shared state that wakes the watchers.
    const bool system_game = !options_.process && !options_.logs_dir;
    const auto rest = system_game ? std::max(options_.interval, options_.idle_interval) : options_.interval;
    WatcherWakeup wakeup(stop_);

    while (!stop_.stopped()) {
        // The defaults while there is no settings file: reading it would make the data folder,
        // which a program that failed to start must not leave behind.
        std::error_code no_file;
        const app::AppSettings settings = std::filesystem::exists(env_.data.path() / "settings.json", no_file)
                                              ? app::load_settings(env_)
                                              : app::AppSettings{};
        PresenceStatus status;
        const std::string app_id =
            settings.discordApplicationId.empty() ? built_application_id() : settings.discordApplicationId;
        status.application_id = is_application_id(app_id);
        status.deferred = options_.client_shows_presence && options_.client_shows_presence();
        status.enabled = settings.discordPresence && status.application_id && !status.deferred;
        if (!status.enabled) {
            // Off (as in a build without an application id): the game is not even looked at.
            client.reset();  // clears the profile and closes, when connected
            seen_job.clear();
            publish(status);
            stop_.wait(rest);
            continue;
        }

        client::GameProcess process;
        activity::LogSnapshot snapshot;
        if (options_.process || options_.logs_dir) {
            process = options_.process ? options_.process() : client::find_game_process();
            snapshot = activity::read_newest_log(options_.logs_dir ? options_.logs_dir : client::logs_dir(), reader);
        } else {
            // The system's own game: the reading the other watchers and the page share.
            activity::GameState state = activity::recent_game_state(activity::kWatcherStateAge);
            process = state.process;
            snapshot = std::move(state.log);
        }
        Json record = activity::activity_record(process, snapshot, env_.clock());
        const GameStatus& game_status = messages.read(snapshot.log);

        const bool in_server = bool_member(record, "inGame") && !text_member(record, "jobId").empty();
        std::optional<Presence> wanted;
        if (in_server) {
            GameSeen game;
            game.place_id = text_member(record, "placeId");
            game.job_id = text_member(record, "jobId");
            // The time of the first sight of a server: the log's own time moves on while it is written.
            if (game.job_id != seen_job) {
                seen_job = game.job_id;
                const Json* epoch = record.find("joinEpoch");
                auto t = epoch && epoch->is_integer() ? epoch->to_int64() : std::nullopt;
                joined = t ? *t : static_cast<std::int64_t>(env_.clock());
            }
            game.joined = joined;
            game.game_name = text_member(record, "gameName");
            if (sessions::is_place_id(game.place_id)) {
                sessions::GameInfo info = sessions::game_info(env_.data.path(), game.place_id, env_.clock());
                if (info.name_known) game.game_name = info.name;
                game.icon_url = icon(game.place_id, text_member(record, "universeId"));
            }
            game.server_ip = text_member(record, "serverIp");
            game.region = text_member(record, "serverRegion");
            ShowOptions show{settings.discordAllowJoin, settings.discordGameStatus, asset_image};
            wanted = presence_for(game, show, game_status);
        } else {
            seen_job.clear();
        }

        if (client && client_id != app_id) client.reset();
        if (!client) {
            ClientOptions wanted_options = options_.client;
            wanted_options.application_id = app_id;
            client.emplace(wanted_options);
            client_id = app_id;
        }
        client->show(std::move(wanted));
        client->tick(std::chrono::steady_clock::now());
        status.client = client->status();
        publish(status);
        stop_.wait(!process.found && client->settled() ? rest : options_.interval);
    }
    client.reset();
    PresenceStatus ended;
    publish(ended);
}

}  // namespace kestrel::discord
