#pragma once
// The report's line on Discord: whether a Discord client answers on this machine, and where.
#include "diagnostics/diagnostics.hpp"

namespace kestrel::diagnostics {

Check discord_check();

}  // namespace kestrel::diagnostics
