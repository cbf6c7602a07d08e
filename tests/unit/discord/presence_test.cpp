// The presence against our stand-in for Discord (tests/tools/fake_discord), which records every
// frame it receives: a socket in a temporary runtime folder on Linux, a named pipe under Wine.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "diagnostics/discord_check.hpp"
#include "discord/watcher.hpp"
#include "platform/env.hpp"
#include "platform/fs.hpp"
#include "platform/local_ipc.hpp"
#include "platform/processes.hpp"
#include "platform/started_process.hpp"
#include "sessions/game_info.hpp"
#include "support/test_support.hpp"

namespace kestrel::discord {
namespace {

namespace fs = std::filesystem;
using test::Sandbox;
using test::TempDir;

constexpr const char* kAppId = "1234567890123456789";
constexpr const char* kJobA = "a1b2c3d4-e5f6-47a8-9b0c-d1e2f3a4b5c6";
constexpr const char* kJobB = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";

struct Recorded {
    int op = -1;
    Json json;
};

std::vector<Recorded> frames_of(const fs::path& record) {
    std::vector<Recorded> out;
    std::ifstream in(record, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        std::size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        auto j = parse_json(line.substr(space + 1));
        out.push_back({std::stoi(line.substr(0, space)), j ? *j : Json()});
    }
    return out;
}

const Json* activity_of(const Recorded& f) {
    if (f.op != 1) return nullptr;
    const Json* cmd = f.json.find("cmd");
    if (!cmd || !cmd->is_string() || cmd->as_string() != "SET_ACTIVITY") return nullptr;
    const Json* args = f.json.find("args");
    return args ? args->find("activity") : nullptr;
}

std::string text_at(const Json* o, std::string_view key) {
    const Json* v = o && o->is_object() ? o->find(key) : nullptr;
    return v && v->is_string() ? v->as_string() : std::string();
}

// Appends lines shaped like the game client's own to the log.
void log_lines(const fs::path& log, std::initializer_list<std::string> lines) {
    std::ofstream out(log, std::ios::app | std::ios::binary);
    for (const std::string& l : lines) out << "2027-01-03T19:00:00.000Z,12.5,6f3c,6 " << l << "\n";
}

std::string join_line(const std::string& job, const std::string& place) {
    return "[FLog::Output] ! Joining game '" + job + "' place " + place + " at 10.0.0.5";
}

class DiscordPresence : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(test::tool_path("fake_discord"))) << "build the fake_discord target";
        // The names' and icons' lookups of the recent servers go nowhere: a closed loopback port.
        sessions::set_game_web_host_for_tests("127.0.0.1:9");
        if (platform::local_services_are_pipes()) {
            address_ = "\\\\.\\pipe\\kestrel-test-discord-" + std::to_string(platform::current_process_id());
        } else {
            runtime_.emplace("XDG_RUNTIME_DIR", platform::path_text(runtime_dir_.path()));
            address_ = platform::path_text(runtime_dir_.path() / "discord-ipc-0");
        }
        fs::create_directories(logs_);
        log_ = logs_ / "0.650.0.6500755_20270103T190000Z_Player_AB12C_last.log";
        log_lines(log_, {"[FLog::Output] Settings Date header was Sun, 03 Jan 2027 19:00:00 GMT"});
    }
    void TearDown() override {
        watcher_.reset();
        if (stand_in_) stand_in_->end();
        for (int i = 0; i < 3000 && !sessions::game_lookups_idle(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        sessions::set_game_web_host_for_tests(std::nullopt);
        sessions::forget_game_info_cache();
    }

    void start_stand_in() {
        if (stand_in_) stand_in_->end();
        auto started = platform::StartedProcess::start(test::tool_path("fake_discord"),
                                                       {address_, platform::path_text(record_), "120"});
        ASSERT_TRUE(started) << started.error();
        stand_in_.emplace(std::move(*started));
    }

    void settings(std::string_view json) {
        ASSERT_TRUE(test::call("save_app_settings", std::string(R"({"settings": )") + std::string(json) + "}"));
    }

    void start_watcher(bool fake_pictures = true) {
        WatcherOptions o;
        o.interval = std::chrono::milliseconds(50);
        o.process = [this] { return client::GameProcess{running_.load(), 4242, 300}; };
        // Asked once every round, whether the presence is on or not: the rounds are counted here.
        o.client_shows_presence = [this] {
            ++rounds_;
            return defer_.load();
        };
        o.logs_dir = logs_;
        if (platform::local_services_are_pipes()) o.client.addresses = {address_};
        o.client.first_retry = std::chrono::milliseconds(50);
        o.client.longest_retry = std::chrono::milliseconds(200);
        o.client.min_update_gap = std::chrono::milliseconds(0);
        if (fake_pictures) {
            o.icon = [](const std::string& place, const std::string&) -> std::optional<std::string> {
                return "https://tr.rbxcdn.com/game-icon-" + place + "/50/50/Image/Png";
            };
            o.asset_image = [](std::uint64_t id) -> std::optional<std::string> {
                return "https://tr.rbxcdn.com/asset-" + std::to_string(id) + "/420/420/Image/Png";
            };
        }
        watcher_.emplace(test::environment(), std::move(o));
    }

    // Waits (generously: the machine may be busy) for a recorded frame that `pred` accepts at or
    // after `from`, and answers its index.
    template <class Pred>
    std::size_t wait_for_frame(std::size_t from, Pred pred, const char* what) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            auto frames = frames_of(record_);
            for (std::size_t i = from; i < frames.size(); ++i)
                if (pred(frames[i])) return i;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "no frame: " << what;
        return frames_of(record_).size();
    }

    void wait_rounds(int n) {
        const int until = rounds_.load() + n;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (rounds_.load() < until && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_GE(rounds_.load(), until) << "the watcher made no rounds";
    }

    Sandbox sandbox_;
    TempDir runtime_dir_;
    TempDir work_;
    std::optional<test::ScopedEnv> runtime_;
    std::string address_;
    fs::path logs_ = work_ / "logs";
    fs::path log_;
    fs::path record_ = work_ / "frames.txt";
    std::atomic<bool> running_{true};
    std::atomic<int> rounds_{0};
    std::atomic<bool> defer_{false};
    int port_ = 0;
    std::optional<platform::StartedProcess> stand_in_;
    std::optional<Watcher> watcher_;
};

TEST_F(DiscordPresence, AJoinATeleportTheGamesOwnLinesARestartAndTheEnd) {
    settings(std::string(R"({"discordApplicationId": ")") + kAppId + R"(", "discordAllowJoin": true})");
    start_stand_in();
    log_lines(log_, {join_line(kJobA, "286090429"),
                     "[FLog::Network] UDMUX Address = 10.0.0.5, Port = 49152 | RCC Server Address = 10.0.0.6, Port = 53640"});
    start_watcher();

    // The handshake with the application id, then the game.
    std::size_t at = wait_for_frame(0, [](const Recorded& f) { return f.op == 0; }, "handshake");
    EXPECT_EQ(text_at(&frames_of(record_)[at].json, "client_id"), kAppId);
    at = wait_for_frame(at, [](const Recorded& f) {
        const Json* a = activity_of(f);
        return a && a->is_object() && text_at(a, "details") == "Arsenal";
    }, "the join's activity");
    {
        Recorded f = frames_of(record_)[at];
        const Json* a = activity_of(f);
        EXPECT_EQ(text_at(a, "state"), "10.0.0.5");
        EXPECT_EQ(text_at(a->find("assets"), "large_image"), "https://tr.rbxcdn.com/game-icon-286090429/50/50/Image/Png");
        EXPECT_EQ(text_at(a->find("assets"), "large_text"), "Arsenal");
        ASSERT_TRUE(a->find("buttons") && a->find("buttons")->is_array());
        EXPECT_EQ(text_at(&a->find("buttons")->as_array()[0], "url"),
                  std::string("https://www.roblox.com/games/start?placeId=286090429&gameInstanceId=") + kJobA);
        EXPECT_TRUE(a->find("timestamps") && a->find("timestamps")->find("start"));
        EXPECT_EQ(f.json.find("args")->find("pid")->to_int64(), std::int64_t{platform::current_process_id()});
        EXPECT_FALSE(text_at(&f.json, "nonce").empty());
    }

    // A teleport: another place and server.
    log_lines(log_, {join_line(kJobB, "189707")});
    at = wait_for_frame(at, [](const Recorded& f) {
        const Json* a = activity_of(f);
        return a && a->is_object() && text_at(a, "details") == "Natural Disaster Survival";
    }, "the teleport's activity");
    EXPECT_NE(to_compact_json(frames_of(record_)[at].json).find(kJobB), std::string::npos);

    // The game's own line, then hostile ones, then one more good one.
    log_lines(log_, {R"([FLog::Output] [BloxstrapRPC] {"command":"SetRichPresence","data":{"details":"Wave 3","state":"Solo",)"
                     R"("largeImage":{"assetId":1234,"hoverText":"The boss"}}})"});
    at = wait_for_frame(at, [](const Recorded& f) {
        const Json* a = activity_of(f);
        return a && a->is_object() && text_at(a, "details") == "Wave 3";
    }, "the game's own status");
    {
        Recorded f = frames_of(record_)[at];
        const Json* a = activity_of(f);
        EXPECT_EQ(text_at(a, "state"), "Solo");
        EXPECT_EQ(text_at(a->find("assets"), "large_image"), "https://tr.rbxcdn.com/asset-1234/420/420/Image/Png");
        EXPECT_EQ(text_at(a->find("assets"), "large_text"), "The boss");
    }
    log_lines(log_, {
        R"([FLog::Output] [BloxstrapRPC] {"command":"SetRichPresence","data":{"details":")" + std::string(300, 'H') + R"("}})",
        R"([FLog::Output] [BloxstrapRPC] {"command":"SetRichPresence","data":{"details":98765}})",
        R"([FLog::Output] [BloxstrapRPC] {"command":"SetLaunchData","data":{"details":"Hijacked"}})",
        R"([FLog::Output] [BloxstrapRPC] {"command":"SetRichPresence","data":{"state":"Hijacked","x":")" +
            std::string(20000, 'x') + R"("}})",
        R"([FLog::Output] [BloxstrapRPC] {"command":"SetRichPresence","data":{"state":"Duo"}})",
    });
    at = wait_for_frame(at, [](const Recorded& f) {
        const Json* a = activity_of(f);
        return a && a->is_object() && text_at(a, "state") == "Duo";
    }, "the good line after the hostile ones");
    EXPECT_EQ(text_at(activity_of(frames_of(record_)[at]), "details"), "Wave 3");
    for (const Recorded& f : frames_of(record_)) {
        std::string text = to_compact_json(f.json);
        EXPECT_EQ(text.find("Hijacked"), std::string::npos);
        EXPECT_EQ(text.find("HHHH"), std::string::npos);
        EXPECT_EQ(text.find("98765"), std::string::npos);
    }

    // Discord restarts: a new connection, and the presence shown again.
    start_stand_in();
    at = wait_for_frame(at + 1, [](const Recorded& f) { return f.op == 0; }, "the handshake after the restart");
    at = wait_for_frame(at, [](const Recorded& f) {
        const Json* a = activity_of(f);
        return a && a->is_object() && text_at(a, "state") == "Duo";
    }, "the activity after the restart");

    // The game ends: cleared.
    running_ = false;
    wait_for_frame(at, [](const Recorded& f) {
        const Json* a = activity_of(f);
        return a && a->is_null();
    }, "the clear at the end");

    std::cout << "[ frames ] recorded by the stand-in:\n";
    for (const Recorded& f : frames_of(record_)) std::cout << "  op " << f.op << "  " << to_compact_json(f.json) << "\n";
}

