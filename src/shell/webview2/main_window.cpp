/*
 * Creates and runs the frameless main window and turns its Win32 messages into WindowEvents calls.
 * The static window procedure ties the handle to its MainWindow during WM_NCCREATE and passes
 * later messages to handle(), which answers sizing, hit-test and DPI questions and forwards the
 * rest to the owner. Requests from the page travel as posted messages, so they run from the
 * message loop and not inside the caller. Limits are kept in logical pixels and converted with
 * dpi_ when used, while positions and rectangles are physical. The quiet_ flag silences events
 * once the owner destroys the window, and note_band() reports the resize band when its state
 * changes.
 */
#include "shell/webview2/main_window.hpp"

#include <dwmapi.h>
#include <windowsx.h>

#include "app/window_presence.hpp"
#include "platform/module.hpp"
#include "shell/webview2/webview2_errors.hpp"
#include "shell/host_script.hpp"

namespace kestrel::shell::win32 {

namespace {

// Private messages from the WM_APP range, which the system leaves to applications. post_turn and
// post_request send them, and handle() answers them.
constexpr UINT kTurnMessage = WM_APP + 1;
constexpr UINT kRequestMessage = WM_APP + 2;

// Falls back step by step: the nearest monitor's work area, then the primary monitor's, and the
// full primary screen if that query fails too and leaves the rectangle untouched.
RECT work_area_of(HWND hwnd) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    HMONITOR monitor = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST);
    if (monitor && GetMonitorInfoW(monitor, &info)) return info.rcWork;
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

}  // namespace

// Tries the newest awareness mode first and steps down only when a call fails. This has to happen
// before any window is made, since a window takes its awareness when it is created.
void make_process_dpi_aware() {
    if (SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return;
    if (SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE)) return;
    // Access denied means it is set already (by the manifest, or an earlier call).
    if (GetLastError() != ERROR_ACCESS_DENIED) SetProcessDPIAware();
}

