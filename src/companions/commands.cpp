#include "companions/commands.hpp"

#include "app/settings.hpp"
#include "companions/companions.hpp"

namespace kestrel::companions {

using app::Context;

void register_companion_commands(app::CommandRegistry& r) {
    // Called by the page once the game has been started (a launch, or a rejoin while no game ran),
    // so the launch and rejoin answers stay as they are: one outcome per enabled program.
    r.add("start_companions", [](Context& ctx) -> Result<Json> {
        Json out = Json::array();
        for (const auto& o : started_programs().start(ctx.env.data.path(), app::load_settings(ctx.env).companions)) out.push(outcome_json(o));
        return out;
    });
    r.add("pick_companion_program", [](Context& ctx) -> Result<Json> {
        KTRY_ASSIGN(auto picked, pick_program(ctx.dialogs));
        return picked ? Json(*picked) : Json();
    });
}

}  // namespace kestrel::companions
