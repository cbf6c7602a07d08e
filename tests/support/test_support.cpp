#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/env.hpp"
#include "platform/fs.hpp"
#include "platform/script_runner.hpp"
#include "program/commands.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace kestrel::test {

// The atomic counter keeps names apart within a process, the random number between processes.
// create_directory returns false for a folder that already exists, so a name already taken leads
// to another try and is never shared.
TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    fs::path base = platform::temp_folder();
    for (;;) {
        fs::path candidate = base / ("kestrel-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
}

namespace {

// Read-only files left by a test must not keep the folder alive. Links a test made are not
// followed: what they lead to is not the folder's.
void make_writable(const fs::path& folder) {
    std::error_code ec;
    // An error while listing ends the loop quietly, as this runs from a destructor.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const platform::EntryKind kind = platform::entry_kind(it->path());
        if (kind == platform::EntryKind::Link) continue;
        (void)platform::set_read_only(it->path(), false);
        if (kind == platform::EntryKind::Folder) make_writable(it->path());
    }
}

}  // namespace

TempDir::~TempDir() {
    // Has to come before remove_tree, which could otherwise be stopped by read-only entries.
    make_writable(path_);
    (void)platform::remove_tree(path_);
}

// The old value is read before the new one is set. It is an optional, so a variable that was unset
// is handed back as unset, not as empty text.
ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name), old_(platform::env(name)) {
    platform::set_env(name, value);
}

ScopedEnv::~ScopedEnv() { platform::set_env(name_.c_str(), old_); }

// The initializers use root, so it must be constructed before both variables.
Sandbox::Sandbox()
    : appdata("APPDATA", platform::path_text(root / "AppData/Roaming")),
      localappdata("LOCALAPPDATA", platform::path_text(root / "AppData/Local")) {
    fs::create_directories(appdata_dir());
    fs::create_directories(local_dir());
}

// Binary mode keeps "\n" from becoming "\r\n" on Windows. ASSERT_TRUE leaves only this function:
// the test is marked failed, but the caller runs on.
void write_text(const fs::path& p, std::string_view text) {
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
    ASSERT_TRUE(f.good()) << "could not write " << p;
}

