#pragma once
// The game process lookup: the one way the system finds the running game.
#include <cstdint>

namespace kestrel::client {

struct GameProcess {
    bool found = false;
    std::uint32_t pid = 0;
    std::uint32_t memory_mb = 0;  // working set >> 20; 0 when it cannot be read
};

// The first process, in the system's order, whose image name equals RobloxPlayerBeta.exe
// ignoring ASCII case. A failed snapshot counts as not found.
GameProcess find_game_process();

}  // namespace kestrel::client
