#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <set>
#include <thread>

#include "app/dialogs.hpp"
#include "diagnostics/diagnostics.hpp"
#include "dlss5/dlss5.hpp"
#include "platform/fs.hpp"
#include "platform/started_process.hpp"
#include "platform/system_info.hpp"
#include "platform/processes.hpp"
#include "support/test_support.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fstream>
#endif

using namespace kestrel;
using namespace kestrel::test;
using diagnostics::Check;
using diagnostics::Line;
using diagnostics::State;

namespace {

// Whether a process of this image name runs (the stand-in probe must not outlive its report).
bool image_runs(const std::string& image) {
    auto processes = platform::snapshot_processes();
    if (!processes) return false;
    for (const auto& p : *processes)
        if (p.image_name == image) return true;
    return false;
}


constexpr std::uint64_t kNow = 1765715400;  // 2025-12-14 12:30:00 UTC

// Long enough for every probe on a machine under load: what is tested here is what the probes
// answer, not how fast.
diagnostics::Options patient(bool redact = false) {
    diagnostics::Options o;
    o.limit = std::chrono::minutes(2);
    o.redact = redact;
    return o;
}

// A context whose clock stands still, in the sandbox's data folder.
app::Context fixed_context(const Sandbox& box, app::Dialogs* dialogs = nullptr) {
    return app::Context{app::Environment{app::DataFolder(box.data_dir()), [] { return kNow; }}, dialogs, nullptr};
}

// One installation as the game lays it out; `flags` null: no flag file.
fs::path make_install(const fs::path& version_dir, const char* flags) {
    write_text(version_dir / "RobloxPlayerBeta.exe", "MZ");
    if (flags) write_text(version_dir / "ClientSettings/ClientAppSettings.json", flags);
    return version_dir;
}

void set_mtime(const fs::path& file, std::uint64_t epoch) {
    auto sys = std::chrono::sys_seconds(std::chrono::seconds(static_cast<std::int64_t>(epoch)));
    fs::last_write_time(file, std::chrono::file_clock::from_sys(sys));
}

// The report's lines by id.
std::map<std::string, Json> lines_by_id(const Json& report) {
    std::map<std::string, Json> out;
    for (const Json& section : report.find("sections")->as_array())
        for (const Json& line : section.find("checks")->as_array()) out[line.find("id")->as_string()] = line;
    return out;
}

std::string field(const Json& line, const char* key) { return line.find(key)->as_string(); }

std::vector<std::string> keys_of(const Json& o) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : o.as_object()) keys.push_back(k);
    return keys;
}

// A check that blocks until released, counting its runs.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> runs{0};
    void release() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        cv.notify_all();
    }
};

Check blocking_check(std::string id, std::shared_ptr<Gate> gate) {
    return Check{"system", std::move(id), "Blocking", [gate] {
                     ++gate->runs;
                     std::unique_lock lock(gate->mutex);
                     gate->cv.wait(lock, [&] { return gate->open; });
                     return std::vector<Line>{Line{"Blocking", State::Ok, "ended", ""}};
                 }};
}

Check constant_check(std::string section, std::string id, std::vector<Line> lines) {
    return Check{std::move(section), std::move(id), "Constant", [lines] { return lines; }};
}

// The graphics drivers (and the system's graphics services) this process has loaded: none may be,
// whatever the report asked them.
std::vector<std::string> drivers_loaded_here() {
    std::vector<std::string> found;
#ifdef _WIN32
    for (const wchar_t* name : {L"d3d12.dll", L"dxgi.dll", L"d3dcompiler_47.dll", L"dcomp.dll", L"d3d11.dll",
                                L"vulkan-1.dll", L"opengl32.dll", L"_nvngx.dll"})
        if (GetModuleHandleW(name)) found.push_back(platform::path_text(fs::path(name)));
#else
    // The GL and EGL dispatch libraries come with the web engine's own library; the drivers behind
    // them are loaded only by a renderer query.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        for (const char* driver : {"libEGL_mesa", "libGLX_mesa", "_dri.so", "libgallium", "libvulkan", "libLLVM",
                                   "libnvidia"})
            if (line.find(driver) != std::string::npos) found.push_back(line.substr(line.find('/')));
#endif
    return found;
}

