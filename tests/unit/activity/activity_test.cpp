#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "activity/activity.hpp"
#include "activity/game_state.hpp"
#include "activity/names.hpp"
#include "core/stop_signal.hpp"
#include "platform/fs.hpp"
#include "platform/spawn.hpp"
#include "support/test_support.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

using namespace kestrel;
using namespace kestrel::activity;
using namespace kestrel::test;
using namespace std::chrono_literals;

namespace {

// The modification time that log() sets unless told otherwise. joinEpoch is expected to equal it,
// not the 09:58 stamps inside the log lines.
constexpr std::int64_t kLogTime = 1714557600;  // 2024-05-01 10:00:00 UTC

// Goes through the file clock's own conversion because its epoch need not be 1970; a raw count of
// Unix seconds could land in another year.
fs::file_time_type file_time(std::int64_t unix_seconds) {
    return std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(unix_seconds)));
}

// Keeps the order in which the object yields its keys, so a comparison with a list also fails when
// two keys swap places.
std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> k;
    for (const auto& [key, value] : object.as_object()) k.push_back(key);
    return k;
}

// The clock of the records made here.
constexpr std::uint64_t kNow = 1800000000;

// Gives each test its own sandbox, log folder path and reader. The sandbox must stay declared
// before logs, whose initializer uses it.
class ActivityTest : public ::testing::Test {
protected:
    Sandbox sandbox;
    fs::path logs = sandbox.local_dir() / "Roblox" / "logs";
    // Shared by every record() call of a test, so a later call meets whatever the reader remembers
    // from the earlier ones.
    LogReader reader;

    // Writes or replaces a log. The time is set after the text because writing would otherwise
    // leave the current time on the file and upset the choice of the newest.
    fs::path log(std::string_view name, std::string_view text, std::int64_t time = kLogTime) {
        fs::path p = logs / std::string(name);
        write_text(p, text);
        fs::last_write_time(p, file_time(time));
        return p;
    }
    // Runs the whole path again on each call, so changes made to the folder since the last call
    // count. Without an argument it describes a game that is not running.
    Json record(client::GameProcess process = {}) {
        return activity_record(process, read_newest_log(logs, reader), kNow);
    }
};

// One finished session with a line for each kind of fact: join, accepted connection, load time,
// denied flag, disconnect. The load time report spans two literals but is one line, and it alone
// ends in CRLF.
const char* const kFinishedGame =
    "2024-05-01T09:58:00.000Z,1.0,6f2c,6 [FLog::Output] ! Joining game 'b1a2-c3d4' place 189707 at 10.0.0.5\n"
    "2024-05-01T09:58:01.000Z,1.1,6f2c,6 [FLog::Network] Connection accepted from 10.0.0.5|49152\n"
    "2024-05-01T09:58:02.000Z,1.2,6f2c,6 [FLog::GameJoinLoadTime] Report game_join_loadtime: placeid:189707, "
    "universeid:66654135, loadtime:2.5\r\n"
    "2024-05-01T09:58:03.000Z,1.3,6f2c,6 [FLog::SingleSurfaceApp] Denied local configuration for: FFlagDebugX\n"
    "2024-05-01T09:59:00.000Z,1.4,6f2c,6 [FLog::Network] Time to disconnect: 0.1 Client:Disconnect\n";

}  // namespace

