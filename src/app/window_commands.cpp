#include "app/window_commands.hpp"

#include <system_error>

#include "platform/fs.hpp"
#include "platform/spawn.hpp"

namespace kestrel::app {

namespace fs = std::filesystem;

void SavedWindowBounds::store(WindowBounds bounds) {
    std::lock_guard guard(lock_);
    bounds_ = bounds;
}

std::optional<WindowBounds> SavedWindowBounds::take() {
    std::lock_guard guard(lock_);
    return std::exchange(bounds_, std::nullopt);
}

bool set_pill_mode(WindowControl& window, SavedWindowBounds& saved, bool enabled) {
    if (enabled) {
        auto position = window.outer_position();
        auto size = window.outer_size();
        if (position && size) saved.store({*position, *size});
        if (window.is_maximized()) window.unmaximize();
        window.set_min_size_logical(240, 44);
        window.set_resizable(false);
        window.set_size_logical(312, 48);  // the pill keeps the window's top-left corner
        window.set_always_on_top(true);
        return true;
    }
    window.set_always_on_top(false);
    window.set_resizable(true);
    window.set_min_size_logical(880, 580);
    if (auto bounds = saved.take()) {
        window.set_size_physical(bounds->size.width, bounds->size.height);
        window.set_position_physical(bounds->position.x, bounds->position.y);
    } else {
        window.set_size_logical(1040, 660);
        window.center();
    }
    return false;
}

FolderOpener folder_opener(std::string_view path) {
#ifdef _WIN32
    return {"explorer", {std::string(path)}};
#else
    // An absolute path, so the opener can take it neither for an option nor for an address.
    fs::path p = platform::path_from_text(path);
    std::error_code ec;
    fs::path absolute = fs::absolute(p, ec);
    return {"xdg-open", {ec ? std::string(path) : absolute.string()}};
#endif
}

Status open_local_folder(std::string_view path) {
    if (path.empty()) return fail("No folder path was given.");
    fs::path folder = platform::path_from_text(path);
    std::error_code ec;
    (void)fs::status(folder, ec);
    if (ec) {
        std::error_code create_ec;
        fs::create_directories(folder, create_ec);
        if (create_ec) return fail("Could not create folder: " + platform::describe(create_ec));
    }
    FolderOpener opener = folder_opener(path);
    auto started = platform::spawn_detached(opener.program, opener.args, {.search_path = true});
    if (!started) return fail("Failed opening Explorer: " + started.error());
    return {};
}

namespace {

SavedWindowBounds& process_saved_bounds() {
    static SavedWindowBounds saved;
    return saved;
}

}  // namespace

void register_window_commands(CommandRegistry& r) {
    r.add("set_pill_mode", {{"enabled", ArgType::Bool}}, [](const Args& a, Context& ctx) -> Result<Json> {
        if (!ctx.window) return fail("set_pill_mode can only be called from the program's window.");
        return Json(set_pill_mode(*ctx.window, process_saved_bounds(), a.boolean("enabled")));
    });
    r.add("open_local_folder", {{"path", ArgType::String}}, [](const Args& a, Context&) -> Result<Json> {
        KTRY(open_local_folder(a.str("path")));
        return Json(nullptr);
    });
}

}  // namespace kestrel::app
