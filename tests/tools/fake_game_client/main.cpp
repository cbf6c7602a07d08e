// fake_game_client: behaves like the game client from the outside. Copied into a version
// folder as RobloxPlayerBeta.exe and started, it creates a new player log in
// $LOCALAPPDATA/Roblox/logs, writes a join session over about two seconds, then keeps running
// and appends a heartbeat line every second until it is ended.
//
// What the session says can be changed by a file `fake_session.txt` beside the executable,
// `key=value` lines:
//   place, universe, job, server, port   the joined game and server
//   denied                               comma-separated flags the client refuses (by default,
//                                        as the game does: every flag of its ClientAppSettings.json
//                                        that is not on the game's list of allowed flags)
//   lifetime                             seconds after which it ends on its own (default never)
// An argument `roblox://experiences/start?placeId=…&gameInstanceId=…` (as the URI handler
// would pass it) sets the place and the job.
// KESTREL_FAKE_CLIENT_LIFETIME (seconds) makes it end on its own, so a test that dies cannot
// leave it behind.
//
// Copied as `sober` it behaves like Sober instead: the log goes to
// $HOME/.var/app/org.vinegarhq.Sober/data/sober/sober_logs/<date>.log (latest.log made a link to
// it), every game line behind "info: Roblox: " and some lines of Sober's own ("info: app: …")
// between them; the session file is read from the Sober folder.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../tool_support.hpp"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

struct Session {
    std::string place = "4442272183";
    std::string universe = "994732206";
    std::string job = "6f1c2a9e-3b7d-4c8e-9a51-2d0f7e4b8c13";
    std::string server = "10.0.0.5";
    std::string port = "53211";
    std::optional<std::vector<std::string>> denied;  // nullopt: the game's own rule
    double lifetime = 0;
};

fs::path own_folder() {
#ifdef _WIN32
    wchar_t buf[32768];
    DWORD n = GetModuleFileNameW(nullptr, buf, 32768);
    return fs::path(std::wstring(buf, n)).parent_path();
#else
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path();
#endif
}

unsigned long own_pid() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(::getpid());
#endif
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= s.size()) {
        std::size_t end = s.find(sep, start);
        if (end == std::string::npos) end = s.size();
        if (end > start) out.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

void read_session_file(const fs::path& file, Session& s) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "place") s.place = value;
        else if (key == "universe") s.universe = value;
        else if (key == "job") s.job = value;
        else if (key == "server") s.server = value;
        else if (key == "port") s.port = value;
        else if (key == "denied") s.denied = split(value, ',');
        else if (key == "lifetime") s.lifetime = std::atof(value.c_str());
    }
}

void read_start_uri(const std::string& uri, Session& s) {
    auto q = uri.find('?');
    if (uri.rfind("roblox://", 0) != 0 || q == std::string::npos) return;
    for (const auto& pair : split(uri.substr(q + 1), '&')) {
        auto eq = pair.find('=');
        if (eq == std::string::npos) continue;
        std::string key = pair.substr(0, eq), value = pair.substr(eq + 1);
        if (key == "placeId" && !value.empty()) s.place = value;
        if (key == "gameInstanceId" && !value.empty()) s.job = value;
    }
}

std::tm utc(std::time_t t) {
    std::tm tm{};
#ifdef _WIN32
    gmtime_s(&tm, &t);
#else
    gmtime_r(&t, &tm);
#endif
    return tm;
}

class Log {
public:
    Log(const fs::path& file, unsigned long pid, std::string prefix)
        : start_(Clock::now()), thread_(pid & 0xffff), prefix_(std::move(prefix)) {
#ifdef _WIN32
        f_ = _wfopen(file.wstring().c_str(), L"ab");
#else
        f_ = std::fopen(file.c_str(), "ab");
#endif
    }
    ~Log() {
        if (f_) std::fclose(f_);
    }
    bool ok() const { return f_ != nullptr; }

