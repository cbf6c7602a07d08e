// Commands of the game-link handler: the Settings plate's choice, and the links waiting for the
// page's launch flow.
#include "links/commands.hpp"

#include "links/links.hpp"
#include "platform/link_handler.hpp"

namespace kestrel::links {

using app::Context;
using app::params;

void register_links_commands(app::CommandRegistry& r) {
    r.add("get_game_link_handler", [](Context& ctx) -> Result<Json> {
        KTRY_ASSIGN(HandlerState s, handler_state(ctx.env, platform::this_program_file()));
        return handler_state_json(s);
    });
    r.add("set_game_link_handler", params<bool>("enabled"), [](Context& ctx, bool enabled) -> Result<Json> {
        KTRY_ASSIGN(HandlerState s, set_handler(ctx.env, platform::this_program_file(), enabled));
        return handler_state_json(s);
    });
    // The oldest link that reached the program and has not been started yet, or null.
    r.add("take_game_link", [](Context&) -> Result<Json> {
        auto link = take_link();
        return link ? Json(std::move(*link)) : Json();
    });
}

}  // namespace kestrel::links
