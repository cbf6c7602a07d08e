#pragma once
// UTF-8 <-> UTF-16 for the Win32 implementations.
#include <string>
#include <string_view>

namespace kestrel::platform::win32 {

std::wstring widen(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view utf16);
// FormatMessage text of a Win32 error code, without the trailing line break.
std::string error_text(unsigned long code);

}  // namespace kestrel::platform::win32
