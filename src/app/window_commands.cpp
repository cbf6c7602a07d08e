/*
 * Switches the window between its full view and a small pill, and opens folders in the desktop's
 * file manager. Entering the pill stores the window's bounds in a SavedWindowBounds, and leaving
 * it takes them out again, so the two calls must share the same object; the registered command
 * uses one static instance for this. The command also tells the window presence about the pill
 * before it touches the window.
 */
#include "app/window_commands.hpp"

#include <system_error>

#include "app/window_presence.hpp"
#include "platform/desktop.hpp"
#include "platform/fs.hpp"

namespace kestrel::app {

namespace fs = std::filesystem;

// Replaces any bounds stored earlier. With a poisoned lock the call does nothing, and leaving the
// pill then uses the default size.
void SavedWindowBounds::store(WindowBounds bounds) {
    if (auto saved = bounds_.lock(); !saved.poisoned()) *saved = bounds;
}

std::optional<WindowBounds> SavedWindowBounds::take() {
    auto saved = bounds_.lock();
    if (saved.poisoned()) return std::nullopt;
    // Reads and clears under one lock, so two callers cannot both receive the same bounds.
    return std::exchange(*saved, std::nullopt);
}

bool set_pill_mode(WindowControl& window, SavedWindowBounds& saved, bool enabled) {
    if (enabled) {
        // Read before unmaximizing and resizing, which would change them. Both values are needed:
        // if either is missing, nothing is stored.
        auto position = window.outer_position();
        auto size = window.outer_size();
        if (position && size) saved.store({*position, *size});
        if (window.is_maximized()) window.unmaximize();
        // The minimum drops before the resize, because the pill's 312 by 48 lies below the full
        // view's minimum of 880 by 580.
        window.set_min_size_logical(240, 44);
        window.set_resizable(false);
        window.set_size_logical(312, 48);  // the pill keeps the window's top-left corner
        window.set_always_on_top(true);
        return true;
    }
    window.set_always_on_top(false);
    window.set_resizable(true);
    window.set_min_size_logical(880, 580);
    // Saved bounds are physical pixels and go back through the physical setters, without scaling.
    // With none saved, for instance when the pill was never entered, the window gets 1040 by 660
    // logical units, centred.
    if (auto bounds = saved.take()) {
        window.set_size_physical(bounds->size.width, bounds->size.height);
        window.set_position_physical(bounds->position.x, bounds->position.y);
    } else {
        window.set_size_logical(1040, 660);
        window.center();
    }
    return false;
}

Status open_local_folder(std::string_view path) {
    if (path.empty()) return fail("No folder path was given.");
    fs::path folder = platform::path_from_text(path);
    // A path that does not exist sets ec, as does any other failure to query it, and either leads
    // to an attempt to create the folder with its missing parents. Anything that already exists
    // goes straight to opening.
    std::error_code ec;
    (void)fs::status(folder, ec);
    if (ec) {
        std::error_code create_ec;
        fs::create_directories(folder, create_ec);
        if (create_ec) return fail("Could not create folder: " + platform::describe(create_ec));
    }
    if (auto started = platform::open_folder(path); !started) return fail("Failed opening Explorer: " + started.error());
    return {};
}

namespace {

// Built on first use and kept until the process ends, so bounds saved by one command call are
// there for the next.
SavedWindowBounds& process_saved_bounds() {
    static SavedWindowBounds saved;
    return saved;
}

}  // namespace

void register_window_commands(CommandRegistry& r) {
    r.add("set_pill_mode", params<bool>("enabled"), [](Context& ctx, bool enabled) -> Result<Json> {
        // Checked first, so a call without a window leaves the presence state unchanged as well.
        if (!ctx.window) return fail("set_pill_mode can only be called from the program's window.");
        window_presence().set_pill(enabled);
        return Json(set_pill_mode(*ctx.window, process_saved_bounds(), enabled));
    });
    r.add("open_local_folder", params<std::string_view>("path"), [](Context&, std::string_view path) -> Result<Json> {
        KTRY(open_local_folder(path));
        return Json(nullptr);
    });
}

}  // namespace kestrel::app
