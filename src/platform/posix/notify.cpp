#include "platform/notify.hpp"

#include <gio/gio.h>

#include "core/text.hpp"

namespace kestrel::platform {

namespace {

std::string take_error(GError* error) {
    std::string text = error && error->message ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

}  // namespace

// A connection of our own rather than the process's shared session bus: it follows the
// environment of the moment it is opened, and nothing the window toolkit does with the shared one
// (or a closed shared one) touches it.
struct DesktopNotifier::Impl {
    GDBusConnection* connection = nullptr;
    ~Impl() { drop(); }
    void drop() {
        if (connection) g_object_unref(connection);
        connection = nullptr;
    }
    Status connect() {
        if (connection && !g_dbus_connection_is_closed(connection)) return {};
        drop();
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!address) return fail(take_error(error));
        connection = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_free(address);
        if (!connection) return fail(take_error(error));
        // The program goes on when the bus does.
        g_dbus_connection_set_exit_on_close(connection, FALSE);
        return {};
    }
};

DesktopNotifier::DesktopNotifier() : impl_(std::make_unique<Impl>()) {}
DesktopNotifier::~DesktopNotifier() = default;

Status DesktopNotifier::show(const std::string& title, const std::string& body) {
    KTRY(impl_->connect());
    // The body is markup to servers that announce "body-markup": a name from a log or a web
    // answer must reach them as text. The title is always plain text.
    const std::string shown_title = clean_shown_text(title);
    gchar* shown_body = g_markup_escape_text(clean_shown_text(body).c_str(), -1);
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // Lets the desktop group the notice with the installed program's entry and icon.
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("com.kestrelforge.client"));
    GVariant* parameters = g_variant_new("(susssasa{sv}i)", "Kestrel Client", 0u, "com.kestrelforge.client",
                                         shown_title.c_str(), shown_body, &actions, &hints, -1);
    g_free(shown_body);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(impl_->connection, "org.freedesktop.Notifications",
                                                  "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                                  "Notify", parameters, G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply) return fail(take_error(error));
    g_variant_unref(reply);
    return {};
}

}  // namespace kestrel::platform
