/*
 * Holds the process's single WindowPresence, built on first use and shared by every caller.
 */
#include "app/window_presence.hpp"

namespace kestrel::app {

WindowPresence& window_presence() {
    static WindowPresence presence;
    return presence;
}

}  // namespace kestrel::app
