#include "activity/game_state.hpp"

#include <optional>

#include "client/layout.hpp"
#include "core/guarded.hpp"
#include "core/stop_signal.hpp"

namespace kestrel::activity {

namespace {

struct Shared {
    LogReader reader;
    std::optional<GameState> latest;
    std::chrono::steady_clock::time_point read_at;
};

// Held while the system is read, so that a caller arriving meanwhile takes that reading.
Guarded<Shared>& shared() {
    static Guarded<Shared> s;
    return s;
}

// A game that started or ended, or another game process or log than before.
bool moved(const GameState& was, const GameState& now) {
    return was.process.found != now.process.found || was.process.pid != now.process.pid ||
           was.process.kind != now.process.kind || was.log.log != now.log.log;
}

GameState read_into(Shared& s) {
    GameState state;
    state.process = client::find_game_process();
    state.log = read_newest_log(client::logs_dir(), s.reader);
    // Whoever read it (the page's poll, most often), the watchers resting between rounds look now.
    if (s.latest && moved(*s.latest, state)) wake_watchers();
    s.latest = state;
    s.read_at = std::chrono::steady_clock::now();
    return state;
}

}  // namespace

GameState read_game_state() {
    auto s = shared().lock();
    // A reader left half-way by a failure keeps no resume point: the next read starts over.
    if (s.poisoned()) s->reader.forget();
    return read_into(*s);
}

GameState recent_game_state(std::chrono::steady_clock::duration max_age) {
    auto s = shared().lock();
    if (s.poisoned()) s->reader.forget();
    else if (s->latest && std::chrono::steady_clock::now() - s->read_at < max_age) return *s->latest;
    return read_into(*s);
}

}  // namespace kestrel::activity
