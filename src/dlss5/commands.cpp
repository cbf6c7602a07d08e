/*
 * Binds five command names to the shared controller and passes its results and errors on, so the
 * overlay's state lives there and the handlers keep none.
 */
#include "dlss5/commands.hpp"

#include "dlss5/dlss5.hpp"

namespace kestrel::dlss5 {

void register_dlss5_commands(app::CommandRegistry& r) {
    using app::Context;
    using app::params;
    r.add("get_dlss5_status", [](Context& ctx) -> Result<Json> { return controller().status(ctx.env); });
    r.add("download_dlss5_runtime", [](Context& ctx) { return controller().download_runtime(ctx.env); });
    r.add("start_dlss5", params<ConfigArg>("config"),
          [](Context& ctx, const Config& config) { return controller().start(ctx.env, config); });
    r.add("update_dlss5", params<ConfigArg>("config"), [](Context&, const Config& config) -> Result<Json> {
        KTRY(controller().update(config));
        // Success carries no status; a caller that wants one asks get_dlss5_status afterwards.
        return Json();
    });
    r.add("stop_dlss5", [](Context& ctx) { return controller().stop(ctx.env); });
}

}  // namespace kestrel::dlss5
