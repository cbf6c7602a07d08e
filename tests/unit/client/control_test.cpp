#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "client/control.hpp"
#include "client/process.hpp"
#include "core/text.hpp"
#include "platform/env.hpp"
#include "platform/fs.hpp"
#include "platform/desktop.hpp"
#include "platform/process_control.hpp"
#include "platform/processes.hpp"
#include "support/test_support.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace kestrel;
using namespace kestrel::test;

namespace {

template <class Pred>
bool wait_until(Pred pred, std::chrono::seconds limit = std::chrono::seconds(15)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool runs_as(std::uint32_t pid, std::string_view name) {
    auto snap = platform::snapshot_processes();
    if (!snap) return false;
    for (const auto& p : *snap)
        if (p.pid == pid && p.image_name == name) return true;
    return false;
}

// Our game processes in the order the system lists them.
std::vector<std::uint32_t> game_pids_in_snapshot(const std::vector<std::uint32_t>& ours) {
    std::vector<std::uint32_t> out;
    for (const auto& p : platform::snapshot_processes().value_or(std::vector<platform::ProcessEntry>{}))
        if (std::find(ours.begin(), ours.end(), p.pid) != ours.end()) out.push_back(p.pid);
    return out;
}

enum class Priority { Normal, High, Other };
Priority priority_of(std::uint32_t pid) {
#ifdef _WIN32
    HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    DWORD c = h ? ::GetPriorityClass(h) : 0;
    if (h) ::CloseHandle(h);
    return c == HIGH_PRIORITY_CLASS ? Priority::High : c == NORMAL_PRIORITY_CLASS ? Priority::Normal : Priority::Other;
#else
    errno = 0;
    int n = ::getpriority(PRIO_PROCESS, static_cast<id_t>(pid));
    return errno ? Priority::Other : n == -10 ? Priority::High : n == 0 ? Priority::Normal : Priority::Other;
#endif
}

// Game processes of one test: copies of the simulated client in a temporary layout. Whatever
// still runs when the test ends, passed or failed, is ended.
class GameControl : public ::testing::Test {
protected:
    void SetUp() override {
        if (client::find_game_process().found)
            GTEST_SKIP() << "another RobloxPlayerBeta.exe runs on this machine; these tests would act on it";
        ASSERT_TRUE(fs::exists(tool_path("fake_game_client"))) << "build the fake_game_client target";
    }
    void TearDown() override {
        for (const auto& [pid, name] : started_) {
            if (runs_as(pid, name)) (void)platform::terminate_process(pid);
            EXPECT_TRUE(wait_until([&] { return !runs_as(pid, name); })) << "could not end " << pid;
        }
    }

    // The simulated client copied into the layout under `name`, executable.
    fs::path install(std::string_view name, std::string_view folder = "version-0123456789abcdef") {
        fs::path dir = box_.root / "layout" / fs::path(std::string(folder));
        fs::create_directories(dir);
        fs::path exe = dir / fs::path(std::string(name));
        fs::copy_file(tool_path("fake_game_client"), exe, fs::copy_options::overwrite_existing);
        fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        return exe;
    }

    void adopt(std::uint32_t pid, std::string name) { started_.emplace_back(pid, std::move(name)); }

    std::uint32_t start(const fs::path& exe) {
        auto pid = platform::launch_program(exe);
        EXPECT_TRUE(pid) << pid.error();
        if (!pid) return 0;
        std::string name = platform::path_text(exe.filename());
        adopt(*pid, name);
        EXPECT_TRUE(wait_until([&] { return runs_as(*pid, name); })) << name << " did not show up";
        return *pid;
    }

    void end(std::uint32_t pid) {
        for (const auto& [p, name] : started_) {
            if (p != pid) continue;
            (void)platform::terminate_process(pid);
            ASSERT_TRUE(wait_until([&] { return !runs_as(pid, name); }));
        }
    }

    Sandbox box_;
    ScopedEnv lifetime_{"KESTREL_FAKE_CLIENT_LIFETIME", "300"};
    std::vector<std::pair<std::uint32_t, std::string>> started_;
};

std::string launch_args(const fs::path& exe, bool high) {
    Json a = Json::object();
    a.push("exePath", Json(platform::path_text(exe)));
    a.push("highPriority", Json(high));
    return to_compact_json(a);
}

}  // namespace

TEST_F(GameControl, LookupMatchesTheWholeNameIgnoringAsciiCase) {
    struct Case {
        const char* name;
        bool found;
    } cases[] = {
        {"RobloxPlayerBeta.exe", true},
        {"robloxplayerbeta.EXE", true},
        {"RobloxPlayerBeta.exe.old", false},
        {"RobloxPlayerBeta", false},
        {"RobloxPlayerBeta2.exe", false},
    };
    for (const auto& c : cases) {
        std::uint32_t pid = start(install(c.name, c.name + std::string("-dir")));
        ASSERT_NE(pid, 0u) << c.name;
        auto game = client::find_game_process();
        EXPECT_EQ(game.found, c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(game.pid, pid) << c.name;
            EXPECT_GT(game.memory_mb, 0u) << c.name;
        }
        end(pid);
    }
}

TEST_F(GameControl, OnlyTheFirstGameProcessIsMeasuredReprioritisedAndClosed) {
    std::uint32_t a = start(install("RobloxPlayerBeta.exe", "a"));
    std::uint32_t b = start(install("RobloxPlayerBeta.exe", "b"));
    auto order = game_pids_in_snapshot({a, b});
    ASSERT_EQ(order.size(), 2u);
    const std::uint32_t first = order[0], second = order[1];
    EXPECT_EQ(client::find_game_process().pid, first);

    auto raised = call("set_roblox_priority", R"({"high": true})");
    ASSERT_TRUE(raised) << raised.error();
    bool may_raise = true;  // an unprivileged Linux user may not go below nice 0
#ifndef _WIN32
    may_raise = ::geteuid() == 0 || *raised == Json(true);
#endif
    if (may_raise) {
        EXPECT_EQ(*raised, Json(true));
        EXPECT_EQ(priority_of(first), Priority::High);
        EXPECT_EQ(priority_of(second), Priority::Normal);
        auto lowered = call("set_roblox_priority", R"({"high": false})");
        ASSERT_TRUE(lowered) << lowered.error();
        EXPECT_EQ(*lowered, Json(true));
        EXPECT_EQ(priority_of(first), Priority::Normal);
    } else {
        EXPECT_EQ(*raised, Json(false));
        EXPECT_EQ(priority_of(first), Priority::Normal);
    }

    auto closed = call("close_roblox_client");
    ASSERT_TRUE(closed) << closed.error();
    EXPECT_EQ(*closed, Json(true));
    EXPECT_TRUE(wait_until([&] { return !runs_as(first, "RobloxPlayerBeta.exe"); }));
    EXPECT_TRUE(runs_as(second, "RobloxPlayerBeta.exe"));
    EXPECT_EQ(client::find_game_process().pid, second);

    EXPECT_EQ(call("close_roblox_client").value_or(Json()), Json(true));
    EXPECT_TRUE(wait_until([&] { return !client::find_game_process().found; }));

    // Nothing runs any more: both answer false, neither fails.
    EXPECT_EQ(call("close_roblox_client").value_or(Json()), Json(false));
    EXPECT_EQ(call("set_roblox_priority", R"({"high": true})").value_or(Json()), Json(false));
}

TEST_F(GameControl, LaunchStartsTheGameWhichWritesItsSession) {
    fs::path exe = install("RobloxPlayerBeta.exe");
    write_text(exe.parent_path() / "ClientSettings/ClientAppSettings.json", R"({"FFlagDisablePostFx": true})");
    auto r = call("launch_roblox_client", launch_args(exe, true));
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(r->to_uint64());
    auto pid = static_cast<std::uint32_t>(*r->to_uint64());
    adopt(pid, "RobloxPlayerBeta.exe");
    ASSERT_TRUE(wait_until([&] { return runs_as(pid, "RobloxPlayerBeta.exe"); }));
    EXPECT_EQ(client::find_game_process().pid, pid);
    bool may_raise = true;  // an unprivileged Linux user may not go below nice 0
#ifndef _WIN32
    may_raise = ::geteuid() == 0;
#endif
    if (may_raise) {
        EXPECT_EQ(priority_of(pid), Priority::High);
    }

    // The simulated client's player log, as the activity watcher reads it.
    fs::path logs = box_.local_dir() / "Roblox" / "logs";
    std::string log;
    EXPECT_TRUE(wait_until([&] {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(logs, ec)) {
            std::string name = platform::path_text(e.path().filename());
            if (name.find("_Player_") != std::string::npos && name.ends_with(".log")) log = read_text(e.path());
        }
        return log.find("Report game_join_loadtime: placeid:") != std::string::npos;
    })) << log;
    EXPECT_NE(log.find("! Joining game '"), std::string::npos);
    EXPECT_NE(log.find("UDMUX Address = "), std::string::npos);
    EXPECT_NE(log.find("Denied local configuration for: FFlagDisablePostFx"), std::string::npos);
}

