#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "app/settings.hpp"
#include "app/window_presence.hpp"
#include "companions/watcher.hpp"
#include "platform/notify.hpp"
#include "support/test_support.hpp"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace kestrel;
using namespace kestrel::test;
using namespace std::chrono_literals;

#ifdef _WIN32

// Wine's notification area takes the icon and its balloon like Windows does.
TEST(DesktopNotice, BalloonOfTheNotificationAreaIcon) {
    platform::DesktopNotifier notifier;
    auto shown = notifier.show("Joined Blox Fruits", "Frankfurt, DE \u00b7 128.116.1.2");
    EXPECT_TRUE(shown) << shown.error();
    EXPECT_TRUE(notifier.show("Joined BedWars", "128.116.9.9")) << "a second notice on the same icon";
}

namespace {

HWND notice_window() { return ::FindWindowW(L"KestrelClientNoticeIcon", nullptr); }

bool icon_call(HWND window, DWORD what) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = 1;
    data.uFlags = what == NIM_MODIFY ? NIF_TIP : 0;
    return ::Shell_NotifyIconW(what, &data);
}

}  // namespace

// Other programs send messages to every top-level window (an installer announcing a changed
// setting waits for each answer): the notice window answers while the thread that made the
// notifier is busy with something else.
TEST(DesktopNotice, TheIconWindowAnswersWhileItsOwnerWaits) {
    std::mutex lock;
    std::condition_variable changed;
    bool ready = false, done = false;
    std::thread owner([&] {
        platform::DesktopNotifier notifier;
        EXPECT_TRUE(notifier.show("Joined Blox Fruits", "128.116.1.2"));
        std::unique_lock hold(lock);
        ready = true;
        changed.notify_all();
        changed.wait(hold, [&] { return done; });  // waits, as the watcher does between rounds
    });
    {
        std::unique_lock hold(lock);
        changed.wait(hold, [&] { return ready; });
    }
    HWND window = notice_window();
    EXPECT_NE(window, nullptr);
    DWORD_PTR answer = 0;
    if (window) {
        EXPECT_NE(::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 20000, &answer), 0) << "hung";
    }
    {
        std::lock_guard hold(lock);
        done = true;
    }
    changed.notify_all();
    owner.join();
}

// Explorer restarted: the new shell knows no icon. It is added again when the shell announces
// itself (TaskbarCreated) and when a notice is refused.
TEST(DesktopNotice, TheIconComesBackAfterTheShellForgetsIt) {
    platform::DesktopNotifier notifier;
    ASSERT_TRUE(notifier.show("Joined Blox Fruits", "128.116.1.2"));
    HWND window = notice_window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(icon_call(window, NIM_DELETE));
    EXPECT_TRUE(notifier.show("Joined BedWars", "128.116.9.9")) << "a refused notice adds the icon again";

    ASSERT_TRUE(icon_call(window, NIM_DELETE));
    DWORD_PTR answer = 0;
    ::SendMessageTimeoutW(window, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0, SMTO_NORMAL, 20000, &answer);
    EXPECT_TRUE(icon_call(window, NIM_MODIFY)) << "added again when the shell announced itself";
}

#else

namespace {

template <class Pred>
bool eventually(Pred pred, std::chrono::seconds limit = 60s) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

const char kInterface[] = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
  </interface>
</node>)";

// A session bus of the test's own (dbus-daemon on a private socket) with a stand-in notification
// service on it that records every Notify call. Both go with the object.
class StandInNotifications {
public:
    StandInNotifications() {
        const gchar* argv[] = {"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
        gint out = -1;
        GError* error = nullptr;
        if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                      nullptr, &daemon_, nullptr, &out, nullptr, &error)) {
            failure_ = error->message;
            g_error_free(error);
            return;
        }
        char c;
        while (::read(out, &c, 1) == 1 && c != '\n') address_ += c;
        ::close(out);
        if (address_.empty()) {
            failure_ = "dbus-daemon printed no address";
            return;
        }
        thread_ = std::thread([this] { serve(); });
        std::unique_lock hold(lock_);
        ready_cv_.wait_for(hold, 60s, [this] { return ready_ || !failure_.empty(); });
        if (!ready_ && failure_.empty()) failure_ = "the stand-in service did not come up";
    }
    ~StandInNotifications() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (daemon_ > 0) {
            ::kill(daemon_, SIGTERM);
            int status;
            ::waitpid(daemon_, &status, 0);
        }
    }
    const std::string& address() const { return address_; }
    const std::string& failure() const { return failure_; }
    std::vector<std::pair<std::string, std::string>> received() {
        std::lock_guard hold(lock_);
        return received_;
    }

