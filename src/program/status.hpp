#pragma once
// The status record: it looks at the game client, the flag snapshots and the data folder, so it
// sits above the subsystems.
#include "app/registry.hpp"

namespace kestrel::program {

// robloxRunning, ixpPath, ixpExists, ixpReadOnly, dataDir, backupCount — computed afresh.
Json system_status(const app::Environment& env);
void register_status_commands(app::CommandRegistry& registry);

}  // namespace kestrel::program
