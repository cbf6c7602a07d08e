#pragma once
// The history of game sessions: every join found in the game's player logs, kept in the data
// folder so that it outlives the game's own clean-up of old logs. Logs already read are not read
// again; a log that grew is read on from where the last read stopped.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace kestrel::sessions {

inline constexpr std::size_t kMaxSessions = 200;
inline constexpr const char* kHistoryFileName = "sessions.json";

// Milliseconds since 1970 of a log line's leading UTC timestamp ("2024-05-01T12:00:00.123Z",
// fraction optional), read without the machine's locale or time zone; nullopt when the line does
// not start with one.
std::optional<std::int64_t> line_timestamp_ms(std::string_view line);

// One join: the server the game joined and for how long.
struct Session {
    std::string place_id;
    std::string job_id;
    std::string server_address;  // empty when the log named none
    std::int64_t started_ms = 0;  // the join line's timestamp
    std::int64_t ended_ms = 0;    // the next join's timestamp, or the log's last one
    std::string log_name;         // the log it was found in

    // The same join: the same server instance entered at the same moment. The place is not part
    // of it: a later line of the log may name the place of a join that named none.
    bool same_join(const Session& o) const { return started_ms == o.started_ms && job_id == o.job_id; }
    bool operator==(const Session&) const = default;
};

// Where the reading of one log stopped.
struct LogRecord {
    std::string name;
    std::uint64_t size = 0;
    std::int64_t modified = 0;      // last write, Unix seconds
    std::uint64_t offset = 0;       // just after the last complete line read
    std::string head;               // the log's first bytes, to see that it is the same log
    std::int64_t last_ms = 0;       // the last timestamp seen (0: none yet)
    bool foreign = false;           // not UTF-8: ignored, as the activity watcher does
    std::optional<Session> open;    // the log's last join, still growing
    bool disconnected = false;      // the game left the open session's server

    bool operator==(const LogRecord&) const = default;
};

struct History {
    std::vector<Session> sessions;  // newest first, at most kMaxSessions
    std::vector<LogRecord> logs;    // the logs of the folder as last read

    bool operator==(const History&) const = default;
};

// The history file's text and back. A text that is not a history at all (not JSON, foreign) is
// an error; an entry that does not read (of a history partly broken, or of a later layout) is
// left out, and `dropped` counts what was left out.
std::string history_text(const History& h);
Result<History> parse_history(std::string_view text, std::size_t* dropped = nullptr);

// A history file larger than this is not read: it was not written by this program.
inline constexpr std::uintmax_t kMaxHistoryFileBytes = 4u << 20;

// Reads what is new in `log` (the whole file when `record` has no place there) into `record`
// and hands every finished or grown session to `found`. Answers false when the log cannot be
// read now (the record is left as it was).
struct FoundSessions {
    std::vector<Session> sessions;  // in log order
};
bool read_log(const std::filesystem::path& log, LogRecord& record, FoundSessions& found);

// Adds sessions to the history, newest first; the same join replaces its earlier entry (it
// may have grown), and beyond kMaxSessions the oldest go.
void merge_sessions(std::vector<Session>& history, std::vector<Session> found);

// What the logs folder says now, merged into the history kept in `data_dir`. The history file is
// read when it changed since the last call (a broken, foreign or oversized one, or one with
// entries left out, is renamed aside with a ".broken-{seconds}" suffix, made unique, and what read
// well is kept and completed from the logs) and written whole, atomically, only when something
// changed. `newest_log` names the newest player log of the folder (its last join may be
// the live one).
struct HistoryView {
    std::vector<Session> sessions;
    std::optional<Session> newest_open;  // the newest log's last join when its server was not left
    std::string newest_log;                              // its name (empty: no log)
    std::filesystem::file_time_type newest_written{};    // and last write, as listed
};
HistoryView update_history(const std::filesystem::path& data_dir, const std::optional<std::filesystem::path>& logs_dir,
                           std::uint64_t now);

// For tests and the benchmark: forgets what the process remembers, so that the next update
// starts from the history file alone.
void forget_history_cache();

}  // namespace kestrel::sessions