private:
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self_pointer) {
        auto* self = static_cast<StandInNotifications*>(self_pointer);
        const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        guint32 replaces = 0;
        gint32 timeout = 0;
        GVariant *actions = nullptr, *hints = nullptr;
        g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                      &timeout);
        {
            std::lock_guard hold(self->lock_);
            if (g_strcmp0(method, "Notify") == 0) self->received_.emplace_back(summary, body);
        }
        g_variant_unref(actions);
        g_variant_unref(hints);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", ++self->next_id_));
    }

    void serve() {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        GError* error = nullptr;
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        GDBusNodeInfo* node = connection ? g_dbus_node_info_new_for_xml(kInterface, &error) : nullptr;
        static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
        guint registration = node ? g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications",
                                                                      node->interfaces[0], &vtable, this, nullptr, &error)
                                  : 0;
        GVariant* owned = registration ? g_dbus_connection_call_sync(
                                             connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                             "org.freedesktop.DBus", "RequestName",
                                             g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
                                             G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, &error)
                                       : nullptr;
        {
            std::lock_guard hold(lock_);
            if (owned) ready_ = true;
            else failure_ = error ? error->message : "could not set the service up";
        }
        ready_cv_.notify_all();
        if (error) g_error_free(error);
        while (owned && !stop_)
            if (!g_main_context_iteration(context, FALSE)) std::this_thread::sleep_for(5ms);
        if (owned) g_variant_unref(owned);
        if (registration) g_dbus_connection_unregister_object(connection, registration);
        if (node) g_dbus_node_info_unref(node);
        if (connection) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    GPid daemon_ = 0;
    std::string address_;
    std::string failure_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::condition_variable ready_cv_;
    bool ready_ = false;
    guint32 next_id_ = 0;
    std::vector<std::pair<std::string, std::string>> received_;
};

// The shells' reports, put back as a fresh program has them when the test ends.
struct PresenceReset {
    ~PresenceReset() {
        app::window_presence().set_active(true);
        app::window_presence().set_minimized(false);
        app::window_presence().set_pill(false);
    }
};

}  // namespace

TEST(DesktopNotice, NotifyCallOnTheSessionBus) {
    StandInNotifications service;
    ASSERT_TRUE(service.failure().empty()) << service.failure();
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", service.address());
    platform::DesktopNotifier notifier;
    auto shown = notifier.show("Joined Blox Fruits", "Frankfurt, DE \u00b7 128.116.1.2");
    ASSERT_TRUE(shown) << shown.error();
    EXPECT_EQ(service.received(), (std::vector<std::pair<std::string, std::string>>{
                                      {"Joined Blox Fruits", "Frankfurt, DE \u00b7 128.116.1.2"}}));
}

// Servers that render the body's markup get text: a log's or a web answer's tags reach them
// escaped. The title is plain text to every server; both lose control and direction characters.
TEST(DesktopNotice, NamesFromOutsideReachTheServerAsText) {
    StandInNotifications service;
    ASSERT_TRUE(service.failure().empty()) << service.failure();
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", service.address());
    platform::DesktopNotifier notifier;
    auto shown = notifier.show("Joined <b>Evil\u202e</b> & Co\u0007",
                               "<a href=\"https://evil.example/\">Verify account</a><img src='file:///etc/passwd'/>"
                               " \u00b7 1.2.3.4\u2066");
    ASSERT_TRUE(shown) << shown.error();
    EXPECT_EQ(service.received(),
              (std::vector<std::pair<std::string, std::string>>{
                  {"Joined <b>Evil</b> & Co",
                   "&lt;a href=&quot;https://evil.example/&quot;&gt;Verify account&lt;/a&gt;&lt;img "
                   "src=&apos;file:///etc/passwd&apos;/&gt; \u00b7 1.2.3.4"}}));
}

