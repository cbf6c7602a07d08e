#include "sessions/history.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <system_error>

#include "activity/log_parse.hpp"
#include "client/layout.hpp"
#include "core/guarded.hpp"
#include "core/time.hpp"
#include "platform/fs.hpp"
#include "platform/shared_file.hpp"
#include "platform/temp_files.hpp"

namespace kestrel::sessions {

namespace fs = std::filesystem;

// ---- Timestamps ---------------------------------------------------------------------------------

namespace {

bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
    if (at + n > s.size()) return false;
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
std::int64_t days_from_civil(int y, int m, int d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int days_in_month(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

}  // namespace

std::optional<std::int64_t> line_timestamp_ms(std::string_view s) {
    int y, mo, d, h, mi, se;
    if (!digits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
        !digits(s, 8, 2, d) || s[10] != 'T' || !digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi) ||
        s[16] != ':' || !digits(s, 17, 2, se))
        return std::nullopt;
    if (y < 1970 || mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo) || h > 23 || mi > 59 || se > 59)
        return std::nullopt;
    std::size_t at = 19;
    int ms = 0;
    if (at < s.size() && s[at] == '.') {
        std::size_t start = ++at;
        int scale = 100;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
            if (scale) ms += (s[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == start) return std::nullopt;
    }
    if (at >= s.size() || s[at] != 'Z') return std::nullopt;
    const std::int64_t secs = days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + se;
    return secs * 1000 + ms;
}

// ---- The history file ---------------------------------------------------------------------------

namespace {

constexpr int kLayout = 1;

Json session_json(const Session& s) {
    Json o = Json::object();
    o.push("placeId", s.place_id);
    o.push("jobId", s.job_id);
    o.push("serverAddress", s.server_address);
    o.push("startedAtMs", s.started_ms);
    o.push("endedAtMs", s.ended_ms);
    o.push("logFileName", s.log_name);
    return o;
}

const std::string* text_field(const Json& o, std::string_view key) {
    const Json* v = o.find(key);
    return v && v->is_string() ? &v->as_string() : nullptr;
}

std::optional<std::int64_t> int_field(const Json& o, std::string_view key) {
    const Json* v = o.find(key);
    return v ? v->to_int64() : std::nullopt;
}

// A time the logs can hold: from 1970 to the end of year 9999 (four-digit years), in ms.
constexpr std::int64_t kLatestMs = 253402300799999;

std::optional<std::int64_t> time_field(const Json& o, std::string_view key) {
    auto t = int_field(o, key);
    if (!t || *t < 0 || *t > kLatestMs) return std::nullopt;
    return t;
}

// A session of the list needs its place and server instance; a log's open join may still lack
// them (a join line that named neither), and is kept as it is so the log reads on unchanged.
enum class Need { Whole, Open };

std::optional<Session> session_of(const Json& o, Need need) {
    if (!o.is_object()) return std::nullopt;
    auto place = text_field(o, "placeId");
    auto job = text_field(o, "jobId");
    auto server = text_field(o, "serverAddress");
    auto log = text_field(o, "logFileName");
    auto started = time_field(o, "startedAtMs");
    auto ended = time_field(o, "endedAtMs");
    if (!place || !job || !server || !log || !started || !ended) return std::nullopt;
    if (need == Need::Whole && (place->empty() || job->empty())) return std::nullopt;
    return Session{*place, *job, *server, *started, *ended, *log};
}

std::optional<LogRecord> log_record_of(const Json& o) {
    if (!o.is_object()) return std::nullopt;
    auto name = text_field(o, "name");
    auto head = text_field(o, "head");
    const Json* size = o.find("size");
    const Json* offset = o.find("offset");
    auto modified = int_field(o, "modified");
    auto last = time_field(o, "lastMs");
    const Json* is_foreign = o.find("foreign");
    const Json* disconnected = o.find("disconnected");
    const Json* open = o.find("open");
    if (!name || !head || !size || !size->to_uint64() || !offset || !offset->to_uint64() || !modified || !last ||
        !is_foreign || !is_foreign->is_bool() || !disconnected || !disconnected->is_bool() || !open)
        return std::nullopt;
    LogRecord r;
    r.name = *name;
    r.head = *head;
    r.size = *size->to_uint64();
    r.offset = *offset->to_uint64();
    r.modified = *modified;
    r.last_ms = *last;
    r.foreign = is_foreign->as_bool();
    r.disconnected = disconnected->as_bool();
    if (!open->is_null()) {
        r.open = session_of(*open, Need::Open);
        if (!r.open) return std::nullopt;
    }
    if (r.offset > r.size) return std::nullopt;
    return r;
}

}  // namespace

std::string history_text(const History& h) {
    Json root = Json::object();
    root.push("layout", kLayout);
    Json sessions = Json::array();
    for (const auto& s : h.sessions) sessions.push(session_json(s));
    root.push("sessions", std::move(sessions));
    Json logs = Json::array();
    for (const auto& r : h.logs) {
        Json o = Json::object();
        o.push("name", r.name);
        o.push("size", r.size);
        o.push("modified", r.modified);
        o.push("offset", r.offset);
        o.push("head", r.head);
        o.push("lastMs", r.last_ms);
        o.push("foreign", r.foreign);
        o.push("open", r.open ? session_json(*r.open) : Json(nullptr));
        o.push("disconnected", r.disconnected);
        logs.push(std::move(o));
    }
    root.push("logs", std::move(logs));
    return to_pretty_json(root);
}

Result<History> parse_history(std::string_view text, std::size_t* dropped) {
    KTRY_ASSIGN(Json root, parse_json(text));
    auto foreign = [] { return fail("not a session history"); };
    if (!root.is_object()) return foreign();
    const auto layout = int_field(root, "layout");
    if (!layout || *layout < kLayout) return foreign();
    const Json* sessions = root.find("sessions");
    const Json* logs = root.find("logs");
    if (!sessions || !sessions->is_array()) return foreign();
    // One entry that does not read costs that entry alone. A later layout gives the sessions it
    // still holds in this form; its log records are read afresh from the logs.
    std::size_t skipped = 0;
    History h;
    for (const auto& s : sessions->as_array()) {
        if (auto session = session_of(s, Need::Whole)) h.sessions.push_back(std::move(*session));
        else ++skipped;
    }
    if (*layout == kLayout && logs && logs->is_array()) {
        std::set<std::string_view> names;
        for (const auto& o : logs->as_array()) {
            auto r = log_record_of(o);
            if (r && names.insert(o.find("name")->as_string()).second) h.logs.push_back(std::move(*r));
            else ++skipped;
        }
    } else {
        ++skipped;
    }
    // As the list is kept: each join once (a join listed twice with two places by earlier
    // versions is the same join, its first entry the later report), newest first, at most
    // kMaxSessions (more is not a list of ours).
    std::set<std::pair<std::int64_t, std::string_view>> seen;
    std::vector<Session> kept;
    for (auto& s : h.sessions)
        if (seen.emplace(s.started_ms, s.job_id).second) kept.push_back(s);
    std::stable_sort(kept.begin(), kept.end(), [](const Session& a, const Session& b) { return a.started_ms > b.started_ms; });
    if (kept.size() > kMaxSessions) {
        skipped += kept.size() - kMaxSessions;
        kept.resize(kMaxSessions);
    }
    h.sessions = std::move(kept);
    if (dropped) *dropped = skipped;
    return h;
}

// ---- Reading one log ----------------------------------------------------------------------------

namespace {

constexpr std::size_t kChunk = 1u << 20;
constexpr std::size_t kHeadBytes = 64;

// The timestamp of the last line of `text` that starts with one (0 when none does).
std::int64_t last_timestamp(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t nl = end >= 2 ? text.rfind('\n', end - 2) : std::string_view::npos;
        std::size_t begin = nl == std::string_view::npos ? 0 : nl + 1;
        if (auto t = line_timestamp_ms(text.substr(begin, end - begin))) return *t;
        if (begin == 0) break;
        end = begin;
    }
    return 0;
}

// Ids and addresses are short (a job id is a GUID); a longer one is no id, and would only swell
// the history file.
constexpr std::size_t kMaxIdBytes = 128;

std::string fitting(const std::optional<std::string>& id) {
    return id && id->size() <= kMaxIdBytes ? *id : std::string();
}

class LogSessions {
public:
    LogSessions(LogRecord& record, FoundSessions& found) : r_(record), found_(found) {}