// Each driver check's id, as the report names it.
std::vector<std::string> driver_ids() {
    std::vector<std::string> ids;
    for (const diagnostics::DriverCheck& d : diagnostics::driver_checks()) ids.emplace_back(d.id);
    return ids;
}

}  // namespace

TEST(Diagnostics, ReportShapeInADemoLikeSandbox) {
    Sandbox box;
    fs::path local = box.local_dir();
    fs::path roblox = make_install(local / "Roblox" / "Versions" / "version-2a5b8c1d9e0f4a37", R"({"FFlagA": true})");
    fs::path blox = make_install(local / "Bloxstrap" / "Versions" / "version-6c1e0f3b7a9d2e58", R"({})");
    fs::path bare = make_install(local / "Fishstrap" / "Versions" / "version-0123456789abcdef", nullptr);
    ASSERT_TRUE(platform::set_read_only(blox / "ClientSettings/ClientAppSettings.json", true));
    set_mtime(roblox / "RobloxPlayerBeta.exe", kNow - 100);
    set_mtime(blox / "RobloxPlayerBeta.exe", kNow - 200);
    set_mtime(bare / "RobloxPlayerBeta.exe", kNow - 300);
    // Spelled piece by piece as the program spells them, so that the texts compare on Windows too.
    fs::path logs = local / "Roblox" / "logs";
    write_text(logs / "0.650.0.6500000_20251214T101500Z_Player_A1B2C_last.log", "log");
    write_text(logs / "0.650.0.6500000_20251214T090000Z_Player_D3E4F_last.log", "older");
    set_mtime(logs / "0.650.0.6500000_20251214T101500Z_Player_A1B2C_last.log", kNow - (2 * 3600 + 5 * 60));
    set_mtime(logs / "0.650.0.6500000_20251214T090000Z_Player_D3E4F_last.log", kNow - 4 * 3600);
    // The runtime with this build's digest stood in by the sandbox's own.
    write_text(box.data_dir() / "dlss5/nvngx_dlssnr.dll", "runtime bytes");
    auto digest = platform::file_sha256(box.data_dir() / "dlss5/nvngx_dlssnr.dll");
    ASSERT_TRUE(digest) << digest.error();
    dlss5::set_runtime_source_for_tests(dlss5::RuntimeSource{"http://127.0.0.1:9/runtime", *digest});

    app::Context ctx = fixed_context(box);
    const Json report = diagnostics::report(ctx.env, patient());
    dlss5::set_runtime_source_for_tests(std::nullopt);
    std::cout << report.find("text")->as_string();
    // The renderer and adapter checks were answered by the driver probe, in a process of its own.
    EXPECT_EQ(drivers_loaded_here(), std::vector<std::string>());

    EXPECT_EQ(keys_of(report),
              (std::vector<std::string>{"product", "version", "generatedAt", "redacted", "sections", "text"}));
    EXPECT_EQ(field(report, "product"), "Kestrel Client");
    EXPECT_EQ(field(report, "version"), "1.0.0");
    EXPECT_EQ(report.find("generatedAt")->to_uint64(), kNow);
    EXPECT_EQ(*report.find("redacted"), Json(false));
    std::vector<std::string> section_ids;
    std::set<std::string> ids;
    for (const Json& section : report.find("sections")->as_array()) {
        EXPECT_EQ(keys_of(section), (std::vector<std::string>{"id", "title", "checks"}));
        section_ids.push_back(field(section, "id"));
        EXPECT_FALSE(section.find("checks")->as_array().empty()) << field(section, "id") << " is empty";
        for (const Json& line : section.find("checks")->as_array()) {
            EXPECT_EQ(keys_of(line), (std::vector<std::string>{"id", "label", "state", "mark", "value", "detail"}));
            std::string state = field(line, "state"), mark = field(line, "mark");
            EXPECT_TRUE((state == "ok" && mark == "\u2713") || (state == "failed" && mark == "\u2717") ||
                        (state == "none" && mark == "\u2014"))
                << state << " " << mark;
            // A failure always says why.
            if (state == "failed") {
                EXPECT_FALSE(field(line, "detail").empty()) << field(line, "id");
            }
            EXPECT_TRUE(ids.insert(field(line, "id")).second) << "twice: " << field(line, "id");
        }
    }
    EXPECT_EQ(section_ids,
              (std::vector<std::string>{"program", "system", "windowEngine", "graphics", "overlay", "game"}));
    EXPECT_EQ(field(report, "text"), diagnostics::report_text(report));

    auto lines = lines_by_id(report);
    auto expect_line = [&](const std::string& id, const char* state, const std::string& value) {
        ASSERT_TRUE(lines.contains(id)) << id;
        EXPECT_EQ(field(lines[id], "state"), state) << id << ": " << field(lines[id], "detail");
        EXPECT_EQ(field(lines[id], "value"), value) << id;
    };
    expect_line("program.version", "ok", "1.0.0");
    expect_line("program.dataFolder.1", "ok", platform::path_text(box.data_dir()));
    EXPECT_EQ(field(lines["program.dataFolder.1"], "detail"), "writable");
    EXPECT_EQ(field(lines["program.dataFolder.2"], "state"), "ok");
    EXPECT_FALSE(fs::exists(box.data_dir() / ".diagnostics-write-probe"));

    // Newest first, then each one's flag file.
    expect_line("game.installs.1", "ok", "version-2a5b8c1d9e0f4a37 \u00B7 " + platform::path_text(roblox));
    EXPECT_EQ(field(lines["game.installs.1"], "label"), "Installation (Roblox)");
    std::set<std::string> install_values, flag_values;
    for (int i = 1; i <= 6; ++i) {
        const Json& line = lines["game.installs." + std::to_string(i)];
        (i <= 3 ? install_values : flag_values).insert(field(line, "label") + " = " + field(line, "value"));
    }
    EXPECT_TRUE(install_values.contains("Installation (Bloxstrap) = version-6c1e0f3b7a9d2e58 \u00B7 " +
                                        platform::path_text(blox)));
    EXPECT_EQ(flag_values, (std::set<std::string>{"Flag file (Roblox, version-2a5b8c1d9e0f4a37) = writable",
                                                  "Flag file (Bloxstrap, version-6c1e0f3b7a9d2e58) = read-only",
                                                  "Flag file (Fishstrap, version-0123456789abcdef) = missing"}));
    EXPECT_FALSE(lines.contains("game.installs.7"));
    EXPECT_FALSE(fs::exists(bare / "ClientSettings/ClientAppSettings.json"));  // looked at, never made

    expect_line("game.logs.1", "ok", platform::path_text(logs));
    expect_line("game.logs.2", "ok", "0.650.0.6500000_20251214T101500Z_Player_A1B2C_last.log \u00B7 2 h 5 min old");
    EXPECT_TRUE(field(lines["game.running"], "state") == "ok" || field(lines["game.running"], "value") == "no");

    expect_line("overlay.runtime.1", "ok", platform::path_text(box.data_dir() / "dlss5" / "nvngx_dlssnr.dll"));
    expect_line("overlay.runtime.2", "ok", "SHA-256 matches");

#ifdef _WIN32
    EXPECT_EQ(field(lines["windowEngine.version"], "label"), "WebView2 runtime");
    if (running_under_wine()) {
        // What Wine offers: its own version, an adapter it makes up from the host's driver and a
        // Direct3D 12 device over Vulkan; no WebView2 runtime, no capture, no composition. The
        // shaders are compiled by Wine's own compiler: what it says is reported, whichever way.
        EXPECT_EQ(field(lines["system.identity.4"], "state"), "ok");
        EXPECT_EQ(field(lines["windowEngine.version"], "state"), "failed");
        EXPECT_TRUE(field(lines["windowEngine.version"], "detail").starts_with("not installed"))
            << field(lines["windowEngine.version"], "detail");
        EXPECT_NE(field(lines["windowEngine.version"], "detail").find("https://"), std::string::npos);
        const char* first_adapter = lines.contains("graphics.adapters") ? "graphics.adapters" : "graphics.adapters.1";
        EXPECT_EQ(field(lines[first_adapter], "state"), "ok");
        EXPECT_EQ(field(lines["graphics.d3d12"], "state"), "ok") << field(lines["graphics.d3d12"], "detail");
        EXPECT_TRUE(field(lines["graphics.d3d12"], "value").starts_with("feature level "));
        EXPECT_EQ(field(lines["overlay.ngxCore"], "state"), "failed");
        for (const char* id : {"overlay.shader.downsample", "overlay.shader.composite"})
            EXPECT_TRUE(field(lines[id], "state") == "ok" || !field(lines[id], "detail").empty()) << id;
        for (const char* id : {"overlay.capture", "overlay.composition"})
            EXPECT_EQ(field(lines[id], "state"), "failed") << id;
    }
#else
    EXPECT_EQ(field(lines["windowEngine.version"], "label"), "WebKitGTK");
    EXPECT_EQ(field(lines["windowEngine.version"], "state"), "ok");
    // Nothing of Windows to look at here: each says so instead of failing.
    for (const char* id : {"graphics.d3d12", "overlay.ngxCore", "overlay.shader.downsample", "overlay.shader.composite",
                           "overlay.capture", "overlay.composition", "system.identity.4"})
        EXPECT_EQ(field(lines[id], "state"), "none") << id;
    EXPECT_FALSE(field(lines["graphics.webRenderer"], "value").empty() &&
                 field(lines["graphics.webRenderer"], "detail").empty());
#endif
    // Every driver check answered by the probe itself, not cut off on its way.
    for (const std::string& id : driver_ids()) {
        const std::string first = lines.contains(id) ? id : id + ".1";
        ASSERT_TRUE(lines.contains(first)) << id;
        EXPECT_EQ(field(lines[first], "detail").find("the check "), std::string::npos)
            << id << ": " << field(lines[first], "detail");
    }
}

