#pragma once
#include "app/registry.hpp"

namespace kestrel::app {

// robloxRunning, ixpPath, ixpExists, ixpReadOnly, dataDir, backupCount — computed afresh.
Json system_status();
void register_status_commands(CommandRegistry& registry);

}  // namespace kestrel::app
