// The Linux window shell: GTK 3 with a WebKitGTK web view.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/window_presence.hpp"
#include "shell/call_queue.hpp"
#include "shell/gtk/engine_allocator.hpp"
#include "shell/gtk/gtk_dialogs.hpp"
#include "shell/gtk/gtk_window_control.hpp"
#include "shell/host_script.hpp"
#include "shell/page_files.hpp"
#include "shell/shell.hpp"

namespace kestrel::shell {

namespace {

// The folder of the window's helper for the page process: bin/web-extensions beside the program in
// a build, lib/kestrel-client/web-extensions in an installation. Found from the program's own
// file only (the engine loads every module in it), never from the working folder or the
// environment. Empty when there is none: the page works without it, holding more memory.
std::string page_process_extension_dir() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const fs::path beside = program.parent_path();
    for (const fs::path& dir : {beside / "web-extensions", beside.parent_path() / "lib" / "kestrel-client" / "web-extensions"})
        if (fs::is_regular_file(dir / "libkestrel_page_process.so", ec)) return dir.string();
    return {};
}

// Holds a pending answer to one page call until the command has run.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    ~PendingReply() {
        webkit_script_message_reply_unref(reply_);
        g_object_unref(context_);
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void send(const CallAnswer& answer) {
        // One string, marked ok/error in its first character, so that an error string reaches
        // the page unchanged (an error reply would arrive wrapped in an Error object).
        const std::size_t size = answer.text.size() + 1;
        auto* bytes = static_cast<char*>(g_malloc(size));
        bytes[0] = answer.ok ? '1' : '0';
        answer.text.copy(bytes + 1, answer.text.size());
        GBytes* data = g_bytes_new_take(bytes, size);
        JSCValue* value = jsc_value_new_string_from_bytes(context_, data);
        webkit_script_message_reply_return_value(reply_, value);
        g_object_unref(value);
        g_bytes_unref(data);
        engine_allocator::give_back();
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

std::optional<std::string> string_property(JSCValue* object, const char* name) {
    JSCValue* v = jsc_value_object_get_property(object, name);
    std::optional<std::string> out;
    if (v && jsc_value_is_string(v)) {
        if (GBytes* bytes = jsc_value_to_string_as_bytes(v)) {
            gsize size = 0;
            const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
            out.emplace(data ? data : "", size);
            g_bytes_unref(bytes);
        }
    }
    if (v) g_object_unref(v);
    return out;
}

class Shell {
public:
    Shell(const ShellConfig& config, const app::CommandRegistry& registry, const app::Environment& env)
        : config_(config), context_{env}, queue_(registry, context_) {}
    ~Shell() {
        if (idle_) g_source_remove(idle_);
    }

    Status build();
    void run() { gtk_main(); }
    GtkWindow* window() const { return window_; }

private:
    static void serve(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean on_idle(gpointer self);

    void schedule();
    void window_operation(const std::string& op);

    const ShellConfig& config_;
    app::Context context_;
    CallQueue queue_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::unique_ptr<gtk::GtkWindowControl> control_;
    std::unique_ptr<gtk::GtkDialogs> dialogs_;
    guint idle_ = 0;
    // Held by the script in the page's top frame only; see webkit_host_script.
    const std::string sender_key_ = new_sender_key();
};

void Shell::serve(WebKitURISchemeRequest* request, gpointer self) {
    auto* shell = static_cast<Shell*>(self);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const PageResponse answer = page_response(shell->config_.page_files, uri ? uri : "");
    const PageFile* file = answer.file;
    GInputStream* stream = g_memory_input_stream_new_from_data(file ? file->data : nullptr,
                                                               file ? static_cast<gssize>(file->size) : 0, nullptr);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, file ? static_cast<gint64>(file->size) : 0);
    // The headers replace any set before them, the content type among them: headers first.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& header : page_headers(answer.media_type))
        soup_message_headers_append(headers, std::string(header.name).c_str(), header.value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    const std::string type(answer.media_type);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    if (!file) webkit_uri_scheme_response_set_status(response, 404, "Not Found");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

gboolean Shell::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer self) {
    auto* shell = static_cast<Shell*>(self);
    // Only the embedded page's top frame is answered; anything else gets the automatic empty
    // reply and runs nothing. The signal says nothing of the frame that sent the message, and
    // every frame of the view can post to the channel: a message counts as the page's when it
    // carries the key that only the script in the top frame holds, and the view shows the page.
    // Navigation elsewhere and frames are refused as well.
    const char* uri = webkit_web_view_get_uri(shell->view_);
    if (!uri || !is_page_uri(uri) || !jsc_value_is_object(value)) return TRUE;
    if (!is_sender_key(shell->sender_key_, string_property(value, "key").value_or(""))) return TRUE;

    auto kind = string_property(value, "kind");
    if (kind == "invoke") {
        auto cmd = string_property(value, "cmd");
        auto args = string_property(value, "args");
        auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
        if (!cmd || !args) {
            pending->send({false, "A page call needs a command name and an argument object."});
            return TRUE;
        }
        shell->queue_.push(std::move(*cmd), std::move(*args),
                           [pending](CallAnswer answer) { pending->send(answer); });
        shell->schedule();
    } else if (kind == "invoke-all") {
        // The poll has begun: the page has started. From now on this process gives the engine's
        // freed memory back after each answer (the page process's helper does the same there).
        engine_allocator::take_over();
        auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
        auto calls = parse_call_list(string_property(value, "calls").value_or(""));
        if (!calls) {
            pending->send({false, calls.error()});
            return TRUE;
        }
        shell->queue_.push_list(std::move(*calls),
                                [pending](std::string answers) { pending->send({true, std::move(answers)}); });
        shell->schedule();
    } else if (kind == "window") {
        if (auto op = string_property(value, "op")) shell->window_operation(*op);
    }
    return TRUE;
}

void Shell::window_operation(const std::string& op) {
    if (op == "minimize") control_->minimize();
    else if (op == "maximize") control_->maximize();
    else if (op == "unmaximize") control_->unmaximize();
    else if (op == "toggleMaximize") control_->toggle_maximize();
    else if (op == "close") control_->close();
    else if (op == "startDragging") control_->start_dragging();
}

void Shell::schedule() {
    if (!idle_) idle_ = g_idle_add(on_idle, this);
}

gboolean Shell::on_idle(gpointer self) {
    auto* shell = static_cast<Shell*>(self);
    shell->idle_ = 0;
    // Inside a command's nested loop run_next does nothing; the outer call reschedules when
    // its command has answered.
    bool more = shell->queue_.run_next();
    if (more && !shell->queue_.busy()) shell->schedule();
    return G_SOURCE_REMOVE;
}

gboolean Shell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
            WebKitURIRequest* request = webkit_navigation_action_get_request(action);
            const char* uri = webkit_uri_request_get_uri(request);
            if (uri && is_page_uri(uri)) webkit_policy_decision_use(decision);
            else webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            // Never turn a response into a download.
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (webkit_response_policy_decision_is_mime_type_supported(response)) webkit_policy_decision_use(decision);
            else webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        default:
            webkit_policy_decision_ignore(decision);
            return TRUE;
    }
}

gboolean Shell::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
    auto* shell = static_cast<Shell*>(self);
    shell->control_->note_press_time(event->time);
    return shell->control_->begin_edge_resize(*event) ? TRUE : FALSE;
}

