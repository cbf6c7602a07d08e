#include "activity/commands.hpp"

#include "activity/activity.hpp"

namespace kestrel::activity {

void register_activity_commands(app::CommandRegistry& registry) {
    registry.add("get_roblox_activity", {}, [](const app::Args&, app::Context&) -> Result<Json> {
        return current_activity();
    });
}

}  // namespace kestrel::activity
