#include "platform/notify.hpp"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>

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

struct DesktopNotifier::Impl {
    HWND window = nullptr;
    bool icon_added = false;

    NOTIFYICONDATAW base() const {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof(data);
        data.hWnd = window;
        data.uID = kIconId;
        return data;
    }

    Status ensure_icon() {
        if (icon_added) return {};
        HINSTANCE instance = ::GetModuleHandleW(nullptr);
        if (!window) {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof(wc);
            wc.lpfnWndProc = ::DefWindowProcW;
            wc.hInstance = instance;
            wc.lpszClassName = kWindowClass;
            ::RegisterClassExW(&wc);  // fails harmlessly when already registered
            // A window only to own the icon; it is never shown.
            window = ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
            if (!window) return fail(win32::error_text(::GetLastError()));
        }
        NOTIFYICONDATAW data = base();
        data.uFlags = NIF_ICON | NIF_TIP;
        // The program's own icon when it carries one, else the system's program icon.
        data.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
        if (!data.hIcon) data.hIcon = ::LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
        copy_into(data.szTip, "Kestrel Client");
        if (!::Shell_NotifyIconW(NIM_ADD, &data)) return fail("the notification area did not take the icon");
        icon_added = true;
        return {};
    }

    ~Impl() {
        if (icon_added) {
            NOTIFYICONDATAW data = base();
            ::Shell_NotifyIconW(NIM_DELETE, &data);
        }
        if (window) ::DestroyWindow(window);
    }
};

DesktopNotifier::DesktopNotifier() : impl_(std::make_unique<Impl>()) {}
DesktopNotifier::~DesktopNotifier() = default;

Status DesktopNotifier::show(const std::string& title, const std::string& body) {
    KTRY(impl_->ensure_icon());
    NOTIFYICONDATAW data = impl_->base();
    data.uFlags = NIF_INFO;
    copy_into(data.szInfoTitle, title);
    copy_into(data.szInfo, body);
    data.dwInfoFlags = NIIF_INFO;
    if (!::Shell_NotifyIconW(NIM_MODIFY, &data)) return fail("the notification area did not show the notice");
    return {};
}

}  // namespace kestrel::platform