// A driver probe that hangs, crashes or answers garbage on the renderer check costs that line
// alone: the others it answered, and the checks run here, report as ever; the probe ran once for
// the report and nothing of it is left running, neither the process nor a thread waiting on it.
TEST(Diagnostics, AProbeThatHangsCrashesOrGarblesCostsItsOwnLineOnly) {
    Sandbox box;
    app::Context ctx = fixed_context(box);
    const fs::path standin = tool_path("fake_driver_probe");
#ifdef _WIN32
    const std::string crashed = "the check ended with exception 0xC0000005";
#else
    const std::string crashed = "the check ended with signal 11";
#endif
    struct Case {
        const char* mode;
        std::chrono::milliseconds limit;
        std::string detail;
    } cases[] = {
        {"hang", std::chrono::seconds(5), "the check stopped after 5 s"},
        {"crash", std::chrono::minutes(2), crashed},
        {"garbage", std::chrono::minutes(2), "the check answered something other than its report"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TempDir record_dir;
        const fs::path runs = record_dir / "runs.txt";
        ScopedEnv record("KESTREL_FAKE_PROBE_RUNS", platform::path_text(runs));
        diagnostics::Options options;
        options.limit = c.limit;
        options.probe = diagnostics::ProbeCommand{standin, {c.mode}};
        std::vector<Check> checks;
        for (Check& check : diagnostics::standard_checks(ctx.env, options))
            if (check.id == "program.version" || check.section == "graphics" || check.id == "overlay.composition")
                checks.push_back(std::move(check));
        const Json report = diagnostics::run_checks(std::move(checks), options, kNow, {});
        std::cout << report.find("text")->as_string();
        auto lines = lines_by_id(report);

        EXPECT_EQ(field(lines["graphics.webRenderer"], "label"), "Web engine renderer");
        EXPECT_EQ(field(lines["graphics.webRenderer"], "state"), "failed");
        EXPECT_EQ(field(lines["graphics.webRenderer"], "detail"), c.detail);
        for (const char* id : {"graphics.adapters", "graphics.d3d12", "graphics.tearing", "overlay.composition"})
            EXPECT_EQ(field(lines[id], "label") + ": " + field(lines[id], "value"), "Stand-in: answered") << id;
        EXPECT_EQ(field(lines["program.version"], "value"), "1.0.0");

        // One run for the whole report, asked for every driver check.
        std::string asked = read_text(runs);
        EXPECT_EQ(std::count(asked.begin(), asked.end(), '\n'), 1) << asked;
        for (const std::string& id : driver_ids()) EXPECT_NE(asked.find(id + " "), std::string::npos) << id;
        EXPECT_FALSE(image_runs(standin.filename().string())) << standin;
        for (const std::string& id : diagnostics::checks_still_running())
            EXPECT_FALSE(id.starts_with("graphics.") || id.starts_with("overlay.")) << id;
    }

    // Without a probe to start, each driver check says so.
    diagnostics::Options options = patient();
    options.probe = diagnostics::ProbeCommand{box.root / "no such probe", {}};
    auto lines = lines_by_id(diagnostics::report(ctx.env, options));
    for (const char* id : {"graphics.webRenderer", "graphics.adapters", "overlay.nvidia", "overlay.shader.composite"}) {
        EXPECT_EQ(field(lines[id], "state"), "failed") << id;
        EXPECT_TRUE(field(lines[id], "detail").starts_with("the check could not start: ")) << field(lines[id], "detail");
    }
}

TEST(Diagnostics, TheCommandAnswersTheReport) {
    Sandbox box;
    app::Context ctx = fixed_context(box);
    for (const char* args : {R"({"redact": false})", R"({"redact": true})"}) {
        auto r = call("get_diagnostics", args, &ctx);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(keys_of(*r),
                  (std::vector<std::string>{"product", "version", "generatedAt", "redacted", "sections", "text"}));
        EXPECT_EQ(*r->find("redacted"), Json(std::string_view(args).find("true") != std::string_view::npos));
        EXPECT_EQ(r->find("sections")->as_array().size(), std::size(diagnostics::kSections));
    }
    auto r = call("get_diagnostics", "{}", &ctx);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), R"(Invalid argument "redact" for command "get_diagnostics": is missing.)");
}

