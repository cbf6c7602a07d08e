#include "client/process.hpp"

#include "client/layout.hpp"
#include "core/text.hpp"
#include "platform/processes.hpp"

namespace kestrel::client {

GameProcess find_game_process() {
    auto snapshot = platform::snapshot_processes();
    if (!snapshot) return {};
    for (const auto& p : *snapshot) {
        if (!ascii_iequals(p.image_name, kGameExe)) continue;
        GameProcess g{true, p.pid, 0};
        if (auto ws = platform::working_set_bytes(p.pid)) g.memory_mb = static_cast<std::uint32_t>(*ws >> 20);
        return g;
    }
    return {};
}

}  // namespace kestrel::client