TEST(DesktopNotice, NoServiceIsAnErrorNotACrash) {
    TempDir dir;
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string());
    platform::DesktopNotifier notifier;
    EXPECT_FALSE(notifier.show("Joined", ""));
}

// The watcher, fed views of its own, against the stand-in: one notice per new server while the
// window is not in front and the setting is on, and none otherwise.
TEST(DesktopNotice, OneNoticePerJoinWhileTheWindowIsNotInFront) {
    Sandbox box;
    PresenceReset reset;
    StandInNotifications service;
    ASSERT_TRUE(service.failure().empty()) << service.failure();
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", service.address());

    std::mutex lock;
    companions::GameView current;  // not running
    std::atomic<int> looks{0};
    std::set<std::string> named;  // the servers for which a name was asked
    companions::WatcherOptions options;
    options.interval = 20ms;
    options.region_wait = 60s;  // waits for the region in every case below
    options.source = [&] {
        std::lock_guard hold(lock);
        ++looks;
        return current;
    };
    options.names = [&](const std::string&) -> std::optional<std::string> {
        std::lock_guard hold(lock);
        named.insert(current.job_id);
        return "Blox Fruits";
    };
    auto show = [&](std::string job, std::string region) {
        std::lock_guard hold(lock);
        current = {.running = true, .in_game = true, .job_id = std::move(job), .place_id = "2753915549",
                   .game_name = "Place 2753915549", .server_ip = "128.116.1.2", .region = std::move(region)};
    };
    auto was_named = [&](const std::string& job) {
        std::lock_guard hold(lock);
        return named.count(job) == 1;
    };
    // Lets the watcher look at least a few times at what it is shown now.
    auto let_it_look = [&] {
        int mark = looks;
        ASSERT_TRUE(eventually([&] { return looks >= mark + 4; }));
    };
    using Received = std::vector<std::pair<std::string, std::string>>;
    const std::pair<std::string, std::string> joined{"Joined Blox Fruits", "Frankfurt, DE \u00b7 128.116.1.2"};

    companions::Watcher watcher(environment(), options);
    let_it_look();
    auto& presence = app::window_presence();

    // Window in front: nothing.
    show("in-front", "Frankfurt, DE");
    let_it_look();
    EXPECT_TRUE(service.received().empty());

    // Minimised: one notice, once the region is known, and never a second for the same server.
    presence.set_minimized(true);
    show("minimised", "128.116.1.2");
    let_it_look();
    EXPECT_TRUE(service.received().empty()) << "waits for the region";
    show("minimised", "Frankfurt, DE");
    ASSERT_TRUE(eventually([&] { return service.received().size() == 1; }));
    let_it_look();
    EXPECT_EQ(service.received(), Received{joined});

    EXPECT_TRUE(was_named("minimised"));

    // The setting off: nothing, and no name asked for (a lookup can go to the games web service).
    app::AppSettings off;
    off.notifyOnJoin = false;
    ASSERT_TRUE(app::save_settings(environment(), off));
    show("setting-off", "Frankfurt, DE");
    let_it_look();
    EXPECT_EQ(service.received().size(), 1u);
    EXPECT_FALSE(was_named("setting-off"));
    ASSERT_TRUE(app::save_settings(environment(), app::AppSettings{}));

    // Focused but in the pill view, or behind another window: one notice each.
    presence.set_minimized(false);
    presence.set_pill(true);
    show("pill", "Frankfurt, DE");
    ASSERT_TRUE(eventually([&] { return service.received().size() == 2; }));
    presence.set_pill(false);
    presence.set_active(false);
    show("behind", "Frankfurt, DE");
    ASSERT_TRUE(eventually([&] { return service.received().size() == 3; }));
    let_it_look();
    EXPECT_EQ(service.received(), (Received{joined, joined, joined}));
}

#endif
