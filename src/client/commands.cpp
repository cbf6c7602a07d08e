// Commands of the game client subsystem: installations, launch and process control.
#include "client/commands.hpp"

#include "client/control.hpp"
#include "client/installs.hpp"

namespace kestrel::client {

using app::Args;
using app::ArgType;
using app::Context;

void register_client_commands(app::CommandRegistry& r) {
    r.add("scan_roblox_installs", {}, [](const Args&, Context& ctx) -> Result<Json> {
        Json list = Json::array();
        for (const auto& install : scan_installs(ctx.env)) list.push(installation_to_json(install));
        return list;
    });
    r.add("pick_roblox_install", {}, [](const Args&, Context& ctx) -> Result<Json> {
        auto picked = KTRY(pick_install(ctx.env, ctx.dialogs));
        return picked ? installation_to_json(*picked) : Json();
    });
    r.add("remove_custom_install", {{"versionDir", ArgType::String}}, [](const Args& a, Context& ctx) -> Result<Json> {
        KTRY(remove_custom_install(ctx.env, a.str("versionDir")));
        return Json();
    });
    r.add("launch_roblox_client", {{"exePath", ArgType::String}, {"highPriority", ArgType::Bool}},
          [](const Args& a, Context&) -> Result<Json> {
              return Json::from_uint(KTRY(launch_client(a.str("exePath"), a.boolean("highPriority"))));
          });
    r.add("set_roblox_priority", {{"high", ArgType::Bool}}, [](const Args& a, Context&) -> Result<Json> {
        return Json(KTRY(set_client_priority(a.boolean("high"))));
    });
    r.add("close_roblox_client", {}, [](const Args&, Context&) -> Result<Json> { return Json(KTRY(close_client())); });
    r.add("rejoin_roblox_server", {{"placeId", ArgType::String}, {"jobId", ArgType::OptString}},
          [](const Args& a, Context&) -> Result<Json> {
              KTRY(rejoin_server(a.str("placeId"), a.opt_str("jobId")));
              return Json();
          });
}

}  // namespace kestrel::client
