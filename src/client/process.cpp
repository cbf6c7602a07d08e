#include "client/process.hpp"

#include <string_view>
#include <vector>

#include "core/text.hpp"
#include "platform/processes.hpp"

namespace kestrel::client {

namespace {

bool is_game_of(const ClientKindInfo& k, const platform::ProcessEntry& p) {
    return k.process_name_any_case ? ascii_iequals(p.image_name, k.process_name) : p.image_name == k.process_name;
}

// Whether a process of this short name may be the game of one of `kinds`: the kernel keeps the
// first 15 bytes of the name of the file run, and Wine names its process after the Windows
// program (or the process still carries the loader's own name).
bool may_be_game(std::span<const ClientKind> kinds, std::string_view short_name) {
    constexpr std::size_t kShortNameBytes = 15;
    if (short_name.size() >= 4 && ascii_iequals(short_name.substr(0, 4), "wine")) return true;
    for (ClientKind kind : kinds) {
        const ClientKindInfo& k = kind_info(kind);
        std::string_view name = k.process_name;
        if (short_name.size() == kShortNameBytes && name.size() > kShortNameBytes) name = name.substr(0, kShortNameBytes);
        if (k.process_name_any_case ? ascii_iequals(short_name, name) : short_name == name) return true;
    }
    return false;
}

GameProcess first_game(std::span<const ClientKind> kinds) {
    auto snapshot =
        platform::snapshot_processes_named([kinds](std::string_view short_name) { return may_be_game(kinds, short_name); });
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