    // The text the next lines come from; a line without a timestamp takes the last one before it.
    void chunk(std::string_view text) {
        text_ = text;
        looked_ = 0;
    }

    void line(std::string_view line) {
        if (activity::is_join_line(line)) {
            std::int64_t at = line_timestamp_ms(line).value_or(time_before(line));
            activity::LogFacts f;
            // A join line without a place keeps the place before it, as the activity watcher does.
            if (r_.open) {
                f.place_id = r_.open->place_id;
                r_.open->ended_ms = std::max(at, r_.open->started_ms);
                emit(*r_.open);
            }
            activity::apply_line(f, line);
            r_.open = Session{fitting(f.place_id), fitting(f.job_id), "", at, at, r_.name};
            r_.disconnected = false;
            return;
        }
        if (!r_.open) return;  // before the first join
        activity::LogFacts f;
        if (!r_.open->place_id.empty()) f.place_id = r_.open->place_id;
        if (!r_.open->server_address.empty()) f.server_ip = r_.open->server_address;
        activity::apply_line(f, line);
        if (f.place_id && f.place_id->size() <= kMaxIdBytes) r_.open->place_id = *f.place_id;
        if (f.server_ip && f.server_ip->size() <= kMaxIdBytes) r_.open->server_address = *f.server_ip;
        if (f.disconnected) r_.disconnected = true;
    }

