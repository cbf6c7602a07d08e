/*
 * Checks how places get a name and an icon through the game's web API, and how the answers are
 * kept. The first test feeds the small parsers and address checks directly and sends nothing. The
 * others call game_info, which answers at once from what it has and looks up the rest in the
 * background, against GameApi on 127.0.0.1. They wait until the lookups are idle and then ask
 * again or read the files in the data folder. The web host and the cache are shared by the whole
 * process, so tests set and reset both, and passing the time in as an argument lets them cross the
 * waiting periods without sleeping.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "core/base64.hpp"
#include "platform/fs.hpp"
#include "sessions/game_info.hpp"
#include "support/test_support.hpp"

using namespace kestrel;
using namespace kestrel::sessions;
using namespace kestrel::test;
using namespace std::chrono_literals;

namespace {

// The host is set to this whenever no GameApi is alive, so a stray lookup stays on this machine
// and fails there.
constexpr const char* kNowhere = "127.0.0.1:1";
constexpr std::uint64_t kNow = 1800000000;


TEST(GameInfoPieces, AnswersAreReadStrictly) {
    set_game_web_host_for_tests(std::nullopt);  // the build's addresses (nothing is sent here)
    EXPECT_EQ(universe_of(R"({"universeId":2619619496})").value_or("-"), "2619619496");
    // Each of these must give no id at all: text, a negative number, a fraction, a wrong or cut
    // document, and 24 digits, more than a 64-bit integer can hold.
    for (const char* bad : {R"({"universeId":"1; rm"})", R"({"universeId":-1})", R"({"universeId":1.5})", "[]", "{",
                            R"({"universeId":123456789012345678901234})"})
        EXPECT_FALSE(universe_of(bad)) << bad;

    EXPECT_EQ(game_name_of(R"({"data":[{"id":1,"name":"  Tower\u0007 of Test "}]})").value_or("-"), "Tower of Test");
    EXPECT_FALSE(game_name_of(R"({"data":[]})"));
    EXPECT_FALSE(game_name_of(R"({"data":[{"name":"   "}]})"));
    // Long names are cut at a character boundary.
    std::string long_name(99, 'a');
    // Each of these two characters takes two bytes, so the name has 103 bytes. A cut after exactly
    // 100 would leave half of the first one and invalid UTF-8; the expected result drops it whole.
    long_name += "\xc3\xa9\xc3\xa9";
    auto cut = game_name_of(R"({"data":[{"name":")" + long_name + "\"}]}");
    ASSERT_TRUE(cut);
    EXPECT_EQ(*cut, std::string(99, 'a'));

    EXPECT_TRUE(icon_url_allowed("https://tr.rbxcdn.com/180DAY-abc123/50/50/Image/Png/noFilter"));
    // Each entry breaks one rule: the scheme, the missing subdomain, the allowed host as a mere
    // prefix or in the path, a quote, a query, a user part, and a local file.
    for (const char* bad : {"http://tr.rbxcdn.com/a.png", "https://rbxcdn.com/a.png", "https://tr.rbxcdn.com.evil.net/a",
                            "https://evil.example/tr.rbxcdn.com/a", "https://tr.rbxcdn.com/a'; calc; '",
                            "https://tr.rbxcdn.com/a?x=1", "https://user@tr.rbxcdn.com/a", "file:///etc/passwd"})
        EXPECT_FALSE(icon_url_allowed(bad)) << bad;
    // The address itself would pass, but an icon that is not completed yields none.
    EXPECT_FALSE(icon_url_of(R"({"data":[{"state":"Pending","imageUrl":"https://tr.rbxcdn.com/a"}]})"));

    // The Windows scripts carry only checked addresses, inside single quotes.
    auto q = universe_query("189707");
    // The closing quote is part of the expected text, so nothing may follow the path inside the
    // quoted address.
    EXPECT_NE(q.windows_script.find("-Uri 'https://apis.roblox.com/universes/v1/places/189707/universe'"),
              std::string::npos);
    EXPECT_NE(q.windows_script.find("ToBase64String"), std::string::npos);
    EXPECT_TRUE(is_place_id("189707"));
    EXPECT_FALSE(is_place_id("18x"));
    EXPECT_FALSE(is_place_id(""));
    EXPECT_FALSE(is_place_id(std::string(21, '1')));
    set_game_web_host_for_tests(kNowhere);
}

#ifndef _WIN32
// A PNG signature and enough of a picture for the checks made here.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "IHDR-and-the-rest";

// Polls for at most 600 times 100 ms, one minute. The ASSERT leaves only this helper, so a caller
// goes on after a failure.
void wait_idle() {
    for (int i = 0; i < 600 && !game_lookups_idle(); ++i) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(game_lookups_idle());
}

// The game's web API on 127.0.0.1: one behaviour per place id, good answers and each fault.
class GameApi {
public:
    // Members are constructed before this body runs, so the server already has its host. The
    // destructor body runs before the server goes, so the host is switched away first.
    GameApi() { set_game_web_host_for_tests(http_.host()); }
    ~GameApi() { set_game_web_host_for_tests(kNowhere); }

    // Counts only the first request of a lookup, the one with the place in its path. The slash on
    // both sides keeps 1001 from matching a longer id.
    int requests_for(const std::string& place) {
        int n = 0;
        for (const auto& head : http_.request_heads())
            if (head.find("/places/" + place + "/") != std::string::npos) ++n;
        return n;
    }

private:
    static std::string between(const std::string& s, const std::string& a, const std::string& b) {
        std::size_t i = s.find(a);
        if (i == std::string::npos) return {};
        i += a.size();
        // If b does not follow, find gives npos and the length stays larger than the rest, so the
        // text runs to the end; a last query parameter needs no "&".
        return s.substr(i, s.find(b, i) - i);
    }

    // Plays the steps of a lookup: place to universe, then universe to name and to icon address,
    // then the picture. A universe is the place with a 9 in front, so 1006 becomes 91006 and later
    // steps can still tell the cases apart.
    LoopbackHttpServer::Reply reply(const std::string& target) {
        const std::string json = "application/json";
        if (target.starts_with("/universes/v1/places/")) {
            std::string place = between(target, "/places/", "/");
            if (place == "1002") return {500, R"({"errors":[{"code":0,"message":"InternalServerError"}]})", json};
            if (place == "1003") return {200, R"({"universeId":)", json};
            // The JSON is valid and carries an id; only its padding of 8 << 20 = 8388608 bytes can
            // make the lookup refuse it.
            if (place == "1004") return {200, R"({"universeId":91004,"pad":")" + std::string(8 << 20, 'x') + "\"}", json};
            if (place == "1005") {
                std::this_thread::sleep_for(7s);  // beyond the request limit
                return {200, R"({"universeId":91005})", json};
            }
            return {200, R"({"universeId":9)" + place + "}", json};
        }
        std::string universe = between(target, "universeIds=", "&");
        // Has to be tested before "/v1/games", which is a prefix of this path and would take its
        // requests.
        if (target.starts_with("/v1/games/icons")) {
            std::string url = "http://" + http_.host() + "/icons/" + universe + ".png";
            if (universe == "91006") url = "https://evil.example/icon.png";
            return {200, R"({"data":[{"targetId":)" + universe + R"(,"state":"Completed","imageUrl":")" + url + "\"}]}",
                    json};
        }
        if (target.starts_with("/v1/games")) {
            if (universe == "91008") return {200, R"({"data":[]})", json};
            return {200, R"({"data":[{"id":)" + universe + R"(,"rootPlaceId":1,"name":"Game )" + universe + "\"}]}", json};
        }
        if (target.starts_with("/icons/")) {
            if (target == "/icons/91007.png") return {200, "<html>not a picture</html>", "text/html"};
            return {200, kPng, "image/png"};
        }
        return {404, "", json};
    }

    LoopbackHttpServer http_{[this](const std::string& target) { return reply(target); }, 64, 120s};
};

class GameInfoTest : public ::testing::Test {
protected:
    void SetUp() override { forget_game_info_cache(); }
    // Lookups run in the background and may still write into the folder, so they must end before
    // dir is deleted and before the cache is cleared for the next test.
    void TearDown() override {
        wait_idle();
        forget_game_info_cache();
    }
    TempDir dir;
    fs::path data = dir / "KestrelClient";
};

TEST_F(GameInfoTest, EveryAnswerAndEveryFaultLeavesTheProgramWorkingAndTheCacheWhole) {
    GameApi api;
    struct Case {
        const char* place;
        const char* name;  // after the lookup
        bool icon;
    };
    const Case cases[] = {
        {"1001", "Game 91001", true},   // a good answer
        {"1002", "Place 1002", false},  // a server error
        {"1003", "Place 1003", false},  // malformed JSON
        {"1004", "Place 1004", false},  // a huge answer
        {"1005", "Place 1005", false},  // too slow
        {"1006", "Game 91006", false},  // an icon on a host that is not the image host
        {"1007", "Game 91007", false},  // an icon that is no PNG
        {"1008", "Place 1008", true},   // no game details, but an icon
        {"286090429", "Arsenal", true}, // the table's name wins; the icon is looked up
    };
    for (const auto& c : cases) {
        GameInfo first = game_info(data, c.place, kNow);  // never waits
        // Before any answer the name is built from the id; only the place in the built-in table
        // has its real name at once.
        if (std::string(c.place) != "286090429") {
            EXPECT_EQ(first.name, std::string("Place ") + c.place);
        }
        EXPECT_FALSE(first.icon_data_url);
    }
    wait_idle();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        // One second later is far too early for a retry, so this shows what the first lookups left
        // behind.
        GameInfo later = game_info(data, c.place, kNow + 1);
        EXPECT_EQ(later.name, c.name);
        EXPECT_EQ(later.icon_data_url.has_value(), c.icon);
        if (c.icon && later.icon_data_url) {
            EXPECT_EQ(*later.icon_data_url, "data:image/png;base64," + base64_encode(kPng));
        }
    }
    // The cache is whole and is read back by a new start of the program.
    auto names = platform::read_file(data / kGameNamesFileName);
    ASSERT_TRUE(names);
    ASSERT_TRUE(parse_json(*names)) << *names;
    EXPECT_EQ(platform::read_file(data / kGameIconsFolder / "1001.png").value_or(""), kPng);
    EXPECT_FALSE(fs::exists(data / kGameIconsFolder / "1007.png"));
    // With the memory emptied, the name and icon can only come from the files.
    forget_game_info_cache();
    GameInfo reread = game_info(data, "1001", kNow + 2);
    EXPECT_EQ(reread.name, "Game 91001");
    EXPECT_TRUE(reread.icon_data_url);
}

TEST_F(GameInfoTest, ANameIsAskedAgainOnceADayAndAFailureOnceAnHour) {
    GameApi api;
    game_info(data, "1001", kNow);
    game_info(data, "1002", kNow);
    wait_idle();
    ASSERT_EQ(api.requests_for("1001"), 1);
    ASSERT_EQ(api.requests_for("1002"), 1);

    struct Step {
        std::uint64_t at;
        int asked_1001, asked_1002;  // requests so far
    };
    // Place 1001 succeeds and is due again only after kRefreshSeconds. Place 1002 fails and is due
    // kRetrySeconds after its last attempt: asked at 0, at kRetrySeconds and at kRefreshSeconds -
    // 1, it is not due one second later, so its count stays 3.
    const Step steps[] = {
        {kNow + 60, 1, 1},
        {kNow + kRetrySeconds - 1, 1, 1},
        {kNow + kRetrySeconds, 1, 2},
        {kNow + kRefreshSeconds - 1, 1, 3},
        {kNow + kRefreshSeconds, 2, 3},  // the failure before was retried an hour ago
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.at - kNow);
        game_info(data, "1001", s.at);
        game_info(data, "1002", s.at);
        // Without this wait a request still under way could be missing from the counts.
        wait_idle();
        EXPECT_EQ(api.requests_for("1001"), s.asked_1001);
        EXPECT_EQ(api.requests_for("1002"), s.asked_1002);
    }
}

TEST_F(GameInfoTest, ABrokenNamesFileIsSetAside) {
    // The fixture sets no host itself, so this test names one that cannot answer.
    set_game_web_host_for_tests(kNowhere);
    // Well-formed JSON whose name is a number: the file is refused for its shape, not its syntax.
    write_text(data / kGameNamesFileName, "{\"layout\": 1, \"places\": {\"1001\": {\"name\": 3}}}");
    EXPECT_EQ(game_info(data, "1001", kNow).name, "Place 1001");
    EXPECT_TRUE(fs::exists(data / (std::string(kGameNamesFileName) + ".broken-" + std::to_string(kNow))));
    wait_idle();
    // The failed lookup is written into a new file whole.
    auto names = platform::read_file(data / kGameNamesFileName);
    ASSERT_TRUE(names);
    EXPECT_TRUE(parse_json(*names));
}
#endif

}  // namespace
