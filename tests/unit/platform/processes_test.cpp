#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "platform/processes.hpp"

#ifndef _WIN32
#include <signal.h>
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
