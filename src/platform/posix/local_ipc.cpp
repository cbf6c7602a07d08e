#include "platform/local_ipc.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/posix.hpp"

namespace kestrel::platform {

bool local_services_are_pipes() { return false; }

struct LocalConnection::State {
    posix::Fd fd;
};

LocalConnection::LocalConnection(std::unique_ptr<State> state) : state_(std::move(state)) {}
LocalConnection::LocalConnection(LocalConnection&&) noexcept = default;
LocalConnection& LocalConnection::operator=(LocalConnection&&) noexcept = default;
LocalConnection::~LocalConnection() = default;

namespace {

// Waits for `events` on the descriptor; false when the time ran out.
Result<bool> wait_for(int fd, short events, std::chrono::milliseconds timeout) {
    pollfd p{fd, events, 0};
    for (;;) {
        int n = ::poll(&p, 1, static_cast<int>(timeout.count()));
        if (n >= 0) return n > 0;
        if (errno != EINTR) return fail(posix::errno_text(errno));
    }
}

}  // namespace

Result<LocalConnection> LocalConnection::connect(const std::string& address) {
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    if (address.empty() || address.size() >= sizeof(where.sun_path)) return fail("the socket path is too long");
    std::memcpy(where.sun_path, address.data(), address.size());
    // Non-blocking from the start: a local connect either completes or is refused at once, and
    // reads and writes below wait only through poll.
    posix::Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return fail(posix::errno_text(errno));
    int rc;
    do {
        rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&where), sizeof(where));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return fail(posix::errno_text(errno));
    auto state = std::make_unique<State>();
    state->fd = std::move(fd);
    return LocalConnection(std::move(state));
}

Status LocalConnection::write(std::string_view bytes, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!bytes.empty()) {
        ssize_t n = ::send(state_->fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return fail(posix::errno_text(errno));
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return fail("timed out writing");
        KTRY_ASSIGN(bool ready, wait_for(state_->fd.get(), POLLOUT, left));
        if (!ready) return fail("timed out writing");
    }
    return {};
}

Result<std::size_t> LocalConnection::read(char* buffer, std::size_t n, std::chrono::milliseconds timeout) {
    KTRY_ASSIGN(bool ready, wait_for(state_->fd.get(), POLLIN, timeout));
    if (!ready) return std::size_t{0};
    for (;;) {
        ssize_t got = ::recv(state_->fd.get(), buffer, n, 0);
        if (got > 0) return static_cast<std::size_t>(got);
        if (got == 0) return fail("the peer closed the connection");
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return std::size_t{0};
        return fail(posix::errno_text(errno));
    }
}

}  // namespace kestrel::platform