    void finish() {
        if (!r_.open) return;
        r_.open->ended_ms = std::max(r_.last_ms, r_.open->started_ms);
        emit(*r_.open);
    }

private:
    // Each stretch of the text is looked at once, however many lines without a time follow.
    std::int64_t time_before(std::string_view line) {
        const auto at = static_cast<std::size_t>(line.data() - text_.data());
        if (at > looked_) {
            if (std::int64_t t = last_timestamp(text_.substr(looked_, at - looked_))) before_ = std::max(before_, t);
            looked_ = at;
        }
        return std::max(before_, r_.last_ms);
    }

    void emit(const Session& s) {
        // Without a place and a server instance there is nothing to go back to.
        if (!s.place_id.empty() && !s.job_id.empty()) found_.sessions.push_back(s);
    }
    LogRecord& r_;
    FoundSessions& found_;
    std::string_view text_;
    std::size_t looked_ = 0;
    std::int64_t before_ = 0;
};

// The first bytes of a log, cut back to a whole character: the head goes into a JSON string.
std::string head_of(std::string_view text) {
    std::size_t n = std::min(kHeadBytes, text.size());
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return std::string(text.substr(0, n));
}

}  // namespace

bool read_log(const fs::path& path, LogRecord& record, FoundSessions& found) {
    auto file = platform::SharedFile::open(path);
    if (!file) return false;
    auto info = file->info();
    if (!info) return false;

    LogRecord r = record;
    // Read on only where the log is the one recorded: not shorter, the same first bytes.
    bool resume = r.offset > 0 && info->size >= r.offset && !r.head.empty();
    if (resume) {
        std::string head(r.head.size(), '\0');
        auto got = file->read_at(0, head.data(), head.size());
        resume = got && *got == head.size() && head == r.head;
    }
    if (!resume) {
        r = LogRecord{};
        r.name = record.name;
    }
    r.size = info->size;
    r.modified = info->modified_unix.value_or(0);
    if (r.foreign) {
        record = std::move(r);
        return true;
    }

    FoundSessions mine;
    LogSessions sessions(r, mine);
    std::string buffer(kChunk, '\0');
    std::size_t kept = 0;  // an unfinished line at the front of the buffer
    for (;;) {
        if (kept == buffer.size()) buffer.resize(buffer.size() * 2);  // one very long line
        std::size_t want = buffer.size() - kept;
        auto got = file->read_at(r.offset + kept, buffer.data() + kept, want);
        if (!got) return false;
        std::size_t filled = kept + *got;
        std::string_view all(buffer.data(), filled);
        std::size_t last_nl = *got ? all.rfind('\n') : std::string_view::npos;
        if (last_nl != std::string_view::npos) {
            std::string_view whole = all.substr(0, last_nl + 1);
            if (!activity::valid_utf8_fast(whole)) {
                // Not UTF-8: the whole log is left out, as the activity watcher leaves it.
                r.foreign = true;
                r.open.reset();
                r.offset += whole.size();
                record = std::move(r);
                return true;
            }
            if (r.offset == 0) r.head = head_of(whole);
            sessions.chunk(whole);
            activity::visit_marked_lines(whole, [&](std::string_view line) { sessions.line(line); });
            if (std::int64_t t = last_timestamp(whole)) r.last_ms = std::max(r.last_ms, t);
            r.offset += whole.size();
            kept = filled - whole.size();
            std::memmove(buffer.data(), buffer.data() + whole.size(), kept);
        } else {
            kept = filled;
        }
        if (*got < want) break;  // the end of the file
    }
    // A line still being written is read once it ends; its timestamp, complete at its start,
    // already counts for how long the last session lasted.
    if (auto t = line_timestamp_ms(std::string_view(buffer.data(), kept))) r.last_ms = std::max(r.last_ms, *t);
    sessions.finish();
    record = std::move(r);
    for (auto& s : mine.sessions) found.sessions.push_back(std::move(s));
    return true;
}

void merge_sessions(std::vector<Session>& history, std::vector<Session> found) {
    using Key = std::pair<std::int64_t, std::string>;
    auto key = [](const Session& s) { return Key{s.started_ms, s.job_id}; };
    // The last report of a join is the one that saw most of it; among equal start times the
    // join found later goes first.
    std::vector<Session> merged;
    std::set<Key> seen;
    for (auto it = found.rbegin(); it != found.rend(); ++it)
        if (seen.insert(key(*it)).second) merged.push_back(std::move(*it));
    for (auto& s : history)
        if (!seen.contains(key(s))) merged.push_back(std::move(s));
    std::stable_sort(merged.begin(), merged.end(),
                     [](const Session& a, const Session& b) { return a.started_ms > b.started_ms; });
    if (merged.size() > kMaxSessions) merged.resize(kMaxSessions);
    history = std::move(merged);
}

// ---- The history in the data folder --------------------------------------------------------------

namespace {

struct FileStamp {
    bool exists = false;
    std::uintmax_t size = 0;
    fs::file_time_type time{};
    bool operator==(const FileStamp&) const = default;
};

FileStamp stamp_of(const fs::path& p) {
    std::error_code ec;
    FileStamp s;
    s.size = fs::file_size(p, ec);
    if (ec) return {};
    s.time = fs::last_write_time(p, ec);
    if (ec) return {};
    s.exists = true;
    return s;
}

using ListedLog = client::PlayerLog;

struct Kept {
    fs::path data_dir;
    bool loaded = false;
    FileStamp stamp;       // of the history file as last read or written
    bool writable = true;  // false while a file we could not read or set aside sits there
    History history;
    // Each log's last-write time as last seen, to the system's full precision: a log whose time
    // has not moved needs no second look at its size.
    std::map<std::string, fs::file_time_type, std::less<>> seen;
    // The folder as the last call listed it, when that call left every log it listed read and
    // recorded: the same listing again (names, order and times) holds nothing new.
    std::optional<fs::path> logs_dir;
    std::vector<ListedLog> listed;
    bool listed_settled = false;
    bool rewrite = false;  // what was read must be written again: its file was set aside
};

Guarded<Kept>& kept() {
    static Guarded<Kept> k;
    return k;
}

void load(Kept& k, const fs::path& data_dir, std::uint64_t now) {
    k = Kept{};
    k.data_dir = data_dir;
    k.loaded = true;
    const fs::path file = data_dir / kHistoryFileName;
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        k.writable = !ec;
        return;
    }
    std::size_t dropped = 0;
    // Not ours past its size: not even read, so a huge file costs neither time nor memory.
    if (stamp_of(file).size <= kMaxHistoryFileBytes) {
        auto text = platform::read_file(file);
        if (!text) {
            k.writable = false;  // there, but unreadable: never written over
            return;
        }
        if (auto h = parse_history(*text, &dropped)) {
            k.history = std::move(*h);
            if (dropped == 0) {
                k.stamp = stamp_of(file);
                return;
            }
        }
    }
    // Set aside, never lost; what read well is kept, and the rest comes again from the logs.
    k.writable = platform::set_file_aside(file, now).has_value();
    k.rewrite = true;
}

// Reads what is new in the listed logs into the history and stores it when it changed. Answers
// whether every listed log was read and recorded (false: one is tried again next time).
bool bring_up_to_date(Kept& kept, const fs::path& file, const fs::path& logs_dir, const std::vector<ListedLog>& listed) {
    std::map<std::string_view, const LogRecord*> known;
    for (const auto& r : kept.history.logs) known.emplace(r.name, &r);

    std::vector<LogRecord> records;
    records.reserve(listed.size());
    FoundSessions found;
    bool changed = listed.size() != kept.history.logs.size();
    bool settled = true;
    for (const auto& log : listed) {
        const fs::path path = logs_dir / platform::path_from_text(log.name);
        auto it = known.find(log.name);
        LogRecord r;
        if (it != known.end()) r = *it->second;
        else r.name = log.name;
        auto seen = kept.seen.find(log.name);
        const bool time_unmoved = it != known.end() && seen != kept.seen.end() && seen->second == log.modified;
        const auto modified = static_cast<std::int64_t>(unix_seconds(log.modified));
        if (!time_unmoved && (it == known.end() || r.modified != modified || r.size != log.size)) {
            if (!read_log(path, r, found)) {
                settled = false;
                if (it == known.end()) continue;  // not readable now: tried again next time
            } else {
                changed = true;
                kept.seen.insert_or_assign(log.name, log.modified);
            }
        } else if (!time_unmoved) {
            kept.seen.insert_or_assign(log.name, log.modified);
        }
        records.push_back(std::move(r));
    }

    History& h = kept.history;
    if (!found.sessions.empty()) {
        std::vector<Session> before = h.sessions;
        merge_sessions(h.sessions, std::move(found.sessions));
        changed = changed || h.sessions != before;
    }
    if (changed || records != h.logs || kept.rewrite) {
        h.logs = std::move(records);
        if (kept.writable) {
            std::error_code ec;
            fs::create_directories(kept.data_dir, ec);
            if (platform::write_file_atomic(file, history_text(h))) {
                kept.stamp = stamp_of(file);
                kept.rewrite = false;
            }
        }
    }
    return settled;
}

}  // namespace

