/*
 * Carries out window requests on one GTK window and translates between the caller's physical
 * pixels and GTK's logical ones. Positions and sizes read out are multiplied by the scale factor;
 * physical ones coming in are divided by it and rounded. Both size setters end in apply_size,
 * which remembers the wanted size for center. Moves and edge resizes are handed to the window
 * manager, and start_dragging relies on the time of the last button press having been noted
 * beforehand.
 */
#include "shell/gtk/gtk_window_control.hpp"

#include <cmath>

namespace kestrel::shell::gtk {

namespace {

// Logical pixels for a physical extent (GTK 3 scales by whole factors).
int to_logical(double physical, int scale) { return static_cast<int>(std::lround(physical / scale)); }

}  // namespace

int GtkWindowControl::scale() const {
    int s = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
    // At least 1, since to_logical divides by it.
    return s > 0 ? s : 1;
}

std::optional<app::WindowPoint> GtkWindowControl::outer_position() {
    // Before the window is realized there is no real position to report. Once it is, a logical
    // (100, 50) at scale 2 is answered as (200, 100).
    if (!gtk_widget_get_realized(GTK_WIDGET(window_))) return std::nullopt;
    int x = 0, y = 0;
    gtk_window_get_position(window_, &x, &y);
    return app::WindowPoint{x * scale(), y * scale()};
}

std::optional<app::WindowSize> GtkWindowControl::outer_size() {
    if (!gtk_widget_get_realized(GTK_WIDGET(window_))) return std::nullopt;
    int w = 0, h = 0;
    gtk_window_get_size(window_, &w, &h);
    // Checked before the casts below, where a negative extent would turn into a huge unsigned one.
    if (w <= 0 || h <= 0) return std::nullopt;
    return app::WindowSize{static_cast<std::uint32_t>(w * scale()), static_cast<std::uint32_t>(h * scale())};
}

bool GtkWindowControl::is_maximized() { return gtk_window_is_maximized(window_); }

void GtkWindowControl::unmaximize() { gtk_window_unmaximize(window_); }

void GtkWindowControl::set_min_size_logical(std::uint32_t width, std::uint32_t height) {
    min_width_ = static_cast<int>(width);
    min_height_ = static_cast<int>(height);
    GdkGeometry geometry{};
    geometry.min_width = min_width_;
    geometry.min_height = min_height_;
    gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
}

void GtkWindowControl::set_resizable(bool resizable) {
    resizable_ = resizable;
    // A window GTK may not resize takes its size from its size request, so a fixed size is
    // held there and released again when the window becomes resizable.
    if (resizable) gtk_widget_set_size_request(GTK_WIDGET(window_), -1, -1);
    gtk_window_set_resizable(window_, resizable);
}

void GtkWindowControl::apply_size(int width, int height) {
    // A zero or negative size is ignored and leaves the earlier wanted size in place.
    if (width <= 0 || height <= 0) return;
    wanted_width_ = width;
    wanted_height_ = height;
    if (!resizable_) gtk_widget_set_size_request(GTK_WIDGET(window_), width, height);
    gtk_window_resize(window_, width, height);
}

void GtkWindowControl::set_size_logical(std::uint32_t width, std::uint32_t height) {
    apply_size(static_cast<int>(width), static_cast<int>(height));
}

void GtkWindowControl::set_size_physical(std::uint32_t width, std::uint32_t height) {
    // Halves round away from zero: 801 physical pixels at scale 2 become 401 logical ones.
    apply_size(to_logical(width, scale()), to_logical(height, scale()));
}

void GtkWindowControl::set_position_physical(std::int32_t x, std::int32_t y) {
    gtk_window_move(window_, to_logical(x, scale()), to_logical(y, scale()));
}

void GtkWindowControl::set_always_on_top(bool on_top) { gtk_window_set_keep_above(window_, on_top); }

void GtkWindowControl::center() {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    // The monitor the window is on comes first, then the primary one, then the first listed. An
    // unrealized window has no GdkWindow and starts at the second choice.
    GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window) : nullptr;
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    // The wanted size is preferred because a resize takes effect later, and GTK may still report
    // the old size.
    int w = wanted_width_, h = wanted_height_;
    if (w <= 0 || h <= 0) gtk_window_get_size(window_, &w, &h);
    // The work area leaves out panels and may not start at 0. With x 0, width 1920 and a window
    // 800 wide, the left edge lands at 560.
    gtk_window_move(window_, area.x + (area.width - w) / 2, area.y + (area.height - h) / 2);
}