TEST_F(ActivityTest, WithoutALogEveryFieldHasItsEmptyForm) {
    const char* const expected =
        R"({"running":false,"inGame":false,"pid":null,"memoryMb":0,"placeId":null,"universeId":null,)"
        R"("gameName":"Idle","jobId":null,"serverIp":null,"serverRegion":"","joinEpoch":null,"logFileName":null,)"
        R"("deniedFlagsCount":0,"deniedFlags":[]})";
    EXPECT_EQ(to_compact_json(record()), expected) << "no log folder";
    // These three hold a full session, so accepting any of them would change the record. They are
    // ruled out by the capital extension, by CrashHandler, and by the lack of _Player_ in the
    // name.
    log("0.1_Player_x.LOG", kFinishedGame);
    log("0.1_Player_CrashHandler_x.log", kFinishedGame);
    log("0.1_Studio_x.log", kFinishedGame);
    EXPECT_EQ(to_compact_json(record()), expected) << "no candidate";
    EXPECT_EQ(to_compact_json(activity_record({}, read_newest_log(std::nullopt, reader), kNow)), expected) << "no LOCALAPPDATA";
}

// The facts of the last session stay in the record after the game has ended; only running, inGame,
// pid and memoryMb show that no process exists. The server region is here the same text as the
// address.
TEST_F(ActivityTest, FinishedGameIsReportedWhileNothingRuns) {
    log("0.689_20240501T095800Z_Player_AB12_last.log", kFinishedGame);
    Json r = record();
    EXPECT_EQ(to_compact_json(r),
              R"({"running":false,"inGame":false,"pid":null,"memoryMb":0,"placeId":"189707",)"
              R"("universeId":"66654135","gameName":"Natural Disaster Survival","jobId":"b1a2-c3d4",)"
              R"("serverIp":"10.0.0.5","serverRegion":"10.0.0.5","joinEpoch":1714557600,)"
              R"("logFileName":"0.689_20240501T095800Z_Player_AB12_last.log","deniedFlagsCount":1,)"
              R"("deniedFlags":["FFlagDebugX"]})");
}

TEST_F(ActivityTest, InGameFollowsJoinsAndDisconnectsWhileRunning) {
    const client::GameProcess game{true, 4242, 512};
    fs::path p = log("0.689_Player_AB12_last.log", "! Joining game 'j1' place 286090429\nClient:Disconnect\n");
    Json r = record(game);
    EXPECT_EQ(r.find("running")->as_bool(), true);
    EXPECT_EQ(to_compact_json(*r.find("pid")), "4242");
    EXPECT_EQ(to_compact_json(*r.find("memoryMb")), "512");
    EXPECT_EQ(r.find("gameName")->as_string(), "Arsenal");
    EXPECT_FALSE(r.find("inGame")->as_bool()) << "disconnected after the join";

    // The old text is read before log() replaces the file, and the modification time is put back
    // to kLogTime. The second join must therefore be noticed although the file looks no newer.
    log("0.689_Player_AB12_last.log", read_text(p) + "! Joining game 'j2' place 286090429\n");
    r = record(game);
    EXPECT_TRUE(r.find("inGame")->as_bool()) << "joined again";
    EXPECT_EQ(r.find("jobId")->as_string(), "j2");
    EXPECT_FALSE(record({}).find("inGame")->as_bool()) << "not running";

    // Ten seconds newer, so this file takes over from the one with the joins. It has an address
    // but no join, and nothing of the earlier session may leak into the record.
    log("0.690_Player_CD34_last.log", "UDMUX Address = 10.0.0.9, Port = 1\n", kLogTime + 10);
    r = record(game);
    EXPECT_FALSE(r.find("inGame")->as_bool()) << "no place id";
    EXPECT_EQ(r.find("gameName")->as_string(), "Idle");
    EXPECT_TRUE(r.find("joinEpoch")->is_null());
}

