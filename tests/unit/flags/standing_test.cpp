#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "activity/flag_memory.hpp"
#include "flags/allowlist.hpp"
#include "flags/standing.hpp"
#include "flags_fixture.hpp"
#include "platform/spawn.hpp"

using namespace kestrel;
using namespace kestrel::test;

namespace {

std::set<std::string, std::less<>> table_keys(bool allowed) {
    std::set<std::string, std::less<>> keys;
    for (const Json& e : flags::flag_table().find("flags")->as_array())
        if (e.find("allowed")->as_bool() == allowed) keys.insert(e.find("key")->as_string());
    return keys;
}

std::string standing_of(const Json& answer, std::string_view key) {
    const Json* one = answer.find("flags")->find(key);
    return one ? one->find("standing")->as_string() : std::string("(none)");
}

}  // namespace

TEST(FlagTable, HoldsTheGamesDatedListAndTheOtherCatalogueEntries) {
    const Json& table = flags::flag_table();
    ASSERT_TRUE(table.is_object()) << "the compiled-in table does not parse";
    EXPECT_EQ(table.find("list")->find("date")->as_string(), "2025-09-29");
    std::set<std::string, std::less<>> published = {
        "DFIntCSGLevelOfDetailSwitchingDistance", "DFIntCSGLevelOfDetailSwitchingDistanceL12",
        "DFIntCSGLevelOfDetailSwitchingDistanceL23", "DFIntCSGLevelOfDetailSwitchingDistanceL34",
        "FFlagHandleAltEnterFullscreenManually", "DFFlagTextureQualityOverrideEnabled", "DFIntTextureQualityOverride",
        "FIntDebugForceMSAASamples", "DFFlagDisableDPIScale", "FFlagDebugGraphicsPreferD3D11", "FFlagDebugSkyGray",
        "DFFlagDebugPauseVoxelizer", "DFIntDebugFRMQualityLevelOverride", "FIntFRMMaxGrassDistance",
        "FIntFRMMinGrassDistance", "FFlagDebugGraphicsPreferVulkan", "FFlagDebugGraphicsPreferOpenGL",
        "FIntGrassMovementReducedMotionFactor"};
    EXPECT_EQ(table_keys(true), published);
    EXPECT_EQ(flags::builtin_allowlist().flags, published);
    // The catalogue's entries off the list stay, marked so.
    for (const char* key : {"DFIntTaskSchedulerTargetFps", "FFlagDisablePostFx", "FIntRenderShadowIntensity",
                            "FFlagDebugDisableTelemetryPoint"})
        EXPECT_TRUE(table_keys(false).contains(key)) << key;
    for (const Json& e : table.find("flags")->as_array()) {
        EXPECT_FALSE(e.find("desc")->as_string().empty()) << to_compact_json(e);
        EXPECT_NE(e.find("type"), nullptr) << to_compact_json(e);
    }
}