TEST(Diagnostics, RuntimeMissingOrWithAnotherDigest) {
    Sandbox box;
    app::Context ctx = fixed_context(box);
    struct Case {
        const char* content;  // nullptr: no runtime
        const char* expected_digest;
        const char* file_state;
        const char* digest_state;
        const char* digest_value;
    } cases[] = {
        {nullptr, "00", "failed", "none", ""},
        {"x", "", "ok", "none", ""},
        {"x", "2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881", "ok", "ok", "SHA-256 matches"},
        {"x", "2D711642B726B04401627CA9FBAC32F5C8530FB1903CC4DB02258717921A4881", "ok", "ok", "SHA-256 matches"},
        {"y", "2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881", "ok", "failed", "does not match"},
    };
    fs::path runtime = box.data_dir() / "dlss5/nvngx_dlssnr.dll";
    for (const Case& c : cases) {
        std::error_code ec;
        fs::remove(runtime, ec);
        if (c.content) write_text(runtime, c.content);
        dlss5::set_runtime_source_for_tests(dlss5::RuntimeSource{"", c.expected_digest});
        std::vector<Check> runtime_checks;
        for (Check& check : diagnostics::standard_checks(ctx.env))
            if (check.id == "overlay.runtime") runtime_checks.push_back(std::move(check));
        dlss5::set_runtime_source_for_tests(std::nullopt);
        ASSERT_EQ(runtime_checks.size(), 1u);
        Json report = diagnostics::run_checks(std::move(runtime_checks), patient(), kNow, {});
        auto lines = lines_by_id(report);
        SCOPED_TRACE(std::string(c.content ? c.content : "(none)") + " / " + c.expected_digest);
        EXPECT_EQ(field(lines["overlay.runtime.1"], "state"), c.file_state);
        EXPECT_EQ(field(lines["overlay.runtime.2"], "state"), c.digest_state);
        EXPECT_EQ(field(lines["overlay.runtime.2"], "value"), c.digest_value);
        if (std::string(c.digest_state) == "failed") {
            EXPECT_NE(field(lines["overlay.runtime.2"], "detail").find("SHA-256 "), std::string::npos);
        }
    }
}

