#pragma once
// Pieces the POSIX implementations share: owned descriptors, the read and write loops, child
// process set-up, system libraries loaded by name, and the libcurl transfers. Internal to
// platform/posix. (Temporary file names, the same on both systems, are in platform/temp_files.hpp.)
#include <spawn.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "platform/web.hpp"

namespace kestrel::platform::posix {

// The C library's text for an errno value.
std::string errno_text(int error);

// A file descriptor closed when its owner goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset();
    // Closes now, saying whether that worked (a write may only fail at the close).
    Status close();

private:
    int fd_ = -1;
};

// Opens with O_CLOEXEC added, retrying on EINTR. Error: the system's description.
Result<Fd> open_fd(const std::filesystem::path& path, int flags, int mode = 0);

// Writes every byte, retrying on EINTR. Error: the system's description.
Status write_all(int fd, std::string_view bytes);
// Reads until the end, appending to `out`; room for `size_hint` more bytes is made first.
// Error: the system's description.
Status read_all(int fd, std::string& out, std::size_t size_hint = 0);

// How a child starts: standard input from /dev/null, the given descriptors placed on the child's
// own numbers, and nothing else inherited (descriptors the window toolkit or another thread opened
// without close-on-exec must not leak into it).
class SpawnActions {
public:
    // Each pair: a descriptor of ours and the number it takes in the child.
    explicit SpawnActions(std::vector<std::pair<int, int>> placed = {});
    ~SpawnActions();
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// The argument vector of a child: the program, then each argument, then a null.
class Argv {
public:
    Argv(std::string program, std::vector<std::string> args);
    Argv(const Argv&) = delete;
    Argv& operator=(const Argv&) = delete;
    char* const* get() { return pointers_.data(); }
    const char* program() const { return strings_.front().c_str(); }

private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
};

// The process environment, as posix_spawn takes it.
char* const* environment();

// A library of the system by its versioned name ("libcurl.so.4"), found where the program's own
// libraries are: the one this process has loaded already, else loaded now. It stays loaded (a
// caller abandoned while it still runs may be inside it). Null, with the loader's words in `why`,
// when it cannot be loaded.
void* system_library(const char* soname, std::string& why);

// libcurl's versioned name (the build's KESTREL_CURL_SONAME; the Debian package depends on the
// package holding it). It is loaded by the first request, not linked.
inline constexpr const char* kCurlLibrary = KESTREL_CURL_SONAME;

// Loads libcurl and sets it up, once for the process (the transfers below call it too; when it
// cannot be loaded, they fail saying so).
void http_init();
// Makes every transfer under way end promptly with an error, and every later one fail at once.
void http_cancel_all();

// libcurl transfers with a limit on the whole transfer and on the bytes of the answer, which is
// checked while it arrives: past `max_bytes` the transfer ends with an error, whatever the length
// header said (a call without a limit gets kDefaultAnswerLimit, 1 MiB). Redirects are followed
// only to the same host and never from https to plain http (see redirect_allowed); a download is
// redirected only to https. Error: the transport's description (no answer, time-out, refused
// connection, an answer too large, a redirect refused), or "web requests: libcurl is not
// installed (…)" when the library cannot be loaded; any HTTP status is an answer to http_get, and
// one of 400 or more makes http_download fail with "HTTP {status}".
Result<HttpResponse> http_get(const std::string& url, std::chrono::milliseconds timeout,
                              std::size_t max_bytes = kDefaultAnswerLimit);
Status http_download(const std::string& url, const std::filesystem::path& dest, std::chrono::milliseconds timeout,
                     std::uintmax_t max_bytes);
// SHA-256 of a file as 64 lower-case hex digits. Error: the system's description.
Result<std::string> sha256_file(const std::filesystem::path& p);
// SHA-256 of bytes in hand, the same way.
std::string sha256_bytes(std::string_view bytes);

}  // namespace kestrel::platform::posix
