#include "platform/fs.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/text.hpp"
#include "platform/temp_files.hpp"

namespace kestrel::platform {

namespace fs = std::filesystem;

std::string path_text(const fs::path& p) { return decode_utf8_lossy(p.native()); }

fs::path path_from_text(std::string_view utf8) { return fs::path(std::string(utf8)); }

bool is_unicode_name(const fs::path& name) { return is_valid_utf8(name.native()); }

std::string describe(const std::error_code& ec) { return ec.message(); }

std::string describe_last_error() { return std::strerror(errno); }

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

namespace {

Status write_all(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(describe_last_error());
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

Status write_file_atomic(const fs::path& target, std::string_view bytes) {
    const fs::path real = resolve_write_target(target);
    sweep_stale_temp_files(real.parent_path().empty() ? fs::path(".") : real.parent_path());
    struct stat old;
    const bool replacing = ::stat(real.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    const fs::path tmp = temp_path_for(real);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return fail(describe_last_error());
    Status st = write_all(fd, bytes);
    // The replaced file's permissions carry over; the owner cannot, and need not, change.
    if (st && replacing) (void)::fchmod(fd, old.st_mode & 07777);
    if (st && ::fsync(fd) != 0) st = fail(describe_last_error());
    if (::close(fd) != 0 && st) st = fail(describe_last_error());
    if (st && ::rename(tmp.c_str(), real.c_str()) != 0) st = fail(describe_last_error());
    if (!st) ::unlink(tmp.c_str());
    return st;
}

bool is_link(const fs::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

Result<std::string> read_file(const fs::path& p) {
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(describe_last_error());
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        std::string e = describe_last_error();
        ::close(fd);
        return fail(e);
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fail(std::strerror(EISDIR));
    }
    std::string out;
    out.resize(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0);
    std::size_t got = 0;
    for (;;) {
        if (got == out.size()) out.resize(out.size() + 65536);
        ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::string e = describe_last_error();
            ::close(fd);
            return fail(e);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    out.resize(got);
    return out;
}

}  // namespace kestrel::platform
