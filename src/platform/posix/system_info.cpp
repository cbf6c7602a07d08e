#include "platform/system_info.hpp"

#include <dlfcn.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "core/text.hpp"
#include "platform/env.hpp"
#include "platform/fs.hpp"
#include "platform/gpu.hpp"
#include "platform/posix/posix.hpp"

namespace kestrel::platform {

namespace fs = std::filesystem;

namespace {

// Returns the bare unexpected value rather than a Probe, so the same helper converts into a Probe
// of whatever value type the caller returns.
std::unexpected<ProbeFailure> not_here(std::string why) {
    return std::unexpected(ProbeFailure{ProbeFailure::Kind::NotHere, std::move(why)});
}
std::unexpected<ProbeFailure> failed(std::string why) {
    return std::unexpected(ProbeFailure{ProbeFailure::Kind::Failed, std::move(why)});
}

constexpr const char* kWindowsOnly = "a Windows service";

// A file that is missing or unreadable gives an empty string, the same as an empty first line.
// Callers take that as "the system does not say", so no error is carried out of here.
std::string first_line(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return std::string(trim_unicode_space(line));
}

// The value of KEY=value in /etc/os-release, quotes removed.
std::string os_release_value(std::string_view key) {
    // The file under /usr/lib is tried only when the one in /etc cannot be opened; a key missing
    // from the first file is not looked up in the second.
    std::ifstream in("/etc/os-release");
    if (!in) in.open("/usr/lib/os-release");
    std::string line;
    while (std::getline(in, line)) {
        // The length test comes first because it makes line[key.size()] a valid index. The match
        // starts at the beginning of the line and needs '=' right after the key, so "NAME" accepts
        // NAME="Debian GNU/Linux" but neither PRETTY_NAME=... nor NAME_X=...
        if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != '=') continue;
        std::string value = line.substr(key.size() + 1);
        // Needs two characters so that a value of one lone quote is not cut, and the same quote at
        // both ends: "Arch Linux" in quotes becomes Arch Linux, while an unquoted value passes
        // unchanged.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

// The mask keeps the result at four digits, which with the terminator fits the buffer: 0x10DE
// gives "10de" and 0x2 gives "0002".
std::string hex4(std::uint32_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04x", v & 0xFFFFu);
    return buf;
}

// EGL, as far as the renderer query needs it.
using EGLDisplay = void*;
using EGLContext = void*;
using EGLConfig = void*;
using EGLint = std::int32_t;
constexpr EGLint kEglNone = 0x3038;
constexpr EGLint kEglOpenGlEsApi = 0x30A0;
constexpr EGLint kEglContextClientVersion = 0x3098;
constexpr EGLint kEglRenderableType = 0x3040;
constexpr EGLint kEglOpenGlEs2Bit = 0x0004;
constexpr EGLint kEglPlatformSurfacelessMesa = 0x31DD;
constexpr unsigned kGlRenderer = 0x1F01;
constexpr unsigned kGlVersion = 0x1F02;

}  // namespace

// The name comes from the first source that has one: PRETTY_NAME, NAME, the kernel's own name,
// then the literal "Linux", so it is never empty. If uname fails, version and build stay empty.
SystemIdentity system_identity() {
    SystemIdentity id;
    id.name = os_release_value("PRETTY_NAME");
    if (id.name.empty()) id.name = os_release_value("NAME");
    struct utsname u {};
    if (::uname(&u) == 0) {
        if (id.name.empty()) id.name = u.sysname;
        id.version = u.release;
        id.build = u.version;
    }
    if (id.name.empty()) id.name = "Linux";
    id.wine = not_here("not running under Wine");
    return id;
}

// The version is asked of the library found on this machine at run time, so it is the installed
// one and a missing library becomes a failed version, not a program that cannot start. The name is
// filled in either way; the initial empty failure is replaced on every path.
WebEngine web_engine() {
    WebEngine engine{"WebKitGTK", failed("")};
    std::string why;
    void* lib = posix::system_library("libwebkit2gtk-4.1.so.0", why);
    if (!lib) {
        engine.version = failed("not installed (" + why + ")");
        return engine;
    }
    using VersionPart = unsigned (*)();
    auto major = reinterpret_cast<VersionPart>(::dlsym(lib, "webkit_get_major_version"));
    auto minor = reinterpret_cast<VersionPart>(::dlsym(lib, "webkit_get_minor_version"));
    auto micro = reinterpret_cast<VersionPart>(::dlsym(lib, "webkit_get_micro_version"));
    if (!major || !minor || !micro) {
        engine.version = failed("the library does not say its version");
        return engine;
    }
    engine.version = std::to_string(major()) + "." + std::to_string(minor()) + "." + std::to_string(micro());
    return engine;
}

std::string web_engine_source() { return "the system's package libwebkit2gtk-4.1-0"; }

Probe<std::vector<GraphicsAdapter>> graphics_adapters() {
    std::vector<GraphicsAdapter> out;
    std::error_code ec;
    fs::directory_iterator it("/sys/class/drm", ec), end;
    // A folder that cannot be opened counts as a machine without adapters and gives an empty list,
    // not a failed probe.
    if (ec) return out;  // no graphics devices visible to this system
    std::vector<fs::path> cards;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        std::string name = platform::path_text(it->path().filename());
        // card0, card1 …; card0-HDMI-A-1 and the like are its connectors.
        if (name.size() > 4 && name.starts_with("card") && name.find('-') == std::string::npos) cards.push_back(it->path());
    }
    // Directory iteration has no promised order; sorting by path makes the result repeatable
    // between runs.
    std::sort(cards.begin(), cards.end());
    for (const fs::path& card : cards) {
        fs::path device = card / "device";
        GraphicsAdapter a;
        // Base 16 accepts the 0x prefix, so "0x10de" reads as 0x10DE. A missing file gives an
        // empty string, which strtoul turns into 0, the field's value for unknown.
        a.vendor_id = static_cast<std::uint32_t>(std::strtoul(first_line(device / "vendor").c_str(), nullptr, 16));
        a.device_id = static_cast<std::uint32_t>(std::strtoul(first_line(device / "device").c_str(), nullptr, 16));
        // The driver entry is a symlink whose last path component is the driver's name, which also
        // names its folder under /sys/module. Without a driver the version stays empty and the
        // name below falls back to "adapter".
        std::string driver = platform::path_text(fs::read_symlink(device / "driver", ec).filename());
        if (ec) driver.clear();
        if (!driver.empty()) a.driver_version = first_line(fs::path("/sys/module") / driver / "version");
        if (a.vendor_id == kNvidiaVendorId) a.name = nvidia_adapter_name();
        // Used for other vendors and also when the NVIDIA lookup gave nothing. Driver amdgpu with
        // ids 0x1002 and 0x73BF gives "amdgpu (PCI 1002:73bf)".
        if (a.name.empty())
            a.name = (driver.empty() ? std::string("adapter") : driver) + " (PCI " + hex4(a.vendor_id) + ":" +
                     hex4(a.device_id) + ")";
        std::string vram = first_line(device / "mem_info_vram_total");
        if (!vram.empty()) a.dedicated_memory = std::strtoull(vram.c_str(), nullptr, 10);
        out.push_back(std::move(a));
    }
    return out;
}

Probe<std::string> d3d12_feature_level() { return not_here(kWindowsOnly); }
Probe<bool> tearing_supported() { return not_here("decided by the display server"); }

// Makes a throwaway OpenGL ES 2 context with no surface and asks it for its renderer and version.
// The steps depend on one another: display, initialise, bind the API, choose a configuration,
// create the context, make it current, and only then glGetString, which needs a current context.
Probe<std::string> web_engine_renderer() {
    std::string why;
    void* egl = posix::system_library("libEGL.so.1", why);
    if (!egl) return failed(why);
    using GetProcAddress = void* (*)(const char*);
    auto get_proc = reinterpret_cast<GetProcAddress>(::dlsym(egl, "eglGetProcAddress"));
    if (!get_proc) return failed("libEGL.so.1 has no eglGetProcAddress");
    auto fn = [&](const char* name) { return get_proc(name); };
    using GetPlatformDisplay = EGLDisplay (*)(EGLint, void*, const EGLint*);
    using GetDisplay = EGLDisplay (*)(void*);
    using Initialize = unsigned (*)(EGLDisplay, EGLint*, EGLint*);
    using BindApi = unsigned (*)(EGLint);
    using ChooseConfig = unsigned (*)(EGLDisplay, const EGLint*, EGLConfig*, EGLint, EGLint*);
    using CreateContext = EGLContext (*)(EGLDisplay, EGLConfig, EGLContext, const EGLint*);
    using MakeCurrent = unsigned (*)(EGLDisplay, void*, void*, EGLContext);
    using DestroyContext = unsigned (*)(EGLDisplay, EGLContext);
    using Terminate = unsigned (*)(EGLDisplay);
    using GetError = EGLint (*)();
    using GetString = const unsigned char* (*)(unsigned);
    auto get_platform_display = reinterpret_cast<GetPlatformDisplay>(fn("eglGetPlatformDisplayEXT"));
    auto get_display = reinterpret_cast<GetDisplay>(fn("eglGetDisplay"));
    auto initialize = reinterpret_cast<Initialize>(fn("eglInitialize"));
    auto bind_api = reinterpret_cast<BindApi>(fn("eglBindAPI"));
    auto choose_config = reinterpret_cast<ChooseConfig>(fn("eglChooseConfig"));
    auto create_context = reinterpret_cast<CreateContext>(fn("eglCreateContext"));
    auto make_current = reinterpret_cast<MakeCurrent>(fn("eglMakeCurrent"));
    auto destroy_context = reinterpret_cast<DestroyContext>(fn("eglDestroyContext"));
    auto terminate = reinterpret_cast<Terminate>(fn("eglTerminate"));
    auto get_error = reinterpret_cast<GetError>(fn("eglGetError"));
    auto get_string = reinterpret_cast<GetString>(fn("glGetString"));
    // get_platform_display is left out of this test on purpose: it is an extension, and without it
    // the default display is used instead.
    if (!get_display || !initialize || !bind_api || !choose_config || !create_context || !make_current ||
        !destroy_context || !terminate || !get_error || !get_string)
        return failed("libEGL.so.1 lacks a function the query needs");
    auto egl_failed = [&](const char* step) {
        char code[16];
        // eglGetError reports the calling thread's latest EGL call and resets the code, so this
        // has to run right after the failing step, before any other EGL call.
        std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(get_error()));
        return failed(std::string(step) + " failed (EGL " + code + ")");
    };

