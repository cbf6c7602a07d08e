#include "mods/commands.hpp"

namespace kestrel::mods {

void register_mods_commands(app::CommandRegistry&) {}

}  // namespace kestrel::mods
