#include "platform/fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/text.hpp"
#include "platform/posix/posix.hpp"

namespace kestrel::platform {

namespace fs = std::filesystem;
using posix::errno_text;

std::string path_text(const fs::path& p) { return decode_utf8_lossy(p.native()); }

fs::path path_from_text(std::string_view utf8) { return fs::path(std::string(utf8)); }

bool is_unicode_name(const fs::path& name) { return is_valid_utf8(name.native()); }

std::string describe(const std::error_code& ec) { return ec.message(); }

std::string describe_last_error() { return errno_text(errno); }

Result<bool> is_read_only(const fs::path& p) {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return fail(describe_last_error());
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

Status set_read_only(const fs::path& p, bool read_only) {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return fail(describe_last_error());
    mode_t mode = st.st_mode & 07777;
    mode = read_only ? (mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    if (::chmod(p.c_str(), mode) != 0) return fail(describe_last_error());
    return {};
}

Status write_file(const fs::path& target, std::string_view bytes) {
    auto fd = posix::open_fd(target, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (!fd) return fail(fd.error());
    Status st = posix::write_all(fd->get(), bytes);
    Status closed = fd->close();
    return st ? closed : st;
}

Status write_file_atomic(const fs::path& target, std::string_view bytes) {
    const fs::path tmp = posix::temp_sibling(target);
    auto fd = posix::open_fd(tmp, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (!fd) return fail(fd.error());
    Status st = posix::write_all(fd->get(), bytes);
    if (st && ::fsync(fd->get()) != 0) st = fail(describe_last_error());
    Status closed = fd->close();
    if (st) st = closed;
    if (st && ::rename(tmp.c_str(), target.c_str()) != 0) st = fail(describe_last_error());
    if (!st) ::unlink(tmp.c_str());
    return st;
}

Result<std::string> read_file(const fs::path& p) {
    auto fd = posix::open_fd(p, O_RDONLY);
    if (!fd) return fail(fd.error());
    struct stat st;
    if (::fstat(fd->get(), &st) != 0) return fail(describe_last_error());
    if (S_ISDIR(st.st_mode)) return fail(errno_text(EISDIR));
    std::string out;
    KTRY(posix::read_all(fd->get(), out, st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0));
    return out;
}

}  // namespace kestrel::platform
