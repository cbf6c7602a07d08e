#include "activity/commands.hpp"

namespace kestrel::activity {

void register_activity_commands(app::CommandRegistry&) {}

}  // namespace kestrel::activity
