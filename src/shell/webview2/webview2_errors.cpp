/*
 * Builds the error messages for the window and web view code. The public functions add a
 * description of what failed to the system's text for the code, which system_text fetches in
 * UTF-16 and narrow turns into UTF-8.
 */
#include "shell/webview2/webview2_errors.hpp"

#include <cstdio>

#include "core/text.hpp"

namespace kestrel::shell::win32 {

// Copies unit by unit, which loses nothing because wchar_t is 16 bits wide on Windows.
std::wstring widen(std::string_view utf8) {
    std::u16string wide = utf8_to_utf16(utf8);
    return std::wstring(wide.begin(), wide.end());
}

std::string narrow(std::wstring_view utf16) {
    return utf16_to_utf8(std::u16string(utf16.begin(), utf16.end()));
}

std::string system_text(DWORD code) {
    wchar_t* buffer = nullptr;
    // The system allocates the buffer and stores its address through the cast pointer, so it must
    // be released with LocalFree. Inserts are ignored because no arguments are supplied for
    // placeholders like %1.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (n && buffer) text = narrow(std::wstring_view(buffer, n));
    if (buffer) LocalFree(buffer);
    // Trims the ending in whatever order it comes: "Access is denied.\r\n" becomes "Access is
    // denied".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

std::string win32_text(std::string_view what, DWORD code) {
    std::string text = system_text(code);
    return std::string(what) + (text.empty() ? " (error " + std::to_string(code) + ")" : ": " + text);
}

namespace {

std::string hex(DWORD code) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08lX", static_cast<unsigned long>(code));
    return buffer;
}

}  // namespace

// Unlike win32_text, the code is kept even when there is text. The cast to unsigned makes a
// negative HRESULT such as E_FAIL print as 0x80004005.
std::string hresult_text(std::string_view what, HRESULT hr) {
    const DWORD code = static_cast<DWORD>(hr);
    std::string text = system_text(code);
    std::string out(what);
    if (!text.empty()) out += ": " + text;
    out += " (" + hex(code) + ")";
    return out;
}

std::string loader_missing_text(DWORD error) {
    return win32_text("WebView2Loader.dll could not be loaded from the program's folder", error);
}

std::string start_failure_text(HRESULT hr) {
    // The loader's answer when no WebView2 runtime is installed.
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
        return "no WebView2 runtime is installed (" + hex(static_cast<DWORD>(hr)) + ")";
    return hresult_text("the WebView2 runtime could not be started", hr);
}

std::string view_failure_text(HRESULT hr) { return hresult_text("the web view could not be created", hr); }

}  // namespace kestrel::shell::win32
