/*
 * Lowercases UTF-8 text by way of UTF-16 and the locale-invariant Windows case mapping, so the
 * result does not depend on the user's language settings.
 */
#include "platform/text.hpp"

#include <windows.h>

#include "core/text.hpp"
#include "platform/win32/win32.hpp"

namespace kestrel::platform {

std::string to_lower_unicode(std::string_view utf8) {
    std::wstring w = win32::widen(is_valid_utf8(utf8) ? std::string(utf8) : decode_utf8_lossy(utf8));
    if (w.empty()) return {};
    // This call only measures. Because the length is passed explicitly, n counts no terminator and
    // is the exact size of out.
    int n = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, w.data(), static_cast<int>(w.size()), nullptr, 0,
                            nullptr, nullptr, 0);
    if (n <= 0) return win32::narrow(w);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, w.data(), static_cast<int>(w.size()), out.data(), n,
                    nullptr, nullptr, 0);
    return win32::narrow(out);
}

}  // namespace kestrel::platform
