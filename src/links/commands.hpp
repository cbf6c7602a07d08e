#pragma once
#include "app/registry.hpp"

namespace kestrel::links {
void register_links_commands(app::CommandRegistry& registry);
}
