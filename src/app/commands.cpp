// Commands of the application shell that need no window: the settings.
#include "app/commands.hpp"

#include "app/settings.hpp"
#include "app/window_commands.hpp"

namespace kestrel::app {

void register_app_commands(CommandRegistry& r) {
    register_window_commands(r);
    r.add("load_app_settings", {}, [](const Args&, Context& ctx) -> Result<Json> {
        return settings_to_json(load_settings(ctx.env));
    });
    r.add("save_app_settings", {{"settings", ArgType::Record, validate_settings_record}},
          [](const Args& a, Context& ctx) -> Result<Json> {
              AppSettings s = KTRY(settings_from_json(a.value("settings")));
              AppSettings saved = KTRY(save_settings(ctx.env, s));
              return settings_to_json(saved);
          });
}

}  // namespace kestrel::app
