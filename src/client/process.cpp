#include "client/process.hpp"

#include <vector>

#include "core/text.hpp"
#include "platform/processes.hpp"

namespace kestrel::client {

namespace {

bool is_game_of(const ClientKindInfo& k, const platform::ProcessEntry& p) {
    return k.process_name_any_case ? ascii_iequals(p.image_name, k.process_name) : p.image_name == k.process_name;
}

GameProcess first_game(std::span<const ClientKind> kinds) {
    auto snapshot = platform::snapshot_processes();
    if (!snapshot) return {};
    for (ClientKind kind : kinds) {
        const ClientKindInfo& k = kind_info(kind);
        for (const auto& p : *snapshot) {
            if (!is_game_of(k, p)) continue;
            GameProcess g{true, p.pid, 0, kind};
            if (auto ws = platform::working_set_bytes(p.pid)) g.memory_mb = static_cast<std::uint32_t>(*ws >> 20);
            return g;
        }
    }
    return {};
}

}  // namespace

GameProcess find_game_process() { return first_game(kinds_here()); }

GameProcess find_game_process(ClientKind kind) { return first_game(std::span<const ClientKind>(&kind, 1)); }

}  // namespace kestrel::client
