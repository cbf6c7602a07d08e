#pragma once
#include <string_view>

namespace kestrel::shell {

// Name of the page's message channel to the program.
inline constexpr std::string_view kBridgeChannel = "kestrelHost";
// Attribute that marks the page's window drag regions.
inline constexpr std::string_view kDragAttribute = "data-kestrel-drag";

// The script injected into the page before any of its own scripts: it defines
// window.kestrelHost and turns presses on drag regions into window drags.
std::string_view host_script();

}  // namespace kestrel::shell