TEST(Diagnostics, RedactionReplacesHomeFolderAndUserName) {
    platform::UserIdentity linux_user{"/home/ann", "ann", "~", "$USER", false};
    platform::UserIdentity windows_user{"C:\\Users\\Ann", "Ann", "%USERPROFILE%", "%USERNAME%", true};
    struct Case {
        const platform::UserIdentity* who;
        const char* text;
        const char* redacted;
    } cases[] = {
        {&linux_user, "/home/ann/.local/share/KestrelClient", "~/.local/share/KestrelClient"},
        {&linux_user, "Z:\\home\\ann\\x and /home/ann", "Z:~\\x and ~"},  // the home as Wine shows it
        {&linux_user, "annex ann-b joanna Ann", "annex $USER-b joanna Ann"},  // case matters here
        {&linux_user, "ann: /srv/ann/files", "$USER: /srv/$USER/files"},
        {&windows_user, "c:\\users\\ann\\AppData\\Roaming", "%USERPROFILE%\\AppData\\Roaming"},
        {&windows_user, "C:/Users/Ann/AppData", "%USERPROFILE%/AppData"},
        {&windows_user, "D:\\Games\\ANN\\Roblox", "D:\\Games\\%USERNAME%\\Roblox"},
        {&windows_user, "Annual report", "Annual report"},
    };
    for (const Case& c : cases) EXPECT_EQ(diagnostics::redact(c.text, *c.who), c.redacted) << c.text;

    // The name as a word wherever it stands (only letters make a word longer), in any case by
    // Unicode where names ignore case, in Windows' short form, and the other names of the same
    // account and home: the login name Wine takes, the real folder behind a linked home.
    platform::UserIdentity ann{"/home/ann", "ann", "~", "$USER", false};
    platform::UserIdentity ann_smith{"C:\\Users\\Ann Smith", "Ann Smith", "%USERPROFILE%", "%USERNAME%", true};
    // (Paths from UTF-8 text: a narrow literal is read in the code page on Windows.)
    platform::UserIdentity jorg{platform::path_from_text("C:\\Users\\J\u00f6rg"), "J\u00f6rg", "%USERPROFILE%", "%USERNAME%", true};
    platform::UserIdentity zoe{platform::path_from_text("C:\\Users\\Zo\u00eb"), "Zo\u00eb", "%USERPROFILE%", "%USERNAME%", true};
    platform::UserIdentity linked{"/home/ann", "annika", "~", "$USER", false, {"/data/homes/ann"}, {"ann"}};
    const Case words[] = {
        {&ann, "ann_home ann-2024 ann.smith@example.com", "$USER_home $USER-2024 $USER.smith@example.com"},
        {&ann, "file:///srv%2Fhome%2Fann%2Fx and ?dir=%2Fsrv%2Fann", "file:///srv~%2Fx and ?dir=%2Fsrv%2F$USER"},
        {&ann, "/home/anna /home/ann2 /home/ann.bak joanna", "/home/anna /home/$USER2 /home/$USER.bak joanna"},
        {&ann, "/home/ann", "~"},
        {&ann_smith, "C:\\Users\\ANNSMI~1\\AppData and c:\\users\\annsmi~12\\x", "C:\\Users\\%USERNAME%\\AppData and c:\\users\\%USERNAME%\\x"},
        {&ann_smith, "ANNSMITH ANNSMI~ ANNSMI~1x", "ANNSMITH ANNSMI~ ANNSMI~1x"},
        {&jorg, "Hello J\u00d6RG, j\u00f6rg and C:\\USERS\\J\u00d6RG\\x", "Hello %USERNAME%, %USERNAME% and %USERPROFILE%\\x"},
        {&zoe, "C:\\users\\ZO\u00cb\\AppData zo\u00ebs", "%USERPROFILE%\\AppData zo\u00ebs"},
        {&linked, "/data/homes/ann/.wine/drive_c/users/ann/AppData", "~/.wine/drive_c/users/$USER/AppData"},
        {&linked, "annika and ann", "$USER and $USER"},
    };
    for (const Case& c : words) EXPECT_EQ(diagnostics::redact(c.text, *c.who), c.redacted) << c.text;

    // A home folder at the root, or a one-letter name, would take half the report with it.
    platform::UserIdentity root_user{"/", "a", "~", "$USER", false};
    EXPECT_EQ(diagnostics::redact("/a/b a", root_user), "/a/b a");
    platform::UserIdentity nobody{};
    EXPECT_EQ(diagnostics::redact("/home/x", nobody), "/home/x");
}