TEST_F(GameControl, ALaunchWithAGameLinkHandsTheLinkOverWhole) {
    fs::path exe = install("RobloxPlayerBeta.exe");
    const std::string link = "roblox://experiences/start?placeId=4242&gameInstanceId=a b\"c&x='y'&z=%26";
    Json a = Json::object();
    a.push("exePath", Json(platform::path_text(exe)));
    a.push("highPriority", Json(false));
    a.push("link", Json(link));
    auto r = call("launch_roblox_client", to_compact_json(a));
    ASSERT_TRUE(r) << r.error();
    auto pid = static_cast<std::uint32_t>(r->to_uint64().value_or(0));
    adopt(pid, "RobloxPlayerBeta.exe");
    fs::path logs = box_.local_dir() / "Roblox" / "logs";
    std::string log;
    EXPECT_TRUE(wait_until([&] {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(logs, ec))
            if (platform::path_text(e.path().filename()).ends_with(".log")) log = read_text(e.path());
        return log.find("! Joining game '") != std::string::npos;
    })) << log;
    EXPECT_NE(log.find("Started with argument: " + link + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" place 4242 "), std::string::npos) << log;

    // A link that is not the game's starts nothing.
    a = Json::object();
    a.push("exePath", Json(platform::path_text(exe)));
    a.push("highPriority", Json(false));
    a.push("link", Json("file:///etc/passwd"));
    auto refused = call("launch_roblox_client", to_compact_json(a));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("Only Roblox game links"), std::string::npos) << refused.error();
}

