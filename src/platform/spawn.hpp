#pragma once
// Starting programs that run on their own: the game, the URI handler, the file manager.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace kestrel::platform {

struct SpawnOptions {
    bool no_window = false;    // Windows: CREATE_NO_WINDOW
    bool search_path = false;  // Linux: a bare program name is looked up on the search path.
                               // Windows refuses it: a bare name would be found in the program's
                               // folder or the current folder first.
};

// Starts `program` with `args` (each one argument, never through a shell), with this process's
// environment and current folder, and does not wait for it. Answers the new process id.
// Error: the system's description of why it could not start.
Result<std::uint32_t> spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                                     SpawnOptions options = {});

}  // namespace kestrel::platform
