#pragma once
#include <string_view>

namespace kestrel::shell {

// Name of the page's message channel to the program.
inline constexpr std::string_view kBridgeChannel = "kestrelHost";
// Attribute that marks the page's window drag regions.
inline constexpr std::string_view kDragAttribute = "data-kestrel-drag";
// Width of the band along the window's edges that resizes it, in logical pixels.
inline constexpr int kResizeBorder = 5;

// How the page's messages reach the program.
enum class HostTransport {
    // WebKitGTK: a script message handler whose reply resolves the posting promise. The window
    // sees presses on its edges itself.
    WebKit,
    // WebView2: text messages to the program, answers posted back as JSON with the call's id.
    // The web view covers the whole window and takes every press, so the page reports presses
    // on the resize band.
    WebView2,
};

// The script injected into the page before any of its own scripts: it defines
// window.kestrelHost and turns presses on drag regions into window drags.
std::string_view host_script(HostTransport transport);

}  // namespace kestrel::shell
