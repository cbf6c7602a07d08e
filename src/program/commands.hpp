#pragma once
// The program's whole command surface: every subsystem's commands in one registry.
#include "app/registry.hpp"

namespace kestrel::program {

void register_all_commands(app::CommandRegistry& registry);

}  // namespace kestrel::program
