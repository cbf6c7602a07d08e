// The whole command surface: each subsystem registers its own commands.
#include "program/commands.hpp"

#include "activity/commands.hpp"
#include "app/commands.hpp"
#include "companions/commands.hpp"
#include "client/commands.hpp"
#include "diagnostics/commands.hpp"
#include "discord/commands.hpp"
#include "dlss5/commands.hpp"
#include "flags/commands.hpp"
#include "links/commands.hpp"
#include "mods/commands.hpp"
#include "program/status.hpp"
#include "sessions/commands.hpp"

namespace kestrel::program {

void register_all_commands(app::CommandRegistry& r) {
    app::register_app_commands(r);
    register_status_commands(r);
    client::register_client_commands(r);
    flags::register_flags_commands(r);
    mods::register_mods_commands(r);
    activity::register_activity_commands(r);
    sessions::register_sessions_commands(r);
    dlss5::register_dlss5_commands(r);
    diagnostics::register_diagnostics_commands(r);
    companions::register_companion_commands(r);
    links::register_links_commands(r);
    discord::register_discord_commands(r);
}

}  // namespace kestrel::program
