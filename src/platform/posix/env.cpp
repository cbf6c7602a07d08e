#include "platform/env.hpp"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

namespace kestrel::platform {

namespace fs = std::filesystem;

std::optional<std::string> env(const char* name) {
    const char* v = ::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

void set_env(const char* name, const std::optional<std::string>& value) {
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
}

fs::path temp_folder() {
    std::error_code ec;
    fs::path p = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : p;
}

namespace {

fs::path home_folder() {
    if (auto h = env("HOME"); h && !h->empty()) return *h;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return temp_folder();
}

// Services and desktop launchers do not always set USER; the password database knows the name.
std::string user_name() {
    if (auto u = env("USER"); u && !u->empty()) return *u;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name) return pw->pw_name;
    return {};
}

std::optional<fs::path> wine_folder(const fs::path& relative) {
    fs::path prefix;
    if (auto p = env("WINEPREFIX"); p && !p->empty()) prefix = *p;
    else prefix = home_folder() / ".wine";
    fs::path candidate = prefix / relative;
    std::error_code ec;
    if (fs::is_directory(candidate, ec)) return candidate;
    return std::nullopt;
}

std::optional<fs::path> from_env(const char* name) {
    if (auto v = env(name)) return fs::path(*v);
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> user_home_folder() { return home_folder(); }

fs::path data_base_folder() {
    if (auto v = env("APPDATA")) return *v;
    // A temporary folder would lose the user's packs and mods at the next reboot.
    if (auto v = env("XDG_DATA_HOME"); v && !v->empty()) return *v;
    return home_folder() / ".local" / "share";
}

std::optional<fs::path> known_folder(KnownFolder which) {
    switch (which) {
        case KnownFolder::LocalAppData: {
            if (auto v = from_env("LOCALAPPDATA")) return v;
            std::string user = user_name();
            if (user.empty()) return std::nullopt;
            return wine_folder(fs::path("drive_c") / "users" / user / "AppData" / "Local");
        }
        case KnownFolder::ProgramFiles:
            if (auto v = from_env("ProgramFiles")) return v;
            return wine_folder(fs::path("drive_c") / "Program Files");
        case KnownFolder::ProgramFilesX86:
            if (auto v = from_env("ProgramFiles(x86)")) return v;
            return wine_folder(fs::path("drive_c") / "Program Files (x86)");
    }
    return std::nullopt;
}

}  // namespace kestrel::platform
