// The per-user channel on Linux: a stream socket in a folder of the user's runtime directory that
// only the user may enter; every peer's user is checked again when it connects.
#include "platform/instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/env.hpp"
#include "platform/fs.hpp"
#include "platform/posix/posix.hpp"

namespace kestrel::platform {

namespace fs = std::filesystem;
using posix::errno_text;
using posix::Fd;

namespace {

constexpr int kAnswerMs = 5000;    // a running program answers a hand-over within this
constexpr int kMessageMs = 2000;   // a peer sends its whole message within this

Result<fs::path> channel_folder(std::string_view name) {
    auto runtime = env("XDG_RUNTIME_DIR");
    fs::path base = runtime && !runtime->empty() ? fs::path(*runtime) : fs::path("/tmp");
    fs::path dir = base / (std::string(name) + "-" + std::to_string(::getuid()));
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return fail("Could not make " + dir.string() + ": " + errno_text(errno));
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return fail("Could not read " + dir.string() + ": " + errno_text(errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
        return fail(dir.string() + " is not a folder of this user's alone");
    return dir;
}

Result<sockaddr_un> address_of(const fs::path& socket_path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string p = socket_path.string();
    if (p.size() >= sizeof(addr.sun_path)) return fail("the channel's path is too long: " + p);
    std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
    return addr;
}

Result<Fd> new_socket() {
    Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s) return fail("Could not make a socket: " + errno_text(errno));
    return s;
}

bool wait_for(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    int rc;
    do rc = ::poll(&p, 1, ms);
    while (rc < 0 && errno == EINTR);
    return rc > 0;
}

// Hands `message` over and waits for the one-byte answer that it arrived.
Status hand_over(int s, std::string_view message) {
    KTRY(posix::write_all(s, message));
    ::shutdown(s, SHUT_WR);
    char answer = 0;
    if (!wait_for(s, POLLIN, kAnswerMs) || ::read(s, &answer, 1) != 1)
        return fail("The Kestrel Client that is already running did not answer.");
    return {};
}

class PosixChannel final : public InstanceChannel {
public:
    PosixChannel(Fd listener, fs::path path, InstanceHandler handler)
        : listener_(std::move(listener)), path_(std::move(path)), handler_(std::move(handler)) {
        int p[2];
        if (::pipe2(p, O_CLOEXEC) == 0) {
            stop_read_ = Fd(p[0]);
            stop_write_ = Fd(p[1]);
        }
        thread_ = std::thread([this] { serve(); });
    }
    ~PosixChannel() override {
        char c = 1;
        if (stop_write_) (void)!::write(stop_write_.get(), &c, 1);
        if (thread_.joinable()) thread_.join();
        ::unlink(path_.c_str());
    }

private:
    void serve() {
        for (;;) {
            pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {stop_read_.get(), POLLIN, 0}};
            int rc = ::poll(fds, stop_read_ ? 2 : 1, -1);
            if (rc < 0 && errno == EINTR) continue;
            if (rc < 0 || (fds[1].revents & POLLIN)) return;
            if (!(fds[0].revents & POLLIN)) continue;
            Fd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!peer) continue;
            ucred cred{};
            socklen_t len = sizeof(cred);
            if (::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) continue;
            std::string message;
            bool whole = false;
            char buf[4096];
            while (message.size() <= kInstanceMessageLimit && wait_for(peer.get(), POLLIN, kMessageMs)) {
                ssize_t n = ::read(peer.get(), buf, sizeof buf);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    whole = n == 0;
                    break;
                }
                message.append(buf, static_cast<std::size_t>(n));
            }
            if (!whole || message.size() > kInstanceMessageLimit) continue;
            char ok = 1;
            (void)!::write(peer.get(), &ok, 1);
            peer.reset();
            handler_(std::move(message));
        }
    }

    Fd listener_;
    fs::path path_;
    InstanceHandler handler_;
    Fd stop_read_, stop_write_;
    std::thread thread_;
};

}  // namespace

Result<InstanceClaim> claim_instance(std::string_view name, std::string_view message, InstanceHandler on_message) {
    KTRY_ASSIGN(fs::path dir, channel_folder(name));
    const fs::path path = dir / "instance";
    KTRY_ASSIGN(sockaddr_un addr, address_of(path));
    for (int attempt = 0; attempt < 2; ++attempt) {
        KTRY_ASSIGN(Fd client, new_socket());
        if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
            KTRY(hand_over(client.get(), message));
            return InstanceClaim{};
        }
        if (errno != ECONNREFUSED && errno != ENOENT)
            return fail("Could not reach the running Kestrel Client: " + errno_text(errno));
        // Nobody listens: a socket left by a run that ended goes, and this run takes the channel.
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path.c_str());
        KTRY_ASSIGN(Fd listener, new_socket());
        if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
            if (::listen(listener.get(), 8) != 0) return fail("Could not listen on the channel: " + errno_text(errno));
            return InstanceClaim{std::make_unique<PosixChannel>(std::move(listener), path, std::move(on_message))};
        }
        // Another start took it between our two steps: hand the message to that one.
        if (errno != EADDRINUSE) return fail("Could not make the channel: " + errno_text(errno));
    }
    return fail("Could not reach the running Kestrel Client.");
}

}  // namespace kestrel::platform
