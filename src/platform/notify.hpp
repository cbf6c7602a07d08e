#pragma once
// Notices on the desktop: one title and one line of text, shown by the system the way it shows
// other programs' notifications.
#include <memory>
#include <string>

#include "core/result.hpp"

namespace kestrel::platform {

// Linux: a Notify call to the freedesktop notification service on the session bus, over a
// connection of its own. Windows: the balloon of a notification-area icon of its own, which
// Windows 10 and 11 show as a toast; the icon goes with the notifier. On Windows its window lives
// on a thread of the notifier's own that reads its messages, so any thread may use it.
class DesktopNotifier {
public:
    DesktopNotifier();
    ~DesktopNotifier();
    DesktopNotifier(const DesktopNotifier&) = delete;
    DesktopNotifier& operator=(const DesktopNotifier&) = delete;

    // Error: why the system did not take the notice.
    Status show(const std::string& title, const std::string& body);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace kestrel::platform
