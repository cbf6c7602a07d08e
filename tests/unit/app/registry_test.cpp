#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/registry.hpp"
#include "app/settings.hpp"
#include "platform/fs.hpp"
#include "program/commands.hpp"
#include "support/test_support.hpp"

using namespace kestrel;
using namespace kestrel::app;

namespace {

// A registry with one command that takes six kinds of argument and counts its runs. The body
// captures this, so a Probe must stay where it was built.
struct Probe {
    int runs = 0;
    CommandRegistry registry;
    Probe() {
        // Types and keys pair up by position, and the body's parameters follow the same order: the
        // third type, std::uint32_t, belongs to "count". Moving one entry means moving it in all
        // three places.
        registry.add("probe",
                     params<std::string_view, bool, std::uint32_t, std::optional<std::string>, std::vector<std::string>,
                            JsonObject>("name", "flag", "count", "maybe", "list", "map"),
                     [this](Context&, std::string_view name, bool, std::uint32_t count,
                            const std::optional<std::string>& maybe, const std::vector<std::string>&,
                            JsonObject) -> Result<Json> {
                         ++runs;
                         Json o = Json::object();
                         o.push("name", name);
                         o.push("count", Json::from_uint(count));
                         // An absent "maybe" and an explicit null both arrive as an empty optional
                         // and go out as null.
                         o.push("maybe", maybe ? Json(*maybe) : Json());
                         return o;
                     });
    }
    Result<Json> call(std::string_view args) {
        Context ctx = test::context();
        return registry.dispatch_text("probe", args, ctx);
    }
};

// A record of the test's own, decoded beside its type as a subsystem's record is.
struct Counted {
    std::int64_t value = 0;
};
// Shared by all calls, so the test sets it to zero before each case. It also counts decodes that
// end in a rejection.
int g_counted_decodes = 0;
// The ArgTag parameter only selects the overload. Because it names Counted, argument-dependent
// lookup lets the registry's templates find this function in the test's own namespace.
Result<Counted> decode_arg(const Json& v, ArgTag<Counted>) {
    ++g_counted_decodes;
    // Only the middle of the message the caller sees: dispatch puts the argument and command names
    // before it and a full stop after it.
    if (!v.is_integer()) return fail("must be a counted integer");
    return Counted{*v.to_int64()};
}

}  // namespace

TEST(Registry, RecordsPathsAndModesAreDecodedOnceBeforeTheBody) {
    struct Seen {
        std::int64_t n = 0;
        std::filesystem::path dir;
        TargetMode mode = TargetMode::ClientSettings;
        std::optional<std::string> job;
    };
    // Declared outside the body, which captures it by reference, so it has to outlive the
    // dispatches below. It stays empty when a call is rejected.
    std::vector<Seen> seen;
    CommandRegistry r;
    r.add("take",
          params<Counted, std::filesystem::path, TargetMode, std::optional<std::string>>("n", "dir", "mode", "job"),
          [&](Context&, Counted n, const std::filesystem::path& dir, TargetMode mode,
              const std::optional<std::string>& job) -> Result<Json> {
              seen.push_back({n.value, dir, mode, job});
              return Json();
          });
    // Rows with an error leave the last three columns unused. "job" may be left out because its
    // type is optional, while leaving out "n" is an error.
    struct Case {
        const char* args;
        const char* error;  // nullptr: the body runs
        std::int64_t n;
        TargetMode mode;
        std::optional<std::string> job;
    } cases[] = {
        {R"({"n":7,"dir":"a/b","mode":"client_and_ixp","job":"j-1"})", nullptr, 7, TargetMode::ClientAndIxp, "j-1"},
        {R"({"n":1,"dir":"a/b","mode":"client_settings","job":null})", nullptr, 1, TargetMode::ClientSettings, {}},
        // Any other text means the client settings file alone.
        {R"({"n":1,"dir":"a/b","mode":"CLIENT_AND_IXP"})", nullptr, 1, TargetMode::ClientSettings, {}},
        {R"({"n":1,"dir":"a/b","mode":""})", nullptr, 1, TargetMode::ClientSettings, {}},
        {R"({"n":"1","dir":"a/b","mode":""})",
         R"(Invalid argument "n" for command "take": must be a counted integer.)", 0, {}, {}},
        {R"({"n":1,"dir":3,"mode":""})", R"(Invalid argument "dir" for command "take": must be a string.)", 0, {}, {}},
        {R"({"n":1,"dir":"a/b","mode":true})",
         R"(Invalid argument "mode" for command "take": must be a string.)", 0, {}, {}},
        {R"({"dir":"a/b","mode":""})", R"(Invalid argument "n" for command "take": is missing.)", 0, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        seen.clear();
        // Both records are cleared for each row; otherwise the counts below would include earlier
        // rows.
        g_counted_decodes = 0;
        Context ctx = test::context();
        auto result = r.dispatch_text("take", c.args, ctx);
        if (c.error) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.error);
            // This holds even when other arguments were fine: with "dir" set to 3, "n" is valid,
            // yet the body must not see it.
            EXPECT_TRUE(seen.empty());
            continue;
        }
        ASSERT_TRUE(result) << result.error();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(g_counted_decodes, 1) << "the record is decoded once";
        EXPECT_EQ(seen[0].n, c.n);
        EXPECT_EQ(seen[0].dir, platform::path_from_text("a/b"));
        EXPECT_EQ(seen[0].mode, c.mode);
        EXPECT_EQ(seen[0].job, c.job);
    }
    // The two spellings are the settings' own.
    EXPECT_EQ(target_mode_name(TargetMode::ClientAndIxp), AppSettings{}.targetMode);
    // Turning a mode into its name and back must give the same mode. Since unknown text also reads
    // as ClientSettings, the rows above cover the other mode.
    EXPECT_EQ(target_mode_of(target_mode_name(TargetMode::ClientSettings)), TargetMode::ClientSettings);
}