// 96 DPI is the scale of one, so 1040 logical pixels at 144 DPI become 1040 * 144 / 96 = 1560.
// MulDiv keeps a 64-bit intermediate, so the product does not overflow.
int to_physical(std::uint32_t logical, unsigned dpi) {
    return MulDiv(static_cast<int>(logical), static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

// For a work area from (0, 0) to (1920, 1040) and a 1040 by 660 window this gives (440, 190). A
// window larger than the area gets a negative offset and sticks out about equally on both sides.
POINT centred_in(const RECT& work, int width, int height) {
    return {work.left + ((work.right - work.left) - width) / 2, work.top + ((work.bottom - work.top) - height) / 2};
}

LRESULT hit_code_of(ResizeEdge edge) {
    switch (edge) {
        case ResizeEdge::Left: return HTLEFT;
        case ResizeEdge::Right: return HTRIGHT;
        case ResizeEdge::Top: return HTTOP;
        case ResizeEdge::Bottom: return HTBOTTOM;
        case ResizeEdge::TopLeft: return HTTOPLEFT;
        case ResizeEdge::TopRight: return HTTOPRIGHT;
        case ResizeEdge::BottomLeft: return HTBOTTOMLEFT;
        case ResizeEdge::BottomRight: return HTBOTTOMRIGHT;
        case ResizeEdge::None: break;
    }
    // Reached for None and for a value outside the enumeration, which can arrive because handle()
    // casts the edge from a message parameter.
    return HTCLIENT;
}

MainWindow::MainWindow(const WindowSpec& spec, WindowEvents& events)
    : spec_(spec), events_(events), min_width_(spec.min_width), min_height_(spec.min_height) {}

// The object is made before the window because CreateWindowExW already sends messages to it.
// Events can therefore reach the owner before this function has returned the window.
Result<std::unique_ptr<MainWindow>> MainWindow::create(const WindowSpec& spec, WindowEvents& events) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // A class left registered by an earlier window is reused, since registering the same name
    // twice fails.
    if (!GetClassInfoExW(instance, kWindowClass, &wc)) {
        wc = {};
        wc.cbSize = sizeof wc;
        // Repaint the whole window on every size change: the page stretches with it.
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = procedure;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        // Black is what the desktop composition shows as see-through once blur-behind is on,
        // so nothing but the page is ever seen.
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        wc.lpszClassName = kWindowClass;
        if (!RegisterClassExW(&wc))
            return fail(win32_text("the window class could not be registered", GetLastError()));
    }

    std::unique_ptr<MainWindow> window(new MainWindow(spec, events));
    // Made at the primary monitor's origin, so that its DPI is the one it will be shown at.
    HWND hwnd = CreateWindowExW(kExStyle, kWindowClass, spec.title.c_str(), kResizableStyle, 0, 0,
                                static_cast<int>(spec.width), static_cast<int>(spec.height), nullptr, nullptr,
                                instance, window.get());
    // hwnd_ is set by the window procedure, not here; the local handle only tells whether creation
    // succeeded.
    if (!hwnd) return fail(win32_text("the window could not be created", GetLastError()));
    window->dpi_ = GetDpiForWindow(hwnd);
    // GetDpiForWindow returns 0 on failure, and a zero DPI would scale sizes down to nothing.
    if (window->dpi_ == 0) window->dpi_ = USER_DEFAULT_SCREEN_DPI;

    // Let the page's transparent pixels show the desktop: with blur-behind on an empty region the
    // composition honours the window's alpha and blurs nothing. Systems without it keep black.
    DWM_BLURBEHIND blur{};
    blur.dwFlags = DWM_BB_ENABLE | DWM_BB_BLURREGION;
    blur.fEnable = TRUE;
    blur.hRgnBlur = CreateRectRgn(0, 0, -1, -1);
    // Taken from the system folder when the window is made rather than imported: the system
    // would look for an imported dwmapi.dll beside the program first, before our start-up could
    // restrict the search.
    using BlurBehind = HRESULT(WINAPI*)(HWND, const DWM_BLURBEHIND*);
    if (auto enable = platform::module_function<BlurBehind>(platform::load_system_module(L"dwmapi.dll"),
                                                            "DwmEnableBlurBehindWindow"))
        enable(hwnd, &blur);
    // The region stays the caller's property after the blur call, so it is freed here whether or
    // not the function was found.
    if (blur.hRgnBlur) DeleteObject(blur.hRgnBlur);

    // The creation call was given logical numbers as if they were physical, because the DPI was
    // not known yet. The real size is set now, and centring has to follow it because center()
    // measures the window as it stands.
    window->set_size_logical(spec.width, spec.height);
    window->center();
    return window;
}

// hwnd_ is already null if the window was closed earlier, so it is not destroyed twice.
// DestroyWindow sends its messages before returning, so quiet_ must be set first to keep them from
// the owner.
MainWindow::~MainWindow() {
    if (hwnd_) {
        quiet_ = true;
        DestroyWindow(hwnd_);
    }
}

LRESULT CALLBACK MainWindow::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // The creation parameter carries the MainWindow pointer. Messages that come before this one,
    // such as the first WM_GETMINMAXINFO, find no pointer and get the default handling below.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        auto* self = static_cast<MainWindow*>(create->lpCreateParams);
        self->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
    // The last message a window receives. Dropping the link both ways keeps the destructor from
    // using a dead handle; the default call uses the hwnd parameter because hwnd_ is now null.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->hwnd_ = nullptr;
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    return self->handle(message, wparam, lparam);
}

