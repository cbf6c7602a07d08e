#pragma once
// Whether anything in one folder changed, known without listing it.
#include <cstdint>
#include <filesystem>

namespace kestrel::platform {

// Watches one folder's entries: one added, removed or renamed, written to or touched. Linux:
// an inotify watch, whose events the kernel queues before the change's call returns, so an
// answer of "unchanged" is never stale. Elsewhere every ask answers "may have changed".
class FolderChanges {
public:
    explicit FolderChanges(std::filesystem::path folder);
    ~FolderChanges();
    FolderChanges(const FolderChanges&) = delete;
    FolderChanges& operator=(const FolderChanges&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    // True when something may have changed since the last ask: always the first time, after the
    // folder was removed or moved away, and whenever the watch cannot be set up or overflowed.
    bool changed();

private:
    std::filesystem::path folder_;
    int fd_ = -1;
    int watch_ = -1;
};

}  // namespace kestrel::platform
