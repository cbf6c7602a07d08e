/*
 * Binds the activity command's name to a handler that builds a new record on each call.
 */
#include "activity/commands.hpp"

#include "activity/activity.hpp"

namespace kestrel::activity {

void register_activity_commands(app::CommandRegistry& registry) {
    registry.add("get_roblox_activity", [](app::Context& ctx) -> Result<Json> {
        return current_activity(ctx.env);
    });
}

}  // namespace kestrel::activity