    // The web engine draws on the display's GPU; without a display, the same drivers answer on
    // Mesa's display of no surfaces.
    bool windowed = env("DISPLAY") || env("WAYLAND_DISPLAY");
    EGLDisplay display = nullptr;
    if (!windowed && get_platform_display) display = get_platform_display(kEglPlatformSurfacelessMesa, nullptr, nullptr);
    // Reached when a display server is announced, when the extension is missing, or when the
    // surfaceless display was refused; null asks for the default display.
    if (!display) display = get_display(nullptr);
    if (!display) return egl_failed("eglGetDisplay");
    if (!initialize(display, nullptr, nullptr)) return egl_failed("eglInitialize");
    // Declared only once initialisation has succeeded, so every return below ends the display
    // connection. The returned failure is built before the destructor runs, so eglTerminate cannot
    // disturb the error code in it.
    struct Terminator {
        Terminate terminate;
        EGLDisplay display;
        ~Terminator() { terminate(display); }
    } terminator{terminate, display};
    if (!bind_api(kEglOpenGlEsApi)) return egl_failed("eglBindAPI");
    const EGLint config_attrs[] = {kEglRenderableType, kEglOpenGlEs2Bit, kEglNone};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // A display without configurations (Mesa's surfaceless one) takes a context without one.
    if (!choose_config(display, config_attrs, &config, 1, &count)) return egl_failed("eglChooseConfig");
    if (count < 1) config = nullptr;
    const EGLint context_attrs[] = {kEglContextClientVersion, 2, kEglNone};
    EGLContext context = create_context(display, config, nullptr, context_attrs);
    if (!context) return egl_failed("eglCreateContext");
    if (!make_current(display, nullptr, nullptr, context)) {
        // The error is captured before the context is destroyed, since that call would replace the
        // code.
        auto why_not = egl_failed("eglMakeCurrent");
        destroy_context(display, context);
        return why_not;
    }
    const unsigned char* renderer = get_string(kGlRenderer);
    const unsigned char* version = get_string(kGlVersion);
    // Both strings belong to the driver, so they are copied while the context still exists. The
    // result reads like "llvmpipe, OpenGL ES 3.2".
    std::string text = renderer ? reinterpret_cast<const char*>(renderer) : "";
    if (version) text += std::string(", ") + reinterpret_cast<const char*>(version);
    // A context that is still current is only marked for destruction, so it is released from this
    // thread first. The missing-renderer case is tested after this, so that it cleans up too.
    make_current(display, nullptr, nullptr, nullptr);
    destroy_context(display, context);
    if (!renderer) return failed("the GL driver does not name its renderer");
    return text;
}

