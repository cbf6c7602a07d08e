/*
 * Checks when joining a server produces a notice and what it says. Each case is a list of views
 * fed to JoinNotices::observe together with a made-up time, so waits of seconds pass at once. The
 * first test covers the timing and the text about the server. The second covers the game's name,
 * with a small local web server answering the lookups, which run in the background and are waited
 * for in real time.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "companions/watcher.hpp"
#include "sessions/game_info.hpp"
#include "support/test_support.hpp"

using namespace kestrel::companions;
using namespace std::chrono_literals;

namespace {

// A player in a running game with everything known. A test passes the address as the region as
// well to show a region that has not been found yet.
GameView in_server(std::string job, std::string region = "Frankfurt, DE", std::string ip = "128.116.1.2") {
    return {.running = true, .in_game = true, .job_id = std::move(job), .game_name = "Blox Fruits",
            .server_ip = std::move(ip), .region = std::move(region)};
}

// One step: what the watcher sees, how long after the previous step, and the notice expected.
struct Step {
    GameView view;
    std::chrono::milliseconds after;
    // An empty text and no value differ: the first expects a notice with an empty body, the second
    // expects no notice.
    std::optional<std::string> body;  // the notice's body, or none
};

}  // namespace

TEST(JoinNotice, WhenAJoinIsWorthANotice) {
    const GameView idle{};
    // Nothing runs, yet the view still holds the last session. Its job id counts as seen, so
    // meeting "old" again gives no notice.
    const GameView closed_with_last{.running = false, .in_game = false, .job_id = "old", .game_name = "Arsenal",
                                    .server_ip = "1.2.3.4", .region = "Paris, FR"};
    GameView pending_b = in_server("b", "128.116.9.9", "128.116.9.9");
    GameView no_address = in_server("c", "", "");
    GameView log_only = in_server("x");
    // There is a job id, but neither flag is set, and that alone must not count as a join.
    log_only.running = log_only.in_game = false;
    GameView disconnected = in_server("d");
    disconnected.in_game = false;
    // A notice waits up to 3 seconds for the region. In the case that gives up, the job is first
    // seen at T; at T + 2999 ms nothing comes, and at T + 3000 ms the notice goes out with the
    // address alone. A job id left while its notice was waiting stays used, so returning to it
    // gives nothing.
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"a session already under way when watching starts is not new",
         {{in_server("a"), 0ms, {}}, {in_server("a"), 1s, {}}}},
        {"a new job id gives one notice, not two",
         {{idle, 0ms, {}}, {in_server("a"), 1s, "Frankfurt, DE \u00b7 128.116.1.2"}, {in_server("a"), 1s, {}}}},
        {"the last session of a closed game, then a new one",
         {{closed_with_last, 0ms, {}}, {in_server("old"), 1s, {}}, {in_server("new"), 1s, "Frankfurt, DE \u00b7 128.116.1.2"}}},
        {"waits for the region, then says it once",
         {{idle, 0ms, {}},
          {pending_b, 1s, {}},
          {pending_b, 1s, {}},
          {in_server("b", "Tokyo, JP", "128.116.9.9"), 1s, "Tokyo, JP \u00b7 128.116.9.9"},
          {in_server("b", "Tokyo, JP", "128.116.9.9"), 1s, {}}}},
        {"gives up waiting for the region",
         {{idle, 0ms, {}}, {pending_b, 1s, {}}, {pending_b, 2999ms, {}}, {pending_b, 1ms, "128.116.9.9"},
          {in_server("b", "Tokyo, JP", "128.116.9.9"), 1s, {}}}},
        {"no address known yet", {{idle, 0ms, {}}, {no_address, 0ms, {}}, {no_address, 3s, ""}}},
        {"a log that names a server while no game runs is no join",
         {{idle, 0ms, {}}, {log_only, 1s, {}}}},
        {"left before the region came: nothing",
         {{idle, 0ms, {}}, {pending_b, 1s, {}}, {idle, 1s, {}}, {in_server("b", "Tokyo, JP", "128.116.9.9"), 1s, {}}}},
        {"back to the same server after a disconnect is no new session",
         {{idle, 0ms, {}}, {in_server("d"), 1s, "Frankfurt, DE \u00b7 128.116.1.2"}, {disconnected, 1s, {}},
          {in_server("d"), 1s, {}}}},
    };
    for (const auto& c : cases) {
        // A new object for each case, since the job ids it has seen would otherwise carry over.
        JoinNotices notices;
        // This time moves only by the steps' own amounts, which makes the limits exact to the
        // millisecond.
        auto now = std::chrono::steady_clock::time_point{} + 1h;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            now += s.after;
            auto notice = notices.observe(s.view, now);
            // Ends the test on a mismatch, so the expected body is read below only when it has a
            // value.
            ASSERT_EQ(notice.has_value(), s.body.has_value()) << c.name << ", step " << i;
            if (notice) {
                EXPECT_EQ(notice->title, "Joined " + s.view.game_name) << c.name;
                EXPECT_EQ(notice->body, *s.body) << c.name;
            }
        }
    }
}

#ifndef _WIN32
// The notice names the game as the recent servers list does: the fixed table's name, a name
// looked up earlier and kept in the data folder, or one that arrives while the notice waits; with
// none, "Place {id}" once the wait is over.
TEST(JoinNotice, NamesThePlaceAsTheRecentServersListDoes) {
    namespace fs = std::filesystem;
    using kestrel::test::LoopbackHttpServer;
    // Used both as the time the cached name was checked and as the present given to the name
    // lookup, so that entry has an age of zero.
    constexpr std::uint64_t kNow = 1800000000;
    // The game's web API on 127.0.0.1: every place has a name but 5550002, which has none.
    LoopbackHttpServer api([](const std::string& target) -> LoopbackHttpServer::Reply {
        const std::string json = "application/json";
        // A lookup takes two requests. Place 5550003 first gives universe 95550003, the number
        // with a 9 in front, and the second request turns that into "Looked Up 95550003".
        if (target.starts_with("/universes/v1/places/")) {
            std::string place = target.substr(std::strlen("/universes/v1/places/"));
            place = place.substr(0, place.find('/'));
            if (place == "5550002") return {404, "{}", json};
            return {200, R"({"universeId":9)" + place + "}", json};
        }
        if (target.starts_with("/v1/games?universeIds=")) {
            std::string universe = target.substr(std::strlen("/v1/games?universeIds="));
            return {200, R"({"data":[{"id":)" + universe + R"(,"name":"Looked Up )" + universe + "\"}]}", json};
        }
        return {404, "", json};
    });
    kestrel::sessions::set_game_web_host_for_tests(api.host());
    kestrel::test::TempDir dir;
    const fs::path data = dir / "KestrelClient";
    // Written before any JoinNotices is made, so the name is on disk when the first lookup wants
    // it.
    kestrel::test::write_text(data / kestrel::sessions::kGameNamesFileName,
                              R"({"layout":1,"places":{"5550001":{"name":"Cached Obby","checkedAt":)" +
                                  std::to_string(kNow) + R"(,"ok":true}}})");
    auto lookups_done = [] {
        // Waits at most 600 times 100 ms, about a minute, and then reports whether the lookups
        // really ended.
        for (int i = 0; i < 600 && !kestrel::sessions::game_lookups_idle(); ++i) std::this_thread::sleep_for(100ms);
        return kestrel::sessions::game_lookups_idle();
    };

    auto joined = [](std::string place, std::string name_from_log) {
        // The job id is built before place is moved from on the next line.
        GameView v = in_server("j" + place);
        v.place_id = std::move(place);
        v.game_name = std::move(name_from_log);
        return v;
    };
    // One step: what the watcher sees, how long after the previous one (once the lookups under
    // way have ended, when asked), and the notice's title expected.
    struct NamedStep {
        GameView view;
        std::chrono::milliseconds after;
        bool after_lookups = false;
        std::optional<std::string> title = {};
    };
    const GameView idle{};
    const GameView arsenal = joined("286090429", "Arsenal");
    // "Place" and the number is the name a view carries when the game's real name is not known.
    const GameView cached = joined("5550001", "Place 5550001");
    const GameView unnamed = joined("5550002", "Place 5550002");
    const GameView arriving = joined("5550003", "Place 5550003");
    // In the last case the failed lookup does not shorten the wait: 2 s, 999 ms and 1 ms add up to
    // the full 3000 ms before the notice falls back to the place. In the case before it, the
    // arrived name releases the notice after 1 s.
    struct Case {
        const char* name;
        std::vector<NamedStep> steps;
    } cases[] = {
        {"a name of the fixed table", {{idle, 0ms}, {arsenal, 1s, false, "Joined Arsenal"}}},
        {"a name looked up earlier", {{idle, 0ms}, {cached, 1s, false, "Joined Cached Obby"}}},
        {"a name that arrives while the notice waits",
         {{idle, 0ms}, {arriving, 1s}, {arriving, 1s, true, "Joined Looked Up 95550003"}, {arriving, 1s}}},
        {"no name known: the place, once the wait is over",
         {{idle, 0ms}, {unnamed, 1s}, {unnamed, 2s, true}, {unnamed, 999ms}, {unnamed, 1ms, false, "Joined Place 5550002"}}},
    };
    for (const auto& c : cases) {
        // Drops names kept in memory, so that each case finds its name only from its own source.
        kestrel::sessions::forget_game_info_cache();
        JoinNotices notices(3000ms, known_game_names(data, [] { return kNow; }));
        auto now = std::chrono::steady_clock::time_point{} + 1h;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const NamedStep& s = c.steps[i];
            if (s.after_lookups) {
                // This wait takes real time and is not added to the made-up clock.
                ASSERT_TRUE(lookups_done()) << c.name;
            }
            now += s.after;
            auto notice = notices.observe(s.view, now);
            // As in the first test, a mismatch stops here before the expected title is read.
            ASSERT_EQ(notice.has_value(), s.title.has_value()) << c.name << ", step " << i;
            if (notice) {
                EXPECT_EQ(notice->title, *s.title) << c.name;
                EXPECT_EQ(notice->body, "Frankfurt, DE \u00b7 128.116.1.2") << c.name;
            }
        }
    }
    // No lookup may still be running when the host is changed and the local server is destroyed at
    // the end of the test.
    EXPECT_TRUE(lookups_done());
    kestrel::sessions::forget_game_info_cache();
    // Points the lookups away from the server that ends with this test, so that later tests do not
    // ask it.
    kestrel::sessions::set_game_web_host_for_tests("127.0.0.1:1");
}
#endif
