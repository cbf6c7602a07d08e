// The status record shown by the page's status line and settings screen.
#include "program/status.hpp"

#include <filesystem>

#include "client/layout.hpp"
#include "client/process.hpp"
#include "flags/backups.hpp"
#include "platform/fs.hpp"

namespace kestrel::program {

Json system_status(const app::Environment& env) {
    namespace fs = std::filesystem;
    fs::path data = env.data.ensure();
    fs::path ixp = client::ixp_settings_path();
    std::error_code ec;
    // The error_code overload keeps a path that cannot be examined from throwing; it is reported
    // as not existing.
    auto st = fs::status(ixp, ec);
    bool ixp_exists = !ec && fs::exists(st);
    bool ixp_read_only = false;
    if (ixp_exists) {
        auto ro = platform::is_read_only(ixp);
        // A failed check counts as not read-only, so false here can also mean that the attribute
        // could not be read.
        ixp_read_only = ro && *ro;
    }
    std::size_t backups = flags::list_backups(env).size();
    client::GameProcess game = client::find_game_process();

    Json o = Json::object();
    o.push("robloxRunning", game.found);
    o.push("ixpPath", platform::path_text(ixp));
    o.push("ixpExists", ixp_exists);
    o.push("ixpReadOnly", ixp_read_only);
    o.push("dataDir", platform::path_text(data));
    o.push("backupCount", Json::from_uint(backups));
    return o;
}

void register_status_commands(app::CommandRegistry& r) {
    // The environment comes from the context of each call rather than from a capture, so the
    // registration holds no state of its own.
    r.add("get_system_status", [](app::Context& ctx) -> Result<Json> { return system_status(ctx.env); });
}

}  // namespace kestrel::program
