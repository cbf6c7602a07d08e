#pragma once
// Programs this program starts and keeps hold of while it lives, so that it can later ask exactly
// those (and no process that merely took over their id) to close, and end them.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace kestrel::platform {

class StartedProcess {
public:
    // Starts `program` with `args` (each one argument, never through a shell) in this process's
    // folder and environment. Error: the system's description of why it could not start.
    static Result<StartedProcess> start(const std::filesystem::path& program, const std::vector<std::string>& args);

    std::uint32_t pid() const;
    // Not yet ended. Windows: its handle is not signalled. Linux: it has not been reaped, which
    // only this object does, so the id cannot have passed to another process meanwhile.
    bool running() const;
    // Asks it to close the way a user would. Windows: WM_CLOSE to each of its top-level windows.
    // Linux: SIGTERM. Nothing when it has ended.
    void request_close() const;
    // Ends it at once (TerminateProcess / SIGKILL). Nothing when it has ended.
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

// Whether any running process executes this very file (the same file, however its path is
// written). Processes that cannot be looked at do not count.
bool executable_running(const std::filesystem::path& exe);

}  // namespace kestrel::platform
