#pragma once
#include "app/registry.hpp"

namespace kestrel::app {
void register_app_commands(CommandRegistry& registry);
}
