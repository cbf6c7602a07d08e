#include "platform/folder_changes.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrel::platform {

namespace {

constexpr std::uint32_t kWatched = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB |
                                   IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Events after which the watch no longer follows the folder at this path.
constexpr std::uint32_t kWatchLost = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT | IN_Q_OVERFLOW;

}  // namespace

FolderChanges::FolderChanges(std::filesystem::path folder) : folder_(std::move(folder)) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

FolderChanges::~FolderChanges() {
    if (fd_ >= 0) ::close(fd_);
}

bool FolderChanges::changed() {
    if (fd_ < 0) return true;
    if (watch_ < 0) {
        // Set up before the caller lists the folder, so that nothing done while it lists is missed.
        watch_ = ::inotify_add_watch(fd_, folder_.c_str(), kWatched);
        return true;
    }
    bool any = false;
    bool lost = false;
    alignas(inotify_event) char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        any = true;
        for (ssize_t at = 0; at < n;) {
            inotify_event ev;
            std::memcpy(&ev, buf + at, sizeof ev);
            if (ev.mask & kWatchLost) lost = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + ev.len);
        }
    }
    if (lost) {
        // A new folder may be made at the same path: watch afresh at the next ask.
        (void)::inotify_rm_watch(fd_, watch_);
        watch_ = -1;
    }
    return any;
}

}  // namespace kestrel::platform
