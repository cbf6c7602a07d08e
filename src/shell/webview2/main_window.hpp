#pragma once
// The program's one Win32 window: frameless, per-monitor DPI aware, with the resize band, the
// maximised size kept to the monitor's work area, and the operations the program and the page
// ask of it.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/context.hpp"
#include "core/result.hpp"
#include "shell/page_bridge.hpp"

namespace kestrel::shell::win32 {

// The window as first shown, in logical pixels (96 to the inch).
struct WindowSpec {
    std::wstring title;
    std::uint32_t width = 0, height = 0;
    std::uint32_t min_width = 0, min_height = 0;
};

// What the window tells its owner. Every call comes on the window's thread.
class WindowEvents {
public:
    virtual ~WindowEvents() = default;
    // The client area changed size (it is the whole window) or the window was minimised.
    virtual void on_resized(const RECT& client, bool minimized) = 0;
    virtual void on_moved() = 0;
    // The resize band was switched on or off (it is off while fixed or maximised).
    virtual void on_resize_band(bool live) = 0;
    virtual void on_focus() = 0;
    // A turn asked for with post_turn.
    virtual void on_turn() = 0;
    virtual void on_destroyed() = 0;
};

inline constexpr wchar_t kWindowClass[] = L"KestrelClientWindow";

// Styles of the window while it may be resized, and while it is fixed (the pill). There is no
// caption and no border: the page draws both. The thick frame gives the system's resizing and
// snapping; its band is drawn by no one because the client area takes the whole window.
inline constexpr DWORD kResizableStyle =
    WS_POPUP | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_CLIPCHILDREN;
inline constexpr DWORD kFixedStyle = WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
inline constexpr DWORD kExStyle = WS_EX_APPWINDOW;

// Marks the process per-monitor DPI aware (the newest form the system knows); windows made
// afterwards get physical pixels and WM_DPICHANGED.
void make_process_dpi_aware();

// Logical to physical pixels at a DPI, rounded to nearest.
int to_physical(std::uint32_t logical, unsigned dpi);

// Where a window of the given physical size sits centred in a work area.
POINT centred_in(const RECT& work_area, int width, int height);

// The hit-test code that starts a resize from an edge (HTCLIENT for none).
LRESULT hit_code_of(ResizeEdge edge);

class MainWindow final : public app::WindowControl {
public:
    // Creates the window hidden, sized and centred on the primary monitor.
    static Result<std::unique_ptr<MainWindow>> create(const WindowSpec& spec, WindowEvents& events);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    HWND hwnd() const { return hwnd_; }
    unsigned dpi() const { return dpi_; }
    bool resizable() const { return resizable_; }
    // Whether the resize band works now: resizable and not maximised.
    bool resize_band_live() const;

    void show();
    // Asks for WindowEvents::on_turn from the window's loop.
    void post_turn();
    // Carries out a page request from the window's loop, never inside the caller.
    void post_request(const WindowMessage& request);

    // The page's operations.
    void minimize();
    void maximize();
    void toggle_maximize();
    void close();
    void start_dragging();
    void start_resizing(ResizeEdge edge);

    // The program's operations (pill mode).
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

private:
    MainWindow(const WindowSpec& spec, WindowEvents& events);
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT hit_test(POINT screen) const;
    void note_band();
    bool primary_button_down() const;

    WindowSpec spec_;
    WindowEvents& events_;
    HWND hwnd_ = nullptr;
    unsigned dpi_ = 96;
    bool resizable_ = true;
    std::uint32_t min_width_ = 0, min_height_ = 0;  // logical
    bool band_live_ = true;
    bool quiet_ = false;  // being destroyed by its owner: no more events
};

}  // namespace kestrel::shell::win32
