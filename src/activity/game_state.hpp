#pragma once
// The game's state as every part of the program reads it: one process lookup and one read of
// the newest log, shared by the page's poll and the watcher threads within a round.
#include <chrono>

#include "activity/activity.hpp"
#include "client/process.hpp"

namespace kestrel::activity {

struct GameState {
    client::GameProcess process;
    LogSnapshot log;
};

// Read now from the system: the game process lookup and the newest log of the game's logs
// folder, through one reader kept for the life of the program. Kept as the latest reading.
GameState read_game_state();

// The latest reading when it was made less than `max_age` ago, else a reading made now. For
// the watchers, whose rounds come at their own pace: two of them (and the page) within one
// round look at the system once.
GameState recent_game_state(std::chrono::steady_clock::duration max_age);

// How old a reading a watcher's round takes: well under a round of theirs (a second).
inline constexpr std::chrono::milliseconds kWatcherStateAge{750};

}  // namespace kestrel::activity
