#include "platform/desktop.hpp"

#include <windows.h>

#include "platform/fs.hpp"
#include "platform/spawn.hpp"
#include "platform/win32/win32.hpp"

namespace kestrel::platform {

FolderOpener folder_opener(std::string_view path) { return {"explorer", {std::string(path)}}; }

Status open_folder(std::string_view path) {
    FolderOpener opener = folder_opener(path);
    auto started = spawn_detached(opener.program, opener.args, {.search_path = true});
    if (!started) return fail(started.error());
    return {};
}

Status open_uri_detached(std::string_view uri) {
    // The system's own interpreter, so that no cmd.exe in the current folder is picked up.
    wchar_t system_dir[MAX_PATH];
    UINT n = ::GetSystemDirectoryW(system_dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return fail(describe_last_error());
    std::wstring app = std::wstring(system_dir, n) + L"\\cmd.exe";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    auto child = win32::start_process(app, win32::widen(start_uri_command_line(uri)), CREATE_NO_WINDOW, si);
    if (!child) return fail(child.error());
    return {};
}

}  // namespace kestrel::platform
