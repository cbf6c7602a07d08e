// kestrel_host_script webkit|webview2: writes the injected page script of that window shell.
#include <cstdio>
#include <string_view>

#include "shell/host_script.hpp"

// Takes one argument to choose the transport and writes that script's exact bytes to stdout with
// no newline added; a wrong count or name prints the usage and exits 2.
int main(int argc, char** argv) {
    using kestrel::shell::HostTransport;
    const std::string_view which = argc == 2 ? argv[1] : "";
    if (which != "webkit" && which != "webview2") {
        std::fputs("usage: kestrel_host_script webkit|webview2\n", stderr);
        return 2;
    }
    auto script = kestrel::shell::host_script(which == "webkit" ? HostTransport::WebKit : HostTransport::WebView2);
    std::fwrite(script.data(), 1, script.size(), stdout);
    return 0;
}
