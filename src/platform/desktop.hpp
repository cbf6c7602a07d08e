#pragma once
// Handing things to the desktop without waiting for it: a folder to the file manager, a URI to the
// handler registered for its scheme.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace kestrel::platform {

// The program and arguments that show `path` in the desktop's file manager. Windows: `explorer.exe`
// by its full path in the Windows folder, with the path as it is. Linux: `xdg-open` with the path made absolute, so that the opener can
// take it neither for an option nor for an address.
struct FolderOpener {
    std::filesystem::path program;
    std::vector<std::string> args;
};
FolderOpener folder_opener(std::string_view path);

// For tests: from now on `program` (a full path) is started in place of the file manager; an
// empty path goes back to the system's own.
void set_file_manager_for_tests(const std::filesystem::path& program);
std::filesystem::path file_manager_for_tests();

// Starts the file manager on `path` without waiting for it. Error: the system's description of
// why it could not start.
Status open_folder(std::string_view path);

// Hands a URI to the desktop's handler without waiting. Windows: `cmd /C start "" "URI"` with
// no console window; Linux: `xdg-open URI`. Error: the system's description.
// The URI must hold no double quote and no percent sign (cmd would read them).
Status open_uri_detached(std::string_view uri);

// The command line given to cmd for a URI. The URI is quoted for cmd so that `&` and the like
// stay part of it; `start` drops the quotes before it passes the URI on.
std::string start_uri_command_line(std::string_view uri);

}  // namespace kestrel::platform
