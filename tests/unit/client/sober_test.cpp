// Sober as an installation: found, its flags written into config.json, its mods into the asset
// overlay, its logs read, started, rejoined and closed through our stand-in flatpak.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "activity/activity.hpp"
#include "activity/log_parse.hpp"
#include "activity/names.hpp"
#include "client/installs.hpp"
#include "client/kind.hpp"
#include "client/process.hpp"
#include "diagnostics/diagnostics.hpp"
#include "flags/sober_config.hpp"
#include "platform/env.hpp"
#include "platform/fs.hpp"
#include "platform/process_control.hpp"
#include "platform/processes.hpp"
#include "platform/spawn.hpp"
#include "sessions/game_info.hpp"
#include "support/test_support.hpp"

using namespace kestrel;
using namespace kestrel::test;

#ifdef _WIN32

// Sober is a Linux installation: on Windows nothing of it is looked for.
TEST(SoberKind, WindowsKnowsOnlyTheWindowsClient) {
    ASSERT_EQ(client::kinds_here().size(), 1u);
    EXPECT_EQ(client::kinds_here()[0], client::ClientKind::Windows);
    EXPECT_FALSE(client::describe_sober(client::FlatpakInfo{"1.7.1", ""}));
}

#else

namespace {

template <class Pred>
bool wait_until(Pred pred, std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::size_t sober_processes() {
    std::size_t n = 0;
    for (const auto& p : platform::snapshot_processes().value_or(std::vector<platform::ProcessEntry>{}))
        if (p.image_name == "sober") ++n;
    return n;
}

fs::path fake_flatpak_dir() { return exe_dir() / "fake_flatpak"; }

// A sandbox whose home folder holds Sober's per-user folder; the search path has our flatpak
// only when asked.
struct SoberHome : Sandbox {
    fs::path home = root / "home";
    ScopedEnv home_env{"HOME", platform::path_text(home)};
    ScopedEnv xdg{"XDG_DATA_HOME", platform::path_text(home / ".local/share")};
    ScopedEnv path_env;
    ScopedEnv lifetime{"KESTREL_FAKE_CLIENT_LIFETIME", std::string("60")};
    fs::path folder = home / ".var/app/org.vinegarhq.Sober";
    fs::path config = folder / "config/sober/config.json";
    fs::path assets = folder / "data/sober/assets";
    fs::path overlay = folder / "data/sober/asset_overlay";
    fs::path logs = folder / "data/sober/sober_logs";
    fs::path backups = data_dir() / "backups";

    explicit SoberHome(bool with_flatpak = false)
        : path_env("PATH", (with_flatpak ? platform::path_text(fake_flatpak_dir()) + ":" : std::string()) +
                               "/usr/local/bin:/usr/bin:/bin") {
        fs::create_directories(home);
        // Game names and server regions are never asked of the web here.
        activity::set_geo_host_for_tests("127.0.0.1:1");
        sessions::set_game_web_host_for_tests("127.0.0.1:1");
    }
    ~SoberHome() {
        activity::set_geo_host_for_tests(std::nullopt);
        sessions::set_game_web_host_for_tests(std::nullopt);
    }

    Result<Json> apply(std::string_view flags) const {
        return call("apply_flag_pack", {{"versionDir", path_json(folder)},
                                        {"flags", parse(flags)},
                                        {"targetMode", Json("client_and_ixp")},
                                        {"lockReadonly", true}});
    }
    std::vector<fs::path> snapshots() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (fs::directory_iterator it(backups, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
        std::sort(out.begin(), out.end());
        return out;
    }
};

Json parse_text(std::string_view text) { return parse_json(text).value_or(Json()); }

std::optional<Json> sober_record() {
    auto list = call("scan_roblox_installs");
    if (!list) return std::nullopt;
    for (const Json& r : list->as_array())
        if (const Json* kind = r.find("kind"); kind && kind->as_string() == "sober") return r;
    return std::nullopt;
}

// Sober's own layout of config.json: four spaces, its own keys around the flags.
constexpr std::string_view kConfig = R"({
    "bring_back_oof": false,
    "discord_rpc_enabled": true,
    "fflags": null,
    "graphics_optimization_mode": "balanced",
    "server_location_indicator_enabled": false,
    "touch_mode": "off",
    "use_opengl": 1.50,
    "window": {"size": [1280, 720], "title": "x\"}y"}
}
)";

}  // namespace

