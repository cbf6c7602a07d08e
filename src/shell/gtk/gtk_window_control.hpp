#pragma once
// The program's and the page's operations on the GTK window.
#include <gtk/gtk.h>

#include <cstdint>

#include "app/context.hpp"

namespace kestrel::shell::gtk {

class GtkWindowControl final : public app::WindowControl {
public:
    explicit GtkWindowControl(GtkWindow* window) : window_(window) {}

    // Geometry as the pill mode needs it.
    std::optional<app::WindowPoint> outer_position() override;
    std::optional<app::WindowSize> outer_size() override;
    bool is_maximized() override;
    void unmaximize() override;
    void set_min_size_logical(std::uint32_t width, std::uint32_t height) override;
    void set_resizable(bool resizable) override;
    void set_size_logical(std::uint32_t width, std::uint32_t height) override;
    void set_size_physical(std::uint32_t width, std::uint32_t height) override;
    void set_position_physical(std::int32_t x, std::int32_t y) override;
    void set_always_on_top(bool on_top) override;
    void center() override;

    // The page's window operations.
    void minimize();
    void maximize();
    void toggle_maximize();
    void close();
    // Starts moving the window with the pointer, if the primary button is still held.
    void start_dragging();
    // A press on the window's outer band starts a resize from that edge; answers whether it did.
    bool begin_edge_resize(const GdkEventButton& press);

    void note_press_time(std::uint32_t time) { last_press_time_ = time; }
    bool resizable() const { return resizable_; }

private:
    int scale() const;
    void apply_size(int width, int height);

    GtkWindow* window_;
    bool resizable_ = true;
    int min_width_ = 0, min_height_ = 0;
    // The last size asked for, in logical pixels; the window reports a new size only once the
    // display server has applied it, and centring must use the size it is about to have.
    int wanted_width_ = 0, wanted_height_ = 0;
    std::uint32_t last_press_time_ = GDK_CURRENT_TIME;
};

}  // namespace kestrel::shell::gtk