    // The game's prefix: UTC time with milliseconds, seconds since start, thread id, level.
    void line(const char* channel, const std::string& text) {
        if (!f_) return;
        auto now = Clock::now();
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
        std::tm tm = utc(Clock::to_time_t(now));
        double up = std::chrono::duration<double>(now - start_).count();
        std::fprintf(f_, "%s%04d-%02d-%02dT%02d:%02d:%02d.%03dZ,%.6f,%04lx,6 [%s] %s\n", prefix_.c_str(), tm.tm_year + 1900,
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms), up, thread_,
                     channel, text.c_str());
        std::fflush(f_);
    }
    // A line of the client's own, as it is (Sober's "info: app: …").
    void raw(const std::string& text) {
        if (!f_) return;
        std::fprintf(f_, "%s\n", text.c_str());
        std::fflush(f_);
    }

private:
    std::FILE* f_ = nullptr;
    Clock::time_point start_;
    unsigned long thread_;
    std::string prefix_;
};

// The game's published list of the flags it applies from ClientAppSettings.json (2025-09-29).
const char* const kAllowedFlags[] = {
    "DFIntCSGLevelOfDetailSwitchingDistance", "DFIntCSGLevelOfDetailSwitchingDistanceL12",
    "DFIntCSGLevelOfDetailSwitchingDistanceL23", "DFIntCSGLevelOfDetailSwitchingDistanceL34",
    "FFlagHandleAltEnterFullscreenManually", "DFFlagTextureQualityOverrideEnabled", "DFIntTextureQualityOverride",
    "FIntDebugForceMSAASamples", "DFFlagDisableDPIScale", "FFlagDebugGraphicsPreferD3D11", "FFlagDebugSkyGray",
    "DFFlagDebugPauseVoxelizer", "DFIntDebugFRMQualityLevelOverride", "FIntFRMMaxGrassDistance",
    "FIntFRMMinGrassDistance", "FFlagDebugGraphicsPreferVulkan", "FFlagDebugGraphicsPreferOpenGL",
    "FIntGrassMovementReducedMotionFactor"};

// The names of a flat flag file's members: every string that a ':' follows. With `member`, only
// those inside that member's object (Sober's config.json keeps the flags in "fflags").
std::vector<std::string> flag_names(const fs::path& file, const std::string& member = {}) {
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!member.empty()) {
        std::size_t key = text.find('"' + member + '"');
        std::size_t open = key == std::string::npos ? key : text.find('{', key);
        std::size_t close = open == std::string::npos ? open : text.find('}', open);
        text = close == std::string::npos ? std::string() : text.substr(open, close - open);
    }
    std::vector<std::string> names;
    for (std::size_t at = 0; (at = text.find('"', at)) != std::string::npos;) {
        std::size_t end = text.find('"', at + 1);
        if (end == std::string::npos) break;
        std::size_t next = text.find_first_not_of(" \t\r\n", end + 1);
        if (next != std::string::npos && text[next] == ':') names.push_back(text.substr(at + 1, end - at - 1));
        at = end + 1;
    }
    return names;
}

std::vector<std::string> denied_by_list(const fs::path& flag_file, const std::string& member = {}) {
    std::vector<std::string> denied;
    for (const std::string& name : flag_names(flag_file, member)) {
        bool allowed = false;
        for (const char* a : kAllowedFlags) allowed = allowed || name == a;
        if (!allowed) denied.push_back(name);
    }
    return denied;
}

