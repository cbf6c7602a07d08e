// The window's helper inside the page process. WebKitGTK loads it into the process that runs the
// page (the window names the folder it lives in). It hands the memory the C allocator and the
// engine's own keep after frees back to the system: loading the web font and laying the page out
// for the first time free many small blocks that stay in the process otherwise, about 7 MB for
// this page. Once, shortly after the page has loaded, and then every half minute, so that what a
// session frees (a screen shown, a dialog closed, a poll tick's render) goes back too. The
// engine's allocator thread, which woke ten times a second after every tick's render to do that
// work (see engine_allocator.hpp), is stopped as the process starts.
#include <malloc.h>
#include <webkit2/webkit-web-extension.h>

#include "shell/gtk/engine_allocator.hpp"

namespace {

constexpr guint kFirstTrimSeconds = 2;
constexpr guint kTrimEverySeconds = 30;

bool g_trimming = false;

void give_back() {
    kestrel::shell::engine_allocator::give_back();
    malloc_trim(0);
}

gboolean trim_again(gpointer) {
    give_back();
    return G_SOURCE_CONTINUE;
}

gboolean first_trim(gpointer) {
    give_back();
    if (!g_trimming) {
        g_trimming = true;
        g_timeout_add_seconds(kTrimEverySeconds, trim_again, nullptr);
    }
    return G_SOURCE_REMOVE;
}

void on_document_loaded(WebKitWebPage*, gpointer) {
    g_timeout_add_seconds(kFirstTrimSeconds, first_trim, nullptr);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "document-loaded", G_CALLBACK(on_document_loaded), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    kestrel::shell::engine_allocator::take_over();
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
