#include "platform/fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "core/text.hpp"
#include "platform/posix/posix.hpp"
#include "platform/temp_files.hpp"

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

namespace {

bool no_write_bit(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// Rewrites an existing file through itself: no new directory entry is needed.
Status write_in_place(const fs::path& real, std::string_view bytes) {
    auto fd = posix::open_fd(real, O_WRONLY | O_TRUNC);
    if (!fd) return fail(fd.error());
    Status st = posix::write_all(fd->get(), bytes);
    if (st && ::fsync(fd->get()) != 0) st = fail(describe_last_error());
    Status closed = fd->close();
    return st ? closed : st;
}

Status write_whole(const fs::path& target, std::string_view bytes, FolderOwner owner, bool in_place_fallback) {
    const fs::path real = resolve_write_target(target);
    if (owner == FolderOwner::Program)
        sweep_stale_temp_files(real.parent_path().empty() ? fs::path(".") : real.parent_path());
    struct stat old;
    const bool replacing = ::stat(real.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    // A rename would replace a read-only file regardless of its bits; the file's own word counts,
    // as it does on Windows.
    if (replacing && no_write_bit(old.st_mode)) return fail(errno_text(EACCES));
    const fs::path tmp = temp_path_for(real);
    // A user's folder is never swept: a record of ours says where to look after a kill.
    std::optional<TempFileRecord> record;
    if (owner == FolderOwner::User) record.emplace(tmp);
    int raw;
    do {
        raw = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) {
        const int err = errno;
        // The folder refuses new entries while the file itself may still take writes.
        if (in_place_fallback && replacing && (err == EACCES || err == EPERM)) return write_in_place(real, bytes);
        return fail(errno_text(err));
    }
    posix::Fd fd(raw);
    Status st = posix::write_all(fd.get(), bytes);
    // The replaced file's permissions carry over; the owner cannot, and need not, change.
    if (st && replacing) (void)::fchmod(fd.get(), old.st_mode & 07777);
    if (st && ::fsync(fd.get()) != 0) st = fail(describe_last_error());
    Status closed = fd.close();
    if (st) st = closed;
    if (st && ::rename(tmp.c_str(), real.c_str()) != 0) st = fail(describe_last_error());
    if (!st) ::unlink(tmp.c_str());
    return st;
}

}  // namespace

Status write_file_atomic(const fs::path& target, std::string_view bytes, FolderOwner owner) {
    return write_whole(target, bytes, owner, false);
}

Status write_file_atomic_or_in_place(const fs::path& target, std::string_view bytes) {
    return write_whole(target, bytes, FolderOwner::Program, true);
}

namespace {

EntryKind kind_of(mode_t mode) {
    if (S_ISLNK(mode)) return EntryKind::Link;
    if (S_ISDIR(mode)) return EntryKind::Folder;
    if (S_ISREG(mode)) return EntryKind::File;
    return EntryKind::Other;
}

// The same value std::filesystem::last_write_time gives for the entry.
fs::file_time_type modified_of(const struct stat& st) {
    using namespace std::chrono;
    const auto since_epoch = seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec);
    return file_clock::from_sys(system_clock::time_point(duration_cast<system_clock::duration>(since_epoch)));
}

}  // namespace

EntryKind entry_kind(const fs::path& p) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? EntryKind::Missing : EntryKind::Other;
    return kind_of(st.st_mode);
}

Result<std::vector<FolderEntry>> list_folder(const fs::path& dir) {
    std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(dir.c_str()), ::closedir);
    if (!folder) return fail(describe_last_error());
    // Each entry is looked at through the open folder: the kernel resolves the one name, not the
    // whole path again.
    const int fd = ::dirfd(folder.get());
    std::vector<FolderEntry> out;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(folder.get());
        if (!e) {
            if (errno != 0) return fail(describe_last_error());
            break;
        }
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        FolderEntry entry;
        struct stat st;
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.kind = kind_of(st.st_mode);
            if (entry.kind == EntryKind::File) entry.size = static_cast<std::uintmax_t>(st.st_size);
            entry.modified = modified_of(st);
        } else if (errno == ENOENT) {
            continue;  // gone since the folder named it
        }
        entry.name = fs::path(name);
        out.push_back(std::move(entry));
    }
    return out;
}

bool is_link(const fs::path& p) { return entry_kind(p) == EntryKind::Link; }

Result<fs::path> link_target(const fs::path& p) {
    std::error_code ec;
    fs::path target = fs::read_symlink(p, ec);
    if (ec) return fail(describe(ec));
    return target;
}

Status remove_tree(const fs::path& p) {
    const EntryKind kind = entry_kind(p);
    if (kind == EntryKind::Missing) return {};
    if (kind != EntryKind::Folder) {
        // A link goes as a link: unlink never follows it.
        if (::unlink(p.c_str()) != 0 && errno != ENOENT) return fail(describe_last_error());
        return {};
    }
    Status first;
    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    if (ec) first = fail(describe(ec));
    for (const auto& e : entries) {
        Status st = remove_tree(e);
        if (!st && first) first = st;
    }
    if (::rmdir(p.c_str()) != 0 && errno != ENOENT && first) first = fail(describe_last_error());
    return first;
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