Status Shell::build() {
    g_set_prgname(config_.package_name.c_str());
    g_set_application_name(config_.product_name.c_str());

    // Should the page be composited after all (the settings below turn that off), the web process
    // paints its tiles itself instead of on a pool of painting threads: each of those threads
    // holds a GL context of its own (and, on a software GL, the shaders it compiled), tens of
    // megabytes for a window this small that gains nothing from them. A value the user set is
    // left alone.
    g_setenv("WEBKIT_SKIA_GPU_PAINTING_THREADS", "0", FALSE);
    // The page's script is event handlers and small renders: the engine's optimising tier buys
    // it nothing a player could see, and its compiler threads and the code they touch cost the
    // page process about 5 MB. The baseline compiler stays on.
    g_setenv("JSC_useDFGJIT", "false", FALSE);
    // Its heap is as small: one thread marks it. With a marker for every core, each collection
    // (one every few poll ticks) woke a dozen helper threads, most of the idle window's wakeups.
    g_setenv("JSC_numberOfGCMarkers", "1", FALSE);
    // What the baseline compiler does for the page (small functions, as the poll warms them up)
    // takes it microseconds on the page's own thread; on threads of their own, each piece of it
    // woke one, for minutes after the start.
    g_setenv("JSC_useConcurrentJIT", "false", FALSE);

    // The web view keeps nothing on disk: the page stores nothing itself.
    WebKitWebContext* web_context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    if (const std::string helper = page_process_extension_dir(); !helper.empty())
        webkit_web_context_set_web_extensions_directory(web_context, helper.c_str());
    webkit_web_context_register_uri_scheme(web_context, std::string(kPageScheme).c_str(), serve, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kPageScheme).c_str());

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::string channel(kBridgeChannel);
    g_signal_connect(content, ("script-message-with-reply-received::" + channel).c_str(), G_CALLBACK(on_message),
                     this);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, channel.c_str(), nullptr))
        return fail("the page bridge could not be registered");
    const std::string allow = std::string(kPageOrigin) + "/*";
    const char* allow_list[] = {allow.c_str(), nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(webkit_host_script(sender_key_).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    // The page is drawn without a compositor: the page process paints into one buffer that the
    // window shows, and draws nothing with GL. Composited, it uses the GL driver (on a software
    // GL, a whole shader compiler), its contexts and the layers' textures: about 45 MB more for
    // a window this size, and GPU time taken from the game beside it, for a page that draws the
    // same either way. The one thing only a compositor draws, the blur behind an element, the
    // page does itself where the host says so (`kestrelHost.traits.backdropBlur`).
    WebKitSettings* settings = webkit_settings_new_with_settings(
        "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
        "enable-back-forward-navigation-gestures", FALSE, "allow-file-access-from-file-urls", FALSE,
        "allow-universal-access-from-file-urls", FALSE, "hardware-acceleration-policy",
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);

    const std::string policy(kContentSecurityPolicy);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                         content, "settings", settings, "default-content-security-policy",
                                         policy.c_str(), nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    g_object_unref(web_context);
    if (!view_) return fail("the web view could not be created");

    // The page paints every pixel; where it paints nothing (the pill's rounded ends) the
    // desktop shows through.
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!window) return fail("the window could not be created");
    window_ = GTK_WINDOW(window);
    gtk_window_set_title(window_, config_.title.c_str());
    gtk_window_set_role(window_, "main");
    gtk_window_set_decorated(window_, FALSE);
    gtk_window_set_resizable(window_, TRUE);
    gtk_window_set_keep_above(window_, FALSE);
    gtk_window_set_default_size(window_, static_cast<int>(config_.width), static_cast<int>(config_.height));
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) gtk_widget_set_visual(window, rgba);
    gtk_widget_set_app_paintable(window, TRUE);

    control_ = std::make_unique<gtk::GtkWindowControl>(window_);
    control_->set_min_size_logical(config_.min_width, config_.min_height);
    dialogs_ = std::make_unique<gtk::GtkDialogs>(window_);
    context_.window = control_.get();
    context_.dialogs = dialogs_.get();

    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view_));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    // Whether the player sees the window, for the notices the program gives by itself.
    g_signal_connect(window, "notify::is-active", G_CALLBACK(+[](GObject* w, GParamSpec*, gpointer) {
        app::window_presence().set_active(gtk_window_is_active(GTK_WINDOW(w)));
    }), nullptr);
    g_signal_connect(window, "window-state-event", G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer) -> gboolean {
        app::window_presence().set_minimized(e->new_window_state & GDK_WINDOW_STATE_ICONIFIED);
        return FALSE;
    }), nullptr);

    const std::string first = std::string(kPageOrigin) + "/" + config_.first_page;
    webkit_web_view_load_uri(view_, first.c_str());
    gtk_widget_show_all(window);
    gtk_window_present(window_);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    return {};
}

}  // namespace

namespace {
// The open window, for present_window(); read on the main loop only.
GtkWindow* g_open_window = nullptr;
}  // namespace

void present_window() {
    g_idle_add(+[](gpointer) -> gboolean {
        if (g_open_window) {
            gtk_window_deiconify(g_open_window);
            gtk_window_present(g_open_window);
        }
        return G_SOURCE_REMOVE;
    }, nullptr);
}

Status run_shell(const ShellConfig& config, const app::CommandRegistry& registry, const app::Environment& env) {
    // The program takes no command-line options, so GTK is not shown any.
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = g_getenv("DISPLAY");
        const char* wayland = g_getenv("WAYLAND_DISPLAY");
        if ((!display || !*display) && (!wayland || !*wayland)) return fail("no display to open the window on");
        return fail("cannot open the display");
    }
    Shell shell(config, registry, env);
    KTRY(shell.build());
    g_open_window = shell.window();
    shell.run();
    g_open_window = nullptr;
    return {};
}

void report_error(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
}

}  // namespace kestrel::shell
