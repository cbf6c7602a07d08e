/*
 * Declares the call that adds the mods commands to a registry.
 */
#pragma once
#include "app/registry.hpp"

namespace kestrel::mods {
void register_mods_commands(app::CommandRegistry& registry);
}