TEST(Registry, RejectsBeforeTheBodyRuns) {
    // Each row breaks one argument and keeps the rest valid, so the message can name only that
    // one. For "count", 4294967296 is one above the largest 32-bit value, and 1.0 is refused for
    // its written form although its value is whole.
    struct Case {
        const char* args;
        const char* message;
    } cases[] = {
        {R"({"flag":true,"count":1,"list":[],"map":{}})", R"(Invalid argument "name" for command "probe": is missing.)"},
        {R"({"name":1,"flag":true,"count":1,"list":[],"map":{}})", R"(Invalid argument "name" for command "probe": must be a string.)"},
        {R"({"name":"n","flag":"true","count":1,"list":[],"map":{}})", R"(Invalid argument "flag" for command "probe": must be a boolean.)"},
        {R"({"name":"n","flag":true,"count":-1,"list":[],"map":{}})", R"(Invalid argument "count" for command "probe": must be an integer from 0 to 4294967295.)"},
        {R"({"name":"n","flag":true,"count":4294967296,"list":[],"map":{}})", R"(Invalid argument "count" for command "probe": must be an integer from 0 to 4294967295.)"},
        {R"({"name":"n","flag":true,"count":1.0,"list":[],"map":{}})", R"(Invalid argument "count" for command "probe": must be an integer from 0 to 4294967295.)"},
        {R"({"name":"n","flag":true,"count":1,"maybe":3,"list":[],"map":{}})", R"(Invalid argument "maybe" for command "probe": must be a string or null.)"},
        {R"({"name":"n","flag":true,"count":1,"list":[1],"map":{}})", R"(Invalid argument "list" for command "probe": must be an array of strings.)"},
        {R"({"name":"n","flag":true,"count":1,"list":[],"map":[]})", R"(Invalid argument "map" for command "probe": must be an object.)"},
    };
    for (const auto& c : cases) {
        // A new Probe for each row starts the run count at zero.
        Probe p;
        auto r = p.call(c.args);
        ASSERT_FALSE(r) << c.args;
        EXPECT_EQ(r.error(), c.message);
        EXPECT_EQ(p.runs, 0);
    }
}

TEST(Registry, AcceptsOptionalFormsAndIgnoresExtraKeys) {
    // "count" takes both ends of its range, 4294967295 and 0, and "maybe" comes absent, null and
    // as text. The key "id" belongs to no parameter and must not cause an error.
    for (const char* args : {R"({"name":"n","flag":true,"count":4294967295,"list":["a"],"map":{},"id":7})",
                             R"({"name":"n","flag":true,"count":0,"maybe":null,"list":[],"map":{}})",
                             R"({"name":"n","flag":true,"count":0,"maybe":"m","list":[],"map":{}})"}) {
        Probe p;
        auto r = p.call(args);
        ASSERT_TRUE(r) << args << " " << r.error();
        EXPECT_EQ(p.runs, 1);
    }
}

