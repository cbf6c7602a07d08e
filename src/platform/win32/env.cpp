#include "platform/env.hpp"

#include <windows.h>

#include <vector>

#include "platform/win32/win32.hpp"

namespace kestrel::platform {

namespace fs = std::filesystem;
using win32::narrow;
using win32::widen;

std::optional<std::string> env(const char* name) {
    std::wstring wname = widen(name);
    DWORD n = ::GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (n == 0) {
        if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    std::vector<wchar_t> buf(n);
    DWORD got = ::GetEnvironmentVariableW(wname.c_str(), buf.data(), n);
    return narrow(std::wstring_view(buf.data(), got));
}

void set_env(const char* name, const std::optional<std::string>& value) {
    std::wstring wname = widen(name);
    if (value) {
        std::wstring wv = widen(*value);
        ::SetEnvironmentVariableW(wname.c_str(), wv.c_str());
        _wputenv_s(wname.c_str(), wv.c_str());
    } else {
        ::SetEnvironmentVariableW(wname.c_str(), nullptr);
        _wputenv_s(wname.c_str(), L"");
    }
}

fs::path temp_folder() {
    wchar_t buf[MAX_PATH + 2];
    DWORD n = ::GetTempPathW(MAX_PATH + 2, buf);
    if (n == 0) return fs::path(L"C:\\Windows\\Temp");
    std::wstring p(buf, n);
    if (p.size() > 3 && (p.back() == L'\\' || p.back() == L'/')) p.pop_back();
    return fs::path(p);
}

fs::path data_base_folder() {
    if (auto v = env("APPDATA")) return fs::path(widen(*v));
    return temp_folder();
}

std::optional<fs::path> user_home_folder() { return std::nullopt; }

std::optional<fs::path> known_folder(KnownFolder which) {
    const char* name = which == KnownFolder::LocalAppData   ? "LOCALAPPDATA"
                       : which == KnownFolder::ProgramFiles ? "ProgramFiles"
                                                            : "ProgramFiles(x86)";
    if (auto v = env(name)) return fs::path(widen(*v));
    return std::nullopt;
}

}  // namespace kestrel::platform
