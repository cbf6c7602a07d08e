#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/process_control.hpp"
#include "platform/processes.hpp"

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace kestrel;
using namespace std::chrono_literals;

namespace {

bool listed(std::uint32_t pid) {
    auto snap = platform::snapshot_processes();
    return snap && std::any_of(snap->begin(), snap->end(), [&](const platform::ProcessEntry& p) { return p.pid == pid; });
}

}  // namespace

TEST(Processes, OurOwnAreListed) { EXPECT_TRUE(listed(platform::current_process_id())); }

#ifndef _WIN32
// Another user's process on the same machine (another player's game) is not ours to look at,
// let alone to close.
TEST(Processes, AnotherUsersAreNotListed) {
    if (::getuid() != 0) GTEST_SKIP() << "starting a process as another user needs root";
    pid_t other = ::fork();
    if (other == 0) {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
        ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(other, 0);
    // Once it runs as the other user (after the exec its name is sleep).
    auto until = std::chrono::steady_clock::now() + 30s;
    auto switched = [&] {
        std::ifstream status("/proc/" + std::to_string(other) + "/status");
        std::string line, name;
        bool other_user = false;
        while (std::getline(status, line)) {
            if (line.starts_with("Name:")) name = line;
            if (line.starts_with("Uid:")) other_user = line.find("65534") != std::string::npos;
        }
        return other_user && name.find("sleep") != std::string::npos;
    };
    while (!switched() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(switched());
    EXPECT_FALSE(listed(static_cast<std::uint32_t>(other)));
    EXPECT_TRUE(platform::process_exists(static_cast<std::uint32_t>(other))) << "it is there all the same";
    ::kill(other, SIGKILL);
    int status = 0;
    ::waitpid(other, &status, 0);
}
#endif

#ifndef _WIN32
// The lookup by short name keeps each process's name file open between lookups: what it answers
// must still be what the system says now. A process that started another program since shows
// that program; one that ended is gone, and nothing of it stays open.
TEST(Processes, TheLookupByNameSeesProgramsChangeAndEnd) {
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t child = ::fork();
    if (child == 0) {
        ::close(go[1]);
        char c;
        if (::read(go[0], &c, 1) != 1) ::_exit(2);
        ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    ::close(go[0]);
    const auto pid = static_cast<std::uint32_t>(child);
    const std::string comm_path = "/proc/" + std::to_string(child) + "/comm";
    auto found = [&] {
        auto named = platform::snapshot_processes_named([](std::string_view n) { return n == "sleep"; });
        EXPECT_TRUE(named) << named.error();
        return named && std::any_of(named->begin(), named->end(), [&](const auto& p) { return p.pid == pid && p.image_name == "sleep"; });
    };
    auto comm_is_sleep = [&] {
        std::ifstream comm(comm_path);
        std::string name;
        std::getline(comm, name);
        return name == "sleep";
    };

    EXPECT_FALSE(found()) << "not the program it will start, yet";
    EXPECT_FALSE(found());
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    ::close(go[1]);
    auto until = std::chrono::steady_clock::now() + 30s;
    while (!comm_is_sleep() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(comm_is_sleep());
    EXPECT_TRUE(found()) << "the same process, now another program";

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(found());
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec))
        EXPECT_NE(std::filesystem::read_symlink(fd.path(), ec).string(), comm_path) << "a file of the ended process stays open";
}
#endif

#ifndef _WIN32
// Raising the game's priority needs a permission a player's session rarely has: the program says
// so exactly when the system refuses, as a player without the capability sees it (with and
// without a nice limit that allows it).
TEST(Processes, PriorityRaiseRefusalTellsTheTruth) {
    if (::getuid() != 0) GTEST_SKIP() << "dropping to a plain user needs root";
    struct Case {
        rlim_t nice_limit;
        bool refused;
    };
    for (const Case c : {Case{0, true}, Case{20, true}, Case{30, false}}) {
        pid_t child = ::fork();
        if (child == 0) {
            struct rlimit limit{c.nice_limit, c.nice_limit};
            // A plain user: switching away from root drops every capability.
            // (A container may hold the hard limit below what a case needs: that case is skipped.)
            if (::setrlimit(RLIMIT_NICE, &limit) != 0) ::_exit(4);
            if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
            const bool says_refused = platform::priority_raise_refusal().has_value();
            const bool system_refuses = ::setpriority(PRIO_PROCESS, 0, -10) != 0;
            ::_exit(says_refused == system_refuses ? (system_refuses ? 1 : 0) : 2);
        }
        ASSERT_GT(child, 0);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 4) continue;
        EXPECT_NE(WEXITSTATUS(status), 2) << "limit " << c.nice_limit << ": what it says is not what the system does";
        EXPECT_EQ(WEXITSTATUS(status), c.refused ? 1 : 0) << "limit " << c.nice_limit;
    }
}
#endif
