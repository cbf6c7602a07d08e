#pragma once
// What the machine is and has, for the diagnostics report: the system, the web engine the window
// uses, the graphics adapters and the graphics services the overlay engine relies on. Every probe
// answers what it found or the system's own text for why it found nothing; a probe with nothing to
// look at on this system answers NotHere with the reason.
//
// Probes may run on worker threads that their caller abandons when they take too long: each one
// works only on what it is given and on what it creates itself, and loads the system libraries it
// needs by name (a library that is missing is a failed probe, not a program that cannot start).
// The probes that load a graphics driver (adapters, Direct3D 12, tearing, the web engine's
// renderer, the HLSL compiler, capture, composition) are called only in the driver probe's own
// process (platform/gpu_probe.hpp), never in the program's.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace kestrel::platform {

// Why a probe has no answer.
struct ProbeFailure {
    enum class Kind {
        Failed,   // the system was asked and said no: `text` is its own description
        NotHere,  // there is nothing of the kind on this system: `text` says why
    };
    Kind kind = Kind::Failed;
    std::string text;
};
template <class T>
using Probe = Result<T, ProbeFailure>;

struct SystemIdentity {
    std::string name;     // "Windows 11 Pro", "Debian GNU/Linux 12 (bookworm)"
    std::string version;  // "10.0", the kernel release
    std::string build;    // "22631", the kernel build
    // Wine's own version when the program runs under Wine; NotHere otherwise.
    Probe<std::string> wine;
};
SystemIdentity system_identity();

// The window's web engine and its version: "WebKitGTK" and "2.50.6", or "WebView2 runtime" and
// the installed runtime's version. A runtime that is not installed fails, saying so.
struct WebEngine {
    std::string name;
    Probe<std::string> version;
};
WebEngine web_engine();
// Where to get the web engine when it is missing (empty where the system brings it).
std::string web_engine_source();

struct GraphicsAdapter {
    std::string name;
    std::uint32_t vendor_id = 0;
    std::uint32_t device_id = 0;
    std::string driver_version;           // empty when the system does not say
    std::uint64_t dedicated_memory = 0;   // bytes; 0 when the system does not say
    bool software = false;                // a renderer without hardware behind it
};
inline constexpr std::uint32_t kNvidiaVendorId = 0x10DE;
// Every adapter, in the system's order.
Probe<std::vector<GraphicsAdapter>> graphics_adapters();

// A Direct3D 12 device on the default adapter, and the highest feature level it supports
// ("12_1").
Probe<std::string> d3d12_feature_level();
// Whether presenting may tear (variable refresh rate displays).
Probe<bool> tearing_supported();
// The OpenGL renderer the web engine draws with (Linux); NotHere on Windows, where the web
// engine picks its own adapter.
Probe<std::string> web_engine_renderer();

// Compiles HLSL with the system's shader compiler; the error is the compiler's own text.
Probe<void> compile_hlsl(std::string_view source, const char* entry, const char* target);

// Windows.Graphics.Capture: whether the system supports capturing windows.
Probe<bool> window_capture_supported();
// Whether a DirectComposition device can be created.
Probe<void> direct_composition_available();

// Whether the system has a registry (where the display driver records the NGX core).
bool system_has_registry();

// The version resource of a module file ("31.0.15.5222").
Probe<std::string> file_version(const std::filesystem::path& file);

// The SHA-256 of a file, lower-case hex. Error: the system's description.
Result<std::string> file_sha256(const std::filesystem::path& file);
// The SHA-256 of bytes in hand, lower-case hex, the same digest file_sha256 gives for a file
// holding them. Error: the system's description.
Result<std::string> bytes_sha256(std::string_view bytes);

// The user's home folder and account name as the system names them (empty when unknown), for
// keeping them out of reports that leave the machine.
struct UserIdentity {
    std::filesystem::path home;
    std::string name;
    // What stands in their place: "~" and "$USER", or "%USERPROFILE%" and "%USERNAME%".
    std::string home_token;
    std::string name_token;
    // Whether the system's names ignore case.
    bool names_ignore_case = false;
    // The same folder and account by other names: the real path of a home that is a link, and
    // the login name of the environment when it differs from the account's (Wine names its
    // user folder after it).
    std::vector<std::filesystem::path> other_homes = {};
    std::vector<std::string> other_names = {};
};
UserIdentity user_identity();

// Writes text where whoever started the program reads it: standard output, or on Windows, where
// the program has no console of its own, the console it was started from (UTF-8 text, shown
// with its own characters). Answers false when there is nowhere to write.
bool write_to_starter(std::string_view text);

}  // namespace kestrel::platform
