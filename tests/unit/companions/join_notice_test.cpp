#include <gtest/gtest.h>

#include "companions/watcher.hpp"

using namespace kestrel::companions;
using namespace std::chrono_literals;

namespace {

GameView in_server(std::string job, std::string region = "Frankfurt, DE", std::string ip = "128.116.1.2") {
    return {.running = true, .in_game = true, .job_id = std::move(job), .game_name = "Blox Fruits",
            .server_ip = std::move(ip), .region = std::move(region)};
}

// One step: what the watcher sees, how long after the previous step, and the notice expected.
struct Step {
    GameView view;
    std::chrono::milliseconds after;
    std::optional<std::string> body;  // the notice's body, or none
};

}  // namespace

TEST(JoinNotice, WhenAJoinIsWorthANotice) {
    const GameView idle{};
    const GameView closed_with_last{.running = false, .in_game = false, .job_id = "old", .game_name = "Arsenal",
                                    .server_ip = "1.2.3.4", .region = "Paris, FR"};
    GameView pending_b = in_server("b", "128.116.9.9", "128.116.9.9");
    GameView no_address = in_server("c", "", "");
    GameView log_only = in_server("x");
    log_only.running = log_only.in_game = false;
    GameView disconnected = in_server("d");
    disconnected.in_game = false;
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
        JoinNotices notices;
        auto now = std::chrono::steady_clock::time_point{} + 1h;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            now += s.after;
            auto notice = notices.observe(s.view, now);
            ASSERT_EQ(notice.has_value(), s.body.has_value()) << c.name << ", step " << i;
            if (notice) {
                EXPECT_EQ(notice->title, "Joined " + s.view.game_name) << c.name;
                EXPECT_EQ(notice->body, *s.body) << c.name;
            }
        }
    }
}
