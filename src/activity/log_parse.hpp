#pragma once
// Reading the game client's player log: the six line rules, a scanner that finds the few lines
// that matter in the raw bytes, and a reader that keeps its place in a growing log so a repeat
// poll reads only what was appended.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::activity {

// What the lines of a log said, in the order they were read.
struct LogFacts {
    std::optional<std::string> job_id;
    std::optional<std::string> place_id;
    std::optional<std::string> universe_id;
    std::optional<std::string> server_ip;
    bool join_seen = false;
    bool disconnected = false;
    std::set<std::string, std::less<>> denied_flags;  // distinct, in byte order

    bool operator==(const LogFacts&) const = default;
};

// Applies the first rule that fires for one line (without its line feed). A line is read as the
// game's own text of it: behind Sober's "info: Roblox: " the rest, a line of Sober's own never.
void apply_line(LogFacts& facts, std::string_view line);

// Applies every line of `text` in order. Only lines holding one of the rule markers can fire a
// rule, so the scan looks for the markers in the raw bytes and skips everything else.
void apply_lines(LogFacts& facts, std::string_view text);
// The same with a given marker search (tests run every implementation).
void apply_lines(LogFacts& facts, std::string_view text, std::size_t (*find_marker)(const char*, std::size_t, std::size_t));

// Calls `on_line` with every line of `text` that holds a rule marker (the only lines that can fire
// a rule), in order, without its line feed; for readers that need to see each join on its own.
void visit_marked_lines(std::string_view text, const std::function<void(std::string_view line)>& on_line);
// Whether the first rule that fires for this line is the join rule.
bool is_join_line(std::string_view line);

// Whether all of `text` is valid UTF-8; long ASCII runs are checked many bytes at a time.
bool valid_utf8_fast(std::string_view text);

// The outcome of reading a log.
struct LogScan {
    bool parsed = false;  // opened, read and valid UTF-8: `facts` holds every line
    LogFacts facts;
    std::optional<std::int64_t> modified_unix;  // last write in Unix seconds, when known
};

// Reads logs and remembers where the last one ended. The next read of the same file (same
// identity, not shorter, unchanged bytes at its start and just before the resume point) parses
// only the bytes after the last complete line; anything else is parsed from the start. The
// answer is always that of a parse of the whole file as it is now.
class LogReader {
public:
    LogScan read(const std::filesystem::path& file);
    // Bytes read from the file by the last call (to see that a repeat poll stays small).
    std::uint64_t last_bytes_read() const { return last_bytes_read_; }
    void forget() { resume_.reset(); }

private:
    struct Resume {
        std::filesystem::path path;
        std::uint64_t volume = 0;
        std::uint64_t index = 0;
        std::uint64_t offset = 0;  // just after the last complete line read
        std::string head;          // the first bytes of the file
        std::string tail;          // the bytes just before `offset`
        bool valid_utf8 = true;    // of everything before `offset`
        LogFacts facts;            // of every line before `offset`
    };
    std::optional<Resume> resume_;
    std::vector<char> buffer_;
    std::uint64_t last_bytes_read_ = 0;
};

}  // namespace kestrel::activity
