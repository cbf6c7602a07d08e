#include "dlss5/commands.hpp"

namespace kestrel::dlss5 {

void register_dlss5_commands(app::CommandRegistry&) {}

}  // namespace kestrel::dlss5