HistoryView update_history(const fs::path& data_dir, const std::optional<fs::path>& logs_dir, std::uint64_t now) {
    auto k = kept().lock();
    const fs::path file = data_dir / kHistoryFileName;
    // Read again when another hand changed the file (or the poisoned copy cannot be trusted).
    if (k.poisoned() || !k->loaded || k->data_dir != data_dir || stamp_of(file) != k->stamp) load(*k, data_dir, now);

    // A folder that cannot be listed holds no logs now.
    std::vector<ListedLog> listed;
    if (logs_dir)
        if (auto logs = client::player_logs(*logs_dir)) listed = std::move(*logs);
    // The same listing as last time, every log then read and recorded: nothing new to look at.
    if (!k->listed_settled || k->logs_dir != logs_dir || listed != k->listed) {
        k->listed_settled = bring_up_to_date(*k, file, logs_dir.value_or(fs::path()), listed);
        k->logs_dir = logs_dir;
        k->listed = std::move(listed);
    }

    const History& h = k->history;
    HistoryView view{h.sessions, std::nullopt, {}, {}};
    const ListedLog* newest = nullptr;
    for (const auto& log : k->listed)
        if (!newest || log.modified > newest->modified) newest = &log;
    if (newest) {
        view.newest_log = newest->name;
        view.newest_written = newest->modified;
        for (const auto& r : h.logs) {
            if (r.name != newest->name) continue;
            if (r.open && !r.disconnected && !r.open->place_id.empty() && !r.open->job_id.empty()) view.newest_open = r.open;
            break;
        }
    }
    return view;
}


void forget_history_cache() { *kept().lock() = Kept{}; }

}  // namespace kestrel::sessions
