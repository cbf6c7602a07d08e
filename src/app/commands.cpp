// Commands of the application shell that need no window: the settings.
#include "app/commands.hpp"

#include "app/settings.hpp"
#include "app/window_commands.hpp"

namespace kestrel::app {

void register_app_commands(CommandRegistry& r) {
    register_window_commands(r);
    r.add("load_app_settings", [](Context& ctx) -> Result<Json> { return settings_to_json(load_settings(ctx.env)); });
    r.add("save_app_settings", params<AppSettings>("settings"),
          [](Context& ctx, const AppSettings& settings) -> Result<Json> {
              KTRY_ASSIGN(AppSettings saved, save_settings(ctx.env, settings));
              return settings_to_json(saved);
          });
}

}  // namespace kestrel::app
