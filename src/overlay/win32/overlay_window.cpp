#include "overlay/win32/overlay_window.hpp"

namespace kestrel::overlay::win32 {

namespace {

constexpr const wchar_t* kClassName = L"KestrelClientDlss5Overlay";
constexpr const wchar_t* kTitle = L"Kestrel Client DLSS 5";

// Nothing is painted, the window is never activated, and every click falls through to the
// window beneath (the game).
LRESULT CALLBACK overlay_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_ERASEBKGND: return 1;
        case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
        case WM_NCHITTEST: return HTTRANSPARENT;
        default: return ::DefWindowProcW(window, message, wparam, lparam);
    }
}

HINSTANCE this_module() {
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(reinterpret_cast<const void*>(&overlay_procedure)), &module);
    return module;
}

}  // namespace

std::unique_ptr<Win32Overlay> Win32Overlay::create(D3dPipeline& pipeline) {
    std::unique_ptr<Win32Overlay> o(new Win32Overlay());
    // No composition device is not a failure: the window is then a layered one.
    if (FAILED(::DCompositionCreateDevice(nullptr, __uuidof(IDCompositionDevice), o->composition_.put_void())))
        o->composition_.reset();

    HINSTANCE instance = this_module();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = overlay_procedure;
    wc.hInstance = instance;
    wc.lpszClassName = kClassName;
    ::RegisterClassExW(&wc);  // a later start finds it registered already

    DWORD ex_style = WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT | WS_EX_LAYERED | WS_EX_NOACTIVATE;
    if (o->composition_) ex_style |= WS_EX_NOREDIRECTIONBITMAP;
    o->window_ = ::CreateWindowExW(ex_style, kClassName, kTitle, WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, instance,
                                   nullptr);
    if (!o->window_) throw EngineError("Failed creating DLSS 5 overlay window.");
    if (!o->composition_) ::SetLayeredWindowAttributes(o->window_, 0, 255, LWA_ALPHA);
    ::SetWindowDisplayAffinity(o->window_, WDA_EXCLUDEFROMCAPTURE);

    if (o->composition_) {
        check(o->composition_->CreateTargetForHwnd(o->window_, TRUE, o->target_.put()), "DComp::CreateTargetForHwnd");
        check(o->composition_->CreateVisual(o->visual_.put()), "DComp::CreateVisual");
        check(o->target_->SetRoot(o->visual_.get()), "DComp::SetRoot");
    }
    pipeline.set_present_target({o->window_, o->composition_.get(), o->visual_.get()});
    return o;
}

Win32Overlay::~Win32Overlay() { destroy(); }

void Win32Overlay::hide() {
    if (window_) ::ShowWindow(window_, SW_HIDE);
}

void Win32Overlay::place(const Rect& where, bool show) {
    UINT flags = SWP_NOREDRAW | SWP_NOACTIVATE | (show ? SWP_SHOWWINDOW : 0);
    ::SetWindowPos(window_, HWND_TOPMOST, where.x, where.y, where.width, where.height, flags);
    if (show && composition_ && !committed_) {
        composition_->Commit();
        committed_ = true;
    }
}

void Win32Overlay::destroy() {
    visual_.reset();
    target_.reset();
    composition_.reset();
    if (window_) {
        ::DestroyWindow(window_);
        window_ = nullptr;
    }
}

}  // namespace kestrel::overlay::win32