bool running_as_sober(char** argv) {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) self = argv[0] ? fs::path(argv[0]) : fs::path();
    return self.filename() == "sober";
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = kestrel::tools::arguments(argc, argv);

    const bool sober = running_as_sober(argv);
    const fs::path sober_folder = kestrel::tools::env_path("HOME") / ".var" / "app" / "org.vinegarhq.Sober";
    Session session;
    read_session_file((sober ? sober_folder : own_folder()) / "fake_session.txt", session);
    for (const auto& a : args) read_start_uri(a, session);

    double lifetime = session.lifetime;
    if (const char* v = std::getenv("KESTREL_FAKE_CLIENT_LIFETIME")) lifetime = std::atof(v);
    const auto started = Clock::now();
    auto expired = [&] {
        return lifetime > 0 && std::chrono::duration<double>(Clock::now() - started).count() >= lifetime;
    };

    const unsigned long pid = own_pid();
    std::optional<Log> log;
    if (sober && !kestrel::tools::env_path("HOME").empty()) {
        fs::path folder = sober_folder / "data" / "sober" / "sober_logs";
        std::error_code ec;
        fs::create_directories(folder, ec);
        std::tm tm = utc(Clock::to_time_t(started));
        char name[96];
        std::snprintf(name, sizeof name, "%04d-%02d-%02d_%02d-%02d-%02d_%05lx.log", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, pid & 0xfffff);
        log.emplace(folder / name, pid, "info: Roblox: ");
        if (!log->ok()) log.reset();
        fs::remove(folder / "latest.log", ec);
        fs::create_symlink(name, folder / "latest.log", ec);
        if (log) {
            log->raw("info: app: lifecycle: app_start delta=0.04ms");
            std::string given;
            for (const auto& a : args) given += " " + a;
            log->raw("info: app: started with:" + given);
        }
    } else if (fs::path local = kestrel::tools::env_path("LOCALAPPDATA"); !local.empty()) {
        fs::path folder = local / "Roblox" / "logs";
        std::error_code ec;
        fs::create_directories(folder, ec);
        std::tm tm = utc(Clock::to_time_t(started));
        char name[96];
        std::snprintf(name, sizeof name, "0.600.0.6000500_%04d%02d%02dT%02d%02d%02dZ_Player_%05lX_last.log",
                      tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, pid & 0xfffff);
        log.emplace(folder / name, pid, "");
        if (!log->ok()) log.reset();  // no log folder: run all the same
    }
    auto write = [&](const char* channel, const std::string& text) {
        if (log) log->line(channel, text);
    };

    write("FLog::Output", "RobloxPlayerBeta 0.600.0.6000500 starting, pid " + std::to_string(pid));
    write("FLog::Output", "Settings Date timestamp is " + std::to_string(Clock::to_time_t(started)));
    // What it was started with, one argument a line, so a test can see a link arrive whole.
    for (const auto& a : args) write("FLog::Output", "Started with argument: " + a);
    const std::vector<std::string> denied =
        session.denied ? *session.denied
        : sober        ? denied_by_list(sober_folder / "config" / "sober" / "config.json", "fflags")
                       : denied_by_list(own_folder() / "ClientSettings" / "ClientAppSettings.json");
    for (const auto& flag : denied) write("FLog::ClientSettings", "Denied local configuration for: " + flag);
    pause_ms(400);
    write("FLog::Output", "! Joining game '" + session.job + "' place " + session.place + " at " + session.server);
    pause_ms(400);
    write("FLog::Network", "UDMUX Address = " + session.server + ", Port = " + session.port +
                               " | RCC Server Address = 10.96.0.14, Port = 60312");
    write("FLog::Network", "Connection accepted from " + session.server + "|" + session.port);
    pause_ms(600);
    write("FLog::GameJoinLoadTime", "Report game_join_loadtime: placeid:" + session.place +
                                        ", visitid:0, userid:0, universeid:" + session.universe +
                                        ", joinTime:1.412, dataModelTime:0.873");
    // Sober's own words never count as the game's, even where they look like them.
    if (sober && log) log->raw("info: app: ! Joining game 'not-a-game' place 1 at 0.0.0.0");
    for (unsigned long beat = 1; !expired(); ++beat) {
        pause_ms(1000);
        write("FLog::Output", "Heartbeat " + std::to_string(beat) + ": fps 60.0, ping 38 ms");
    }
    return 0;
}
