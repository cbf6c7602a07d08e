#include "platform/shared_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs.hpp"

namespace kestrel::platform {

Result<SharedFile> SharedFile::open(const std::filesystem::path& p) {
    int fd;
    do {
        fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(describe_last_error());
    return SharedFile(fd);
}

void SharedFile::close() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

Result<SharedFileInfo> SharedFile::info() const {
    struct stat st;
    if (::fstat(static_cast<int>(handle_), &st) != 0) return fail(describe_last_error());
    SharedFileInfo i;
    i.volume = static_cast<std::uint64_t>(st.st_dev);
    i.index = static_cast<std::uint64_t>(st.st_ino);
    i.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    if (st.st_mtim.tv_sec >= 0) i.modified_unix = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    return i;
}

Result<std::size_t> SharedFile::read_at(std::uint64_t offset, char* buffer, std::size_t n) const {
    std::size_t done = 0;
    while (done < n) {
        ssize_t got = ::pread(static_cast<int>(handle_), buffer + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(describe_last_error());
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

}  // namespace kestrel::platform