TEST(GameLaunch, Failures) {
    TempDir dir;
    fs::create_directories(dir / "version-x" / "RobloxPlayerBeta.exe");
    auto missing = call("launch_roblox_client", launch_args(dir / "nowhere" / "RobloxPlayerBeta.exe", false));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "RobloxPlayerBeta.exe not found at selected path.");

    // A folder passes the first check and fails to start, with the system's description.
    auto folder = call("launch_roblox_client", launch_args(dir / "version-x" / "RobloxPlayerBeta.exe", false));
    ASSERT_FALSE(folder);
#ifdef _WIN32
    std::string description = platform::describe(std::error_code(ERROR_ACCESS_DENIED, std::system_category()));
#else
    std::string description = platform::describe(std::make_error_code(std::errc::permission_denied));
#endif
    if (running_under_wine()) {  // Wine describes it differently ("Invalid handle.")
        EXPECT_TRUE(folder.error().starts_with("Failed launching Roblox: ")) << folder.error();
    } else {
        EXPECT_EQ(folder.error(), "Failed launching Roblox: " + description);
    }
}

TEST(GameRejoin, Uris) {
    const std::string base = "roblox://experiences/start?placeId=";
    struct Case {
        const char* name;
        std::string place;
        std::optional<std::string> job;
        std::string uri;
    } cases[] = {
        {"digits only", "920587237", std::nullopt, base + "920587237"},
        {"digits among white space", " \t920587237 ", std::nullopt, base + "920587237"},
        {"job of spaces", "1", "  \t ", base + "1"},
        {"empty job", "1", "", base + "1"},
        {"braced GUID", "1", "{0F1E2D3C-aaaa-4bbb-8ccc-0123456789ab}",
         base + "1&gameInstanceId=0F1E2D3C-aaaa-4bbb-8ccc-0123456789ab"},
        {"shell characters dropped", "1", "a&b|c\"d%e ^f;g\nh", base + "1&gameInstanceId=abcdefgh"},
        {"nothing kept of a job", "1", "{}", base + "1&gameInstanceId="},
    };
    for (const auto& c : cases) {
        auto uri = client::rejoin_uri(c.place, c.job);
        ASSERT_TRUE(uri) << c.name;
        EXPECT_EQ(*uri, c.uri) << c.name;
    }
    for (const char* place : {"", "abc", " - "}) {
        EXPECT_EQ(client::rejoin_uri(place, "x").error(), "Missing Place ID for rejoin.") << place;
        Json a = Json::object();
        a.push("placeId", Json(place));
        EXPECT_EQ(call("rejoin_roblox_server", to_compact_json(a)).error(), "Missing Place ID for rejoin.");
    }
    // An id that is not all digits is refused, never joined from its digits into another place.
    for (const char* place : {"12<x>34", " 92 05a87b237 ", "1234\u202e", "+1234", "1e5", "\u0661\u0662"
                              "3", "12\n34"}) {
        auto uri = client::rejoin_uri(place, std::nullopt);
        EXPECT_EQ(uri ? "rejoined " + *uri : uri.error(), "Invalid Place ID for rejoin.") << place;
        Json a = Json::object();
        a.push("placeId", Json(place));
        auto r = call("rejoin_roblox_server", to_compact_json(a));
        EXPECT_EQ(r ? "rejoined" : r.error(), "Invalid Place ID for rejoin.") << place;
    }
}

