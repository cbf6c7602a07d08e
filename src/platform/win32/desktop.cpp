#include "platform/desktop.hpp"

#include <windows.h>

#include "platform/fs.hpp"
#include "platform/spawn.hpp"
#include "platform/win32/win32.hpp"

namespace kestrel::platform {

FolderOpener folder_opener(std::string_view path) {
    // The system's own file manager by its full path, never one found in the current folder.
    if (auto test = file_manager_for_tests(); !test.empty()) return {test, {std::string(path)}};
    auto windows = win32::windows_folder();
    return {windows ? *windows / L"explorer.exe" : std::filesystem::path(), {std::string(path)}};
}

Status open_folder(std::string_view path) {
    FolderOpener opener = folder_opener(path);
    if (opener.program.empty()) return fail(win32::windows_folder().error());
    auto started = spawn_detached(opener.program, opener.args);
    if (!started) return fail(started.error());
    return {};
}

Status open_uri_detached(std::string_view uri) {
    // The system's own interpreter, so that no cmd.exe in the current folder is picked up.
    auto system = win32::system_folder();
    if (!system) return fail(system.error());
    std::wstring app = (*system / L"cmd.exe").wstring();
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    auto child = win32::start_process(app, win32::widen(start_uri_command_line(uri)), CREATE_NO_WINDOW, si);
    if (!child) return fail(child.error());
    return {};
}

}  // namespace kestrel::platform
