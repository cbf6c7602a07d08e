#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "core/base64.hpp"
#include "platform/fs.hpp"
#include "sessions/commands.hpp"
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
    for (const char* bad : {R"({"universeId":"1; rm"})", R"({"universeId":-1})", R"({"universeId":1.5})", "[]", "{",
                            R"({"universeId":123456789012345678901234})"})
        EXPECT_FALSE(universe_of(bad)) << bad;

    EXPECT_EQ(game_name_of(R"({"data":[{"id":1,"name":"  Tower\u0007 of Test "}]})").value_or("-"), "Tower of Test");
    EXPECT_FALSE(game_name_of(R"({"data":[]})"));
    EXPECT_FALSE(game_name_of(R"({"data":[{"name":"   "}]})"));
    // Long names are cut at a character boundary.
    std::string long_name(99, 'a');
    long_name += "\xc3\xa9\xc3\xa9";
    auto cut = game_name_of(R"({"data":[{"name":")" + long_name + "\"}]}");
    ASSERT_TRUE(cut);
    EXPECT_EQ(*cut, std::string(99, 'a'));

    EXPECT_TRUE(icon_url_allowed("https://tr.rbxcdn.com/180DAY-abc123/50/50/Image/Png/noFilter"));
    for (const char* bad : {"http://tr.rbxcdn.com/a.png", "https://rbxcdn.com/a.png", "https://tr.rbxcdn.com.evil.net/a",
                            "https://evil.example/tr.rbxcdn.com/a", "https://tr.rbxcdn.com/a'; calc; '",
                            "https://tr.rbxcdn.com/a?x=1", "https://user@tr.rbxcdn.com/a", "file:///etc/passwd"})
        EXPECT_FALSE(icon_url_allowed(bad)) << bad;
    EXPECT_FALSE(icon_url_of(R"({"data":[{"state":"Pending","imageUrl":"https://tr.rbxcdn.com/a"}]})"));

    // The Windows scripts carry only checked addresses, inside single quotes.
    auto q = universe_query("189707");
    EXPECT_NE(q.windows_script.find("Get-BoundedAnswer 'https://apis.roblox.com/universes/v1/places/189707/universe' 5 "
                                    "65536;"),
              std::string::npos);
    EXPECT_NE(q.windows_script.find("ToBase64String"), std::string::npos);
    EXPECT_TRUE(is_place_id("189707"));
    EXPECT_FALSE(is_place_id("18x"));
    EXPECT_FALSE(is_place_id(""));
    EXPECT_FALSE(is_place_id(std::string(21, '1')));
    set_game_web_host_for_tests(kNowhere);
}

// A PNG's chunk: length, type, data, CRC.
std::string chunk(std::string_view type, std::string_view data) {
    auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    std::string typed = std::string(type) + std::string(data);
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char ch : typed) {
        crc ^= static_cast<unsigned char>(ch);
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return be32(static_cast<std::uint32_t>(data.size())) + typed + be32(crc ^ 0xFFFFFFFFu);
}

// The outline of a PNG of the given size (its picture data is not looked at here).
std::string png(std::uint32_t width, std::uint32_t height, std::string_view after_header = "") {
    std::string ihdr;
    for (std::uint32_t v : {width, height})
        for (int shift : {24, 16, 8, 0}) ihdr.push_back(static_cast<char>(v >> shift));
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + std::string(after_header) +
           chunk("IDAT", "pixels") + chunk("IEND", "");
}

TEST(GameInfoPieces, OnlyWholeIconSizedPngsAreIcons) {
    const std::string good = png(50, 50);
    std::string bad_crc = good;
    bad_crc[29] ^= 1;
    struct Case {
        const char* name;
        std::string bytes;
        bool icon;
    };
    const Case cases[] = {
        {"a 50×50 icon", good, true},
        {"the largest icon", png(512, 512), true},
        {"an SVG behind the signature",
         std::string("\x89PNG\r\n\x1a\n", 8) + "<svg xmlns='http://www.w3.org/2000/svg'><script/></svg>", false},
        {"40000×40000", png(40000, 40000), false},
        {"one pixel too wide", png(513, 1), false},
        {"no pixels", png(0, 50), false},
        {"a header with a wrong checksum", bad_crc, false},
        {"cut short", good.substr(0, good.size() - 12), false},
        {"the signature alone", std::string("\x89PNG\r\n\x1a\n", 8), false},
        {"too many bytes", png(50, 50, chunk("tEXt", std::string(300 * 1024, 'x'))), false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_icon_png(c.bytes), c.icon) << c.name;
}

#ifndef _WIN32
const std::string kPng = png(50, 50);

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

    // Requests that reached the other host, bytes of bodies sent.
    std::size_t asked_elsewhere() const { return other_.request_heads().size(); }
    std::size_t body_bytes_sent() const { return http_.body_bytes_sent(); }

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

    LoopbackHttpServer::Reply reply(const std::string& target) {
        const std::string json = "application/json";
        if (target.starts_with("/universes/v1/places/")) {
            std::string place = between(target, "/places/", "/");
            if (place == "1002") return {500, R"({"errors":[{"code":0,"message":"InternalServerError"}]})", json};
            if (place == "1003") return {200, R"({"universeId":)", json};
            if (place == "1004") return {200, R"({"universeId":91004,"pad":")" + std::string(8 << 20, 'x') + "\"}", json};
            if (place == "1009") return {200, R"({"universeId":91009,"pad":")" + std::string(64 * 1024, 'x'), json, "", true, ""};
            if (place == "1010") return {200, R"({"universeId":91010}          )", json, "", true, "30"};
            if (place == "1011") return {302, "", json, other_.url("/universe")};
            if (place == "1005") {
                std::this_thread::sleep_for(7s);  // beyond the request limit
                return {200, R"({"universeId":91005})", json};
            }
            return {200, R"({"universeId":9)" + place + "}", json};
        }
        std::string universe = between(target, "universeIds=", "&");
        if (target.starts_with("/v1/games/icons")) {
            std::string url = "http://" + http_.host() + "/icons/" + universe + ".png";
            if (universe == "91006") url = "https://evil.example/icon.png";
            return {200, R"({"data":[{"targetId":)" + universe + R"(,"state":"Completed","imageUrl":")" + url + "\"}]}",
                    json};
        }
        if (target.starts_with("/v1/games")) {
            if (universe == "91008") return {200, R"({"data":[]})", json};
            if (universe == "91014")
                return {200, R"({"data":[{"id":91014,"name":"<b>Evil\u202e</b><a href='https://evil.example/'>x</a>\u0007"}]})",
                        json};
            return {200, R"({"data":[{"id":)" + universe + R"(,"rootPlaceId":1,"name":"Game )" + universe + "\"}]}", json};
        }
        if (target.starts_with("/icons/")) {
            if (target == "/icons/91007.png") return {200, "<html>not a picture</html>", "text/html"};
            if (target == "/icons/91012.png") return {302, "", "text/plain", other_.url("/icon.png")};
            if (target == "/icons/91013.png")
                return {200, std::string("\x89PNG\r\n\x1a\n", 8) + "<svg xmlns='http://www.w3.org/2000/svg'/>",
                        "image/png"};
            if (target == "/icons/91015.png") return {200, png(40000, 40000), "image/png"};
            if (target == "/icons/91016.png") return {200, kPng, "image/png", "", true, ""};
            return {200, kPng, "image/png"};
        }
        return {404, "", json};
    }

    // Another host: whatever it is asked, it answers well.
    LoopbackHttpServer other_{[](const std::string& target) -> LoopbackHttpServer::Reply {
                                  if (target == "/icon.png") return {200, kPng, "image/png"};
                                  return {200, R"({"universeId":91011})", "application/json"};
                              },
                              16, 120s, "127.0.0.2"};
    LoopbackHttpServer http_{[this](const std::string& target) { return reply(target); }, 96, 120s};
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
        {"1009", "Place 1009", false},  // an endless answer
        {"1010", "Game 91010", true},   // a length header that lies small: only what it announced is read
        {"1011", "Place 1011", false},  // the answer redirected to another host
        {"1012", "Game 91012", false},  // the icon redirected to another host
        {"1013", "Game 91013", false},  // an SVG behind a PNG signature
        {"1014", "<b>Evil</b><a href='https://evil.example/'>x</a>", true},  // markup is text; controls go
        {"1015", "Game 91015", false},  // a 40000×40000 PNG
        {"1016", "Game 91016", false},  // an endless icon
    };
    for (const auto& c : cases) {
        GameInfo first = game_info(data, c.place, kNow);  // never waits
        if (std::string(c.place) != "286090429") {
            EXPECT_EQ(first.name, std::string("Place ") + c.place);
        }
        EXPECT_FALSE(first.icon_data_url);
    }
    wait_idle();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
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
    for (const char* refused : {"1007", "1012", "1013", "1015", "1016"})
        EXPECT_FALSE(fs::exists(data / kGameIconsFolder / (std::string(refused) + ".png"))) << refused;
    EXPECT_EQ(api.asked_elsewhere(), 0u) << "a redirect to another host was followed";
    EXPECT_LT(api.body_bytes_sent(), std::size_t{64} << 20);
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

