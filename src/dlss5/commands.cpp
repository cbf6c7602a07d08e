#include "dlss5/commands.hpp"

#include <exception>

#include "dlss5/dlss5.hpp"

namespace kestrel::dlss5 {

namespace {

// No exception leaves a command; one that unwinds through a held lock has poisoned it.
template <class F>
Result<Json> guarded(F&& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

}  // namespace

void register_dlss5_commands(app::CommandRegistry& r) {
    using app::Context;
    using app::params;
    r.add("get_dlss5_status", [](Context& ctx) {
        return guarded([&] { return Result<Json>(controller().status(ctx.env)); });
    });
    r.add("download_dlss5_runtime", [](Context& ctx) {
        return guarded([&] { return controller().download_runtime(ctx.env); });
    });
    r.add("start_dlss5", params<ConfigArg>("config"), [](Context& ctx, const Config& config) {
        return guarded([&] { return controller().start(ctx.env, config); });
    });
    r.add("update_dlss5", params<ConfigArg>("config"), [](Context&, const Config& config) {
        return guarded([&]() -> Result<Json> {
            KTRY(controller().update(config));
            return Json();
        });
    });
    r.add("stop_dlss5", [](Context& ctx) {
        return guarded([&] { return controller().stop(ctx.env); });
    });
}

}  // namespace kestrel::dlss5