TEST(Diagnostics, RedactedReportNamesNeitherHomeFolderNorUser) {
    TempDir root;
    platform::UserIdentity who = platform::user_identity();
    if (who.name.size() < 2) GTEST_SKIP() << "this account has no name to leave out";
#ifdef _WIN32
    const char* home_var = "USERPROFILE";
#else
    const char* home_var = "HOME";
#endif
    // The data folder below the home folder, the game's folders below a folder named like the user.
    ScopedEnv home(home_var, platform::path_text(root / "home"));
    ScopedEnv appdata("APPDATA", platform::path_text(root / "home/AppData/Roaming"));
    ScopedEnv localappdata("LOCALAPPDATA", platform::path_text(root / who.name / "Local"));
    make_install(root / who.name / "Local/Roblox/Versions/version-1", "{}");
    fs::create_directories(root / who.name / "Local/Roblox/logs");
    who = platform::user_identity();
    ASSERT_EQ(who.home, root / "home");

    app::Context ctx = context();
    for (bool redact : {false, true}) {
        const Json answer = diagnostics::report(ctx.env, patient(redact));
        const Json* r = &answer;
        EXPECT_EQ(*r->find("redacted"), Json(redact));
        std::string text = r->find("text")->as_string();
        std::string all = to_compact_json(*r);
        std::string home_text = platform::path_text(who.home);
        std::string user_folder = platform::path_text(root / who.name);
        if (!redact) {
            EXPECT_NE(text.find(home_text), std::string::npos) << text;
            EXPECT_NE(text.find(user_folder), std::string::npos) << text;
            continue;
        }
        std::cout << text;
        for (const std::string& s : {text, all}) {
            EXPECT_EQ(s.find(home_text), std::string::npos) << s;
            EXPECT_EQ(s.find(user_folder), std::string::npos) << s;
        }
        EXPECT_NE(text.find(who.home_token + platform::path_text(fs::path("/AppData"))), std::string::npos) << text;
        EXPECT_NE(text.find(who.name_token), std::string::npos) << text;
        EXPECT_NE(text.find("(home folder and user name replaced)"), std::string::npos);
    }
}

