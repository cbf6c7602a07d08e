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
    r.add("get_dlss5_status", {}, [](const app::Args&, app::Context& ctx) {
        return guarded([&] { return Result<Json>(controller().status(ctx.env)); });
    });
    r.add("download_dlss5_runtime", {}, [](const app::Args&, app::Context& ctx) {
        return guarded([&] { return controller().download_runtime(ctx.env); });
    });
    r.add("start_dlss5", {{"config", app::ArgType::Record, validate_config}},
          [](const app::Args& args, app::Context& ctx) {
              return guarded([&] { return controller().start(ctx.env, read_config(args.value("config"))); });
          });
    r.add("update_dlss5", {{"config", app::ArgType::Record, validate_config}},
          [](const app::Args& args, app::Context&) {
              return guarded([&]() -> Result<Json> {
                  KTRY(controller().update(read_config(args.value("config"))));
                  return Json();
              });
          });
    r.add("stop_dlss5", {}, [](const app::Args&, app::Context& ctx) {
        return guarded([&] { return controller().stop(ctx.env); });
    });
}

}  // namespace kestrel::dlss5