// A names file that cannot be read when it is first asked for (locked, no permission) is there
// all the same: no write may replace it with one that lacks its entries.
TEST_F(GameInfoTest, ANamesFileUnreadableAtFirstIsReadLaterAndKeptWhole) {
    set_game_web_host_for_tests(kNowhere);
    const fs::path file = data / kGameNamesFileName;
    const std::string cached = R"({"layout": 1, "places": {
        "2001": {"name": "Cached Game", "checkedAt": )" + std::to_string(kNow) + R"(, "ok": true},
        "2002": {"name": "Other Game", "checkedAt": )" + std::to_string(kNow) + R"(, "ok": true}}})";
    // A folder of its name is a file that is there but cannot be read.
    fs::create_directories(file);
    EXPECT_EQ(game_info(data, "2001", kNow).name, "Place 2001");
    EXPECT_EQ(game_info(data, "3003", kNow).name, "Place 3003");
    wait_idle();  // the lookups fail (nothing answers) and are stored in memory only
    fs::remove(file);
    write_text(file, cached);

    EXPECT_EQ(game_info(data, "2001", kNow + 1).name, "Cached Game");
    EXPECT_EQ(game_info(data, "2002", kNow + 1).name, "Other Game");
    game_info(data, "3004", kNow + 1);  // a lookup that ends in a write
    wait_idle();
    auto names = platform::read_file(file);
    ASSERT_TRUE(names);
    auto parsed = parse_json(*names);
    ASSERT_TRUE(parsed) << *names;
    const Json* places = parsed->find("places");
    ASSERT_TRUE(places);
    for (const char* id : {"2001", "2002", "3004"}) EXPECT_TRUE(places->find(id)) << id << " is gone:\n" << *names;
    EXPECT_EQ(places->find("2002")->find("name")->as_string(), "Other Game");
}