TEST(Diagnostics, AHangingCheckIsCutOffAtItsLimitAndTheOthersStillReport) {
    auto gate = std::make_shared<Gate>();
    const std::string hang_id = "test.hang." + std::to_string(reinterpret_cast<std::uintptr_t>(gate.get()));
    diagnostics::Options options;
    options.limit = std::chrono::seconds(5);
    auto checks = [&] {
        std::vector<Check> c;
        c.push_back(constant_check("program", "test.first", {Line{"First", State::Ok, "1", ""}}));
        c.push_back(blocking_check(hang_id, gate));
        c.push_back(Check{"graphics", "test.throws", "Throws",
                          []() -> std::vector<Line> { throw std::runtime_error("boom"); }});
        c.push_back(constant_check("game", "test.empty", {}));
        c.push_back(constant_check("game", "test.last",
                                   {Line{"Two", State::NotApplicable, "", "why"}, Line{"Lines", State::Failed, "", "no"}}));
        return c;
    };

    Json first = diagnostics::run_checks(checks(), options, kNow, {});
    auto lines = lines_by_id(first);
    EXPECT_EQ(field(lines["test.first"], "value"), "1");
    EXPECT_EQ(field(lines[hang_id], "state"), "failed");
    EXPECT_EQ(field(lines[hang_id], "label"), "Blocking");
    EXPECT_EQ(field(lines[hang_id], "detail"), "timed out after 5 s");
    EXPECT_EQ(field(lines["test.throws"], "detail"), "the check failed: boom");
    EXPECT_EQ(field(lines["test.empty"], "state"), "none");
    EXPECT_EQ(field(lines["test.last.1"], "label"), "Two");
    EXPECT_EQ(field(lines["test.last.2"], "state"), "failed");
    auto running = diagnostics::checks_still_running();
    EXPECT_NE(std::find(running.begin(), running.end(), hang_id), running.end());

    // While it still hangs, a new report does not start it again.
    Json second = diagnostics::run_checks(checks(), options, kNow, {});
    EXPECT_EQ(field(lines_by_id(second)[hang_id], "detail"), "still running since an earlier report; timed out after 5 s");
    EXPECT_EQ(gate->runs.load(), 1);

    // Once it ends it counts as ended, and the next report runs it afresh.
    gate->release();
    for (int i = 0; i < 600; ++i) {
        running = diagnostics::checks_still_running();
        if (std::find(running.begin(), running.end(), hang_id) == running.end()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(std::find(running.begin(), running.end(), hang_id), running.end());
    Json third = diagnostics::run_checks(checks(), options, kNow, {});
    EXPECT_EQ(field(lines_by_id(third)[hang_id], "value"), "ended");
    EXPECT_EQ(gate->runs.load(), 2);
}

#ifndef _WIN32
// The account's other names come from the system: the real folder of a linked home, and the
// login name of the environment where it differs from the account's.
TEST(Diagnostics, TheUserIsKnownByTheOtherNamesOfTheSameAccount) {
    TempDir root;
    fs::create_directories(root / "real-home");
    fs::create_symlink(root / "real-home", root / "home");
    ScopedEnv home("HOME", platform::path_text(root / "home"));
    ScopedEnv user("USER", "wineuser");
    platform::UserIdentity who = platform::user_identity();
    ASSERT_EQ(who.home, root / "home");
    EXPECT_EQ(who.other_homes, std::vector<fs::path>{fs::canonical(root / "real-home")});
    if (who.name != "wineuser") {
        EXPECT_EQ(who.other_names, std::vector<std::string>{"wineuser"});
    }
    EXPECT_EQ(diagnostics::redact(platform::path_text(fs::canonical(root / "real-home") / "x") + " wineuser", who),
              "~/x $USER");
}
#endif

// A file name holding terminal escapes or a direction override is shown, not obeyed: printed by
// --diagnose it would retitle or clear the terminal, on the page it would turn the line around.
TEST(Diagnostics, ControlCharactersInLinesAreWrittenOut) {
    Json report = diagnostics::run_checks(
        {constant_check("game", "log", {Line{"Newest log", State::Ok, "/logs/x\x1b]0;owned\x07\x1b[2J.log",
                                             "by \u202egnp.exe\u009b"}})},
        {}, kNow, {});
    const std::string text = report.find("text")->as_string();
    EXPECT_NE(text.find("  \u2713 Newest log: /logs/x\\x1B]0;owned\\x07\\x1B[2J.log (by \\u202Egnp.exe\\x9B)\n"),
              std::string::npos)
        << text;
    for (char c : text) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << text;
}

TEST(Diagnostics, TextForm) {
    Json report = diagnostics::run_checks(
        {constant_check("program", "a", {Line{"Version", State::Ok, "1.0.0", ""}}),
         constant_check("program", "b", {Line{"Data folder", State::Failed, "/d", "Permission denied"}}),
         constant_check("graphics", "c", {Line{"Direct3D 12 device", State::NotApplicable, "", "a Windows service"}}),
         constant_check("game", "d", {Line{"Game running", State::NotApplicable, "no", ""}})},
        {}, kNow, {});
    EXPECT_EQ(report.find("text")->as_string(),
              "Kestrel Client 1.0.0 diagnostics, 2025-12-14 12:30:00 UTC\n"
              "\nProgram\n"
              "  \u2713 Version: 1.0.0\n"
              "  \u2717 Data folder: /d (Permission denied)\n"
              "\nSystem\n"
              "\nWindow engine\n"
              "\nGraphics\n"
              "  \u2014 Direct3D 12 device: a Windows service\n"
              "\nOverlay readiness\n"
              "\nThe game\n"
              "  \u2014 Game running: no\n");

    struct Limit {
        int ms;
        const char* text;
    } limits[] = {{8000, "timed out after 8 s"}, {250, "timed out after 0.25 s"}, {1500, "timed out after 1.5 s"}};
    for (const Limit& l : limits) EXPECT_EQ(diagnostics::timed_out_text(std::chrono::milliseconds(l.ms)), l.text);
}

TEST(Diagnostics, SaveReportWritesTheRedactedTextWhereTheUserChose) {
    Sandbox box;
    app::ScriptedDialogs dialogs;
    fs::path chosen = box.root / "out/report.txt";
    fs::create_directories(chosen.parent_path());
    dialogs.push(Json("  " + platform::path_text(chosen) + "\r\n"));
    dialogs.push(Json());  // cancelled
    app::Context ctx = fixed_context(box, &dialogs);
    auto r = call("save_diagnostics_report", "{}", &ctx);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, Json(platform::path_text(chosen)));
    std::string saved = read_text(chosen);
    EXPECT_TRUE(saved.starts_with("Kestrel Client 1.0.0 diagnostics, 2025-12-14 12:30:00 UTC\n"
                                  "(home folder and user name replaced)\n"))
        << saved;
    EXPECT_NE(saved.find("\nThe game\n"), std::string::npos);
    ASSERT_EQ(dialogs.requests().size(), 1u);
    EXPECT_EQ(dialogs.requests()[0].kind, app::DialogRequest::Kind::Save);
    EXPECT_EQ(dialogs.requests()[0].proposed_name, "KestrelClient-diagnostics.txt");

    r = call("save_diagnostics_report", "{}", &ctx);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->is_null());

    r = call("save_diagnostics_report", "{}");  // nowhere to show a dialog
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Failed opening save dialog: ")) << r.error();
}
