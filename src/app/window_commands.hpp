#pragma once
// The commands that serve the page's frame: the compact pill view and opening a folder with
// the desktop.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.hpp"
#include "app/registry.hpp"
#include "core/guarded.hpp"

namespace kestrel::app {

// The window's bounds (physical pixels) at the moment the pill view was entered.
struct WindowBounds {
    WindowPoint position;
    WindowSize size;
};

// The saved bounds, one per process, behind their own lock. A lock that an earlier holder left
// by an exception counts as one that cannot be taken: nothing is stored, nothing is taken.
class SavedWindowBounds {
public:
    void store(WindowBounds bounds);
    // Answers the saved bounds and leaves none.
    std::optional<WindowBounds> take();

private:
    Guarded<std::optional<WindowBounds>> bounds_;
};

// Switches the window between the full view and the pill; every window operation's own failure
// is ignored. Answers `enabled`.
bool set_pill_mode(WindowControl& window, SavedWindowBounds& saved, bool enabled);

// Creates the folder when nothing is there yet, then starts the file manager on it without
// waiting for it.
Status open_local_folder(std::string_view path);

void register_window_commands(CommandRegistry& registry);

}  // namespace kestrel::app