TEST_F(GameInfoTest, ABrokenNamesFileIsSetAside) {
    set_game_web_host_for_tests(kNowhere);
    write_text(data / kGameNamesFileName, "{\"layout\": 1, \"places\": {\"1001\": {\"name\": 3}}}");
    EXPECT_EQ(game_info(data, "1001", kNow).name, "Place 1001");
    EXPECT_TRUE(fs::exists(data / (std::string(kGameNamesFileName) + ".broken-" + std::to_string(kNow))));
    wait_idle();
    // The failed lookup is written into a new file whole.
    auto names = platform::read_file(data / kGameNamesFileName);
    ASSERT_TRUE(names);
    EXPECT_TRUE(parse_json(*names));
}

// The rows' icon fields of list_recent_sessions: id, whether the picture came, whether one is on its way.
struct IconRow {
    std::string id;  // empty: none
    bool picture = false;
    bool pending = false;
    bool operator==(const IconRow&) const = default;
};
void PrintTo(const IconRow& r, std::ostream* os) { *os << "{'" << r.id << "' " << r.picture << " " << r.pending << "}"; }

std::vector<IconRow> icon_rows(const Json& list) {
    std::vector<IconRow> out;
    for (const Json& row : list.as_array()) {
        const Json* id = row.find("iconId");
        const Json* url = row.find("iconDataUrl");
        EXPECT_TRUE(url->is_null() || url->as_string().starts_with("data:image/png;base64,"));
        out.push_back({id->is_null() ? "" : id->as_string(), !url->is_null(), row.find("iconPending")->as_bool()});
    }
    return out;
}

