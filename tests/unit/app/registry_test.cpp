#include <gtest/gtest.h>

#include <set>

#include "app/registry.hpp"
#include "program/commands.hpp"
#include "support/test_support.hpp"

using namespace kestrel;
using namespace kestrel::app;

namespace {

struct Probe {
    int runs = 0;
    CommandRegistry registry;
    Probe() {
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
                         o.push("maybe", maybe ? Json(*maybe) : Json());
                         return o;
                     });
    }
    Result<Json> call(std::string_view args) {
        Context ctx = test::context();
        return registry.dispatch_text("probe", args, ctx);
    }
};

}  // namespace

TEST(Registry, RejectsBeforeTheBodyRuns) {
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
        Probe p;
        auto r = p.call(c.args);
        ASSERT_FALSE(r) << c.args;
        EXPECT_EQ(r.error(), c.message);
        EXPECT_EQ(p.runs, 0);
    }
}

TEST(Registry, AcceptsOptionalFormsAndIgnoresExtraKeys) {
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
    auto r = p.registry.dispatch_text("Probe", "{}", ctx);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), R"(Unknown command "Probe".)");
    EXPECT_EQ(p.runs, 0);
}

TEST(Registry, ProgramSurfaceIsTheDeclaredCommands) {
    CommandRegistry r;
    program::register_all_commands(r);
    // Every registered name is one of the program's commands.
    const std::set<std::string> known = {
        "load_app_settings", "save_app_settings", "get_system_status", "set_pill_mode", "open_local_folder",
        "scan_roblox_installs", "pick_roblox_install", "remove_custom_install", "launch_roblox_client",
        "set_roblox_priority", "close_roblox_client", "rejoin_roblox_server", "list_flag_packs", "save_flag_pack",
        "delete_flag_pack", "export_flag_pack", "read_active_flags", "apply_flag_pack", "reset_active_flags",
        "list_backups", "restore_backup", "list_mods", "list_mod_files", "pick_mod_files_dialog", "save_mod_bytes",
        "read_mod_file_base64", "delete_mod_file", "clear_mod_category", "save_dds_rgba", "deploy_mods",
        "restore_stock_assets", "get_stock_backup_count", "get_roblox_activity", "get_dlss5_status",
        "download_dlss5_runtime", "start_dlss5", "update_dlss5", "stop_dlss5"};
    ASSERT_EQ(known.size(), 38u);
    for (const auto& name : r.names()) EXPECT_TRUE(known.contains(name)) << name;
}
