#pragma once
// Whether the player is looking at the program's window: the shells report focus and
// minimising, the pill command reports the pill view. Read from any thread.
#include <atomic>

namespace kestrel::app {

class WindowPresence {
public:
    void set_active(bool active) { active_ = active; }
    void set_minimized(bool minimized) { minimized_ = minimized; }
    void set_pill(bool pill) { pill_ = pill; }
    // The full window, not minimised, with the keyboard focus. Until a shell reports otherwise
    // the window counts as in front, so a shell that says nothing never causes a notice.
    bool in_front() const { return active_ && !minimized_ && !pill_; }

private:
    std::atomic<bool> active_{true};
    std::atomic<bool> minimized_{false};
    std::atomic<bool> pill_{false};
};

// The one window of this process.
WindowPresence& window_presence();

}  // namespace kestrel::app
