#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/base64.hpp"
#include "flags/allowlist.hpp"
#include "flags/standing.hpp"
#include "flags_fixture.hpp"

using namespace kestrel;
using namespace kestrel::test;
using namespace std::chrono_literals;

namespace {

constexpr const char* kNowhere = "127.0.0.1:9";

std::string settings_answer(std::string_view list_json) {
    std::string encoded = base64_encode(list_json);
    return R"({"applicationSettings":{"FFlagSomething":"True","DFStringAllowedPublicFlags":")" + encoded + R"("}})";
}

}  // namespace

TEST(AllowlistAnswer, OnlyTheExpectedShapeIsAList) {
    auto good = flags::allowlist_of(settings_answer(R"({"Allowed":["FFlagDebugSkyGray","FIntNewOne"],"Signature":"x"})"));
    ASSERT_TRUE(good) << good.error();
    EXPECT_EQ(*good, (std::set<std::string, std::less<>>{"FFlagDebugSkyGray", "FIntNewOne"}));
    for (std::string bad : {std::string("{"), std::string(R"({"applicationSettings":{}})"),
                            std::string(R"({"applicationSettings":{"DFStringAllowedPublicFlags":"%%%"}})"),
                            settings_answer("not json"), settings_answer(R"({"Allowed":[]})"),
                            settings_answer(R"({"Allowed":"FFlagA"})"), settings_answer(R"({"Allowed":["FFlag A"]})"),
                            settings_answer(R"({"Allowed":[7]})"), settings_answer(R"({"Other":["FFlagA"]})")})
        EXPECT_FALSE(flags::allowlist_of(bad)) << bad;
    // The build's address is the service's own, over HTTPS.
    flags::set_allowlist_host_for_tests(std::nullopt);
    EXPECT_EQ(flags::allowlist_query().url,
              "https://clientsettingscdn.roblox.com/v2/settings/application/PCDesktopClient");
    flags::set_allowlist_host_for_tests(kNowhere);
}

#ifndef _WIN32
// Each answer of a stand-in of the settings service, in turn: only a good one changes the list in
// force; a failure, a malformed, a huge or a slow answer leaves the cached (or built-in) one.
TEST(AllowlistFetch, OnlyAGoodAnswerReplacesTheListInForce) {
    Sandbox box;
    app::Environment env = environment();
    std::atomic<int> step = 0;
    LoopbackHttpServer http(
        [&](const std::string&) -> LoopbackHttpServer::Reply {
            switch (step.load()) {
                case 0: return {500, "{}", "application/json"};
                case 1: return {200, settings_answer(R"({"Allowed":["FFlagDebugSkyGray","FIntNewOne"]})"), "application/json"};
                case 2: return {200, R"({"applicationSettings":{"DFStringAllowedPublicFlags":"e30="}})", "application/json"};
                case 3: return {200, std::string(9 << 20, ' ') + settings_answer(R"({"Allowed":["FIntHuge"]})"), "application/json"};
                default:
                    std::this_thread::sleep_for(7s);  // beyond the request limit
                    return {200, settings_answer(R"({"Allowed":["FIntSlow"]})"), "application/json"};
            }
        },
        16, 120s);
    flags::set_allowlist_host_for_tests(http.host());

    EXPECT_FALSE(flags::fetch_allowlist(env));
    EXPECT_FALSE(flags::allowlist_in_force(env).fetched);
    EXPECT_EQ(flags::allowlist_in_force(env).flags, flags::builtin_allowlist().flags);

    step = 1;
    EXPECT_TRUE(flags::fetch_allowlist(env));
    flags::AllowList fetched = flags::allowlist_in_force(env);
    EXPECT_TRUE(fetched.fetched);
    EXPECT_EQ(fetched.flags, (std::set<std::string, std::less<>>{"FFlagDebugSkyGray", "FIntNewOne"}));

    for (int bad : {2, 3, 4}) {
        step = bad;
        EXPECT_FALSE(flags::fetch_allowlist(env)) << "answer " << bad;
        EXPECT_EQ(flags::allowlist_in_force(env).flags, fetched.flags) << "answer " << bad;
        EXPECT_EQ(flags::allowlist_in_force(env).fetched_at, fetched.fetched_at) << "answer " << bad;
    }
    flags::set_allowlist_host_for_tests(kNowhere);
}

// The command starts the fetch on the background thread and never waits for it; the standings
// follow the fetched list once it is in, and a fresh list is not asked for again.
TEST(AllowlistFetch, TheCommandsFetchInTheBackgroundAtMostEverySixHours) {
    Sandbox box;
    LoopbackHttpServer http(
        [](const std::string&) -> LoopbackHttpServer::Reply {
            return {200, settings_answer(R"({"Allowed":["FFlagDisablePostFx"]})"), "application/json"};
        },
        8, 120s);
    flags::set_allowlist_host_for_tests(http.host());
    flags::forget_allowlist_backoff();
    const char* args = R"({"flags": {"FFlagDisablePostFx": true, "FFlagDebugSkyGray": true}})";
    EXPECT_EQ(call("refresh_flag_list").value_or(Json()), Json(true));
    for (int i = 0; i < 600 && !flags::allowlist_fetch_idle(); ++i) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(flags::allowlist_fetch_idle());
    auto answer = call("get_flag_standings", args);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->find("flags")->find("FFlagDisablePostFx")->find("standing")->as_string(), "allowed");
    EXPECT_EQ(answer->find("flags")->find("FFlagDebugSkyGray")->find("standing")->as_string(), "ignored");
    EXPECT_EQ(answer->find("list")->find("source")->as_string(), "fetched");
    EXPECT_EQ(call("refresh_flag_list").value_or(Json()), Json(false));
    EXPECT_TRUE(flags::allowlist_fetch_idle());
    EXPECT_EQ(http.request_heads().size(), 1u);
    flags::set_allowlist_host_for_tests(kNowhere);
}
#endif
