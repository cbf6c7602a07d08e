/*
 * Declares the call that adds the overlay commands to a registry.
 */
#pragma once
#include "app/registry.hpp"

namespace kestrel::dlss5 {
void register_dlss5_commands(app::CommandRegistry& registry);
}
