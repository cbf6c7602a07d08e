#include "platform/desktop.hpp"

#include "platform/fs.hpp"
#include "platform/spawn.hpp"

namespace kestrel::platform {

namespace fs = std::filesystem;

FolderOpener folder_opener(std::string_view path) {
    fs::path p = path_from_text(path);
    std::error_code ec;
    fs::path absolute = fs::absolute(p, ec);
    fs::path program = file_manager_for_tests();
    return {program.empty() ? fs::path("xdg-open") : program, {ec ? std::string(path) : absolute.string()}};
}

Status open_folder(std::string_view path) {
    FolderOpener opener = folder_opener(path);
    auto started = spawn_detached(opener.program, opener.args, {.search_path = true});
    if (!started) return fail(started.error());
    return {};
}

Status open_uri_detached(std::string_view uri) {
    auto pid = spawn_detached("xdg-open", {std::string(uri)}, {.search_path = true});
    if (!pid) return fail(pid.error());
    return {};
}

}  // namespace kestrel::platform