void GtkWindowControl::minimize() { gtk_window_iconify(window_); }

void GtkWindowControl::maximize() { gtk_window_maximize(window_); }

void GtkWindowControl::toggle_maximize() {
    if (gtk_window_is_maximized(window_)) gtk_window_unmaximize(window_);
    else gtk_window_maximize(window_);
}

void GtkWindowControl::close() { gtk_window_close(window_); }

void GtkWindowControl::start_dragging() {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!gdk_window) return;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk_window));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return;
    GdkModifierType buttons{};
    gdk_window_get_device_position(gdk_window, pointer, nullptr, nullptr, &buttons);
    // The page asks after its own event handling; a release in between means no drag.
    if (!(buttons & GDK_BUTTON1_MASK)) return;
    int root_x = 0, root_y = 0;
    gdk_device_get_position(pointer, nullptr, &root_x, &root_y);
    // The window manager takes over the pointer from here; the noted press time ties the drag to
    // the click that began it.
    gtk_window_begin_move_drag(window_, GDK_BUTTON_PRIMARY, root_x, root_y, last_press_time_);
}

bool GtkWindowControl::begin_edge_resize(const GdkEventButton& press) {
    // The window has no frame of its own, so its outermost pixels serve as the resize border.
    constexpr int kBorder = 5;
    // The second press of a double click also arrives as its own event type, which is not taken as
    // a resize.
    if (!resizable_ || press.button != GDK_BUTTON_PRIMARY || press.type != GDK_BUTTON_PRESS) return false;
    if (gtk_window_is_maximized(window_)) return false;
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!gdk_window) return false;
    int win_x = 0, win_y = 0;
    gdk_window_get_origin(gdk_window, &win_x, &win_y);
    int w = gdk_window_get_width(gdk_window), h = gdk_window_get_height(gdk_window);
    // Measured from root coordinates, because the event's own x and y are relative to whichever
    // GdkWindow received it. In a window 800 wide, x 0 to 4 is the left border and 795 to 799 the
    // right.
    int x = static_cast<int>(press.x_root) - win_x, y = static_cast<int>(press.y_root) - win_y;
    bool left = x < kBorder, right = x >= w - kBorder, top = y < kBorder, bottom = y >= h - kBorder;
    GdkWindowEdge edge;
    // Corners are tested before sides; otherwise a press in a corner would resize in one direction
    // only.
    if (top && left) edge = GDK_WINDOW_EDGE_NORTH_WEST;
    else if (top && right) edge = GDK_WINDOW_EDGE_NORTH_EAST;
    else if (bottom && left) edge = GDK_WINDOW_EDGE_SOUTH_WEST;
    else if (bottom && right) edge = GDK_WINDOW_EDGE_SOUTH_EAST;
    else if (top) edge = GDK_WINDOW_EDGE_NORTH;
    else if (bottom) edge = GDK_WINDOW_EDGE_SOUTH;
    else if (left) edge = GDK_WINDOW_EDGE_WEST;
    else if (right) edge = GDK_WINDOW_EDGE_EAST;
    else return false;
    gtk_window_begin_resize_drag(window_, edge, GDK_BUTTON_PRIMARY, static_cast<int>(press.x_root),
                                 static_cast<int>(press.y_root), press.time);
    // True makes the button handler stop the press there, so the page does not see it as a click.
    return true;
}

}  // namespace kestrel::shell::gtk
