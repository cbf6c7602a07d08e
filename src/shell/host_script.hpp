#pragma once
#include <string>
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
// (The WebKit script from here carries an empty sender key, which no window accepts.)
std::string_view host_script(HostTransport transport);

// The WebKitGTK script of one window, holding that window's sender key (letters and digits; any
// other character is dropped). Every message it sends carries the key. WebKitGTK tells the
// program nothing about the frame a script message came from, and the message channel is open
// to every frame of the view; the script is injected into the page's top frame only, so a
// message with the key came from there, and the shell answers no other.
std::string webkit_host_script(std::string_view sender_key);

// A new random sender key: 32 hexadecimal digits.
std::string new_sender_key();

// Whether `given` is the window's key `expected` (never true for an empty key), compared without
// stopping at the first difference.
bool is_sender_key(std::string_view expected, std::string_view given);

}  // namespace kestrel::shell