LRESULT MainWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_NCCALCSIZE:
            // The client area is the whole window: no caption, no border.
            if (wparam) return 0;
            break;
        case WM_NCHITTEST:
            // The signed macros matter: on a monitor left of or above the primary one, screen
            // coordinates are negative.
            return hit_test({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
            // Converted on each query, so the minimum follows the window to a monitor with another
            // DPI.
            info->ptMinTrackSize = {to_physical(min_width_, dpi_), to_physical(min_height_, dpi_)};
            // A window without a caption would otherwise maximise over the taskbar.
            MONITORINFO monitor{};
            monitor.cbSize = sizeof monitor;
            if (GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor)) {
                const RECT& work = monitor.rcWork;
                // The maximised position is relative to the monitor, not the desktop. With a
                // monitor starting at x 1920 and a 60 pixel taskbar on its left, work.left is 1980
                // and the position is 60.
                info->ptMaxPosition = {work.left - monitor.rcMonitor.left, work.top - monitor.rcMonitor.top};
                info->ptMaxSize = {work.right - work.left, work.bottom - work.top};
            }
            return 0;
        }
        case WM_DPICHANGED: {
            // Stored before the move, because SetWindowPos sends size messages at once and their
            // handlers convert with dpi_.
            dpi_ = LOWORD(wparam);
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        // Maximising and restoring also arrive here, which is why the resize band is checked
        // again. The presence record is updated even when quiet_ holds back the owner's events.
        case WM_SIZE: {
            RECT client{};
            GetClientRect(hwnd_, &client);
            if (!quiet_) events_.on_resized(client, wparam == SIZE_MINIMIZED);
            app::window_presence().set_minimized(wparam == SIZE_MINIMIZED);
            note_band();
            return 0;
        }
        case WM_MOVE:
            if (!quiet_) events_.on_moved();
            return 0;
        case WM_SETFOCUS:
            if (!quiet_) events_.on_focus();
            return 0;
        case WM_ACTIVATE:
            // Whether the player sees the window, for the notices the program gives by itself.
            app::window_presence().set_active(LOWORD(wparam) != WA_INACTIVE);
            // Default handling still has to run: it gives the window the keyboard focus, which
            // leads to WM_SETFOCUS and on_focus.
            break;
        case kTurnMessage:
            if (!quiet_) events_.on_turn();
            return 0;
        case kRequestMessage: {
            // Unpacks the two values that post_request put into the message parameters; the edge
            // matters only for StartResizing.
            WindowMessage request{static_cast<WindowRequest>(wparam), static_cast<ResizeEdge>(lparam)};
            switch (request.request) {
                case WindowRequest::Minimize: minimize(); break;
                case WindowRequest::Maximize: maximize(); break;
                case WindowRequest::Unmaximize: unmaximize(); break;
                case WindowRequest::ToggleMaximize: toggle_maximize(); break;
                case WindowRequest::Close: close(); break;
                case WindowRequest::StartDragging: start_dragging(); break;
                case WindowRequest::StartResizing: start_resizing(request.edge); break;
            }
            return 0;
        }
        case WM_DESTROY:
            if (!quiet_) events_.on_destroyed();
            return 0;
        default:
            break;
    }
    return DefWindowProcW(hwnd_, message, wparam, lparam);
}

// Corners are tested before edges, since a corner point also satisfies both edge tests. The right
// and bottom of the rectangle are exclusive: with an 8 pixel band and a window from x 100 to 1140,
// the left band is 100 to 107 and the right band 1132 to 1139.
LRESULT MainWindow::hit_test(POINT screen) const {
    if (!resize_band_live()) return HTCLIENT;
    RECT r{};
    GetWindowRect(hwnd_, &r);
    const int band = to_physical(kResizeBorder, dpi_);
    const bool left = screen.x < r.left + band, right = screen.x >= r.right - band;
    const bool top = screen.y < r.top + band, bottom = screen.y >= r.bottom - band;
    if (top && left) return HTTOPLEFT;
    if (top && right) return HTTOPRIGHT;
    if (bottom && left) return HTBOTTOMLEFT;
    if (bottom && right) return HTBOTTOMRIGHT;
    if (top) return HTTOP;
    if (bottom) return HTBOTTOM;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
    return HTCLIENT;
}

bool MainWindow::resize_band_live() const { return resizable_ && hwnd_ && !IsZoomed(hwnd_); }

// Called after anything that may switch the band, and silent when nothing changed. The new state
// is stored before the event, so a nested call from the handler does not report it again.
void MainWindow::note_band() {
    const bool live = resize_band_live();
    if (live == band_live_) return;
    band_live_ = live;
    if (!quiet_) events_.on_resize_band(live);
}

// GetAsyncKeyState reads the physical buttons, so with swapped buttons the primary one is the
// right. The high bit means the button is down at this moment.
bool MainWindow::primary_button_down() const {
    const int key = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    return (GetAsyncKeyState(key) & 0x8000) != 0;
}

void MainWindow::show() {
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    SetForegroundWindow(hwnd_);
    UpdateWindow(hwnd_);
}

void MainWindow::post_turn() { PostMessageW(hwnd_, kTurnMessage, 0, 0); }

void MainWindow::post_request(const WindowMessage& request) {
    PostMessageW(hwnd_, kRequestMessage, static_cast<WPARAM>(request.request), static_cast<LPARAM>(request.edge));
}

void MainWindow::minimize() { ShowWindow(hwnd_, SW_MINIMIZE); }