// Only the a_ and b_ files are candidates. The others carry later times, so each would win if its
// name or kind were wrongly accepted, and the job id would tell which one did.
TEST_F(ActivityTest, NewestCandidateIsRead) {
    log("a_Player_old.log", "! Joining game 'old' place 1\n", kLogTime);
    log("b_Player_newest.log", "! Joining game 'newest' place 2\n", kLogTime + 100);
    log("c_Player_CrashHandler_x.log", "! Joining game 'crash' place 3\n", kLogTime + 500);
    log("d_Player_caps.LOG", "! Joining game 'caps' place 4\n", kLogTime + 500);
    log("e_player_lower.log", "! Joining game 'lower' place 5\n", kLogTime + 500);
    fs::create_directories(logs / "f_Player_folder.log");  // made now: newer than every file
#ifndef _WIN32
    log("g_Player_\xff.log", "! Joining game 'bytes' place 6\n", kLogTime + 500);  // name not UTF-8
#endif
    Json r = record();
    EXPECT_EQ(r.find("logFileName")->as_string(), "b_Player_newest.log");
    EXPECT_EQ(r.find("jobId")->as_string(), "newest");
}

TEST_F(ActivityTest, AmongEqualTimesTheFirstListedIsRead) {
    for (const char* name : {"x_Player_1.log", "y_Player_2.log", "z_Player_3.log", "w_Player_4.log"})
        log(name, std::string("! Joining game '") + name + "' place 1\n", kLogTime);
    // Directory order is not specified, so the expected name is taken from the iterator itself
    // instead of from sorting. Each log uses its file name as job id, which shows that the file
    // named is also the file read.
    std::string first;
    for (const auto& e : fs::directory_iterator(logs)) {
        first = platform::path_text(e.path().filename());
        break;
    }
    Json r = record();
    EXPECT_EQ(r.find("logFileName")->as_string(), first);
    EXPECT_EQ(r.find("jobId")->as_string(), first);
}

// The newest log is known without listing the folder every time; every kind of change to the
// folder between two looks must still show at the second.
TEST_F(ActivityTest, NewestLogFollowsEveryChangeBetweenTwoLooks) {
    log("a_Player_1.log", "! Joining game 'a' place 1\n", kLogTime);
    log("b_Player_2.log", "! Joining game 'b' place 1\n", kLogTime + 10);
    struct Step {
        const char* change;
        std::function<void()> make;
        const char* newest;
    };
    const std::vector<Step> steps = {
        {"nothing", [] {}, "b_Player_2.log"},
        {"an older log written again", [&] { log("a_Player_1.log", "! Joining game 'a2' place 1\n", kLogTime + 20); },
         "a_Player_1.log"},
        {"an older log touched", [&] { fs::last_write_time(logs / "b_Player_2.log", file_time(kLogTime + 30)); },
         "b_Player_2.log"},
        {"a new log", [&] { log("c_Player_3.log", "! Joining game 'c' place 1\n", kLogTime + 40); }, "c_Player_3.log"},
        {"the newest removed", [&] { fs::remove(logs / "c_Player_3.log"); }, "b_Player_2.log"},
        {"the newest renamed to no log", [&] { fs::rename(logs / "b_Player_2.log", logs / "b_Player_2.txt"); },
         "a_Player_1.log"},
        {"a log renamed in", [&] { fs::rename(logs / "b_Player_2.txt", logs / "d_Player_4.log"); }, "d_Player_4.log"},
        {"the folder removed", [&] { fs::remove_all(logs); }, nullptr},
        {"the folder made again", [&] { log("e_Player_5.log", "! Joining game 'e' place 1\n", kLogTime); },
         "e_Player_5.log"},
        {"the folder replaced by a moved one",
         [&] {
             fs::path other = sandbox.local_dir() / "other";
             fs::create_directories(other);
             write_text(other / "f_Player_6.log", "! Joining game 'f' place 1\n");
             fs::remove_all(logs);
             fs::rename(other, logs);
         },
         "f_Player_6.log"},
    };
    for (const Step& step : steps) {
        step.make();
        auto newest = newest_player_log(logs);
        if (!step.newest) {
            EXPECT_FALSE(newest) << step.change;
            continue;
        }
        ASSERT_TRUE(newest) << step.change;
        EXPECT_EQ(platform::path_text(newest->filename()), step.newest) << step.change;
    }
}

