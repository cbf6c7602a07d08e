#include <gtest/gtest.h>

#include <fstream>

#include "discord/discord.hpp"
#include "discord/watcher.hpp"
#include "support/test_support.hpp"

namespace kestrel::discord {
namespace {

using test::TempDir;
using test::write_text;

TEST(DiscordFrames, EncodedLittleEndianAndReadBackWholeWhateverTheSplit) {
    const std::string hello = R"({"v":1,"client_id":"42"})";
    std::string bytes = encode_frame(Op::Handshake, hello) + encode_frame(Op::Ping, "{}");
    ASSERT_EQ(bytes.substr(0, 8), std::string("\0\0\0\0\x18\0\0\0", 8));
    for (std::size_t split : {std::size_t{0}, std::size_t{3}, std::size_t{8}, std::size_t{20}, bytes.size()}) {
        FrameReader r;
        ASSERT_TRUE(r.feed(bytes.substr(0, split)));
        std::vector<Frame> got;
        while (auto f = r.next()) got.push_back(*f);
        ASSERT_TRUE(r.feed(bytes.substr(split)));
        while (auto f = r.next()) got.push_back(*f);
        ASSERT_EQ(got.size(), 2u) << split;
        EXPECT_EQ(got[0].op, 0u);
        EXPECT_EQ(got[0].json, hello);
        EXPECT_EQ(got[1].op, 3u);
    }
}

TEST(DiscordFrames, ALengthPastTheLimitIsRefused) {
    FrameReader r;
    std::string header("\x01\0\0\0", 4);
    header += std::string("\xff\xff\xff\x7f", 4);
    EXPECT_FALSE(r.feed(header));
}

TEST(DiscordAddresses, RuntimeFolderThenTmpdirThenTmpWithFlatpakAndSnap) {
    struct Case {
        std::optional<std::string> xdg, tmp;
        std::string base;
    } cases[] = {
        {"/run/user/1000", "/var/tmp", "/run/user/1000"},
        {std::nullopt, "/var/tmp/", "/var/tmp"},
        {"", std::nullopt, "/tmp"},
    };
    for (const Case& c : cases) {
        auto a = socket_addresses(c.xdg, c.tmp);
        ASSERT_EQ(a.size(), 30u);
        EXPECT_EQ(a[0], c.base + "/discord-ipc-0");
        EXPECT_EQ(a[9], c.base + "/discord-ipc-9");
        EXPECT_EQ(a[10], c.base + "/app/com.discordapp.Discord/discord-ipc-0");
        EXPECT_EQ(a[29], c.base + "/snap.discord/discord-ipc-9");
    }
}

TEST(DiscordAddresses, ApplicationIdsAreDigits) {
    EXPECT_TRUE(is_application_id("1234567890123456789"));
    for (const char* bad : {"", "12a4", "123456789012345678901", " 123", "12\"}"}) EXPECT_FALSE(is_application_id(bad)) << bad;
}

std::string message(std::string_view data) {
    return R"({"command":"SetRichPresence","data":)" + std::string(data) + "}";
}

TEST(GameMessages, OnlySetRichPresenceOfTheRightShapeChangesTheStatus) {
    const std::string long_text(129, 'x');
    std::string emoji_130;  // 65 characters outside the BMP: 130 UTF-16 units
    for (int i = 0; i < 65; ++i) emoji_130 += "\xF0\x9F\x8E\xAE";
    struct Case {
        const char* name;
        std::string text;
        bool applied;
    } cases[] = {
        {"details and state", message(R"({"details":"Wave 3","state":"Solo"})"), true},
        {"times", message(R"({"timeStart":1767466800,"timeEnd":0})"), true},
        {"images", message(R"({"largeImage":{"assetId":123,"hoverText":"Boss"},"smallImage":{"clear":true}})"), true},
        {"other command", R"({"command":"SetLaunchData","data":{"details":"x y"}})", false},
        {"no command", R"({"data":{"details":"x y"}})", false},
        {"data not an object", R"({"command":"SetRichPresence","data":"x"})", false},
        {"details a number", message(R"({"details":5})"), false},
        {"state a list", message(R"({"state":["a"]})"), false},
        {"details too long", message(R"({"details":")" + long_text + R"("})"), false},
        {"details too long in UTF-16", message(R"({"details":")" + emoji_130 + R"("})"), false},
        {"time as text", message(R"({"timeStart":"1767466800"})"), false},
        {"time negative", message(R"({"timeEnd":-5})"), false},
        {"time fractional", message(R"({"timeStart":1.5})"), false},
        {"asset id as text", message(R"({"largeImage":{"assetId":"123"}})"), false},
        {"clear as text", message(R"({"largeImage":{"clear":"yes"}})"), false},
        {"image a string", message(R"({"largeImage":"rbxassetid://1"})"), false},
        {"huge", message(R"({"details":"ok ok","pad":")" + std::string(9000, 'p') + R"("})"), false},
        {"not JSON", "{\"command\":\"SetRichPresence\",", false},
    };
    for (const Case& c : cases) {
        GameStatus s;
        s.details = "before";
        GameStatus was = s;
        EXPECT_EQ(apply_game_message(s, c.text), c.applied) << c.name;
        if (!c.applied) EXPECT_EQ(s, was) << c.name;
        else EXPECT_NE(s, was) << c.name;
    }
}

TEST(GameMessages, ImagesAreClearedResetAndGivenAnAsset) {
    GameStatus s;
    ASSERT_TRUE(apply_game_message(s, message(R"({"largeImage":{"assetId":77,"hoverText":"Boss"}})")));
    EXPECT_EQ(s.large.asset_id, 77u);
    EXPECT_EQ(s.large.hover_text, "Boss");
    ASSERT_TRUE(apply_game_message(s, message(R"({"largeImage":{"clear":true}})")));
    EXPECT_TRUE(s.large.cleared);
    EXPECT_FALSE(s.large.asset_id);
    ASSERT_TRUE(apply_game_message(s, message(R"({"largeImage":{"reset":true}})")));
    EXPECT_EQ(s.large, GameImage{});
    ASSERT_TRUE(apply_game_message(s, message(R"({"details":"one","state":"two"})")));
    ASSERT_TRUE(apply_game_message(s, message(R"({"state":"three"})")));
    EXPECT_EQ(s.details, "one");  // a field left out keeps what was set
    EXPECT_EQ(s.state, "three");
}

GameSeen arsenal() {
    GameSeen g;
    g.place_id = "286090429";
    g.job_id = "a1b2c3d4-e5f6-47a8-9b0c-d1e2f3a4b5c6";
    g.game_name = "Arsenal";
    g.server_ip = "128.116.3.4";
    g.region = "128.116.3.4";
    g.joined = 1767466800;
    g.icon_url = "https://tr.rbxcdn.com/icon/50/50/Image/Png";
    return g;
}

TEST(PresenceFor, TheGameItsServerItsIconAndButtonsOnlyWhenAllowed) {
    Presence p = presence_for(arsenal(), ShowOptions{}, GameStatus{});
    EXPECT_EQ(p.details, "Arsenal");
    EXPECT_EQ(p.state, "128.116.3.4");  // the region is not known yet
    EXPECT_EQ(p.start, 1767466800);
    ASSERT_TRUE(p.large);
    EXPECT_EQ(p.large->key, "https://tr.rbxcdn.com/icon/50/50/Image/Png");
    EXPECT_EQ(p.large->text, "Arsenal");
    EXPECT_TRUE(p.buttons.empty());

    GameSeen g = arsenal();
    g.region = "Frankfurt, DE";
    ShowOptions allow;
    allow.allow_join = true;
    p = presence_for(g, allow, GameStatus{});
    EXPECT_EQ(p.state, "Frankfurt, DE");
    ASSERT_EQ(p.buttons.size(), 2u);
    EXPECT_EQ(p.buttons[0], (Button{"Join server", "https://www.roblox.com/games/start?placeId=286090429&gameInstanceId="
                                                   "a1b2c3d4-e5f6-47a8-9b0c-d1e2f3a4b5c6"}));
    EXPECT_EQ(p.buttons[1], (Button{"Game page", "https://www.roblox.com/games/286090429"}));

    g.job_id = "x&placeId=1";  // not a server id: no link made of it
    EXPECT_TRUE(presence_for(g, allow, GameStatus{}).buttons.empty());
}

TEST(PresenceFor, WhatTheGameSetReplacesOursUnlessTurnedOff) {
    GameStatus s;
    ASSERT_TRUE(apply_game_message(s, message(R"({"details":"Wave 3","state":"Solo","timeStart":0,"timeEnd":1767470000,)"
                                              R"("largeImage":{"assetId":55},"smallImage":{"assetId":66,"hoverText":"Rank"}})")));
    ShowOptions o;
    o.asset_image = [](std::uint64_t id) -> std::optional<std::string> {
        return "https://tr.rbxcdn.com/asset/" + std::to_string(id);
    };
    Presence p = presence_for(arsenal(), o, s);
    EXPECT_EQ(p.details, "Wave 3");
    EXPECT_EQ(p.state, "Solo");
    EXPECT_FALSE(p.start);
    EXPECT_EQ(p.end, 1767470000);
    ASSERT_TRUE(p.large && p.small);
    EXPECT_EQ(p.large->key, "https://tr.rbxcdn.com/asset/55");
    EXPECT_EQ(p.large->text, "Arsenal");
    EXPECT_EQ(p.small->key, "https://tr.rbxcdn.com/asset/66");
    EXPECT_EQ(p.small->text, "Rank");

    o.game_status = false;
    EXPECT_EQ(presence_for(arsenal(), o, s), presence_for(arsenal(), o, GameStatus{}));

    GameStatus cleared;
    ASSERT_TRUE(apply_game_message(cleared, message(R"({"largeImage":{"clear":true}})")));
    EXPECT_FALSE(presence_for(arsenal(), ShowOptions{}, cleared).large);
}

TEST(PresenceFor, ActivityJsonInDiscordsUnitsAndEmptyClears) {
    Presence p = presence_for(arsenal(), ShowOptions{}, GameStatus{});
    p.state = "x";  // under Discord's two-character minimum: left out rather than refused
    Json a = activity_json(p);
    EXPECT_EQ(to_compact_json(a), R"({"details":"Arsenal","timestamps":{"start":1767466800000},)"
                                  R"("assets":{"large_image":"https://tr.rbxcdn.com/icon/50/50/Image/Png","large_text":"Arsenal"}})");
    EXPECT_EQ(set_activity_json(77, std::nullopt, "n1"), R"({"cmd":"SET_ACTIVITY","args":{"pid":77,"activity":null},"nonce":"n1"})");
}

TEST(Sober, DefersOnlyWhenItsOwnPresenceIsOn) {
    TempDir home;
    const auto config = sober_config_path(home.path());
    EXPECT_FALSE(sober_shows_presence(config));
    write_text(config, R"({"bring_back_oof": false, "discord_rpc_enabled": true})");
    EXPECT_TRUE(sober_shows_presence(config));
    write_text(config, R"({"discord_rpc_enabled": false})");
    EXPECT_FALSE(sober_shows_presence(config));
    write_text(config, R"({"discord_rpc_enabled": "true"})");
    EXPECT_FALSE(sober_shows_presence(config));
}

}  // namespace
}  // namespace kestrel::discord

namespace kestrel::discord {
namespace {

TEST(GameMessagesOfALog, WholeLinesSinceTheLastJoinAndAnewForAnotherFile) {
    TempDir dir;
    const auto log = dir / "a_Player_1_last.log";
    const std::string set = R"(2027-01-03T19:00:01Z,1,a,6 [FLog::Output] [BloxstrapRPC] {"command":"SetRichPresence","data":{"details":"Wave 3"}})";
    auto append = [&](std::string_view text) {
        std::ofstream(log, std::ios::app | std::ios::binary) << text;
    };
    append("2027-01-03T19:00:00Z,0,a,6 [FLog::Output] ! Joining game 'job-1' place 189707 at 10.0.0.5\n");
    GameMessages m;
    EXPECT_EQ(m.read(log), GameStatus{});
    append(set.substr(0, 60));  // still being written
    EXPECT_EQ(m.read(log), GameStatus{});
    append(set.substr(60) + "\r\n");
    EXPECT_EQ(m.read(log).details, "Wave 3");
    append("2027-01-03T19:00:02Z,2,a,6 [FLog::Output] ! Joining game 'job-2' place 189707 at 10.0.0.6\n");
    EXPECT_EQ(m.read(log), GameStatus{}) << "a new server forgets what the last one set";

    const auto other = dir / "b_Player_2_last.log";
    write_text(other, set + "\n");
    EXPECT_EQ(m.read(other).details, "Wave 3");
    EXPECT_EQ(m.read(std::nullopt), GameStatus{});
}

}  // namespace
}  // namespace kestrel::discord