// A file that cannot be opened reads as empty text.
std::string read_text(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

fs::path exe_dir() {
#ifdef _WIN32
    wchar_t buf[MAX_PATH];
    DWORD n = ::GetModuleFileNameW(nullptr, buf, MAX_PATH);
    return fs::path(std::wstring(buf, n)).parent_path();
#else
    return fs::read_symlink("/proc/self/exe").parent_path();
#endif
}

fs::path tool_path(std::string_view name) {
#ifdef _WIN32
    return exe_dir() / (std::string(name) + ".exe");
#else
    return exe_dir() / std::string(name);
#endif
}

app::Environment environment() { return app::Environment::of_this_user(); }

app::Context context(app::Dialogs* dialogs, app::WindowControl* window) {
    return app::Context{environment(), dialogs, window};
}

namespace {

const app::CommandRegistry& program_registry() {
    // Built on the first call and then kept; initialization of a local static is thread-safe.
    static const app::CommandRegistry registry = [] {
        app::CommandRegistry r;
        program::register_all_commands(r);
        return r;
    }();
    return registry;
}

}  // namespace

Result<Json> call(std::string_view command, std::string_view args_json, app::Context* ctx) {
    app::Context local = context();
    // Both branches are lvalues, so the caller's own context is passed on, not a copy.
    return program_registry().dispatch_text(command, args_json, ctx ? *ctx : local);
}

Result<Json> call(std::string_view command, Json::Object args, app::Context* ctx) {
    app::Context local = context();
    return program_registry().dispatch(command, Json(std::move(args)), ctx ? *ctx : local);
}

Json path_json(const fs::path& p) { return Json(platform::path_text(p)); }

Json parse(std::string_view text) {
    auto j = parse_json(text);
    // EXPECT does not stop the test, so bad text still needs a value to return: a default Json.
    EXPECT_TRUE(j.has_value()) << "bad JSON in test: " << text;
    return j ? *j : Json();
}

bool running_under_wine() {
#ifdef _WIN32
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports this function and the one in Windows does not.
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

#ifdef _WIN32
constexpr char kPathSeparator = ';';
constexpr const char* fake_powershell_name() { return "powershell.exe"; }
#else
constexpr char kPathSeparator = ':';
constexpr const char* fake_powershell_name() { return "powershell"; }
#endif

FakePowerShell::FakePowerShell()
    : path_("PATH", platform::path_text(exe_dir() / "fakebin") + kPathSeparator + platform::env("PATH").value_or("")),
      record_("KESTREL_FAKE_PS_RECORD", platform::path_text(dir_ / "args")) {
    // Windows never looks PowerShell up: the runner is handed the stand-in by its full path.
    platform::set_powershell_program_for_tests(exe_dir() / "fakebin" / fake_powershell_name());
}

FakePowerShell::~FakePowerShell() { platform::set_powershell_program_for_tests({}); }

void FakePowerShell::prints(std::string_view stdout_bytes, std::string_view stderr_bytes, int exit_code) {
    write_text(dir_ / "out", stdout_bytes);
    write_text(dir_ / "err", stderr_bytes);
    out_.emplace("KESTREL_FAKE_PS_STDOUT", platform::path_text(dir_ / "out"));
    err_.emplace("KESTREL_FAKE_PS_STDERR", platform::path_text(dir_ / "err"));
    code_.emplace("KESTREL_FAKE_PS_EXIT", std::to_string(exit_code));
}

// Each argument ends with a NUL, so "a\0\0b\0" gives "a", "" and "b". Bytes after the last NUL are
// dropped, and a missing record gives an empty list.
std::vector<std::string> read_record(const fs::path& record) {
    const std::string raw = read_text(record);
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\0') {
            out.push_back(raw.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

std::vector<std::string> FakePowerShell::args() const { return read_record(dir_ / "args"); }

bool FakePowerShell::ran() const { return fs::exists(dir_ / "args"); }

#ifndef _WIN32
LoopbackHttpServer::LoopbackHttpServer(Handler handler, int max_requests, std::chrono::seconds lifetime,
                                       const char* address)
    : handler_(std::move(handler)), address_(address) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address, &a.sin_addr) != 1) ADD_FAILURE() << "not an address: " << address;
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        ADD_FAILURE() << "cannot listen on 127.0.0.1";
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, max_requests, lifetime] { serve(max_requests, lifetime); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    stop_ = true;
    // The thread still polls the socket until it is joined, so closing comes after.
    thread_.join();
    if (fd_ >= 0) ::close(fd_);
}

void LoopbackHttpServer::serve(int max_requests, std::chrono::seconds lifetime) {
    auto deadline = std::chrono::steady_clock::now() + lifetime;
    for (int served = 0; !stop_ && served < max_requests && std::chrono::steady_clock::now() < deadline;) {
        pollfd p{fd_, POLLIN, 0};
        // The short wait lets the loop notice stop_ and the deadline within about 50 ms when no
        // client connects.
        if (::poll(&p, 1, 50) <= 0) continue;
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        // Counted on accept, so a client that never sends a full request uses up one too.
        ++served;
        answer(c);
        ::close(c);
    }
}

std::vector<std::string> LoopbackHttpServer::request_heads() const {
    // The server thread may be appending, so a copy is made under the lock.
    std::lock_guard guard(heads_lock_);
    return heads_;
}

void LoopbackHttpServer::answer(int c) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd p{c, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return;
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) return;
        request.append(buf, static_cast<std::size_t>(n));
    }
    {
        std::lock_guard guard(heads_lock_);
        heads_.push_back(request.substr(0, request.find("\r\n\r\n") + 2));
    }
    // "GET /target HTTP/1.1"
    std::size_t sp1 = request.find(' '), sp2 = request.find(' ', sp1 + 1);
    std::string target = sp1 == std::string::npos ? "" : request.substr(sp1 + 1, sp2 - sp1 - 1);
    Reply reply = handler_(target);
    std::string response = "HTTP/1.1 " + std::to_string(reply.status) + (reply.status < 400 ? " OK" : " Error") +
                           "\r\nContent-Type: " + reply.content_type +
                           (reply.location.empty() ? "" : "\r\nLocation: " + reply.location);
    std::string length = reply.content_length.value_or(std::to_string(reply.body.size()));
    if (!length.empty()) response += "\r\nContent-Length: " + length;
    response += "\r\nConnection: close\r\n\r\n";
    if (!reply.endless) {
        response += reply.body;
        if (::send(c, response.data(), response.size(), MSG_NOSIGNAL) > 0) body_bytes_ += reply.body.size();
        return;
    }
    if (::send(c, response.data(), response.size(), MSG_NOSIGNAL) <= 0 || reply.body.empty()) return;
    // Until the client hangs up (a send fails) or a long wait for it to read.
    for (std::size_t sent = 0; sent < kEndlessCap && !stop_;) {
        pollfd p{c, POLLOUT, 0};
        if (::poll(&p, 1, 10000) <= 0) return;
        ssize_t n = ::send(c, reply.body.data(), reply.body.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
        body_bytes_ += static_cast<std::size_t>(n);
    }
}
#endif

}  // namespace kestrel::test
