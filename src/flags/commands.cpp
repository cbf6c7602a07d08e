#include "flags/commands.hpp"

namespace kestrel::flags {

void register_flags_commands(app::CommandRegistry&) {}

}  // namespace kestrel::flags
