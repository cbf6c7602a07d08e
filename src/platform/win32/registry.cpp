/*
 * Reads one string value from HKEY_LOCAL_MACHINE into a buffer of max_chars, terminator included;
 * a missing, longer or non-string value gives nullopt, never a cut text.
 */
#include "platform/registry.hpp"

#include <windows.h>

#include <vector>

namespace kestrel::platform {

std::optional<std::u16string> read_machine_string(const std::u16string& key, const std::u16string& value,
                                                  std::size_t max_chars) {
    std::vector<wchar_t> buffer(max_chars, L'\0');
    DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    LONG rc = ::RegGetValueW(HKEY_LOCAL_MACHINE, reinterpret_cast<const wchar_t*>(key.c_str()),
                             reinterpret_cast<const wchar_t*>(value.c_str()), RRF_RT_REG_SZ, nullptr, buffer.data(),
                             &bytes);
    if (rc != ERROR_SUCCESS) return std::nullopt;
    // The size counts the terminator: "AB" comes back as 6 bytes, so 3 characters, trimmed to 2.
    std::size_t chars = bytes / sizeof(wchar_t);
    while (chars > 0 && buffer[chars - 1] == L'\0') --chars;
    return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), chars);
}

}  // namespace kestrel::platform