// ---- Kinds --------------------------------------------------------------------------------------

TEST(SoberKind, TheKindOfAnInstallationAndTheShapeOfItsLogLines) {
    EXPECT_EQ(client::kind_of_install("/home/a/.var/app/org.vinegarhq.Sober"), client::ClientKind::Sober);
    EXPECT_EQ(client::kind_of_install("/var/lib/flatpak/app/org.vinegarhq.Sober/current"), client::ClientKind::Sober);
    EXPECT_EQ(client::kind_of_install("/x/Roblox/Versions/version-1/RobloxPlayerBeta.exe"), client::ClientKind::Windows);
    EXPECT_EQ(client::kind_of_install("/x/org.vinegarhq.Sober.old/v"), client::ClientKind::Windows);

    struct Case {
        std::string_view line;
        std::optional<std::string_view> game;
    } cases[] = {
        {"info: Roblox: 2025-04-02T23:07:42.176Z,50.1,359f,6 [FLog::Output] hi", "2025-04-02T23:07:42.176Z,50.1,359f,6 [FLog::Output] hi"},
        {"info: app: lifecycle: app_start", std::nullopt},
        {"WARN: state: could not parse file", std::nullopt},
        {"2025-04-02T23:07:42.176Z,50.1,359f,6 [FLog::Output] hi", "2025-04-02T23:07:42.176Z,50.1,359f,6 [FLog::Output] hi"},
        {"[FLog::Output] ! Joining game 'j' place 1 at 1.2.3.4", "[FLog::Output] ! Joining game 'j' place 1 at 1.2.3.4"},
    };
    for (const Case& c : cases) EXPECT_EQ(client::game_line_text(c.line), c.game) << c.line;

    EXPECT_TRUE(client::is_game_log_name(client::ClientKind::Sober, "2025-04-02_23-07-40.log"));
    EXPECT_FALSE(client::is_game_log_name(client::ClientKind::Sober, "latest.log"));
    EXPECT_FALSE(client::is_game_log_name(client::ClientKind::Windows, "2025-04-02_23-07-40.log"));
}

// ---- Discovery ----------------------------------------------------------------------------------

TEST(SoberDiscovery, FoundByFlatpakOrByItsFolders) {
    EXPECT_EQ(client::parse_flatpak_info("  ID: org.vinegarhq.Sober\n     Version: 1.7.1\nLocation: /v/l\n").version, "1.7.1");
    {
        SoberHome h;
        EXPECT_FALSE(sober_record()) << "neither flatpak nor a folder";
    }
    {
        SoberHome h(true);
        ScopedEnv none("KESTREL_FAKE_FLATPAK_NO_SOBER", std::string("1"));
        EXPECT_FALSE(sober_record()) << "flatpak without Sober";
    }
    {
        SoberHome h;
        write_text(h.config, R"({"fflags": {"FFlagA": true, "DFIntB": 3}, "use_opengl": false})");
        auto r = sober_record();
        ASSERT_TRUE(r);
        Json expected = Json::object();
        expected.push("id", Json("sober::org.vinegarhq.Sober"));
        expected.push("source", Json("Sober"));
        expected.push("versionHash", Json("sober"));
        expected.push("versionDir", Json(platform::path_text(h.folder)));
        expected.push("exePath", Json(platform::path_text(h.folder)));
        expected.push("clientSettingsPath", Json(platform::path_text(h.config)));
        expected.push("activeFlagCount", Json(2));
        expected.push("modifiedEpoch", *r->find("modifiedEpoch"));
        expected.push("isCustom", Json(false));
        expected.push("kind", Json("sober"));
        EXPECT_EQ(to_compact_json(*r), to_compact_json(expected));
        EXPECT_GT(r->find("modifiedEpoch")->to_uint64().value_or(0), 0u);
    }
    {
        SoberHome h(true);
        fs::create_directories(h.home / ".local/share/flatpak/app/org.vinegarhq.Sober");
        auto r = sober_record();
        ASSERT_TRUE(r) << "installed, never started";
        EXPECT_EQ(r->find("versionHash")->as_string(), "1.7.1");
        EXPECT_EQ(r->find("exePath")->as_string(),
                  platform::path_text(h.home / ".local/share/flatpak/app/org.vinegarhq.Sober"));
        EXPECT_EQ(r->find("activeFlagCount")->to_uint64(), 0u);
    }
}