Probe<void> compile_hlsl(std::string_view, const char*, const char*) {
    return not_here("no HLSL compiler on this system");
}
Probe<bool> window_capture_supported() { return not_here(kWindowsOnly); }
Probe<void> direct_composition_available() { return not_here(kWindowsOnly); }
bool system_has_registry() { return false; }

Probe<std::string> file_version(const fs::path&) { return not_here("files carry no version resource here"); }

Result<std::string> file_sha256(const fs::path& file) { return posix::sha256_file(file); }
Result<std::string> bytes_sha256(std::string_view bytes) { return posix::sha256_bytes(bytes); }

UserIdentity user_identity() {
    UserIdentity id;
    id.home_token = "~";
    id.name_token = "$USER";
    if (auto home = env("HOME"); home && !home->empty()) id.home = path_from_text(*home);
    if (const passwd* pw = ::getpwuid(::getuid())) {
        if (id.home.empty() && pw->pw_dir) id.home = pw->pw_dir;
        if (pw->pw_name) id.name = pw->pw_name;
    }
    if (auto user = env("USER"); user && !user->empty()) {
        if (id.name.empty()) id.name = *user;
        else if (*user != id.name) id.other_names.push_back(*user);
    }
    std::error_code ec;
    if (!id.home.empty())
        if (fs::path real = fs::canonical(id.home, ec); !ec && real != id.home && real != id.home.root_path())
            id.other_homes.push_back(real);
    return id;
}

bool write_to_starter(std::string_view text) {
    bool ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    // The flush stands first so that it runs even after a short write. Output is buffered, so a
    // closed pipe or full disk may show up only here.
    return std::fflush(stdout) == 0 && ok;
}

}  // namespace kestrel::platform
