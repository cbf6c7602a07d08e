// Commands of the game client subsystem: installations, launch and process control.
#include "client/commands.hpp"

#include "client/control.hpp"
#include "platform/process_control.hpp"
#include "client/installs.hpp"

namespace kestrel::client {

using app::Context;
using app::params;

void register_client_commands(app::CommandRegistry& r) {
    r.add("scan_roblox_installs", [](Context& ctx) -> Result<Json> {
        Json list = Json::array();
        for (const auto& install : scan_installs(ctx.env)) list.push(installation_to_json(install));
        return list;
    });
    r.add("pick_roblox_install", [](Context& ctx) -> Result<Json> {
        KTRY_ASSIGN(auto picked, pick_install(ctx.env, ctx.dialogs));
        return picked ? installation_to_json(*picked) : Json();
    });
    r.add("remove_custom_install", params<std::string_view>("versionDir"),
          [](Context& ctx, std::string_view version_dir) -> Result<Json> {
              KTRY(remove_custom_install(ctx.env, version_dir));
              return Json();
          });
    // `link`, when given, is a game link the program was started with: it is checked again here,
    // since it came from outside.
    r.add("launch_roblox_client", params<std::string_view, bool, std::optional<std::string>>("exePath", "highPriority", "link"),
          [](Context&, std::string_view exe_path, bool high_priority, const std::optional<std::string>& link) -> Result<Json> {
              KTRY_ASSIGN(std::uint32_t pid, launch_client(exe_path, high_priority, link));
              return Json::from_uint(pid);
          });
    r.add("set_roblox_priority", params<bool>("high"), [](Context&, bool high) -> Result<Json> {
        KTRY_ASSIGN(bool changed, set_client_priority(high));
        return Json(changed);
    });
    // The page says it once, on the toggle and after a launch with it on: the change itself
    // fails silently where the system refuses it.
    r.add("get_priority_refusal", [](Context&) -> Result<Json> {
        auto refusal = platform::priority_raise_refusal();
        return refusal ? Json(*refusal) : Json();
    });
    r.add("close_roblox_client", [](Context&) -> Result<Json> {
        KTRY_ASSIGN(bool closed, close_client());
        return Json(closed);
    });
    r.add("rejoin_roblox_server", params<std::string_view, std::optional<std::string>>("placeId", "jobId"),
          [](Context&, std::string_view place_id, const std::optional<std::string>& job_id) -> Result<Json> {
              KTRY(rejoin_server(place_id, job_id));
              return Json();
          });
}

}  // namespace kestrel::client
