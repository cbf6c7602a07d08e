#include "platform/posix/posix.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace kestrel::platform::posix {

std::string errno_text(int error) { return std::strerror(error); }

void* system_library(const char* soname, std::string& why) {
    if (void* h = ::dlopen(soname, RTLD_LAZY | RTLD_NOLOAD)) return h;
    void* h = ::dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
    if (!h) {
        const char* e = ::dlerror();
        why = e ? e : std::string(soname) + " could not be loaded";
    }
    return h;
}

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void Fd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Status Fd::close() {
    int fd = std::exchange(fd_, -1);
    if (fd >= 0 && ::close(fd) != 0) return fail(errno_text(errno));
    return {};
}

Result<Fd> open_fd(const std::filesystem::path& path, int flags, int mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(errno_text(errno));
    return Fd(fd);
}

Status write_all(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno_text(errno));
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return {};
}

Status read_all(int fd, std::string& out, std::size_t size_hint) {
    std::size_t got = out.size();
    out.resize(got + size_hint);
    for (;;) {
        if (got == out.size()) out.resize(out.size() + 65536);
        ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            out.resize(got);
            return fail(errno_text(error));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return {};
}

SpawnActions::SpawnActions(std::vector<std::pair<int, int>> placed) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    for (const auto& [ours, theirs] : placed) posix_spawn_file_actions_adddup2(&actions_, ours, theirs);
    // Last, so that the descriptors placed above are still open when they are copied.
    posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
}

SpawnActions::~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }

Argv::Argv(std::string program, std::vector<std::string> args) {
    strings_.reserve(args.size() + 1);
    strings_.push_back(std::move(program));
    for (auto& a : args) strings_.push_back(std::move(a));
    for (auto& s : strings_) pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
}

char* const* environment() { return environ; }

}  // namespace kestrel::platform::posix
