// Installed on a test's search path as `powershell`. It reads its instructions from the
// environment:
//   KESTREL_FAKE_PS_RECORD   file to which every argument is written, each followed by a NUL byte
//   KESTREL_FAKE_PS_STDOUT   file whose bytes are copied to standard output
//   KESTREL_FAKE_PS_STDERR   file whose bytes are copied to standard error
//   KESTREL_FAKE_PS_EXIT     exit status (default 0)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// windows.h first: shellapi.h relies on its macros.
#include <shellapi.h>
#endif

namespace {

#ifdef _WIN32
std::string narrow(const wchar_t* w) {
    int len = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(len > 0 ? len - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), len, nullptr, nullptr);
    return s;
}
#endif

std::filesystem::path env_path(const char* name) {
#ifdef _WIN32
    wchar_t wname[64];
    MultiByteToWideChar(CP_UTF8, 0, name, -1, wname, 64);
    const wchar_t* v = _wgetenv(wname);
    return v ? std::filesystem::path(v) : std::filesystem::path();
#else
    const char* v = std::getenv(name);
    return v ? std::filesystem::path(v) : std::filesystem::path();
#endif
}

void copy_to(const std::filesystem::path& p, FILE* out) {
    if (p.empty()) return;
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string bytes = ss.str();
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fflush(out);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    int wargc = 0;
    wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &wargc);
    for (int i = 1; i < wargc; ++i) args.push_back(narrow(wargv[i]));
    LocalFree(wargv);
    (void)argc;
    (void)argv;
#else
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
#endif
    if (auto record = env_path("KESTREL_FAKE_PS_RECORD"); !record.empty()) {
        std::ofstream f(record, std::ios::binary | std::ios::trunc);
        for (const auto& a : args) {
            f.write(a.data(), static_cast<std::streamsize>(a.size()));
            f.put('\0');
        }
    }
    copy_to(env_path("KESTREL_FAKE_PS_STDOUT"), stdout);
    copy_to(env_path("KESTREL_FAKE_PS_STDERR"), stderr);
    const char* code = std::getenv("KESTREL_FAKE_PS_EXIT");
    return code ? std::atoi(code) : 0;
}
