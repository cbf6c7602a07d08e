// Web answers of any shape from a loopback stand-in of the game's web API, through the real
// request and the game-info readers. The first input byte chooses the answer's form (status, a
// length header that is honest, missing, too small or far too large, a body sent once or without
// end, a redirect to the same host or to another one); the rest is the body, or the redirect's
// address. Whatever comes: the answer kept is within its limit, no other host is asked, and a
// name read from it is clean, valid and short.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <thread>

#include "core/text.hpp"
#include "fuzz_support.hpp"
#include "platform/web.hpp"
#include "sessions/game_info.hpp"

using namespace kestrel;

namespace {

constexpr std::size_t kLimit = 4096;
constexpr std::size_t kEndlessCap = std::size_t{8} << 20;

struct Reply {
    int status = 200;
    std::string length;  // the Content-Length sent, or none when empty
    std::string location;
    std::string body;
    bool endless = false;
};

// One listening socket on a loopback address, answering each request with the reply of the moment.
class StandIn {
public:
    explicit StandIn(const char* address) : address_(address) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        FUZZ_EXPECT(::inet_pton(AF_INET, address, &a.sin_addr) == 1);
        socklen_t len = sizeof a;
        FUZZ_EXPECT(fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 16) == 0 &&
                    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0);
        port_ = ntohs(a.sin_port);
        std::thread([this] { serve(); }).detach();  // for the life of the process
    }

    std::string url(std::string_view path) const {
        return "http://" + address_ + ":" + std::to_string(port_) + std::string(path);
    }
    void set(Reply r) {
        std::lock_guard g(lock_);
        reply_ = std::move(r);
    }
    std::size_t requests() const { return requests_.load(); }

private:
    void serve() {
        for (;;) {
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            answer(c);
            ::close(c);
        }
    }

    void answer(int c) {
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) return;
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) return;
            request.append(buf, static_cast<std::size_t>(n));
        }
        ++requests_;
        Reply r;
        {
            std::lock_guard g(lock_);
            r = reply_;
        }
        std::string head = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nConnection: close\r\n";
        if (!r.location.empty()) head += "Location: " + r.location + "\r\n";
        if (!r.length.empty()) head += "Content-Length: " + r.length + "\r\n";
        head += "\r\n";
        if (!r.endless) head += r.body;
        if (::send(c, head.data(), head.size(), MSG_NOSIGNAL) <= 0 || !r.endless || r.body.empty()) return;
        for (std::size_t sent = 0; sent < kEndlessCap;) {
            pollfd p{c, POLLOUT, 0};
            if (::poll(&p, 1, 5000) <= 0) return;
            ssize_t n = ::send(c, r.body.data(), r.body.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }

    std::string address_;
    int fd_ = -1;
    int port_ = 0;
    std::mutex lock_;
    Reply reply_;
    std::atomic<std::size_t> requests_{0};
};

StandIn& api() {
    static auto* s = new StandIn("127.0.0.1");
    return *s;
}
StandIn& elsewhere() {
    static auto* s = new StandIn("127.0.0.2");
    return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned form = data[0];
    const std::string rest(fuzz::as_text(data + 1, size - 1));
    constexpr int kStatuses[] = {200, 200, 302, 404};
    Reply r;
    r.status = kStatuses[form & 3];
    r.endless = (form & 4) != 0;
    switch ((form >> 3) & 3) {
        case 0: r.length = r.endless ? "" : std::to_string(rest.size()); break;
        case 1: r.length = ""; break;
        case 2: r.length = std::to_string(rest.size() / 2); break;
        default: r.length = "99999999999"; break;
    }
    if (r.status == 302) {
        switch ((form >> 5) & 3) {
            case 0: r.location = elsewhere().url("/icon.png"); break;
            case 1: r.location = "/final"; break;
            case 2: r.location = "http://127.0.0.2/" + rest.substr(0, 64); break;
            default: r.location = rest.substr(0, 200); break;
        }
        // A header holds one line.
        for (char& c : r.location)
            if (c == '\r' || c == '\n') c = ' ';
    }
    r.body = rest;
    api().set(r);
    elsewhere().set(Reply{200, "9", "", "elsewhere", false});

    const std::size_t asked_elsewhere = elsewhere().requests();
    platform::WebQuery q;
    q.url = api().url("/answer");
    q.timeout = std::chrono::seconds(10);
    q.max_bytes = kLimit;
    std::string body;
    bool answered = false;
    q.read_response = [&](const platform::HttpResponse& response) {
        answered = true;
        body = response.body;
        return std::string("answered");
    };
    (void)platform::ask_web_service(q);
    FUZZ_EXPECT(elsewhere().requests() == asked_elsewhere);
    if (!answered) return 0;
    FUZZ_EXPECT(body.size() <= kLimit);
    if (auto name = sessions::game_name_of(body)) {
        FUZZ_EXPECT(!name->empty() && name->size() <= 100 && is_valid_utf8(*name));
        FUZZ_EXPECT(clean_shown_text(*name) == *name);
    }
    (void)sessions::universe_of(body);
    (void)sessions::icon_url_of(body);
    if (sessions::is_icon_png(body)) FUZZ_EXPECT(body.starts_with("\x89PNG\r\n\x1a\n"));
    return 0;
}