TEST_F(DiscordPresence, LeavingTheServerClearsAndTheSettingsTurnItOff) {
    settings(std::string(R"({"discordApplicationId": ")") + kAppId + R"("})");
    start_stand_in();
    log_lines(log_, {join_line(kJobA, "286090429")});
    start_watcher();
    std::size_t at = wait_for_frame(0, [](const Recorded& f) {
        const Json* a = activity_of(f);
        return a && a->is_object() && a->find("buttons") == nullptr;  // no buttons unless allowed
    }, "the join's activity");
    log_lines(log_, {"[FLog::Network] Client:Disconnect 10.0.0.5|49152"});
    at = wait_for_frame(at, [](const Recorded& f) {
        const Json* a = activity_of(f);
        return a && a->is_null();
    }, "the clear on leaving");
    log_lines(log_, {join_line(kJobB, "286090429")});
    at = wait_for_frame(at, [](const Recorded& f) {
        const Json* a = activity_of(f);
        return a && a->is_object();
    }, "the next join");
    settings(std::string(R"({"discordApplicationId": ")") + kAppId + R"(", "discordPresence": false})");
    wait_for_frame(at, [](const Recorded& f) { return f.op == 2; }, "the close when turned off");
}

TEST_F(DiscordPresence, NoApplicationIdNoConnection) {
    ASSERT_TRUE(built_application_id().empty()) << "this build has an application id of its own";
    start_stand_in();
    log_lines(log_, {join_line(kJobA, "286090429")});
    start_watcher();
    wait_rounds(10);
    EXPECT_TRUE(frames_of(record_).empty());
    EXPECT_FALSE(presence_status().application_id);
    // The same watcher connects as soon as there is one.
    settings(std::string(R"({"discordApplicationId": ")") + kAppId + R"("})");
    wait_for_frame(0, [](const Recorded& f) { return f.op == 0; }, "the handshake once an id is given");
}

TEST_F(DiscordPresence, AClientWithItsOwnPresenceIsLeftToIt) {
    settings(std::string(R"({"discordApplicationId": ")") + kAppId + R"("})");
    start_stand_in();
    log_lines(log_, {join_line(kJobA, "286090429")});
    defer_ = true;
    start_watcher();
    wait_rounds(10);
    EXPECT_TRUE(frames_of(record_).empty());
    EXPECT_TRUE(presence_status().deferred);
    EXPECT_FALSE(presence_status().enabled);
    defer_ = false;  // that client gone: ours shows the game
    wait_for_frame(0, [](const Recorded& f) { return activity_of(f) != nullptr; }, "the presence once ours is asked for");
}

TEST_F(DiscordPresence, AnApplicationDiscordRefusesIsTriedAgainLaterAndSaidInTheStatus) {
    settings(std::string(R"({"discordApplicationId": ")") + kAppId + R"("})");
    {
        test::ScopedEnv refuse("KESTREL_FAKE_DISCORD_REFUSE", "1");
        start_stand_in();
    }
    log_lines(log_, {join_line(kJobA, "286090429")});
    start_watcher();
    std::size_t first = wait_for_frame(0, [](const Recorded& f) { return f.op == 0; }, "the first handshake");
    wait_for_frame(first + 1, [](const Recorded& f) { return f.op == 0; }, "a later try");
    for (const Recorded& f : frames_of(record_)) EXPECT_EQ(activity_of(f), nullptr) << "nothing shown without READY";
    PresenceStatus s = presence_status();
    EXPECT_TRUE(s.enabled);
    EXPECT_FALSE(s.client.connected);
    EXPECT_EQ(s.client.error, "Discord closed the connection: Invalid Client ID.");
}

// Discord takes five updates in 20 seconds: a change within the gap waits, and only the newest
// presence goes when the gap is over.
TEST_F(DiscordPresence, UpdatesKeepTheirGapAndTheNewestGoes) {
    start_stand_in();
    ClientOptions o;
    o.application_id = kAppId;
    o.addresses = {address_};
    o.min_update_gap = std::chrono::seconds(4);
    o.first_retry = o.longest_retry = std::chrono::milliseconds(1);
    Client client(o);
    auto presence = [](std::string details) {
        Presence p;
        p.details = std::move(details);
        return p;
    };
    const auto t0 = std::chrono::steady_clock::now();
    client.show(presence("First"));
    // The stand-in may be a moment from listening: the client is ticked (a moment on its clock
    // each time, never past the gap) until the first presence is there.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::chrono::milliseconds at{0};
    while (!client.status().connected && std::chrono::steady_clock::now() < deadline) {
        client.tick(t0 + at);
        if (at < std::chrono::milliseconds(100)) at += std::chrono::milliseconds(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    client.tick(t0 + std::chrono::milliseconds(200));
    std::size_t first = wait_for_frame(0, [](const Recorded& f) { return text_at(activity_of(f), "details") == "First"; }, "the first");
    client.show(presence("Second"));
    client.tick(t0 + std::chrono::seconds(1));
    client.show(presence("Third"));
    client.tick(t0 + std::chrono::seconds(5));
    wait_for_frame(first, [](const Recorded& f) { return text_at(activity_of(f), "details") == "Third"; }, "the newest");
    for (const Recorded& f : frames_of(record_)) EXPECT_NE(text_at(activity_of(f), "details"), "Second");
}

#ifndef _WIN32
// The report's line: which socket answered (under Wine the pipes are the machine's own names).
TEST_F(DiscordPresence, TheReportSaysWhereDiscordAnswers) {
    auto discord_line = [] {
        for (const diagnostics::Line& l : diagnostics::discord_check().run())
            if (l.label == "Discord") return l;
        return diagnostics::Line{};
    };
    diagnostics::Line before = discord_line();
    EXPECT_EQ(before.state, diagnostics::State::NotApplicable);
    EXPECT_EQ(before.detail, "not running");
    start_stand_in();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    diagnostics::Line found = discord_line();
    while (found.state != diagnostics::State::Ok && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        found = discord_line();
    }
    EXPECT_EQ(found.value, "answers at " + address_);
}

// The pictures' addresses as the games service gives them (a stand-in on 127.0.0.1; on Windows the
// same questions go through PowerShell, which the web service's own tests cover).
TEST_F(DiscordPresence, TheGameIconAndAGamesAssetComeFromTheGamesService) {
    test::LoopbackHttpServer http([&](const std::string& target) -> test::LoopbackHttpServer::Reply {
        const std::string json = "application/json";
        auto image = [&](const std::string& name) {
            return R"({"data":[{"targetId":1,"state":"Completed","imageUrl":"http://127.0.0.1:)" +
                   std::to_string(port_) + "/" + name + R"(.png"}]})";
        };
        if (target.starts_with("/universes/v1/places/286090429/universe")) return {200, R"({"universeId":111})", json};
        if (target.starts_with("/v1/games/icons?universeIds=111&")) return {200, image("icon-111"), json};
        if (target.starts_with("/v1/assets?assetIds=77&") && target.find("size=420x420") != std::string::npos)
            return {200, image("asset-77"), json};
        if (target.starts_with("/v1/games?universeIds=111")) return {200, R"({"data":[{"id":111,"name":"Arsenal"}]})", json};
        return {404, "", json};
    }, 64, std::chrono::seconds(120));
    port_ = std::stoi(http.host().substr(http.host().find(':') + 1));
    sessions::set_game_web_host_for_tests(http.host());
    settings(std::string(R"({"discordApplicationId": ")") + kAppId + R"("})");
    start_stand_in();
    log_lines(log_, {join_line(kJobA, "286090429")});
    start_watcher(false);
    const std::string base = "http://" + http.host();
    auto large_image = [](const Recorded& f) {
        const Json* a = activity_of(f);
        return a && a->is_object() ? text_at(a->find("assets"), "large_image") : std::string();
    };
    std::size_t at = wait_for_frame(0, [&](const Recorded& f) { return large_image(f) == base + "/icon-111.png"; },
                                    "the game's icon");
    log_lines(log_, {R"([FLog::Output] [BloxstrapRPC] {"command":"SetRichPresence","data":{"largeImage":{"assetId":77}}})"});
    wait_for_frame(at, [&](const Recorded& f) { return large_image(f) == base + "/asset-77.png"; }, "the asset's picture");
    watcher_.reset();
}
#endif

}  // namespace
}  // namespace kestrel::discord
