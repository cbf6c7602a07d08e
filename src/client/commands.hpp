/*
 * Declares the function that adds the game client's commands to a registry.
 */
#pragma once
#include "app/registry.hpp"

namespace kestrel::client {
void register_client_commands(app::CommandRegistry& registry);
}