HistoryView history_of(std::initializer_list<const char*> places) {
    HistoryView view;
    int n = 0;
    for (const char* place : places) view.sessions.push_back(Session{place, "job-" + std::to_string(++n), "", 0, 0, "x.log"});
    return view;
}

// Each picture travels once: a caller that names the icons it holds gets only the others, each
// on the first row that shows it; one that names none gets every row's, as before the ids.
TEST_F(GameInfoTest, AnIconTravelsOnlyToACallerThatDoesNotHoldIt) {
    set_game_web_host_for_tests(kNowhere);  // every lookup fails: the icons are the files'
    write_text(data / kGameIconsFolder / "1001.png", kPng);
    write_text(data / kGameIconsFolder / "1002.png", png(50, 50, chunk("tEXt", "another game")));
    const HistoryView view = history_of({"1001", "1002", "1001", "1003"});

    const auto every = icon_rows(sessions_json(data, view, false, kNow));
    ASSERT_EQ(every.size(), 4u);
    const std::string a = every[0].id, b = every[1].id;
    EXPECT_FALSE(a.empty());
    EXPECT_FALSE(b.empty());
    EXPECT_NE(a, b) << "two pictures, one id";
    EXPECT_EQ(every, (std::vector<IconRow>{{a, true}, {b, true}, {a, true}, {"", false, true}}))
        << "without the ids held every row carries its picture; 1003's lookup is under way";

    struct Case {
        const char* what;
        std::set<std::string, std::less<>> held;
        std::vector<IconRow> rows;
    };
    const Case cases[] = {
        {"holding none: each picture once", {}, {{a, true}, {b, true}, {a, false}, {"", false}}},
        {"holding one", {a}, {{a, false}, {b, true}, {a, false}, {"", false}}},
        {"holding both", {a, b}, {{a, false}, {b, false}, {a, false}, {"", false}}},
        {"an id held that is no icon of the list", {"0123456789abcdef"}, {{a, true}, {b, true}, {a, false}, {"", false}}},
    };
    for (const Case& c : cases) {
        HeldIcons held{c.held};
        auto rows = icon_rows(sessions_json(data, view, false, kNow, &held));
        for (auto& r : rows) r.pending = false;  // 1003's lookup may end meanwhile
        EXPECT_EQ(rows, c.rows) << c.what;
    }

    // The lookup has ended without an icon: none is on its way any more, and a caller need not
    // ask again for it.
    wait_idle();
    EXPECT_EQ(icon_rows(sessions_json(data, view, false, kNow)).back(), (IconRow{"", false, false}));
}

TEST_F(GameInfoTest, ANewIconOfAPlaceHasANewId) {
    GameApi api;  // its icon for every place is kPng
    write_text(data / kGameIconsFolder / "1001.png", png(50, 50, chunk("tEXt", "the icon of last week")));
    const HistoryView view = history_of({"1001"});
    const auto before = icon_rows(sessions_json(data, view, false, kNow));
    wait_idle();
    HeldIcons held{{before[0].id}};
    const auto after = icon_rows(sessions_json(data, view, false, kNow, &held));
    EXPECT_NE(after[0].id, before[0].id);
    EXPECT_TRUE(after[0].picture) << "the new picture is sent to a caller holding the old one";
    EXPECT_EQ(platform::read_file(data / kGameIconsFolder / "1001.png").value_or(""), kPng);
}
#endif

}  // namespace
