#include "client/commands.hpp"

namespace kestrel::client {

void register_client_commands(app::CommandRegistry&) {}

}  // namespace kestrel::client
