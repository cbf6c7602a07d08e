#pragma once
// Small helpers shared by the unit tests: temporary folders, environment overrides, files.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.hpp"
#include "app/registry.hpp"
#include "core/json.hpp"

namespace kestrel::test {

namespace fs = std::filesystem;

// A fresh folder, removed with everything in it at the end of the scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(std::string_view rel) const { return path_ / fs::path(std::string(rel)); }

private:
    fs::path path_;
};

// Sets (or removes) one environment variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// APPDATA and LOCALAPPDATA pointed at two folders of a fresh TempDir.
struct Sandbox {
    TempDir root;
    ScopedEnv appdata;
    ScopedEnv localappdata;
    Sandbox();
    fs::path appdata_dir() const { return root / "AppData/Roaming"; }
    fs::path local_dir() const { return root / "AppData/Local"; }
    fs::path data_dir() const { return appdata_dir() / "KestrelClient"; }
};

void write_text(const fs::path& p, std::string_view text);  // creates parent folders
std::string read_text(const fs::path& p);

// Folder of the running test program; helper tools are built beside it.
fs::path exe_dir();
// A helper program beside the tests ("fake_game_client" -> ".../fake_game_client[.exe]").
fs::path tool_path(std::string_view name);

// This process's environment: the data folder below APPDATA (which a Sandbox points into its own
// folder) and the system clock.
app::Environment environment();

// A context in this process's environment (the data folder below APPDATA, which a Sandbox points
// into its own folder, and the system clock), with the given dialogs and window.
app::Context context(app::Dialogs* dialogs = nullptr, app::WindowControl* window = nullptr);

// Runs a command through the full registry and answers its result or error; without a context,
// in a fresh one of this process's environment. The arguments are the page's JSON text, or an
// object built as JSON values: call("read_active_flags", {{"versionDir", path_json(dir)}}).
Result<Json> call(std::string_view command, std::string_view args_json = "{}", app::Context* ctx = nullptr);
Result<Json> call(std::string_view command, Json::Object args, app::Context* ctx = nullptr);
// A path as the page sends it: its UTF-8 text.
Json path_json(const fs::path& p);
Json parse(std::string_view json_text);  // fails the test on bad JSON

bool running_under_wine();

// The arguments the recording stand-in (the test build of `powershell`, under any name) wrote to
// its record file, in order.
std::vector<std::string> read_record(const fs::path& record);

// The test build of `powershell` first on the search path for the scope. It records the
// arguments it receives and prints what `prints` names.
class FakePowerShell {
public:
    FakePowerShell();
    ~FakePowerShell();
    FakePowerShell(const FakePowerShell&) = delete;
    FakePowerShell& operator=(const FakePowerShell&) = delete;
    // Standard output and error bytes and the exit status of every later run.
    void prints(std::string_view stdout_bytes, std::string_view stderr_bytes = "", int exit_code = 0);
    // The arguments of the last run, in order.
    std::vector<std::string> args() const;
    bool ran() const;

private:
    TempDir dir_;
    ScopedEnv path_;
    ScopedEnv record_;
    std::optional<ScopedEnv> out_, err_, code_;
};

#ifndef _WIN32
// An HTTP/1.1 server on 127.0.0.1 for the scope. Each request's target ("/path?query") goes to the
// handler, whose reply is sent as a whole response with "Connection: close". It serves at most
// `max_requests` and stops after `lifetime`, so a test can never leave it running.
class LoopbackHttpServer {
public:
    struct Reply {
        int status = 200;
        std::string body;
        std::string content_type = "application/octet-stream";
        std::string location = {};  // sent as the Location header when not empty
        // Hostile answers: the body sent again and again until the client goes away (at most
        // kEndlessCap bytes), and a Content-Length of the reply's choosing ("" sends none).
        bool endless = false;
        std::optional<std::string> content_length = {};
    };
    using Handler = std::function<Reply(const std::string& target)>;
    static constexpr std::size_t kEndlessCap = std::size_t{256} << 20;

    // `address`: another loopback address stands in for another host (127.0.0.2).
    explicit LoopbackHttpServer(Handler handler, int max_requests = 64,
                                std::chrono::seconds lifetime = std::chrono::seconds(60),
                                const char* address = "127.0.0.1");
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::string host() const { return address_ + ":" + std::to_string(port_); }
    // The request line and headers of every request served so far, in order.
    std::vector<std::string> request_heads() const;
    // The bytes of the bodies sent so far.
    std::size_t body_bytes_sent() const { return body_bytes_.load(); }
    std::string url(std::string_view path) const { return "http://" + host() + std::string(path); }

private:
    void serve(int max_requests, std::chrono::seconds lifetime);
    void answer(int connection);

    Handler handler_;
    mutable std::mutex heads_lock_;
    std::vector<std::string> heads_;
    std::string address_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> body_bytes_{0};
    std::thread thread_;
};
#endif

}  // namespace kestrel::test

// Skips the current test when it cannot mean anything under Wine, saying why.
#define KESTREL_SKIP_UNDER_WINE(reason) \
    do {                                \
        if (::kestrel::test::running_under_wine()) GTEST_SKIP() << reason; \
    } while (0)
