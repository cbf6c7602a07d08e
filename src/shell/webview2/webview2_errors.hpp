#pragma once
// The shell's own descriptions of why the web view could not start, appended by the program to
// "error while running Kestrel Client".
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

namespace kestrel::shell::win32 {

inline constexpr wchar_t kLoaderFileName[] = L"WebView2Loader.dll";

// Text for the wide API and back (Windows' wchar_t is UTF-16).
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's text for an error code, without its trailing full stop and line break; empty when
// the system has none.
std::string system_text(DWORD code);
// "<what>: <the system's text>", or "<what> (error N)" when the system has no text.
std::string win32_text(std::string_view what, DWORD code);

// "<what>: <the system's text> (0x8007000E)", or without the text when the system has none.
std::string hresult_text(std::string_view what, HRESULT hr);
// The loader library beside the program is missing or unusable.
std::string loader_missing_text(DWORD error);
// Creating the web view's environment failed; a missing runtime is named as such.
std::string start_failure_text(HRESULT hr);
// Creating or setting up the web view itself failed.
std::string view_failure_text(HRESULT hr);

}  // namespace kestrel::shell::win32
