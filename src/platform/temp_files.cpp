#include "platform/temp_files.hpp"

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/fs.hpp"
#include "platform/processes.hpp"

namespace kestrel::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMarker = ".kestrel-tmp-";

std::optional<std::uint64_t> digits(std::string_view s) {
    if (s.empty() || s.size() > 10) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
}

struct SweptFolders {
    std::mutex lock;
    std::set<fs::path> folders;
};

SweptFolders& swept() {
    static auto* s = new SweptFolders;  // never destroyed: writes may run while the program exits
    return *s;
}

}  // namespace

std::string temp_name(std::string_view target_name, std::uint32_t pid, std::uint32_t n) {
    return "." + std::string(target_name) + std::string(kMarker) + std::to_string(pid) + "-" + std::to_string(n);
}

fs::path temp_path_for(const fs::path& target) {
    static std::atomic<unsigned> counter{0};
    fs::path name = target.filename();
    fs::path tmp_name = fs::path(".") += name;
    tmp_name += std::string(kMarker) + std::to_string(current_process_id()) + "-" + std::to_string(counter++);
    return target.parent_path() / tmp_name;
}

std::optional<std::uint32_t> temp_file_owner(std::string_view name) {
    // "." + at least one character of the target's name + marker + pid + "-" + n
    if (!name.starts_with('.')) return std::nullopt;
    auto dash = name.rfind('-');
    if (dash == std::string_view::npos || !digits(name.substr(dash + 1))) return std::nullopt;
    auto marker = name.rfind(kMarker, dash);
    if (marker == std::string_view::npos || marker < 2 || marker + kMarker.size() > dash) return std::nullopt;
    auto pid = digits(name.substr(marker + kMarker.size(), dash - marker - kMarker.size()));
    if (!pid || *pid == 0 || *pid > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(*pid);
}

void sweep_stale_temp_files(const fs::path& folder) {
    try {
        std::lock_guard guard(swept().lock);
        if (!swept().folders.insert(folder).second) return;
    } catch (...) {
        return;
    }
    const std::uint32_t self = current_process_id();
    std::vector<fs::path> stale;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // The entry itself, never what a link names (the standard library's test follows links on Windows).
        if (entry_kind(it->path()) != EntryKind::File) continue;
        auto owner = temp_file_owner(path_text(it->path().filename()));
        if (owner && *owner != self && !process_exists(*owner)) stale.push_back(it->path());
    }
    for (const auto& p : stale) {
        std::error_code rec;
        fs::remove(p, rec);
    }
}

namespace {

constexpr const char* kRecordFolder = ".unfinished-writes";

struct WriteRecords {
    std::mutex lock;
    fs::path folder;            // where records go now (empty: nowhere known)
    std::set<fs::path> swept;   // data folders whose records this process has acted on
};

WriteRecords& write_records() {
    static auto* r = new WriteRecords;  // never destroyed: writes may run while the program exits
    return *r;
}

// "{pid}-{n}": the record's writer, or nullopt for a name that is not a record.
std::optional<std::uint32_t> record_owner(std::string_view name) {
    auto dash = name.find('-');
    if (dash == std::string_view::npos || !digits(name.substr(dash + 1))) return std::nullopt;
    auto pid = digits(name.substr(0, dash));
    if (!pid || *pid == 0 || *pid > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(*pid);
}

// Removes the temporary files that the records of ended processes name, and those records.
void act_on_records(const fs::path& folder) {
    const std::uint32_t self = current_process_id();
    std::vector<fs::path> done;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (entry_kind(it->path()) != EntryKind::File) continue;
        auto owner = record_owner(path_text(it->path().filename()));
        if (!owner || *owner == self || process_exists(*owner)) continue;
        if (auto text = read_file(it->path())) {
            // Only a file of that very writer in our temporary form: a record never names
            // anything of the user's.
            const fs::path temp = path_from_text(*text);
            if (temp.is_absolute() && temp_file_owner(path_text(temp.filename())) == owner &&
                entry_kind(temp) == EntryKind::File) {
                std::error_code rec;
                fs::remove(temp, rec);
            }
        }
        done.push_back(it->path());
    }
    for (const auto& p : done) {
        std::error_code rec;
        fs::remove(p, rec);
    }
}

}  // namespace

void keep_write_records_in(const fs::path& data_folder) {
    const fs::path folder = data_folder / kRecordFolder;
    bool first = false;
    try {
        std::lock_guard guard(write_records().lock);
        write_records().folder = folder;
        first = write_records().swept.insert(folder).second;
    } catch (...) {
        return;
    }
    if (first) act_on_records(folder);
}

TempFileRecord::TempFileRecord(const fs::path& temp_file) {
    static std::atomic<unsigned> counter{0};
    fs::path folder;
    try {
        std::lock_guard guard(write_records().lock);
        folder = write_records().folder;
    } catch (...) {
        return;
    }
    if (folder.empty()) return;
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path record = folder / (std::to_string(current_process_id()) + "-" + std::to_string(counter++));
    if (write_file_atomic(record, path_text(fs::absolute(temp_file, ec)))) record_ = record;
}

TempFileRecord::~TempFileRecord() {
    if (record_.empty()) return;
    std::error_code ec;
    fs::remove(record_, ec);
}

std::optional<fs::path> set_file_aside(const fs::path& file, std::uint64_t now) {
    const std::string base = path_text(file.filename()) + ".broken-" + std::to_string(now);
    for (unsigned n = 1; n < 1000; ++n) {
        const fs::path aside = file.parent_path() / path_from_text(n == 1 ? base : base + "-" + std::to_string(n));
        if (entry_kind(aside) != EntryKind::Missing) continue;
        std::error_code ec;
        fs::rename(file, aside, ec);
        if (ec) return std::nullopt;
        return aside;
    }
    return std::nullopt;
}

fs::path resolve_write_target(const fs::path& target) {
    fs::path p = target;
    for (int hops = 0; hops < 40; ++hops) {
        if (!is_link(p)) break;
        auto next = link_target(p);
        if (!next) break;
        p = next->is_absolute() ? *next : p.parent_path() / *next;
    }
    return p;
}

}  // namespace kestrel::platform
