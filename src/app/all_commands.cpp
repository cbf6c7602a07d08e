// The whole command surface: each subsystem registers its own commands.
#include "activity/commands.hpp"
#include "app/commands.hpp"
#include "app/status.hpp"
#include "client/commands.hpp"
#include "dlss5/commands.hpp"
#include "flags/commands.hpp"
#include "mods/commands.hpp"

namespace kestrel::app {

void register_all_commands(CommandRegistry& r) {
    register_app_commands(r);
    register_status_commands(r);
    client::register_client_commands(r);
    flags::register_flags_commands(r);
    mods::register_mods_commands(r);
    activity::register_activity_commands(r);
    dlss5::register_dlss5_commands(r);
}

}  // namespace kestrel::app
