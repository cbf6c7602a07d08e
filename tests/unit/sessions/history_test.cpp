#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <climits>
#include <fstream>
#include <set>
#include <thread>

#include "activity/names.hpp"
#include "platform/fs.hpp"
#include "sessions/commands.hpp"
#include "sessions/game_info.hpp"
#include "sessions/history.hpp"
#include "support/test_support.hpp"

namespace kestrel::sessions {
void PrintTo(const Session& s, std::ostream* os) {
    *os << "{" << s.place_id << " " << s.job_id << " '" << s.server_address << "' " << s.started_ms << "-" << s.ended_ms
        << " " << s.log_name << "}";
}
}  // namespace kestrel::sessions

using namespace kestrel;
using namespace kestrel::sessions;
using namespace kestrel::test;

namespace {

// No lookup of these tests reaches a real service: they go to a loopback port where nothing listens.
constexpr const char* kNowhere = "127.0.0.1:1";
// Later than every log time used here. It is passed in as the current time and also ends up in the
// names of files set aside.
constexpr std::uint64_t kNow = 1800000000;
constexpr std::int64_t kMay1 = 1714557600;  // 2024-05-01T10:00:00Z

// The file clock may count from another epoch than Unix time, so the seconds are converted, not
// merely wrapped.
fs::file_time_type file_time(std::int64_t unix_seconds) {
    return std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(unix_seconds)));
}

// Log lines as the game writes them.
std::string at(std::string_view time, std::string_view text) {
    return "2024-05-01T" + std::string(time) + "Z,1.0,6f2c,6 " + std::string(text) + "\n";
}
std::string join(std::string_view time, std::string_view job, std::string_view place) {
    return at(time, "[FLog::Output] ! Joining game '" + std::string(job) + "' place " + std::string(place) +
                        " at 128.116.1.1");
}
// The line carries two addresses; the tests expect the UDMUX one as the session's server and never
// 10.1.2.3.
std::string udmux(std::string_view time, std::string_view address) {
    return at(time, "[FLog::Network] UDMUX Address = " + std::string(address) + ", Port = 55000 | RCC Server Address = "
                    "10.1.2.3, Port = 49152");
}
std::string accepted(std::string_view time, std::string_view address) {
    return at(time, "[FLog::Network] Connection accepted from " + std::string(address) + "|55000");
}
std::string chatter(std::string_view time) { return at(time, "[FLog::Output] Settings Date header was fine"); }
std::string disconnect(std::string_view time) { return at(time, "[FLog::Network] Client:Disconnect 10.1.2.3|49152"); }

// Dereferences without a check, so the time must be one that line_timestamp_ms accepts.
std::int64_t ms(std::string_view time) { return *line_timestamp_ms("2024-05-01T" + std::string(time) + "Z"); }