// ---- Flags --------------------------------------------------------------------------------------

TEST(SoberFlags, ApplyRewritesOnlyTheFlagsAndRestorePutsTheFileBackWhole) {
    SoberHome h;
    write_text(h.config, kConfig);

    auto r = h.apply(R"({"FFlagB": "True", "DFIntA": 60})");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->find("appliedCount")->to_uint64(), 2u);
    EXPECT_TRUE(r->find("ixpWritten")->is_null()) << "no IXP cache for Sober";
    std::string expected(kConfig);
    expected.replace(expected.find("null"), 4, "{\n        \"DFIntA\": 60,\n        \"FFlagB\": \"True\"\n    }");
    EXPECT_EQ(read_text(h.config), expected);
    EXPECT_FALSE(*platform::is_read_only(h.config)) << "a locked file would stop Sober saving its settings";

    auto active = call("read_active_flags", {{"versionDir", path_json(h.folder)}});
    ASSERT_TRUE(active) << active.error();
    EXPECT_EQ(to_compact_json(*active), R"({"DFIntA":60,"FFlagB":"True"})");

    // A second apply replaces the map it wrote, and snapshots what was there.
    ASSERT_TRUE(h.apply(R"({})"));
    std::string emptied(kConfig);
    emptied.replace(emptied.find("null"), 4, "{}");
    EXPECT_EQ(read_text(h.config), emptied);

    auto snaps = h.snapshots();
    ASSERT_EQ(snaps.size(), 2u);
    std::optional<fs::path> original;
    for (const auto& s : snaps) {
        EXPECT_TRUE(platform::path_text(s.filename()).starts_with("SoberConfig_"));
        if (read_text(s) == kConfig) original = s;
    }
    ASSERT_TRUE(original) << "the file as Sober left it is kept";
    auto listed = call("list_backups");
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->as_array().front().find("kind")->as_string(), "Sober config");

    auto restored = call("restore_backup", {{"backupPath", path_json(*original)},
                                            {"versionDir", path_json(h.folder)},
                                            {"targetMode", Json("client_settings")},
                                            {"lockReadonly", false}});
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(read_text(h.config), kConfig);
    EXPECT_EQ(h.snapshots().size(), 3u) << "the restore snapshots what it replaces";

    auto cleared = call("reset_active_flags", {{"versionDir", path_json(h.folder)}});
    ASSERT_TRUE(cleared) << cleared.error();
    EXPECT_EQ(read_text(h.config), emptied) << "clearing empties the map and keeps the file";
}

TEST(SoberFlags, TheMemberIsAddedOrCreatedWhereThereIsNone) {
    struct Case {
        std::string_view before;
        std::string_view after;
    } cases[] = {
        {"{\n  \"use_opengl\": false\n}", "{\n  \"use_opengl\": false,\n  \"fflags\": {\n    \"FFlagX\": true\n  }\n}"},
        {"{}", "{\n  \"fflags\": {\n    \"FFlagX\": true\n  }\n}"},
        {"\xEF\xBB\xBF{\"a\":1,\"fflags\":{\"Old\":1},\"b\":[2]}", "\xEF\xBB\xBF{\"a\":1,\"fflags\":{\n  \"FFlagX\": true\n},\"b\":[2]}"},
    };
    for (const Case& c : cases) {
        auto out = flags::with_member(c.before, "fflags", parse_text(R"({"FFlagX": true})"));
        ASSERT_TRUE(out) << out.error();
        EXPECT_EQ(*out, c.after) << c.before;
    }
    SoberHome h;
    ASSERT_TRUE(h.apply(R"({"FFlagX": true})"));
    EXPECT_EQ(read_text(h.config), "{\n  \"fflags\": {\n    \"FFlagX\": true\n  }\n}") << "before Sober's first start";
    EXPECT_TRUE(h.snapshots().empty());
}

