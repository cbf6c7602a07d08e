/*
 * Declares the function that adds the activity command to a registry.
 */
#pragma once
#include "app/registry.hpp"

namespace kestrel::activity {
void register_activity_commands(app::CommandRegistry& registry);
}