TEST(FlagTable, AcceptsOnlyTheDocumentedValues) {
    struct Case {
        const char* key;
        const char* value;
        const char* others;
        bool accepted;
    };
    const Case cases[] = {
        {"FIntDebugForceMSAASamples", "4", "{}", true},
        {"FIntDebugForceMSAASamples", "\"2\"", "{}", true},
        {"FIntDebugForceMSAASamples", "3", "{}", false},
        {"FIntDebugForceMSAASamples", "0", "{}", false},
        {"FIntDebugForceMSAASamples", "true", "{}", false},
        {"DFIntTextureQualityOverride", "3", R"({"DFFlagTextureQualityOverrideEnabled": true})", true},
        {"DFIntTextureQualityOverride", "2", R"({"DFFlagTextureQualityOverrideEnabled": "True"})", true},
        {"DFIntTextureQualityOverride", "2", "{}", false},
        {"DFIntTextureQualityOverride", "4", R"({"DFFlagTextureQualityOverrideEnabled": true})", false},
        {"DFIntDebugFRMQualityLevelOverride", "1", "{}", true},
        {"DFIntDebugFRMQualityLevelOverride", "21", "{}", true},
        {"DFIntDebugFRMQualityLevelOverride", "0", "{}", false},
        {"DFIntDebugFRMQualityLevelOverride", "22", "{}", false},
        {"DFIntCSGLevelOfDetailSwitchingDistanceL34", "1000", "{}", true},
        {"DFIntCSGLevelOfDetailSwitchingDistanceL34", "1001", "{}", false},
        {"FIntFRMMaxGrassDistance", "-1", "{}", false},
        {"FIntFRMMaxGrassDistance", "2.5", "{}", false},
        {"FIntGrassMovementReducedMotionFactor", "1000", "{}", true},
        {"FFlagDebugSkyGray", "\"False\"", "{}", true},
        {"FFlagDebugSkyGray", "1", "{}", false},
    };
    for (const Case& c : cases) {
        Json map = parse(c.others);
        map.push(c.key, parse(c.value));
        auto ok = flags::value_accepted(c.key, parse(c.value), map);
        ASSERT_TRUE(ok.has_value()) << c.key;
        EXPECT_EQ(*ok, c.accepted) << c.key << " = " << c.value << " with " << c.others;
    }
    EXPECT_FALSE(flags::value_accepted("FFlagNobodyKnows", Json(true), Json::object()).has_value());
}

TEST(FlagMemory, ReadsTheSessionStartFromTheLogName) {
    EXPECT_EQ(activity::log_start_time("0.655.0.6550812_20250608T181204Z_Player_4B2D1_last.log"), 1749406324u);
    EXPECT_EQ(activity::log_start_time("x_19700101T000001Z_Player.log"), 1u);
    EXPECT_FALSE(activity::log_start_time("0.655.0_20251340T181204Z_Player_last.log"));  // month 13
    EXPECT_FALSE(activity::log_start_time("Player_last.log"));
}

// What the game said in its log wins over the list: an allowlisted flag it denied shows denied,
// an off-list flag it did not deny shows applied; the others follow the list.
TEST(FlagStandings, FollowWhatTheGameSaidInItsLog) {
    flags::set_allowlist_host_for_tests("127.0.0.1:9");
    Install inst;
    const char* flags_json = R"({"FFlagDebugSkyGray": true, "FFlagDisablePostFx": true,
        "FIntDebugForceMSAASamples": 3, "DFIntTaskSchedulerTargetFps": 240})";
    ASSERT_TRUE(inst.apply(flags_json));

    auto before = call("get_flag_standings", {{"flags", parse(flags_json)}});
    ASSERT_TRUE(before) << before.error();
    EXPECT_EQ(standing_of(*before, "FFlagDebugSkyGray"), "allowed");
    EXPECT_EQ(standing_of(*before, "FFlagDisablePostFx"), "ignored");
    EXPECT_EQ(before->find("flags")->find("FIntDebugForceMSAASamples")->find("accepted")->as_bool(), false);
    EXPECT_EQ(before->find("flags")->find("FFlagDisablePostFx")->find("accepted"), nullptr);
    EXPECT_EQ(before->find("list")->find("source")->as_string(), "builtin");

    // A session that began after the write (its log's name stamps 2031-01-01), in the game's format.
    fs::path log = inst.box.local_dir() / "Roblox/logs/0.700.0.7000001_20310101T100000Z_Player_A1B2C_last.log";
    write_text(log,
               "2031-01-01T10:00:00.100Z,0.1,1a2b,6 [FLog::Output] Settings Date header was Wed, 01 Jan 2031\n"
               "2031-01-01T10:00:00.200Z,0.2,1a2b,6 [FLog::Output] Denied local configuration for: FFlagDebugSkyGray\n"
               "2031-01-01T10:00:00.201Z,0.2,1a2b,6 [FLog::Output] Denied local configuration for: DFIntTaskSchedulerTargetFps\n"
               "2031-01-01T10:00:05.000Z,5.0,1a2b,6 [FLog::Output] ! Joining game 'b1a2-c3d4' place 189707 at 10.0.0.5\n");
    ASSERT_TRUE(call("get_roblox_activity"));

    auto after = call("get_flag_standings", {{"flags", parse(flags_json)}});
    ASSERT_TRUE(after) << after.error();
    EXPECT_EQ(standing_of(*after, "FFlagDebugSkyGray"), "denied");
    EXPECT_EQ(after->find("flags")->find("FFlagDebugSkyGray")->find("at")->to_uint64(), 1925028000u);
    EXPECT_EQ(standing_of(*after, "FFlagDisablePostFx"), "applied");
    EXPECT_EQ(standing_of(*after, "DFIntTaskSchedulerTargetFps"), "denied");
    EXPECT_EQ(standing_of(*after, "FIntDebugForceMSAASamples"), "applied");

    auto knowledge = call("get_flag_knowledge");
    ASSERT_TRUE(knowledge) << knowledge.error();
    EXPECT_EQ(*knowledge->find("table"), flags::flag_table());
    EXPECT_EQ(knowledge->find("seen")->find("FFlagDebugSkyGray")->find("standing")->as_string(), "denied");
}

