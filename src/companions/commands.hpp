#pragma once
#include "app/registry.hpp"

namespace kestrel::companions {
void register_companion_commands(app::CommandRegistry& registry);
}
