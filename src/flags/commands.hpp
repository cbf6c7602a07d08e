/*
 * Declares the call that adds the flags commands to a registry.
 */
#pragma once
#include "app/registry.hpp"

namespace kestrel::flags {
void register_flags_commands(app::CommandRegistry& registry);
}