void MainWindow::maximize() { ShowWindow(hwnd_, SW_MAXIMIZE); }

void MainWindow::toggle_maximize() { ShowWindow(hwnd_, IsZoomed(hwnd_) ? SW_RESTORE : SW_MAXIMIZE); }

// Posted like a click on a system close button: default handling of WM_CLOSE destroys the window,
// and on_destroyed follows from WM_DESTROY.
void MainWindow::close() { PostMessageW(hwnd_, WM_CLOSE, 0, 0); }

void MainWindow::start_dragging() {
    // The page asks after its own event handling; a release in between means no drag.
    if (!primary_button_down()) return;
    POINT cursor{};
    GetCursorPos(&cursor);
    // Another window may hold the mouse capture from the press, which would keep the mouse input
    // from the system's move loop. The simulated caption press then starts that loop, and
    // SendMessageW returns only when the drag is over.
    ReleaseCapture();
    SendMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
}

void MainWindow::start_resizing(ResizeEdge edge) {
    // Checked again here because the request was posted: by now the window may be maximised or
    // fixed, or the button released.
    if (edge == ResizeEdge::None || !resize_band_live() || !primary_button_down()) return;
    POINT cursor{};
    GetCursorPos(&cursor);
    ReleaseCapture();
    SendMessageW(hwnd_, WM_NCLBUTTONDOWN, static_cast<WPARAM>(hit_code_of(edge)), MAKELPARAM(cursor.x, cursor.y));
}

std::optional<app::WindowPoint> MainWindow::outer_position() {
    RECT r{};
    if (!hwnd_ || !GetWindowRect(hwnd_, &r)) return std::nullopt;
    return app::WindowPoint{r.left, r.top};
}

std::optional<app::WindowSize> MainWindow::outer_size() {
    RECT r{};
    // An empty rectangle counts as no size, which also keeps the differences positive for the
    // unsigned casts.
    if (!hwnd_ || !GetWindowRect(hwnd_, &r) || r.right <= r.left || r.bottom <= r.top) return std::nullopt;
    return app::WindowSize{static_cast<std::uint32_t>(r.right - r.left), static_cast<std::uint32_t>(r.bottom - r.top)};
}

bool MainWindow::is_maximized() { return hwnd_ && IsZoomed(hwnd_); }

void MainWindow::unmaximize() {
    if (is_maximized()) ShowWindow(hwnd_, SW_RESTORE);
}

// Only stores the limits. They take effect at the next WM_GETMINMAXINFO, so a window that is
// already smaller is not resized here.
void MainWindow::set_min_size_logical(std::uint32_t width, std::uint32_t height) {
    min_width_ = width;
    min_height_ = height;
}

// Adds or removes exactly the two style bits in which kResizableStyle and kFixedStyle differ. The
// system caches frame data, so SWP_FRAMECHANGED is needed for the new style to apply. resizable_
// is set first because note_band() reads it.
void MainWindow::set_resizable(bool resizable) {
    resizable_ = resizable;
    LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
    const LONG_PTR sizing = WS_THICKFRAME | WS_MAXIMIZEBOX;
    style = resizable ? (style | sizing) : (style & ~sizing);
    SetWindowLongPtrW(hwnd_, GWL_STYLE, style);
    SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    note_band();
}

void MainWindow::set_size_logical(std::uint32_t width, std::uint32_t height) {
    SetWindowPos(hwnd_, nullptr, 0, 0, to_physical(width, dpi_), to_physical(height, dpi_),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Takes pixels as outer_size() reports them, so a saved size can be put back without a rounding
// step.
void MainWindow::set_size_physical(std::uint32_t width, std::uint32_t height) {
    SetWindowPos(hwnd_, nullptr, 0, 0, static_cast<int>(width), static_cast<int>(height),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::set_position_physical(std::int32_t x, std::int32_t y) {
    SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// SWP_NOZORDER is left out on purpose, since it would make the call ignore the topmost change.
void MainWindow::set_always_on_top(bool on_top) {
    SetWindowPos(hwnd_, on_top ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void MainWindow::center() {
    RECT r{};
    if (!GetWindowRect(hwnd_, &r)) return;
    POINT at = centred_in(work_area_of(hwnd_), r.right - r.left, r.bottom - r.top);
    SetWindowPos(hwnd_, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace kestrel::shell::win32