TEST(GameRejoin, CmdReceivesTheUriWhole) {
    // The quotes keep cmd from reading `&` as the end of the command; `start` takes the empty
    // quoted argument as the window title and passes the URI on without its quotes.
    EXPECT_EQ(platform::start_uri_command_line("roblox://experiences/start?placeId=1&gameInstanceId=ab-9"),
              "cmd /C start \"\" \"roblox://experiences/start?placeId=1&gameInstanceId=ab-9\"");
}

#ifndef _WIN32
namespace {

// fake_powershell copied under another name records the arguments it gets.
struct RecordingTool {
    TempDir dir;
    ScopedEnv path;
    ScopedEnv record;
    explicit RecordingTool(const char* name)
        : path("PATH", platform::path_text(dir / "bin") + ":" + platform::env("PATH").value_or("/usr/bin:/bin")),
          record("KESTREL_FAKE_PS_RECORD", platform::path_text(dir / "record")) {
        fs::create_directories(dir / "bin");
        fs::copy_file(exe_dir() / "fakebin" / "powershell", dir / "bin" / name);
    }
    std::string wait_for(std::string_view expected) {
        std::string got;
        wait_until([&] { return (got = read_text(dir / "record")) == expected; });
        return got;
    }
};

}  // namespace

TEST(GameRejoin, XdgOpenGetsTheUriAsOneArgument) {
    RecordingTool xdg("xdg-open");
    auto r = call("rejoin_roblox_server", R"({"placeId": "6872265039", "jobId": "{aB3-x y}"})");
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->is_null());
    EXPECT_EQ(xdg.wait_for(std::string("roblox://experiences/start?placeId=6872265039&gameInstanceId=aB3-xy") + '\0'),
              std::string("roblox://experiences/start?placeId=6872265039&gameInstanceId=aB3-xy") + '\0');

    TempDir empty;
    ScopedEnv no_path("PATH", platform::path_text(empty.path()));
    auto missing = call("rejoin_roblox_server", R"({"placeId": "1"})");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Failed launching Roblox rejoin URI: " +
                                   platform::describe(std::make_error_code(std::errc::no_such_file_or_directory)));
}

TEST(GameLaunch, WindowsProgramRunsThroughWine) {
    RecordingTool wine("wine");
    for (auto mode : {fs::perms::owner_read | fs::perms::owner_write, fs::perms::owner_all}) {
        fs::path exe = wine.dir / "version-x" / "RobloxPlayerBeta.exe";
        write_text(exe, "MZ\x90");
        fs::permissions(exe, mode);
        std::error_code ec;
        fs::remove(wine.dir / "record", ec);
        auto r = call("launch_roblox_client", launch_args(exe, false));
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(wine.wait_for(exe.string() + '\0'), exe.string() + '\0');
    }
}