TEST(SoberFlags, ABrokenConfigOrARunningSoberIsNeverWritten) {
    SoberHome h;
    const std::string broken = "{\n    \"fflags\": {\n        \"FFlagExample\": true,\n    }\n}\n";
    write_text(h.config, broken);
    auto r = h.apply(R"({"FFlagA": true})");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("not valid JSON"), std::string::npos) << r.error();
    EXPECT_EQ(read_text(h.config), broken);
    EXPECT_FALSE(call("reset_active_flags", {{"versionDir", path_json(h.folder)}}));
    EXPECT_EQ(read_text(h.config), broken);
    EXPECT_FALSE(call("read_active_flags", {{"versionDir", path_json(h.folder)}}));

    write_text(h.config, kConfig);
    auto pid = platform::spawn_detached(fake_flatpak_dir() / "sober", {});
    ASSERT_TRUE(pid) << pid.error();
    ASSERT_TRUE(wait_until([] { return client::find_game_process(client::ClientKind::Sober).found; }));
    r = h.apply(R"({"FFlagA": true})");
    (void)platform::terminate_process(*pid);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Close Sober first: it rewrites its settings when it exits.");
    EXPECT_EQ(read_text(h.config), kConfig);
    EXPECT_TRUE(h.snapshots().empty());
    EXPECT_TRUE(wait_until([] { return !client::find_game_process(client::ClientKind::Sober).found; }));
}

TEST(SoberOptions, SobersOwnOptionsAreReadAndWrittenWithTheSameCare) {
    SoberHome h;
    write_text(h.config, kConfig);
    auto set = [&](std::string_view key, Json value) {
        return call("set_sober_option", {{"versionDir", path_json(h.folder)}, {"key", Json(key)}, {"value", std::move(value)}});
    };
    struct Refused {
        std::string_view key;
        Json value;
        std::string_view error;
    } refused[] = {
        {"touch_mode", Json("sideways"), "Sober's option \"touch_mode\" does not take \"sideways\"."},
        {"use_opengl", Json("true"), "Sober's option \"use_opengl\" does not take \"true\"."},
        {"fflags", Json(true), "\"fflags\" is not one of Sober's options."},
        {"window", Json(true), "\"window\" is not one of Sober's options."},
    };
    for (const Refused& r : refused) {
        auto answer = set(r.key, r.value);
        ASSERT_FALSE(answer) << r.key;
        EXPECT_EQ(answer.error(), r.error);
    }
    EXPECT_EQ(read_text(h.config), kConfig);

    ASSERT_TRUE(set("touch_mode", Json("fake-on")));
    ASSERT_TRUE(set("use_opengl", Json(true)));
    ASSERT_TRUE(set("enable_gamemode", Json(false)));
    std::string expected(kConfig);
    expected.replace(expected.find("\"off\""), 5, "\"fake-on\"");
    expected.replace(expected.find("1.50"), 4, "true");
    expected.replace(expected.rfind("\n}"), 0, ",\n    \"enable_gamemode\": false");
    EXPECT_EQ(read_text(h.config), expected);
    EXPECT_EQ(h.snapshots().size(), 3u);

    auto options = call("get_sober_options", {{"versionDir", path_json(h.folder)}});
    ASSERT_TRUE(options) << options.error();
    EXPECT_EQ(to_compact_json(*options),
              R"({"bring_back_oof":false,"discord_rpc_enabled":true,"discord_rpc_show_join_button":null,)"
              R"("enable_hidpi":null,"enable_gamemode":false,"close_on_leave":null,)"
              R"("server_location_indicator_enabled":false,"use_opengl":true,"use_libsecret":null,)"
              R"("graphics_optimization_mode":"balanced","touch_mode":"fake-on"})");
}