TEST_F(ActivityTest, DeniedFlagsAreCountedOnceAndTheSmallest60Listed) {
    std::vector<std::string> flags;
    // FFlag100 to FFlag156 make 57 flags, and the next three bring the list to the 60 that are
    // expected back, already in byte order.
    for (int i = 0; i < 57; ++i) flags.push_back("FFlag" + std::to_string(100 + i));
    for (const char* f : {"Zupper", "aLower", "\xc3\x9c" "ber"}) flags.push_back(f);  // 'Z' < 'a' < 0xC3
    std::vector<std::string> expected = flags;                                       // the 60 smallest
    // These 15 start with C3 BC and so sort after the C3 9C of the last expected flag: they raise
    // the count to 75 but must not be listed.
    for (int i = 0; i < 15; ++i) flags.push_back("\xc3\xbc" "x" + std::to_string(10 + i));
    std::vector<std::string> lines = flags;
    // Two more copies of one flag make 77 lines for 75 different flags, so counting lines instead
    // of flags would fail.
    lines.push_back(flags[3]);
    lines.push_back(flags[3]);
    // Mixes the lines so that the sorted answer cannot come from the order in the file; the fixed
    // seed makes a failure repeatable.
    std::shuffle(lines.begin(), lines.end(), std::mt19937(5));
    std::string text;
    for (const auto& f : lines) text += "[FLog::SingleSurfaceApp] Denied local configuration for: " + f + "\n";
    log("0.1_Player_flags.log", text);

    Json r = record();
    EXPECT_EQ(to_compact_json(*r.find("deniedFlagsCount")), "75");
    std::vector<std::string> listed;
    for (const auto& f : r.find("deniedFlags")->as_array()) listed.push_back(f.as_string());
    EXPECT_EQ(listed, expected);
}

TEST_F(ActivityTest, LogThatIsNotUtf8GivesOnlyItsName) {
    // The byte E9 followed by a newline is not valid UTF-8. One such byte discards all facts of
    // the otherwise complete session, while the process fields and the file name remain.
    log("0.1_Player_bad.log", std::string(kFinishedGame) + "caf\xe9\n");
    Json r = record({true, 7, 3});
    EXPECT_EQ(to_compact_json(r),
              R"({"running":true,"inGame":false,"pid":7,"memoryMb":3,"placeId":null,"universeId":null,)"
              R"("gameName":"Idle","jobId":null,"serverIp":null,"serverRegion":"","joinEpoch":null,)"
              R"("logFileName":"0.1_Player_bad.log","deniedFlagsCount":0,"deniedFlags":[]})");
}

TEST_F(ActivityTest, JoinTimeFallsBackToNowWithoutALogTime) {
    KESTREL_SKIP_UNDER_WINE("file times before 1970 are not kept by Wine's file system layer");
    // 365 days before the Unix epoch is 1 January 1969, a negative time. The join is still found,
    // but joinEpoch takes the clock value handed to activity_record.
    log("0.1_Player_old.log", "! Joining game 'j' place 1\n", -86400 * 365);
    EXPECT_EQ(record().find("joinEpoch")->to_uint64(), kNow);
}

TEST(ActivityCommand, AnswersTheRecordKeysInOrder) {
    Sandbox sandbox;
    auto r = call("get_roblox_activity");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(keys(*r), (std::vector<std::string>{"running", "inGame", "pid", "memoryMb", "placeId", "universeId",
                                                  "gameName", "jobId", "serverIp", "serverRegion", "joinEpoch",
                                                  "logFileName", "deniedFlagsCount", "deniedFlags"}));
    EXPECT_TRUE(r->find("logFileName")->is_null());
}

namespace {

// Ends the process at once and ignores failure. On Windows a process that cannot be opened is
// skipped.
void kill_process(std::uint32_t pid) {
#ifdef _WIN32
    if (HANDLE h = ::OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
        ::TerminateProcess(h, 0);
        ::CloseHandle(h);
    }
#else
    ::kill(static_cast<pid_t>(pid), SIGKILL);
#endif
}

}  // namespace

