#include "client/newest_log.hpp"

#include <deque>
#include <memory>

#include "core/guarded.hpp"
#include "platform/folder_changes.hpp"

namespace kestrel::client {

namespace fs = std::filesystem;

namespace {

std::optional<PlayerLog> newest_listed(const fs::path& folder) {
    auto logs = player_logs(folder);
    if (!logs) return std::nullopt;
    const PlayerLog* best = nullptr;
    for (const PlayerLog& log : *logs)
        if (!best || log.modified > best->modified) best = &log;
    if (!best) return std::nullopt;
    return *best;
}

struct Looked {
    std::unique_ptr<platform::FolderChanges> changes;
    std::optional<PlayerLog> newest;
};

// A few folders at most are looked at in a run (one per kind of game client); tests make more.
constexpr std::size_t kFoldersKept = 8;

}  // namespace

std::optional<PlayerLog> newest_game_log(const fs::path& folder) {
    static Guarded<std::deque<Looked>> shared;
    auto looked = shared.lock();
    if (looked.poisoned()) looked->clear();  // what was kept may be half-made: list again
    Looked* entry = nullptr;
    for (Looked& l : *looked)
        if (l.changes->folder() == folder) entry = &l;
    if (!entry) {
        if (looked->size() == kFoldersKept) looked->pop_front();
        entry = &looked->emplace_back(Looked{std::make_unique<platform::FolderChanges>(folder), std::nullopt});
    }
    // Asked before listing: a change made while the folder is listed shows at the next ask.
    if (entry->changes->changed()) entry->newest = newest_listed(folder);
    return entry->newest;
}

}  // namespace kestrel::client
