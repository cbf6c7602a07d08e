#pragma once
// Reading a file that another program keeps writing: opened so that the writer may go on
// writing, renaming or deleting it, read at explicit offsets.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/result.hpp"

namespace kestrel::platform {

struct SharedFileInfo {
    // Which file this is, independent of its name: device and inode, or volume serial and
    // file index. Equal ids mean the same file (possibly with new contents).
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    std::uint64_t size = 0;
    // Last write as whole seconds since 1970 (rounded down); nullopt when before 1970.
    std::optional<std::int64_t> modified_unix;
};

class SharedFile {
public:
    // Windows: read access with read, write and delete sharing. Error: the system's description.
    static Result<SharedFile> open(const std::filesystem::path& p);

    SharedFile(SharedFile&& other) noexcept;
    SharedFile& operator=(SharedFile&& other) noexcept;
    SharedFile(const SharedFile&) = delete;
    SharedFile& operator=(const SharedFile&) = delete;
    ~SharedFile();

    Result<SharedFileInfo> info() const;
    // Up to `n` bytes from `offset`; fewer only at the end of the file (0 there).
    Result<std::size_t> read_at(std::uint64_t offset, char* buffer, std::size_t n) const;

private:
    explicit SharedFile(std::intptr_t handle) : handle_(handle) {}
    void close();
    std::intptr_t handle_ = -1;
};

}  // namespace kestrel::platform