// ---- Mods ---------------------------------------------------------------------------------------

TEST(SoberMods, DeployWritesTheOverlayOnlyAndRestoreTakesBackWhatIsStillOurs) {
    SoberHome h;
    const fs::path mods = h.data_dir() / "mods";
    write_text(h.assets / "content/sounds/ouch.ogg", "stock ouch");
    write_text(h.assets / "content/textures/Cursors/KeyboardMouse/ArrowCursor.png", "stock arrow");
    write_text(h.assets / "content/fonts/families/Arial.json",
               R"({"name": "Arial", "faces": [{"name": "Regular", "weight": 400, "style": "normal", "assetId": "rbxasset://fonts/arial.ttf"}]})");
    write_text(mods / "Sounds/ouch.ogg", "mod ouch");
    write_text(mods / "Cursors/ArrowCursor.png", "mod arrow");
    write_text(mods / "Fonts/mine.ttf", "mod font");
    write_text(mods / "Textures/grass.tex", "mod grass");  // the Android build has no PlatformContent/pc
    write_text(h.overlay / "content/sounds/ouch.ogg", "the player's own overlay");
    auto stock_tree = [&] {
        std::vector<std::string> out;
        for (auto it = fs::recursive_directory_iterator(h.assets); it != fs::recursive_directory_iterator(); ++it)
            out.push_back(it->path().generic_string() + "=" + (it->is_regular_file() ? read_text(it->path()) : ""));
        return out;
    };
    const auto before = stock_tree();

    auto r = call("deploy_mods", {{"versionDir", path_json(h.folder)},
                                  {"enabledCategories", parse(R"(["Sounds", "Cursors", "Fonts", "Textures"])")}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(to_compact_json(*r->find("categoriesApplied")), R"(["Sounds","Cursors","Fonts"])");
    const Json& skipped = *r->find("categoriesSkipped");
    ASSERT_EQ(skipped.as_array().size(), 1u);
    EXPECT_EQ(skipped.as_array()[0].find("category")->as_string(), "Textures");
    EXPECT_NE(skipped.as_array()[0].find("reason")->as_string().find("PlatformContent/pc/textures"), std::string::npos);
    EXPECT_EQ(read_text(h.overlay / "content/sounds/ouch.ogg"), "mod ouch");
    EXPECT_EQ(read_text(h.overlay / "content/textures/Cursors/KeyboardMouse/ArrowCursor.png"), "mod arrow");
    EXPECT_EQ(read_text(h.overlay / "content/fonts/KestrelCustomFont.ttf"), "mod font");
    EXPECT_NE(read_text(h.overlay / "content/fonts/families/Arial.json").find("rbxasset://fonts/KestrelCustomFont.ttf"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(h.overlay / "PlatformContent"));
    EXPECT_EQ(stock_tree(), before);

    // The player changes one of ours: it is theirs now.
    write_text(h.overlay / "content/textures/Cursors/KeyboardMouse/ArrowCursor.png", "edited arrow");
    auto back = call("restore_stock_assets", {{"versionDir", path_json(h.folder)}});
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(read_text(h.overlay / "content/sounds/ouch.ogg"), "the player's own overlay");
    EXPECT_EQ(read_text(h.overlay / "content/textures/Cursors/KeyboardMouse/ArrowCursor.png"), "edited arrow");
    EXPECT_FALSE(fs::exists(h.overlay / "content/fonts/KestrelCustomFont.ttf"));
    EXPECT_FALSE(fs::exists(h.overlay / "content/fonts/families/Arial.json"));
    EXPECT_EQ(stock_tree(), before);
}

// ---- Logs ---------------------------------------------------------------------------------------

namespace {

// A Sober log: its own lines between the game's, a join, a teleport, denied flags.
constexpr std::string_view kSoberLog =
    "info: app: lifecycle: app_start delta=0.05ms\n"
    "info: app: app tag: s0112-2460-x86_64-gnu\n"
    "info: Roblox: 2025-04-02T23:06:51.020Z,9.02,359ff6c0,6 [FLog::ClientSettings] Denied local configuration for: FFlagDebugGraphicsPreferVulkan\n"
    "info: Roblox: 2025-04-02T23:07:42.176Z,50.176777,359ff6c0,6 [FLog::Output] ! Joining game '57274c8e-1111-4222-8333-944445555666' place 91518178926661 at 10.26.0.137\n"
    "info: Roblox: 2025-04-02T23:07:42.900Z,50.9,359ff6c0,6 [FLog::Network] UDMUX Address = 128.116.1.2, Port = 55001 | RCC Server Address = 10.26.0.137, Port = 50000\n"
    "info: Roblox: 2025-04-02T23:30:00.000Z,1388.0,359ff6c0,6 [FLog::Network] Client:Disconnect 10.26.0.137|50000\n"
    "info: Roblox: 2025-04-02T23:30:02.176Z,1390.1,359ff6c0,6 [FLog::Output] ! Joining game 'aaaa0000-bbbb-4ccc-8ddd-eeeeffff0000' place 4442272183 at 10.26.0.140\n"
    "info: Roblox: 2025-04-02T23:30:03.000Z,1391.0,359ff6c0,6 [FLog::Network] UDMUX Address = 128.116.1.9, Port = 55002 | RCC Server Address = 10.26.0.140, Port = 50001\n"
    "info: Roblox: 2025-04-02T23:30:04.000Z,1392.0,359ff6c0,6 [FLog::ClientSettings] Denied local configuration for: DFIntTaskSchedulerTargetFps\n"
    "info: app: ! Joining game 'sobers-own' place 1 at 0.0.0.0\n"
    "info: app: Client:Disconnect said Sober\n";

}  // namespace

TEST(SoberLogs, ActivityAndRecentServersFromASoberLog) {
    activity::LogFacts f;
    activity::apply_lines(f, kSoberLog);
    EXPECT_EQ(f.place_id, "4442272183");
    EXPECT_EQ(f.job_id, "aaaa0000-bbbb-4ccc-8ddd-eeeeffff0000");
    EXPECT_EQ(f.server_ip, "128.116.1.9");
    EXPECT_FALSE(f.disconnected);
    EXPECT_EQ(f.denied_flags, (std::set<std::string, std::less<>>{"DFIntTaskSchedulerTargetFps", "FFlagDebugGraphicsPreferVulkan"}));

    SoberHome h;
    write_text(h.logs / "2025-04-02_23-06-42.log", kSoberLog);
    std::error_code ec;
    fs::create_symlink("2025-04-02_23-06-42.log", h.logs / "latest.log", ec);
    auto a = call("get_roblox_activity");
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(a->find("logFileName")->as_string(), "2025-04-02_23-06-42.log");
    EXPECT_EQ(a->find("placeId")->as_string(), "4442272183");
    EXPECT_EQ(a->find("deniedFlagsCount")->to_uint64(), 2u);

    auto sessions = call("list_recent_sessions");
    ASSERT_TRUE(sessions) << sessions.error();
    std::vector<std::string> jobs;
    for (const Json& s : sessions->as_array()) jobs.push_back(s.find("jobId")->as_string());
    std::sort(jobs.begin(), jobs.end());
    EXPECT_EQ(jobs, (std::vector<std::string>{"57274c8e-1111-4222-8333-944445555666", "aaaa0000-bbbb-4ccc-8ddd-eeeeffff0000"}))
        << "one session a join, the link to the log not read twice";
}

// ---- Launch, rejoin, close ----------------------------------------------------------------------

TEST(SoberControl, LaunchRejoinAndCloseGoThroughFlatpak) {
    SoberHome h(true);
    const fs::path record = h.root / "flatpak-runs.txt";
    ScopedEnv rec("KESTREL_FAKE_FLATPAK_RECORD", platform::path_text(record));
    fs::create_directories(h.folder);
    fs::create_directories(h.home / ".local/share/flatpak/app/org.vinegarhq.Sober");
    auto install = sober_record();
    ASSERT_TRUE(install);

    auto pid = call("launch_roblox_client", {{"exePath", *install->find("exePath")}, {"highPriority", false}});
    ASSERT_TRUE(pid) << pid.error();
    ASSERT_TRUE(wait_until([] { return client::find_game_process(client::ClientKind::Sober).found; }));
    ASSERT_TRUE(wait_until([] {
        auto a = call("get_roblox_activity");
        return a && a->find("inGame")->as_bool();
    })) << "the simulated Sober's prefixed log is read";
    auto a = call("get_roblox_activity");
    EXPECT_EQ(a->find("placeId")->as_string(), "4442272183") << "Sober's own look-alike line is ignored";

    // With Sober running, a rejoin goes to Sober with the link as its argument.
    ASSERT_TRUE(call("rejoin_roblox_server", {{"placeId", Json("606849621")}, {"jobId", Json("{ab-12}")}}));
    ASSERT_TRUE(wait_until([&] { return read_text(record).find("\n", read_text(record).find("\n") + 1) != std::string::npos; }));
    EXPECT_EQ(read_text(record), "run \nrun roblox://experiences/start?placeId=606849621&gameInstanceId=ab-12\n");

    // Close ends Sober's game processes one by one (the shell that started each is long gone),
    // and then answers false. A Windows client's game would be closed first: on a machine where
    // one runs (not ours), ours are ended here instead.
    ASSERT_TRUE(wait_until([] { return sober_processes() == 2; }));
    if (client::find_game_process(client::ClientKind::Windows).found) {
        for (std::size_t left : {1u, 0u}) {
            (void)platform::terminate_process(client::find_game_process(client::ClientKind::Sober).pid);
            wait_until([&] { return sober_processes() == left; });
        }
        GTEST_SKIP() << "a game of the Windows client runs on this machine; close would end it first";
    }
    for (std::size_t left : {1u, 0u}) {
        auto closed = call("close_roblox_client");
        ASSERT_TRUE(closed) << closed.error();
        EXPECT_TRUE(closed->as_bool());
        EXPECT_TRUE(wait_until([&] { return sober_processes() == left; }));
    }
    auto none = call("close_roblox_client");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->as_bool());
}

// ---- Diagnostics --------------------------------------------------------------------------------

TEST(SoberDiagnostics, InstalledVersionSettingsOverlayAndNewestLog) {
    using diagnostics::State;
    {
        SoberHome h;
        auto lines = diagnostics::sober_lines(1000);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].state, State::NotApplicable);
    }
    SoberHome h(true);
    const fs::path app = h.home / ".local/share/flatpak/app/org.vinegarhq.Sober";
    fs::create_directories(app);
    write_text(h.config, "{\"fflags\": {\"FFlagA\": true,}}");
    write_text(h.overlay / "content/sounds/ouch.ogg", "mod");
    write_text(h.overlay / "content/fonts/x.ttf", "mod");
    write_text(h.logs / "2025-04-02_23-06-42.log", kSoberLog);
    const std::uint64_t written = client::modified_epoch(h.logs / "2025-04-02_23-06-42.log");
    auto lines = diagnostics::sober_lines(written + 150);
    std::vector<std::string> shown;
    for (const auto& l : lines)
        shown.push_back(l.label + "=" + (l.state == State::Ok ? "ok " : l.state == State::Failed ? "failed " : "none ") + l.value);
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "Sober=ok installed \u00B7 " + platform::path_text(app),
                         "Sober version=ok 1.7.1",
                         "Sober settings=failed " + platform::path_text(h.config),
                         "Sober overlay=ok 2 files",
                         "Sober newest log=ok 2025-04-02_23-06-42.log \u00B7 2 min old",
                     }));
    EXPECT_NE(lines[2].detail.find("Sober will not start"), std::string::npos);
}

#endif  // _WIN32