// Raising a game's priority or ending it needs rights the caller may not have. The command host,
// started as an unprivileged user (or, for a user without root, with no room to raise priorities),
// tries it on the game this test started. The child only makes system calls between fork and exec:
// this process has other threads, and a lock one of them held at the fork would stay held for ever.
TEST_F(GameControl, WithoutTheRightsPriorityIsRefusedAndCloseFails) {
    std::uint32_t game = start(install("RobloxPlayerBeta.exe", "a"));
    fs::path second = install("RobloxPlayerBeta.exe", "b");
    // A copy in the sandbox, so the unprivileged user can run it whatever the checkout's folders allow.
    fs::path host = box_.root / "kestrel_cmd_host";
    fs::copy_file(tool_path("kestrel_cmd_host"), host);
    fs::permissions(host, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::path requests = box_.root / "requests";
    write_text(requests, R"({"id":1,"cmd":"set_roblox_priority","args":{"high":true}})" "\n"
                         R"({"id":2,"cmd":"close_roblox_client"})" "\n"
                         R"({"id":3,"cmd":"launch_roblox_client","args":)" + launch_args(second, true) + "}\n");

    const bool root = ::geteuid() == 0;
    const std::string host_text = host.string(), requests_text = requests.string();
    char* const argv[] = {const_cast<char*>(host_text.c_str()), nullptr};
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto die = [&](const char* why) {
            ssize_t ignored = ::write(fds[1], why, std::strlen(why));
            (void)ignored;
            ::_exit(0);
        };
        int in = ::open(requests_text.c_str(), O_RDONLY);
        if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(fds[1], 1) < 0) die("noredirect");
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) die("nodrop");
        rlimit none{0, 0};
        ::setrlimit(RLIMIT_NICE, &none);
        ::execv(argv[0], argv);
        die("noexec");
    }
    ::close(fds[1]);
    // Three answers, or the child's word on why there are none. The games it starts inherit its
    // output, so the pipe stays open after it ends: read answers, not up to the end of the stream.
    std::string out;
    bool timed_out = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (char buf[512]; std::count(out.begin(), out.end(), '\n') < 3;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) == 0) {
            timed_out = true;
            break;
        }
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    if (timed_out) ::kill(child, SIGKILL);
    ASSERT_TRUE(wait_until([&] { return ::waitpid(child, &status, WNOHANG) == child; })) << "the command host did not end";
    ASSERT_FALSE(timed_out) << "the command host did not answer within a minute; it said: " << out;

    if (out == "nodrop") GTEST_SKIP() << "cannot switch to an unprivileged user here";
    ASSERT_NE(out, "noredirect");
    ASSERT_NE(out, "noexec") << "could not start " << host_text;
    std::vector<std::string> lines;
    for (std::size_t s = 0, e; (e = out.find('\n', s)) != std::string::npos; s = e + 1) {
        Json answer = parse(out.substr(s, e - s));
        const Json* result = answer.find("result");
        const Json* error = answer.find("error");
        lines.push_back(result ? to_compact_json(*result) : error ? "error:" + error->as_string() : "?");
    }
    ASSERT_EQ(lines.size(), 3u) << out;
    if (lines[0] == "true") GTEST_SKIP() << "this user may raise priorities (CAP_SYS_NICE); nothing is refused";
    // The game the unprivileged host started runs as that user, whom the game lookup (and so the
    // teardown) does not see as ours: it is ended here, by its id.
    struct EndGame {
        pid_t pid = 0;
        ~EndGame() {
            if (pid > 0) ::kill(pid, SIGKILL);
        }
    } launched;
    if (lines[2].find_first_not_of("0123456789") == std::string::npos) launched.pid = static_cast<pid_t>(std::stoul(lines[2]));

    EXPECT_EQ(lines[0], "false");  // refused, not an error
    if (root) {
        // The game runs as another user (root): it is not this user's game, so it is neither
        // raised nor offered to close.
        EXPECT_EQ(priority_of(game), Priority::Normal);
        EXPECT_EQ(lines[1], "false");
        EXPECT_TRUE(runs_as(game, "RobloxPlayerBeta.exe"));
    } else {
        EXPECT_EQ(lines[1], "true");  // a user's own game is the user's to end
    }
    // The failed priority step of a launch does not fail the launch.
    EXPECT_EQ(lines[2].find_first_not_of("0123456789"), std::string::npos) << lines[2];
}
#endif

#ifdef _WIN32
TEST_F(GameControl, WithoutTheRightsPriorityIsRefusedAndCloseFails) {
    GTEST_SKIP() << "needs a game process of another user or a higher integrity level, which this test cannot "
                    "create (under Wine every process of the prefix is fully accessible)";
}
#endif