// A session that began before the flags were written did not start with them.
TEST(FlagStandings, AnEarlierSessionDoesNotApplyALaterWrite) {
    flags::set_allowlist_host_for_tests("127.0.0.1:9");
    Install inst;
    fs::path log = inst.box.local_dir() / "Roblox/logs/0.600.0.6000001_20200101T100000Z_Player_C3D4E_last.log";
    write_text(log, "2020-01-01T10:00:00.200Z,0.2,1a2b,6 [FLog::Output] Denied local configuration for: FFlagX\n");
    ASSERT_TRUE(inst.apply(R"({"FFlagDisablePostFx": true})"));
    ASSERT_TRUE(call("get_roblox_activity"));
    auto answer = call("get_flag_standings", R"({"flags": {"FFlagDisablePostFx": true, "FFlagX": 1}})");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(standing_of(*answer, "FFlagDisablePostFx"), "ignored");
    EXPECT_EQ(standing_of(*answer, "FFlagX"), "denied");
}

// The simulated game denies what the game denies: the flags of its file that are off the list.
// Started under another name than the game's, so that no game process lookup elsewhere sees it.
TEST(FlagStandings, TheSimulatedGameDeniesTheFlagsOffTheList) {
    fs::path tool = tool_path("fake_game_client");
    if (!fs::exists(tool)) GTEST_SKIP() << "the simulated game client is not built in this tree: " << tool;
    flags::set_allowlist_host_for_tests("127.0.0.1:9");
    Install inst;
    ScopedEnv lifetime("KESTREL_FAKE_CLIENT_LIFETIME", "3");
    const char* flags_json = R"({"FFlagDisablePostFx": true, "FIntDebugForceMSAASamples": 4})";
    ASSERT_TRUE(inst.apply(flags_json));
    fs::path exe = inst.version / "simulated_game";
    fs::copy_file(tool, exe);
    fs::permissions(exe, fs::perms::owner_all);
    ASSERT_TRUE(platform::spawn_detached(exe, {}));

    Json last;
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(call("get_roblox_activity"));
        auto answer = call("get_flag_standings", {{"flags", parse(flags_json)}});
        ASSERT_TRUE(answer) << answer.error();
        last = *answer;
        if (standing_of(last, "FIntDebugForceMSAASamples") == "applied") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(standing_of(last, "FFlagDisablePostFx"), "denied") << to_compact_json(last);
    EXPECT_EQ(standing_of(last, "FIntDebugForceMSAASamples"), "applied") << to_compact_json(last);
}
