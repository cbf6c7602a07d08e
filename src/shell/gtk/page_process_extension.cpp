// The window's helper inside the page process. WebKitGTK loads it into the process that runs the
// page (the window names the folder it lives in). It hands the memory the C allocator and the
// engine's own keep after frees back to the system: loading the web font and laying the page out
// for the first time free many small blocks that stay in the process otherwise, about 7 MB for
// this page. Once, shortly after the page has loaded, and then every half minute, so that what a
// session frees (a screen shown, a dialog closed) goes back too. The engine's allocator thread,
// which woke ten times a second after every poll tick's render to give back the engine's part
// (see engine_allocator.hpp), is stopped once the poll runs: the page says when a tick's work is
// done, and that part goes back then.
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

// `kestrelPageProcessIdle()`, which the page calls once a poll tick's work is done: from the
// first call on, the engine's freed memory goes back then, on the page's own thread, instead of
// from the allocator's thread.
void page_idle(gpointer) {
    kestrel::shell::engine_allocator::take_over();
    kestrel::shell::engine_allocator::give_back();
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) {
    const char* uri = webkit_frame_get_uri(frame);
    if (!webkit_frame_is_main_frame(frame) || !uri || !g_str_has_prefix(uri, "kestrel://app/")) return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* idle = jsc_value_new_function(context, "kestrelPageProcessIdle", G_CALLBACK(page_idle), nullptr, nullptr,
                                            G_TYPE_NONE, 0);
    jsc_context_set_value(context, "kestrelPageProcessIdle", idle);
    g_object_unref(idle);
    g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                     nullptr);
}