// Gives each test its own logs and data folders, sends lookups to a dead port and clears both
// caches, which would otherwise carry sessions and names from one test into the next.
class SessionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_game_web_host_for_tests(kNowhere);
        activity::set_geo_host_for_tests(kNowhere);
        forget_history_cache();
        forget_game_info_cache();
    }
    void TearDown() override {
        // Waits up to a minute for background lookups, since they may still use the data folder,
        // which goes with the sandbox after this.
        for (int i = 0; i < 600 && !game_lookups_idle(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    // Declared first because the two paths below are built from it, and members are initialised in
    // the order of declaration.
    Sandbox sandbox;
    fs::path logs = sandbox.local_dir() / "Roblox" / "logs";
    fs::path data = sandbox.data_dir();

    // Writing again under the same name replaces the log. The time is set by hand after the write
    // because an unchanged size and time mean the log is not read again; left to the file system,
    // the tests could not steer that.
    fs::path log(std::string_view name, std::string_view text, std::int64_t time = kMay1) {
        fs::path p = logs / std::string(name);
        write_text(p, text);
        fs::last_write_time(p, file_time(time));
        return p;
    }
    std::vector<Session> history() { return update_history(data, logs, kNow).sessions; }
    static std::vector<std::string> jobs(const std::vector<Session>& s) {
        std::vector<std::string> out;
        for (const auto& x : s) out.push_back(x.job_id);
        return out;
    }
};

TEST(SessionTimestamps, LeadingUtcTimesAreReadWithoutTheMachinesZone) {
    struct Case {
        const char* line;
        std::optional<std::int64_t> ms;
    };
    // The digits after the point are a fraction, so ".5" adds 500 ms, not 5. 29 February exists in
    // 2024 but not in 2023. Hour 24, an offset other than Z, a space for the T, a point without
    // digits and a leading space give no time, and no guess is made.
    const Case cases[] = {
        {"2024-05-01T10:00:00.123Z,0.1,6f2c,6 text", kMay1 * 1000 + 123},
        {"2024-05-01T10:00:00Z text", kMay1 * 1000},
        {"2024-05-01T10:00:00.5Z", kMay1 * 1000 + 500},
        {"2024-02-29T00:00:00.000Z", 1709164800000},
        {"1970-01-01T00:00:00.000Z", 0},
        {"2023-02-29T00:00:00.000Z", std::nullopt},  // no such day
        {"2024-05-01T24:00:00.000Z", std::nullopt},
        {"2024-05-01T10:00:00.123+02:00", std::nullopt},
        {"2024-05-01 10:00:00.123Z", std::nullopt},
        {"2024-05-01T10:00:00.Z", std::nullopt},
        {" 2024-05-01T10:00:00.123Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(line_timestamp_ms(c.line), c.ms) << c.line;
}

TEST_F(SessionsTest, LogShapesGiveTheirSessions) {
    struct Expect {
        // An empty server means that the log named none. The times are of 2024-05-01 and go
        // through ms() before they are compared.
        std::string place, job, server;
        std::string started, ended;
    };
    struct Case {
        const char* what;
        std::string text;
        std::vector<Expect> sessions;  // newest first
    };
    // A lone 0xE9 before a line end is not valid UTF-8. The join line above it is fine, yet the
    // expected result is no session: one bad byte rules out the whole log.
    const std::string latin1 = join("10:00:00.000", "a1", "189707") + "caf\xe9\n";
    // Builds little-endian UTF-16 by hand: the byte order mark FF FE, then each ASCII character
    // followed by a zero byte.
    const std::string utf16 = std::string("\xff\xfe", 2) + [] {
        std::string wide;
        for (char c : join("10:00:00.000", "a1", "189707")) wide += std::string{c, '\0'};
        return wide;
    }();
    const Case cases[] = {
        {"one join, its server and its end",
         chatter("09:59:00.000") + join("10:00:00.000", "a1", "189707") + udmux("10:00:01.000", "128.116.5.5") +
             chatter("10:30:00.000") + disconnect("10:45:00.000") + chatter("10:45:01.000"),
         {{"189707", "a1", "128.116.5.5", "10:00:00.000", "10:45:01.000"}}},
        {"a teleport: two sessions, each with its own server",
         join("10:00:00.000", "a1", "189707") + accepted("10:00:01.000", "128.116.5.5") +
             join("11:00:00.000", "b2", "286090429") + accepted("11:00:01.000", "128.116.6.6") +
             udmux("11:00:02.000", "128.116.7.7") + accepted("11:00:03.000", "128.116.8.8") + chatter("11:20:00.000"),
         {{"286090429", "b2", "128.116.7.7", "11:00:00.000", "11:20:00.000"},
          {"189707", "a1", "128.116.5.5", "10:00:00.000", "11:00:00.000"}}},
        {"a log cut in the middle of a join line: the cut line is not a join yet",
         join("10:00:00.000", "a1", "189707") + chatter("10:10:00.000") + "2024-05-01T10:20:00.000Z,1.0,6f2c,6 ! Joining game 'b2",
         {{"189707", "a1", "", "10:00:00.000", "10:20:00.000"}}},
        {"equal timestamps: two joins apart, the same join line twice once",
         join("10:00:00.000", "a1", "189707") + join("10:00:00.000", "b2", "189707") +
             join("10:00:00.000", "b2", "189707") + chatter("10:05:00.000"),
         {{"189707", "b2", "", "10:00:00.000", "10:05:00.000"}, {"189707", "a1", "", "10:00:00.000", "10:00:00.000"}}},
        {"a join without a place keeps the place before it; before any place it is no session",
         at("09:00:00.000", "! Joining game 'x0'") + join("10:00:00.000", "a1", "189707") +
             at("11:00:00.000", "! Joining game 'b2'") + chatter("11:30:00.000"),
         {{"189707", "b2", "", "11:00:00.000", "11:30:00.000"}, {"189707", "a1", "", "10:00:00.000", "11:00:00.000"}}},
        {"the load-time report names the place", 
         at("10:00:00.000", "! Joining game 'a1'") +
             at("10:00:02.000", "[FLog::GameJoinLoadTime] Report game_join_loadtime: placeid:6872265039, universeid:2619619496, x:1"),
         {{"6872265039", "a1", "", "10:00:00.000", "10:00:02.000"}}},
        {"a Latin-1 log is left out", latin1, {}},
        {"a UTF-16 log is left out", utf16, {}},
        {"no join at all", chatter("10:00:00.000") + disconnect("10:00:01.000"), {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Sessions outlive their logs, so memory, logs and data must all be cleared, or the
        // sessions of earlier cases would show up in this one.
        forget_history_cache();
        fs::remove_all(logs);
        fs::remove_all(data);
        log("0.1.0.1_20240501T100000Z_Player_" + std::to_string(++n) + "_last.log", c.text);
        auto got = history();
        // Stops here on a mismatch, because the loop below uses one index for both lists.
        ASSERT_EQ(got.size(), c.sessions.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].place_id, c.sessions[i].place);
            EXPECT_EQ(got[i].job_id, c.sessions[i].job);
            EXPECT_EQ(got[i].server_address, c.sessions[i].server);
            EXPECT_EQ(got[i].started_ms, ms(c.sessions[i].started));
            EXPECT_EQ(got[i].ended_ms, ms(c.sessions[i].ended));
        }
    }
}

TEST_F(SessionsTest, AGrownLogIsReadOnFromWhereItStoppedAndAnUnchangedOneNotAgain) {
    // The last line breaks off inside the word "Address" and has no line end, so the server stays
    // unknown until the rest arrives.
    fs::path p = log("0.1.0.1_20240501T100000Z_Player_A_last.log",
                     join("10:00:00.000", "a1", "189707") + "2024-05-01T10:00:01.000Z,1.0,6f2c,6 [FLog::Network] UDMUX Addr");
    auto first = history();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].server_address, "");

    // The cut line ends and more follows: the same session grows, nothing is counted twice.
    {
        // The first bytes complete the cut line. A reader that had already counted it as done
        // would see only "ess = ..." and lose the address.
        std::ofstream(p, std::ios::app) << "ess = 128.116.9.9, Port = 1\n" << chatter("10:40:00.000")
                                        << join("11:00:00.000", "b2", "286090429") << chatter("11:10:00.000");
    }
    // Set after the stream is closed, so that its last write cannot move the time again.
    fs::last_write_time(p, file_time(kMay1 + 4000));
    auto grown = history();
    ASSERT_EQ(jobs(grown), (std::vector<std::string>{"b2", "a1"}));
    EXPECT_EQ(grown[1].server_address, "128.116.9.9");
    // The join of b2 at 11:00 closes a1, whose last line so far was at 10:40.
    EXPECT_EQ(grown[1].ended_ms, ms("11:00:00.000"));
    EXPECT_EQ(grown[0].ended_ms, ms("11:10:00.000"));

    // Same size and time: not read again, even though (behind our back) its bytes changed.
    std::string text = read_text(p);
    std::size_t where = text.find("'b2'");
    // Both texts have four characters, so the size stays the same; with the time set back below,
    // nothing outside the content shows the change.
    text.replace(where, 4, "'c3'");
    write_text(p, text);
    fs::last_write_time(p, file_time(kMay1 + 4000));
    EXPECT_EQ(jobs(history()), (std::vector<std::string>{"b2", "a1"}));

    // A new process (nothing in memory) trusts the history file the same way.
    forget_history_cache();
    EXPECT_EQ(jobs(history()), (std::vector<std::string>{"b2", "a1"}));
}

TEST_F(SessionsTest, ALogReplacedUnderTheSameNameIsReadAfresh) {
    fs::path p = log("0.1.0.1_20240501T100000Z_Player_A_last.log", join("10:00:00.000", "a1", "189707") + chatter("10:01:00.000"));
    // This call makes the old content known; without it the second log would simply be a new one.
    history();
    // The new text is exactly one chatter line longer than the old, so by its size it looks like a
    // log that grew. Reading on from the old end would find only that last line and miss the join
    // of z9.
    log("0.1.0.1_20240501T100000Z_Player_A_last.log",
        join("12:00:00.000", "z9", "189707") + chatter("12:01:00.000") + chatter("12:02:00.000"), kMay1 + 9000);
    // The first join stays in the history: it happened, even though its log is gone.
    EXPECT_EQ(jobs(history()), (std::vector<std::string>{"z9", "a1"}));
}

TEST_F(SessionsTest, TheHistoryOutlivesItsLogs) {
    log("0.1.0.1_20240501T100000Z_Player_A_last.log", join("10:00:00.000", "a1", "189707") + chatter("10:01:00.000"));
    log("0.1.0.1_20240501T110000Z_Player_B_last.log", join("11:00:00.000", "b2", "286090429") + chatter("11:01:00.000"),
        kMay1 + 3600);
    // The logs must be read once before they are deleted; the history can only keep what it has
    // seen.
    ASSERT_EQ(jobs(history()), (std::vector<std::string>{"b2", "a1"}));
    fs::remove_all(logs);
    EXPECT_EQ(jobs(history()), (std::vector<std::string>{"b2", "a1"}));
    forget_history_cache();  // and a new start of the program reads them from the file
    EXPECT_EQ(jobs(history()), (std::vector<std::string>{"b2", "a1"}));
    auto parsed = parse_history(read_text(data / kHistoryFileName));
    ASSERT_TRUE(parsed);
    // The entry for a log goes once the log is gone, while its sessions stay.
    EXPECT_TRUE(parsed->logs.empty());
    EXPECT_EQ(parsed->sessions.size(), 2u);
}

TEST_F(SessionsTest, The201stSessionDropsTheOldest) {
    std::string text;
    for (int i = 0; i < 201; ++i) {
        char time[16];
        // One join a minute: i = 0 gives 10:00 and i = 200 gives 13:20. The text has 12 characters
        // and a terminator, which fits the 16 bytes.
        std::snprintf(time, sizeof time, "%02d:%02d:00.000", 10 + i / 60, i % 60);
        text += join(time, "job" + std::to_string(i), "189707");
    }
    log("0.1.0.1_20240501T100000Z_Player_A_last.log", text);
    auto got = history();
    // 201 joins leave job200 down to job1, so the limit is 200.
    ASSERT_EQ(got.size(), kMaxSessions);
    EXPECT_EQ(got.front().job_id, "job200");
    EXPECT_EQ(got.back().job_id, "job1");  // job0, the oldest, is gone
    // One more join later: job1 goes too.
    log("0.1.0.1_20240501T200000Z_Player_B_last.log", join("20:00:00.000", "late", "189707"), kMay1 + 40000);
    // The limit holds across logs as well: sessions from the first log make room for one from the
    // second.
    got = history();
    ASSERT_EQ(got.size(), kMaxSessions);
    EXPECT_EQ(got.front().job_id, "late");
    EXPECT_EQ(got.back().job_id, "job2");
}

TEST_F(SessionsTest, ABrokenOrForeignHistoryFileIsSetAsideAndRebuilt) {
    // In turn: JSON cut short, an array where an object belongs, an unknown layout number, and a
    // session with a number as its place and the other fields missing.
    const std::string bad[] = {"{\"layout\": 1, \"sessions\": [", "[1, 2, 3]", "{\"layout\": 2, \"sessions\": [], \"logs\": []}",
                               "{\"layout\": 1, \"sessions\": [{\"placeId\": 5}], \"logs\": []}"};
    log("0.1.0.1_20240501T100000Z_Player_A_last.log", join("10:00:00.000", "a1", "189707"));
    std::uint64_t now = kNow;
    for (const auto& text : bad) {
        SCOPED_TRACE(text);
        forget_history_cache();
        write_text(data / kHistoryFileName, text);
        // The time goes up with each round because it is part of the name of the file set aside;
        // two rounds with one time would share a name.
        auto got = update_history(data, logs, ++now).sessions;
        EXPECT_EQ(jobs(got), std::vector<std::string>{"a1"});
        fs::path aside = data / (std::string(kHistoryFileName) + ".broken-" + std::to_string(now));
        ASSERT_TRUE(fs::exists(aside));
        // The broken file is kept byte for byte, and a readable one built from the log takes its
        // place.
        EXPECT_EQ(read_text(aside), text);
        EXPECT_TRUE(parse_history(read_text(data / kHistoryFileName)));
    }
    // Broken while the program runs: noticed on the next call all the same.
    write_text(data / kHistoryFileName, "garbage");
    EXPECT_EQ(jobs(update_history(data, logs, ++now).sessions), std::vector<std::string>{"a1"});
    EXPECT_TRUE(fs::exists(data / (std::string(kHistoryFileName) + ".broken-" + std::to_string(now))));
}

// What one start writes, the next start reads back: no history file of ours is set aside.
TEST_F(SessionsTest, TheHistoryWrittenIsReadBackOnTheNextStart) {
    struct Case {
        const char* what;
        std::string text;
    };
    // The log's 64th byte is the first of a character's bytes: a head of 64 bytes would cut it.
    const std::string joined = join("10:00:00.000", "a1", "189707") + chatter("10:05:00.000");
    const Case cases[] = {
        {"the open join named neither place nor server", join("10:00:00.000", "a1", "189707") + chatter("10:05:00.000") +
                                                              at("11:00:00.000", "! Joining game ''")},
        {"a join without a place before any place", at("10:00:00.000", "! Joining game 'x0'") + chatter("10:01:00.000")},
        {"the 64th byte starts a two-byte character", std::string(63, '#') + "\u00e9\n" + joined},
        {"the 64th byte inside a four-byte character", std::string(61, '#') + "\U0001F600\n" + joined},
        {"a job id of 5 MB", join("10:00:00.000", std::string(5u << 20, 'j'), "189707") + chatter("10:05:00.000") +
                                 join("11:00:00.000", "b2", "189707") + chatter("11:05:00.000")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        forget_history_cache();
        fs::remove_all(logs);
        fs::remove_all(data);
        log("0.1.0.1_20240501T100000Z_Player_A_last.log", c.text);
        const auto first = history();
        forget_history_cache();  // the next start of the program
        EXPECT_EQ(history(), first);
        for (const auto& e : fs::directory_iterator(data))
            EXPECT_EQ(e.path().filename().string().find(".broken-"), std::string::npos) << e.path();
        EXPECT_TRUE(parse_history(read_text(data / kHistoryFileName)));
    }
}

// A log read in steps as it grew gives the sessions a single read of the whole log gives.
TEST_F(SessionsTest, AGrowingLogGivesWhatAFreshReadGives) {
    struct Case {
        const char* what;
        std::vector<std::string> steps;  // what the game appends between two reads
    };
    const Case cases[] = {
        {"the place named after the join, in a later read",
         {join("10:00:00.000", "a1", "189707") + at("10:30:00.000", "! Joining game 'b2'"),
          at("10:30:02.000", "[FLog::GameJoinLoadTime] Report game_join_loadtime: placeid:6872265039, universeid:1, x:1") +
              chatter("10:40:00.000")}},
        {"a join line without its own time, in the first read",
         {chatter("10:00:00.000") + "! Joining game 'a1' place 189707 at 128.116.1.1\n" + chatter("10:20:00.000"),
          chatter("10:30:00.000")}},
        {"a join line without its own time, after a line without one",
         {join("09:00:00.000", "z0", "189707") + chatter("10:00:00.000") + "continued\n" +
              "! Joining game 'a1' place 189707 at 128.116.1.1\n",
          chatter("10:30:00.000")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string whole;
        for (const auto& step : c.steps) whole += step;

        forget_history_cache();
        fs::remove_all(logs);
        fs::remove_all(data);
        log("0.1.0.1_20240501T100000Z_Player_A_last.log", whole);
        const auto fresh = history();

        forget_history_cache();
        fs::remove_all(logs);
        fs::remove_all(data);
        std::string grown;
        std::vector<Session> got;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            grown += c.steps[i];
            log("0.1.0.1_20240501T100000Z_Player_A_last.log", grown, kMay1 + static_cast<std::int64_t>(i));
            got = history();
        }
        EXPECT_EQ(got, fresh);
        for (const auto& s : fresh) EXPECT_GE(s.started_ms, ms("09:00:00.000")) << s.job_id;
    }
}

std::string session_entry(std::string_view job, std::int64_t started_ms, std::string_view place = "189707") {
    return "{\"placeId\": \"" + std::string(place) + "\", \"jobId\": \"" + std::string(job) +
           "\", \"serverAddress\": \"\", \"startedAtMs\": " + std::to_string(started_ms) +
           ", \"endedAtMs\": " + std::to_string(started_ms) + ", \"logFileName\": \"x.log\"}";
}

std::string history_file(int layout, const std::vector<std::string>& entries) {
    std::string text = "{\"layout\": " + std::to_string(layout) + ", \"sessions\": [";
    for (std::size_t i = 0; i < entries.size(); ++i) text += (i ? ", " : "") + entries[i];
    return text + "], \"logs\": []}";
}

// One entry that does not read costs that entry alone; the file itself is set aside, under a
// name of its own, and what read well is written back.
TEST_F(SessionsTest, APartlyBadHistoryKeepsEveryGoodEntry) {
    auto good = [](int n) {
        std::vector<std::string> v;
        for (int i = 0; i < n; ++i) v.push_back(session_entry("job" + std::to_string(i), (kMay1 + i * 60) * 1000));
        return v;
    };
    auto with = [](std::vector<std::string> v, std::string extra) {
        v.push_back(std::move(extra));
        return v;
    };
    struct Case {
        const char* what;
        std::string text;
        std::size_t shown;
    };
    const Case cases[] = {
        {"49 good and one with an empty jobId", history_file(1, with(good(49), session_entry("", kMay1 * 1000))), 49},
        {"a start time of -2^63", history_file(1, with(good(3), session_entry("neg", INT64_MIN))), 3},
        {"a start time past year 9999", history_file(1, with(good(3), session_entry("far", INT64_MAX))), 3},
        {"201 entries: the newest 200", history_file(1, good(201)), kMaxSessions},
        {"a later layout", history_file(2, good(5)), 5},
        {"a bad log record", "{\"layout\": 1, \"sessions\": [" + session_entry("a", kMay1 * 1000) +
                                 "], \"logs\": [{\"name\": 5}]}", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        forget_history_cache();
        fs::remove_all(data);
        fs::create_directories(data);
        write_text(data / kHistoryFileName, c.text);
        // Through the command's answer: every start time shown is a plain number of seconds.
        Json list = recent_sessions(data, std::nullopt, false, kNow);
        EXPECT_EQ(list.as_array().size(), c.shown);
        ASSERT_TRUE(fs::exists(data / (std::string(kHistoryFileName) + ".broken-" + std::to_string(kNow))));
        auto written = parse_history(read_text(data / kHistoryFileName));
        ASSERT_TRUE(written);
        EXPECT_EQ(written->sessions.size(), c.shown);
    }
}

TEST_F(SessionsTest, FilesSetAsideInTheSameSecondKeepTheirOwnNames) {
    log("0.1.0.1_20240501T100000Z_Player_A_last.log", join("10:00:00.000", "a1", "189707"));
    const std::string texts[] = {"first garbage", "second garbage", "third garbage"};
    for (const auto& text : texts) {
        forget_history_cache();
        write_text(data / kHistoryFileName, text);
        EXPECT_EQ(jobs(update_history(data, logs, kNow).sessions), std::vector<std::string>{"a1"});
    }
    std::set<std::string> aside;
    for (const auto& e : fs::directory_iterator(data)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with(std::string(kHistoryFileName) + ".broken-" + std::to_string(kNow))) aside.insert(read_text(e.path()));
    }
    EXPECT_EQ(aside, (std::set<std::string>(std::begin(texts), std::end(texts))));
}

// A file far past what the program writes is set aside without being read, and the history
// starts anew from the logs.
TEST_F(SessionsTest, AnOversizedHistoryIsSetAsideUnread) {
    log("0.1.0.1_20240501T100000Z_Player_A_last.log", join("10:00:00.000", "a1", "189707"));
    // Valid as a history: only its size says it is not ours.
    std::string big = "{\"layout\": 1, \"sessions\": [], \"logs\": [], \"pad\": \"" +
                      std::string(kMaxHistoryFileBytes, 'x') + "\"}";
    write_text(data / kHistoryFileName, big);
    EXPECT_EQ(jobs(update_history(data, logs, kNow).sessions), std::vector<std::string>{"a1"});
    const fs::path aside = data / (std::string(kHistoryFileName) + ".broken-" + std::to_string(kNow));
    ASSERT_TRUE(fs::exists(aside));
    EXPECT_EQ(fs::file_size(aside), big.size());
    EXPECT_LT(fs::file_size(data / kHistoryFileName), 4096u);
}

TEST_F(SessionsTest, TheAnswerMarksTheNewestLiveSessionOnly) {
    log("0.1.0.1_20240501T100000Z_Player_A_last.log", join("10:00:00.000", "a1", "189707") + chatter("10:01:00.000"));
    fs::path newest = log("0.1.0.1_20240501T110000Z_Player_B_last.log",
                          join("11:00:00.000", "b2", "999") + udmux("11:00:01.000", "10.9.8.7") +
                              join("11:30:00.000", "c3", "286090429") + udmux("11:30:01.000", "128.116.1.2"),
                          kMay1 + 7200);
    auto live_jobs = [&](bool running) {
        std::vector<std::string> out;
        Json list = recent_sessions(data, logs, running, kNow);
        for (const auto& s : list.as_array())
            if (s.find("live")->as_bool()) out.push_back(s.find("jobId")->as_string());
        return out;
    };
    EXPECT_EQ(live_jobs(true), std::vector<std::string>{"c3"});
    EXPECT_TRUE(live_jobs(false).empty());

    Json list = recent_sessions(data, logs, true, kNow);
    ASSERT_EQ(list.as_array().size(), 3u);
    const Json& b2 = list.as_array()[1];
    std::vector<std::string> keys;
    for (const auto& [k, v] : b2.as_object()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"placeId", "jobId", "gameName", "iconId", "iconDataUrl", "iconPending",
                                              "serverAddress", "region", "startedAt", "endedAt", "live"}));
    EXPECT_EQ(b2.find("gameName")->as_string(), "Place 999");  // until a lookup answers
    EXPECT_TRUE(b2.find("iconId")->is_null());
    EXPECT_TRUE(b2.find("iconDataUrl")->is_null());
    EXPECT_EQ(b2.find("serverAddress")->as_string(), "10.9.8.7");
    EXPECT_EQ(b2.find("startedAt")->to_int64(), kMay1 + 3600);
    EXPECT_EQ(b2.find("endedAt")->to_int64(), kMay1 + 5400);
    EXPECT_EQ(list.as_array()[0].find("gameName")->as_string(), "Arsenal");
    EXPECT_TRUE(list.as_array()[2].find("serverAddress")->is_null());
    EXPECT_EQ(list.as_array()[2].find("region")->as_string(), "");

    // The game left the server: nothing is live.
    { std::ofstream(newest, std::ios::app) << disconnect("11:40:00.000"); }
    fs::last_write_time(newest, file_time(kMay1 + 8000));
    EXPECT_TRUE(live_jobs(true).empty());
}

TEST_F(SessionsTest, TheProcessListIsAskedOnlyWhenTheLiveMarkCanChange) {
    // Each step: the logs folder and its newest log as this call finds them, whether that log
    // holds a join not left, what a look at the processes would find, and what the call answers.
    struct Step {
        const char* what;
        std::string logs_dir;
        std::string newest;
        std::int64_t written;
        bool open;
        bool game;
        bool looked;
        bool running;
    };
    const std::string a = (sandbox.local_dir() / "a").string();
    const std::string b = (sandbox.local_dir() / "b").string();
    const Step steps[] = {
        {"nothing open: no look", a, "L1", 1, false, true, false, false},
        {"a join open: the first look", a, "L1", 1, true, false, true, false},
        {"the log stands still: no game to look for", a, "L1", 1, true, true, false, false},
        {"the log was written: look again", a, "L1", 2, true, true, true, true},
        {"a game found is looked for every time", a, "L1", 2, true, true, true, true},
        {"until it is gone", a, "L1", 2, true, false, true, false},
        {"then the log standing still needs no look", a, "L1", 2, true, true, false, false},
        {"a newer log", a, "L2", 2, true, false, true, false},
        {"another logs folder", b, "L2", 2, true, true, true, true},
    };
    // game_running_for remembers its last look, so the steps build on each other and their order
    // matters. In step 3 the game would be found, but the log has not changed since the look in
    // step 2 found nothing, so there is no look and the answer is false. After a look that found
    // the game, the next call looks again even if the log stands still.
    for (const Step& step : steps) {
        HistoryView view;
        // Without this the view holds no join that is still open, and then no look is needed at
        // all.
        if (step.open) view.newest_open = Session{"189707", "j1", "", 0, 0, step.newest};
        view.newest_log = step.newest;
        view.newest_written = file_time(step.written);
        bool looked = false;
        // The look is passed in as a function, so the test sees whether it was called and chooses
        // what it finds.
        const bool running = game_running_for(fs::path(step.logs_dir), view, [&] {
            looked = true;
            return step.game;
        });
        EXPECT_EQ(looked, step.looked) << step.what;
        EXPECT_EQ(running, step.running) << step.what;
    }
}

TEST_F(SessionsTest, TheCommandIsRegisteredAndAnswersWithoutLogs) {
    // The icons held may be left out, null or a list of ids; anything else is refused.
    for (const char* args : {"{}", R"({"haveIcons": null})", R"({"haveIcons": []})", R"({"haveIcons": ["0123456789abcdef"]})"}) {
        auto r = call("list_recent_sessions", args);
        ASSERT_TRUE(r) << args << ": " << r.error();
        EXPECT_TRUE(r->is_array()) << args;
    }
    for (const char* args : {R"({"haveIcons": "0123456789abcdef"})", R"({"haveIcons": [1]})", R"({"haveIcons": {}})"}) {
        auto r = call("list_recent_sessions", args);
        ASSERT_FALSE(r) << args;
        EXPECT_NE(r.error().find("haveIcons"), std::string::npos) << r.error();
    }
}

}  // namespace
