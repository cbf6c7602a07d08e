// Parts of the desktop hand-over that are the same on every system.
#include "platform/desktop.hpp"

namespace kestrel::platform {

std::string start_uri_command_line(std::string_view uri) {
    // The empty title first: `start` takes the first quoted argument as the window title.
    std::string line = "cmd /C start \"\" \"";
    line += uri;
    line += '"';
    return line;
}

}  // namespace kestrel::platform
