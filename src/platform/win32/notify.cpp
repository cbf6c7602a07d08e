#include "platform/notify.hpp"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/text.hpp"
#include "platform/win32/win32.hpp"

namespace kestrel::platform {

namespace {

const wchar_t kWindowClass[] = L"KestrelClientNoticeIcon";
constexpr UINT kIconId = 1;

// Copies as much of `text` as fits, cut where a character ends (never between the halves of a
// surrogate pair or inside an emoji), always ending with a NUL.
template <std::size_t N>
void copy_into(wchar_t (&target)[N], std::string_view utf8) {
    const std::u16string wide = utf8_to_utf16(clean_shown_text(utf8));
    const std::u16string_view kept = cut_utf16(wide, N - 1);
    std::copy_n(kept.data(), kept.size(), target);
    target[kept.size()] = L'\0';
}

}  // namespace

// The icon's window lives on a thread of its own that does nothing but read its messages: a
// window whose thread never reads them is "hung" to Windows, and every program that broadcasts a
// message (an installer announcing a changed setting) waits on it. It is a top-level window, so
// that the shell's TaskbarCreated (sent when Explorer restarts and has forgotten every icon)
// reaches it and the icon is added again.
struct DesktopNotifier::Impl {
    std::mutex lock;
    std::condition_variable started;
    bool thread_started = false;
    HWND window = nullptr;
    std::string window_error;
    bool icon_wanted = false;  // a notice has asked for it: added again when the shell restarts
    bool icon_added = false;
    std::thread thread;
    const UINT taskbar_created = ::RegisterWindowMessageW(L"TaskbarCreated");

    NOTIFYICONDATAW base() const {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof(data);
        data.hWnd = window;
        data.uID = kIconId;
        return data;
    }

    // Under `lock`.
    bool add_icon() {
        HINSTANCE instance = ::GetModuleHandleW(nullptr);
        NOTIFYICONDATAW data = base();
        data.uFlags = NIF_ICON | NIF_TIP;
        // The program's own icon when it carries one, else the system's program icon.
        data.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
        if (!data.hIcon) data.hIcon = ::LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
        copy_into(data.szTip, "Kestrel Client");
        // A shell that kept the icon refuses a second add; the icon is there all the same.
        icon_added = ::Shell_NotifyIconW(NIM_ADD, &data) || ::Shell_NotifyIconW(NIM_MODIFY, &data);
        return icon_added;
    }

    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
        auto* self = reinterpret_cast<Impl*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self && message == self->taskbar_created) {
            std::lock_guard hold(self->lock);
            self->icon_added = false;  // the new shell knows no icon
            if (self->icon_wanted) self->add_icon();
            return 0;
        }
        if (message == WM_DESTROY) {
            ::PostQuitMessage(0);
            return 0;
        }
        return ::DefWindowProcW(window, message, w, l);
    }

    void run() {
        HINSTANCE instance = ::GetModuleHandleW(nullptr);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = window_proc;
        wc.hInstance = instance;
        wc.lpszClassName = kWindowClass;
        ::RegisterClassExW(&wc);  // fails harmlessly when already registered
        // A window only to own the icon; it is never shown.
        HWND made = ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
        {
            std::lock_guard hold(lock);
            if (made) ::SetWindowLongPtrW(made, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            else window_error = win32::error_text(::GetLastError());
            window = made;
            thread_started = true;
        }
        started.notify_all();
        if (!made) return;
        MSG msg;
        while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }

    // Under `lock` (released while the thread starts).
    Status ensure_window(std::unique_lock<std::mutex>& hold) {
        if (!thread.joinable()) {
            hold.unlock();
            thread = std::thread([this] { run(); });
            hold.lock();
            started.wait(hold, [this] { return thread_started; });
        }
        if (!window) return fail(window_error);
        return {};
    }

    ~Impl() {
        if (!thread.joinable()) return;
        HWND w = nullptr;
        {
            std::lock_guard hold(lock);
            if (icon_added) {
                NOTIFYICONDATAW data = base();
                ::Shell_NotifyIconW(NIM_DELETE, &data);
            }
            icon_wanted = icon_added = false;
            w = window;
        }
        if (w) ::PostMessageW(w, WM_CLOSE, 0, 0);  // destroyed on its own thread, which then ends
        thread.join();
    }
};

DesktopNotifier::DesktopNotifier() : impl_(std::make_unique<Impl>()) {}
DesktopNotifier::~DesktopNotifier() = default;

Status DesktopNotifier::show(const std::string& title, const std::string& body) {
    std::unique_lock hold(impl_->lock);
    KTRY(impl_->ensure_window(hold));
    impl_->icon_wanted = true;
    if (!impl_->icon_added && !impl_->add_icon()) return fail("the notification area did not take the icon");
    NOTIFYICONDATAW data = impl_->base();
    data.uFlags = NIF_INFO;
    copy_into(data.szInfoTitle, title);
    copy_into(data.szInfo, body);
    data.dwInfoFlags = NIIF_INFO;
    if (::Shell_NotifyIconW(NIM_MODIFY, &data)) return {};
    // Refused: the shell may have lost the icon without our window hearing of it.
    if (!impl_->add_icon() || !::Shell_NotifyIconW(NIM_MODIFY, &data))
        return fail("the notification area did not show the notice");
    return {};
}

}  // namespace kestrel::platform
