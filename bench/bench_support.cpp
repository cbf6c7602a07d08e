/*
 * Gives the benchmarks a per-process scratch folder, created on first use and removed at normal
 * exit, and a blocking way to run an outside tool with its input and output redirected.
 */
#include "bench_support.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

extern char** environ;

namespace kestrel::bench {

std::filesystem::path scratch_dir() {
    static std::filesystem::path dir = [] {
        auto p = std::filesystem::temp_directory_path() / ("kestrel-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        // This handler is registered before `dir` finishes initializing, so it runs after `dir` is
        // destroyed and must rebuild the path from the process id.
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                            ("kestrel-bench-" + std::to_string(::getpid())),
                                        ec);
        });
        return p;
    }();
    return dir;
}

int run_tool(const std::vector<std::string>& argv, const std::filesystem::path& in, const std::filesystem::path& out) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, in.empty() ? "/dev/null" : in.c_str(), O_RDONLY, 0);
    // Standard error is not redirected, so a tool's complaints still show.
    posix_spawn_file_actions_addopen(&fa, 1, out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // posix_spawnp returns the error number itself, zero meaning success.
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // An exit status of 1 comes back as 1, while a tool ended by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kestrel::bench
