#pragma once
// The game process lookup: the one way the system finds the running game.
#include <cstdint>

#include "client/kind.hpp"

namespace kestrel::client {

struct GameProcess {
    bool found = false;
    std::uint32_t pid = 0;
    std::uint32_t memory_mb = 0;  // working set >> 20; 0 when it cannot be read
    ClientKind kind = ClientKind::Windows;  // whose game it is (when found)
};

// The game of any kind here, the kinds looked at in their order (the Windows client first): the
// first process, in the system's order, whose image name is that kind's game process name
// (RobloxPlayerBeta.exe ignoring ASCII case; Sober's `sober` exactly). A failed snapshot counts
// as not found.
GameProcess find_game_process();
// The same for one kind only.
GameProcess find_game_process(ClientKind kind);

}  // namespace kestrel::client
