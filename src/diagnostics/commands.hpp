#pragma once
#include "app/registry.hpp"

namespace kestrel::diagnostics {
void register_diagnostics_commands(app::CommandRegistry& registry);
}
