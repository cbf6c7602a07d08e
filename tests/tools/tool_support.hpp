// What the stand-in programs under tests/tools share: their arguments and environment read as
// UTF-8 on both systems (on Windows from the wide command line and environment, so that names
// outside the ANSI code page arrive whole). Header-only: the stand-ins link nothing of ours.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// windows.h first: shellapi.h relies on its macros.
#include <shellapi.h>
#else
#include <cstdlib>
#endif

namespace kestrel::tools {

#ifdef _WIN32
inline std::string narrow(const wchar_t* w) {
    int len = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(len > 0 ? len - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), len, nullptr, nullptr);
    return s;
}
#endif

// The program's arguments after its name, in UTF-8.
inline std::vector<std::string> arguments([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
    std::vector<std::string> args;
#ifdef _WIN32
    int wargc = 0;
    wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &wargc);
    for (int i = 1; i < wargc; ++i) args.push_back(narrow(wargv[i]));
    LocalFree(wargv);
#else
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
#endif
    return args;
}

// The environment variable `name` as a path; empty when it is unset or empty.
inline std::filesystem::path env_path(const char* name) {
#ifdef _WIN32
    wchar_t wname[64];
    MultiByteToWideChar(CP_UTF8, 0, name, -1, wname, 64);
    const wchar_t* v = _wgetenv(wname);
#else
    const char* v = std::getenv(name);
#endif
    return v ? std::filesystem::path(v) : std::filesystem::path();
}

}  // namespace kestrel::tools