TEST(ActivityCommand, LaunchedGameClientShowsItsLiveSession) {
    fs::path tool = tool_path("fake_game_client");
    if (!fs::exists(tool)) GTEST_SKIP() << "the simulated game client is not built in this tree: " << tool;
    Sandbox sandbox;
    // Ends on its own should this test die before it kills it.
    ScopedEnv lifetime("KESTREL_FAKE_CLIENT_LIFETIME", "60");
    fs::path version = sandbox.root / "Versions" / "version-test";
    fs::create_directories(version);
    // The copy carries the game's executable name on every platform, and the session file is
    // written next to it before the start.
    fs::copy_file(tool, version / "RobloxPlayerBeta.exe");
    write_text(version / "fake_session.txt",
               "place=13772394625\nuniverse=4777817887\njob=5e2e-live-job\nserver=10.20.30.40\nport=55001\n"
               "denied=FFlagLiveTwo,FFlagLiveOne\n");
    auto pid = platform::spawn_detached(version / "RobloxPlayerBeta.exe", {});
    ASSERT_TRUE(pid) << pid.error();

    // The client writes its session over a couple of seconds; poll as the page does.
    Json last;
    bool live = false;
    // The steady clock keeps the limit of 30 seconds independent of changes to the system time,
    // and it stays below the client's lifetime of 60.
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!live && std::chrono::steady_clock::now() < deadline) {
        auto r = call("get_roblox_activity");
        ASSERT_TRUE(r) << r.error();
        last = *r;
        // The log grows while it is polled, so a join may be visible before the load time line
        // that brings the universe id. Waiting for both keeps the checks below from running on
        // half a session.
        live = last.find("inGame")->as_bool() && last.find("universeId")->is_string();
        if (!live) std::this_thread::sleep_for(100ms);
    }
    // Comes before the assertion, which would leave the test and let the client run on. The checks
    // below use the saved answer and no longer need the process.
    kill_process(*pid);
    ASSERT_TRUE(live) << "last answer: " << to_compact_json(last);
    EXPECT_TRUE(last.find("running")->as_bool());
    EXPECT_TRUE(last.find("pid")->is_number());
    EXPECT_EQ(last.find("placeId")->as_string(), "13772394625");
    EXPECT_EQ(last.find("universeId")->as_string(), "4777817887");
    EXPECT_EQ(last.find("gameName")->as_string(), "Blade Ball");
    EXPECT_EQ(last.find("jobId")->as_string(), "5e2e-live-job");
    EXPECT_EQ(last.find("serverIp")->as_string(), "10.20.30.40");
    EXPECT_EQ(last.find("serverRegion")->as_string(), "10.20.30.40");
    EXPECT_TRUE(last.find("logFileName")->as_string().find("_Player_") != std::string::npos);
    // The session file names FFlagLiveTwo first; the record lists the flags sorted.
    EXPECT_EQ(to_compact_json(*last.find("deniedFlags")), R"(["FFlagLiveOne","FFlagLiveTwo"])");
}

// The watchers rest long while nothing happens; the reading that sees the game begin a new log
// (the page's poll, most often) wakes them. A wait that is not ended would last the hour.
TEST_F(ActivityTest, AReadingThatFindsANewLogWakesTheWatchers) {
    log("0.689_20240501T095800Z_Player_AB12_last.log", kFinishedGame);
    (void)read_game_state();
    StopSignal watcher;
    WatcherWakeup on_list(watcher);
    log("0.689_20240501T110000Z_Player_CD34_last.log", kFinishedGame, kLogTime + 3600);
    EXPECT_EQ(read_game_state().log.log->filename(), "0.689_20240501T110000Z_Player_CD34_last.log");
    EXPECT_FALSE(watcher.wait(1h));
}