TEST(Registry, UnknownCommandsAreRejected) {
    Probe p;
    Context ctx = test::context();
    // Differs from the registered name only in its capital letter, so names are matched case by
    // case. The message repeats the name as the caller wrote it.
    auto r = p.registry.dispatch_text("Probe", "{}", ctx);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), R"(Unknown command "Probe".)");
    EXPECT_EQ(p.runs, 0);
}

TEST(Registry, ProgramSurfaceIsExactlyTheDeclaredCommands) {
    // Each of the 38 commands of the window, and those of the subsystems beyond them (recent
    // sessions, the diagnostics report, programs started with the game), with its argument keys
    // in order; nothing more, nothing less.
    const std::map<std::string, std::vector<std::string>> declared = {
        {"load_app_settings", {}},
        {"save_app_settings", {"settings"}},
        {"get_system_status", {}},
        {"set_pill_mode", {"enabled"}},
        {"open_local_folder", {"path"}},
        {"scan_roblox_installs", {}},
        {"pick_roblox_install", {}},
        {"remove_custom_install", {"versionDir"}},
        {"launch_roblox_client", {"exePath", "highPriority", "link"}},
        {"set_roblox_priority", {"high"}},
        {"get_priority_refusal", {}},
        {"close_roblox_client", {}},
        {"rejoin_roblox_server", {"placeId", "jobId"}},
        {"list_flag_packs", {}},
        {"save_flag_pack", {"pack"}},
        {"delete_flag_pack", {"id"}},
        {"export_flag_pack", {"name", "flags"}},
        {"read_active_flags", {"versionDir"}},
        {"apply_flag_pack", {"versionDir", "flags", "targetMode", "lockReadonly"}},
        {"reset_active_flags", {"versionDir"}},
        {"get_sober_options", {"versionDir"}},
        {"set_sober_option", {"versionDir", "key", "value"}},
        {"get_flag_knowledge", {}},
        {"refresh_flag_list", {}},
        {"get_flag_standings", {"flags"}},
        {"get_game_frame_cap", {}},
        {"set_game_frame_cap", {"cap"}},
        {"list_backups", {}},
        {"restore_backup", {"backupPath", "versionDir", "targetMode", "lockReadonly"}},
        {"list_mods", {}},
        {"list_mod_files", {"category"}},
        {"pick_mod_files_dialog", {"category", "multi"}},
        {"save_mod_bytes", {"category", "relPath", "dataBase64", "replaceCategory"}},
        {"read_mod_file_base64", {"category", "relPath"}},
        {"delete_mod_file", {"category", "relPath"}},
        {"clear_mod_category", {"category"}},
        {"save_dds_rgba", {"category", "relPath", "width", "height", "rgbaBase64", "previewPngBase64"}},
        {"deploy_mods", {"versionDir", "enabledCategories"}},
        {"restore_stock_assets", {"versionDir"}},
        {"get_stock_backup_count", {"versionDir"}},
        {"get_roblox_activity", {}},
        {"list_recent_sessions", {"haveIcons"}},
        {"get_dlss5_status", {}},
        {"download_dlss5_runtime", {}},
        {"start_dlss5", {"config"}},
        {"update_dlss5", {"config"}},
        {"stop_dlss5", {}},
        {"get_diagnostics", {"redact"}},
        {"save_diagnostics_report", {}},
        {"start_companions", {}},
        {"pick_companion_program", {}},
        {"get_game_link_handler", {}},
        {"set_game_link_handler", {"enabled"}},
        {"take_game_link", {}},
        {"get_discord_status", {}},
    };
    ASSERT_EQ(declared.size(), 55u);
    CommandRegistry r;
    program::register_all_commands(r);
    std::map<std::string, std::vector<std::string>> registered;
    for (const auto& name : r.names()) registered[name] = r.keys(name);
    // A command dropped from the program, one added to it, and one whose arguments changed all show.
    for (const auto& [name, keys] : declared) {
        auto it = registered.find(name);
        if (it == registered.end()) {
            ADD_FAILURE() << name << " is not registered";
            continue;
        }
        EXPECT_EQ(it->second, keys) << name;
    }
    for (const auto& [name, keys] : registered) EXPECT_TRUE(declared.contains(name)) << name << " is not declared";
}
