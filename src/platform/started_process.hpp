#pragma once
// Programs this program starts and keeps hold of, so that it can later ask exactly those, with
// whatever they started in turn (and no process that merely took over an id), to close, and end
// them; also those an earlier run of this program started, found again from their id and start time.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace kestrel::platform {

struct StartOptions {
    // Ended by the system when this process ends, however it ends. Windows: its job closes with
    // our last handle to it. Linux: the program itself gets SIGTERM when we end (what it started
    // in turn is left to the next run, which finds it by its group).
    bool end_with_us = false;
};

class StartedProcess {
public:
    // Starts `program` with `args` (each one argument, never through a shell) in the program's own
    // folder, with this process's environment, as the first of a tree of its own: Windows, a job
    // object its children cannot leave; Linux, a process group of its own. Error: the system's
    // description of why it could not start.
    static Result<StartedProcess> start(const std::filesystem::path& program, const std::vector<std::string>& args,
                                        const StartOptions& options = {});
    // The program an earlier run started as `pid` at `started_at` (as started_at() answered),
    // while it or, on Linux, something of its group runs; nullopt when nothing of it is left or
    // the id now belongs to another process.
    static std::optional<StartedProcess> adopt(std::uint32_t pid, std::uint64_t started_at);

    std::uint32_t pid() const;
    // When it started, in the system's own units: with the id, it names the process for good.
    std::uint64_t started_at() const;
    // Not yet ended, it or what it started. Windows: a process of its job is still running.
    // Linux: our child has not been reaped (which only this object does, so the id cannot have
    // passed to another process meanwhile), or a process of this user is left in its group.
    bool running() const;
    // Asks it to close the way a user would. Windows: WM_CLOSE to each top-level window of the
    // processes of its job. Linux: SIGTERM to its group. Nothing when it has ended.
    void request_close() const;
    // Ends it at once (the job terminated / SIGKILL to the group). Nothing when it has ended.
    void end() const;

    struct State;

private:
    explicit StartedProcess(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;  // shared with the thread that sees it end
};

// Whether a file is a program this system can start: Windows, a file named *.exe; Linux, a file
// that may be executed.
bool is_program_file(const std::filesystem::path& p);
// The file-name patterns of a program file for a file dialog; empty where the name says nothing.
std::vector<std::string> program_file_patterns();

// Whether two paths name the very same file (Linux: device and inode; Windows: volume and file
// index). False when either cannot be opened.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace kestrel::platform
