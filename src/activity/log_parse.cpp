#include "activity/log_parse.hpp"

#include <algorithm>
#include <cstring>

#include "activity/marker_scan.hpp"
#include "client/kind.hpp"
#include "core/text.hpp"
#include "platform/shared_file.hpp"

namespace kestrel::activity {

namespace {

constexpr std::string_view kDenied = kDeniedMarker;
constexpr std::string_view kJoining = kJoiningMarker;
constexpr std::string_view kPlace = "' place ";
constexpr std::string_view kLoadTime = kLoadTimeMarker;
constexpr std::string_view kPlaceIdKey = "placeid:";
constexpr std::string_view kUniverseIdKey = "universeid:";
constexpr std::string_view kUdmux = kUdmuxMarker;
constexpr std::string_view kAccepted = kAcceptedMarker;
constexpr std::string_view kDisconnect = kDisconnectMarker;

// The text after the first `marker` up to the first `delim` (or the end), trimmed; nullopt
// when the marker is missing or nothing is left.
std::optional<std::string_view> value_after(std::string_view line, std::string_view marker, char delim) {
    std::size_t at = line.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = line.substr(at + marker.size());
    rest = rest.substr(0, rest.find(delim));
    std::string_view value = trim_unicode_space(rest);
    if (value.empty()) return std::nullopt;
    return value;
}

void replace_if_found(std::optional<std::string>& field, std::optional<std::string_view> value) {
    if (value) field.emplace(*value);
}

bool contains(std::string_view line, std::string_view marker) { return line.find(marker) != std::string_view::npos; }

}  // namespace

bool valid_utf8_fast(std::string_view text) {
    // The ASCII prefix ends on a character boundary, so the rest decides alone.
    return is_valid_utf8(text.substr(ascii_prefix_length(text)));
}

namespace {

// The one place a log line's shape is handled: the game's own text of a line of any kind's log
// (Sober's "info: Roblox: " taken off), or nullopt for a line of the client's own.
std::optional<std::string_view> game_text(std::string_view line) { return client::game_line_text(line); }

// The six rules, for the game's own text of a line.
void apply_game_line(LogFacts& f, std::string_view line) {
    if (std::size_t at = line.find(kDenied); at != std::string_view::npos) {
        std::string_view rest = line.substr(at + kDenied.size());
        std::string_view flag = trim_unicode_space(rest.substr(0, rest.find(kDenied)));
        if (!flag.empty()) {
            if (f.denied_flags.find(flag) == f.denied_flags.end()) f.denied_flags.emplace(flag);
            return;
        }
    }
    if (contains(line, kJoining)) {
        replace_if_found(f.job_id, value_after(line, kJoining, '\''));
        replace_if_found(f.place_id, value_after(line, kPlace, ' '));
        f.join_seen = true;
        f.disconnected = false;
        return;
    }
    if (contains(line, kLoadTime)) {
        replace_if_found(f.place_id, value_after(line, kPlaceIdKey, ','));
        replace_if_found(f.universe_id, value_after(line, kUniverseIdKey, ','));
        return;
    }
    if (contains(line, kUdmux)) {
        replace_if_found(f.server_ip, value_after(line, kUdmux, ','));
        return;
    }
    if (!f.server_ip && contains(line, kAccepted)) {
        replace_if_found(f.server_ip, value_after(line, kAccepted, '|'));
        return;
    }
    if (contains(line, kDisconnect)) f.disconnected = true;
}

}  // namespace

void apply_line(LogFacts& f, std::string_view line) {
    if (auto text = game_text(line)) apply_game_line(f, *text);
}

namespace {

// Calls `on_line` with the game's text of every line of `text` (without its line feed and
// carriage return) that holds a rule marker, in order; the other lines are skipped without being
// looked at, and so are the client's own lines.
template <class OnLine>
void each_marked_line(std::string_view text, MarkerFinder next_marker, OnLine&& on_line) {
    const char* data = text.data();
    const std::size_t size = text.size();
    std::size_t line_start = 0;  // always the start of a line not yet applied
    while (line_start < size) {
        std::size_t hit = next_marker(data, line_start, size);
        if (hit == std::string_view::npos) return;
        std::size_t begin = text.rfind('\n', hit);
        begin = (begin == std::string_view::npos || begin < line_start) ? line_start : begin + 1;
        std::size_t end = text.find('\n', hit);
        std::string_view line;
        if (end == std::string_view::npos) {
            line = text.substr(begin);
            end = size;
        } else {
            line = text.substr(begin, end - begin);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        }
        if (auto game = game_text(line)) on_line(*game);
        line_start = end + 1;
    }
}

}  // namespace

void apply_lines(LogFacts& facts, std::string_view text, MarkerFinder next_marker) {
    each_marked_line(text, next_marker, [&](std::string_view line) { apply_game_line(facts, line); });
}

void visit_marked_lines(std::string_view text, const std::function<void(std::string_view line)>& on_line) {
    each_marked_line(text, best_marker_finder(), on_line);
}

bool is_join_line(std::string_view line) {
    LogFacts probe;
    apply_line(probe, line);
    return probe.join_seen;
}

void apply_lines(LogFacts& facts, std::string_view text) { apply_lines(facts, text, best_marker_finder()); }

// ---- Reading a log ------------------------------------------------------------------------------

namespace {

constexpr std::size_t kChunk = 256 * 1024;
constexpr std::size_t kCheckBytes = 64;

bool read_exact(const platform::SharedFile& file, std::uint64_t offset, std::string& out, std::size_t n,
                std::uint64_t& counter) {
    out.resize(n);
    auto got = file.read_at(offset, out.data(), n);
    if (!got) return false;
    counter += *got;
    return *got == n;
}

}  // namespace

LogScan LogReader::read(const std::filesystem::path& path) {
    last_bytes_read_ = 0;
    LogScan scan;
    auto file = platform::SharedFile::open(path);
    if (!file) {
        resume_.reset();
        return scan;
    }
    auto info = file->info();
    if (!info) {
        resume_.reset();
        return scan;
    }
    scan.modified_unix = info->modified_unix;

    // Resume only where nothing before the resume point can have changed.
    Resume state;
    bool resumed = false;
    if (resume_ && resume_->path == path && resume_->volume == info->volume && resume_->index == info->index &&
        resume_->offset <= info->size) {
        std::string head, tail;
        if (read_exact(*file, 0, head, resume_->head.size(), last_bytes_read_) && head == resume_->head &&
            read_exact(*file, resume_->offset - resume_->tail.size(), tail, resume_->tail.size(), last_bytes_read_) &&
            tail == resume_->tail) {
            state = std::move(*resume_);
            resumed = true;
        }
    }
    resume_.reset();
    if (!resumed) {
        state.path = path;
        state.volume = info->volume;
        state.index = info->index;
    }

    if (resumed && !state.valid_utf8) {
        // Bytes already read were not UTF-8; nothing appended can change that.
        resume_ = std::move(state);
        return scan;
    }

    if (buffer_.size() < kChunk) buffer_.resize(kChunk);
    std::size_t kept = 0;              // bytes of an unfinished line at the front of the buffer
    std::uint64_t pos = state.offset;  // file offset of buffer_[0]
    for (;;) {
        std::size_t want = buffer_.size() - kept;
        auto got = file->read_at(pos + kept, buffer_.data() + kept, want);
        if (!got) return scan;  // unreadable: nothing parsed, nothing kept
        last_bytes_read_ += *got;
        std::size_t filled = kept + *got;
        // The kept bytes hold no line feed, so one found here ends newly read bytes.
        std::size_t last_nl = *got ? std::string_view(buffer_.data(), filled).rfind('\n') : std::string_view::npos;
        if (last_nl != std::string_view::npos) {
            std::string_view whole(buffer_.data(), last_nl + 1);
            state.valid_utf8 = valid_utf8_fast(whole);
            if (state.valid_utf8) apply_lines(state.facts, whole);
            if (state.head.size() < kCheckBytes)
                state.head.append(whole.substr(0, std::min(kCheckBytes - state.head.size(), whole.size())));
            state.tail.append(whole.substr(whole.size() - std::min(kCheckBytes, whole.size())));
            if (state.tail.size() > kCheckBytes) state.tail.erase(0, state.tail.size() - kCheckBytes);
            pos += whole.size();
            state.offset = pos;
            kept = filled - whole.size();
            std::memmove(buffer_.data(), buffer_.data() + whole.size(), kept);
            if (!state.valid_utf8) {
                resume_ = std::move(state);
                return scan;
            }
        } else {
            kept = filled;
            if (kept == buffer_.size()) buffer_.resize(buffer_.size() * 2);  // one very long line
        }
        if (*got < want) break;  // end of the file
    }

    // The unfinished last line counts now, but is read again next time: it may still grow.
    std::string_view rest(buffer_.data(), kept);
    scan.parsed = state.valid_utf8 && valid_utf8_fast(rest);
    if (scan.parsed) {
        scan.facts = state.facts;
        if (!rest.empty()) apply_lines(scan.facts, rest);
    }
    if (buffer_.size() > 4 * kChunk) {
        buffer_.resize(kChunk);
        buffer_.shrink_to_fit();
    }
    resume_ = std::move(state);
    return scan;
}

}  // namespace kestrel::activity
