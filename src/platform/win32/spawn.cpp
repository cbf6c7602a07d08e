/*
 * Starts a program without waiting for it and answers its process id. The path serves both as the
 * image to start and as the program part of the command line; a request to search for the program
 * is refused before anything is started.
 */
#include "platform/spawn.hpp"

#include <windows.h>

#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/win32/win32.hpp"

namespace kestrel::platform {

Result<std::uint32_t> spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                                     SpawnOptions options) {
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    DWORD flags = options.no_window ? CREATE_NO_WINDOW : 0;
    // Windows programs are started by their full paths only, never looked up (see SpawnOptions).
    if (options.search_path) return fail(win32::error_text(ERROR_BAD_PATHNAME));
    auto child = win32::start_process(program.wstring(), win32::widen(windows_command_line(path_text(program), args)),
                                      flags, si);
    if (!child) return fail(child.error());
    return child->pid;
}

}  // namespace kestrel::platform
