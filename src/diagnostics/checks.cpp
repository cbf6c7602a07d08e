// The checks of this machine. Each one's inputs are taken when the checks are made, on the
// calling thread, and copied into its function: a check left running past its limit touches
// nothing that its caller may since have let go. The checks that ask a graphics driver are listed
// apart (driver_checks): the driver probe runs them, in a process of its own.
#include <cstdio>
#include <fstream>
#include <optional>

#include "activity/activity.hpp"
#include "client/installs.hpp"
#include "client/layout.hpp"
#include "client/process.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "diagnostics/diagnostics.hpp"
#include "diagnostics/discord_check.hpp"
#include "dlss5/dlss5.hpp"
#include "overlay/ngx_core_location.hpp"
#include "overlay/shader_sources.hpp"
#include "platform/fs.hpp"
#include "platform/gpu.hpp"
#include "platform/registry.hpp"

#ifndef KESTREL_VERSION
#define KESTREL_VERSION "unknown"
#endif
#ifndef KESTREL_BUILD_TYPE
#define KESTREL_BUILD_TYPE ""
#endif

namespace kestrel::diagnostics {

namespace fs = std::filesystem;

namespace {

Line ok(std::string label, std::string value, std::string detail = {}) {
    return Line{std::move(label), State::Ok, std::move(value), std::move(detail)};
}
Line failed(std::string label, std::string detail, std::string value = {}) {
    return Line{std::move(label), State::Failed, std::move(value), std::move(detail)};
}
Line none(std::string label, std::string detail, std::string value = {}) {
    return Line{std::move(label), State::NotApplicable, std::move(value), std::move(detail)};
}

// A failed probe as a line: the system's own text, or why there is nothing to check here.
Line from_failure(std::string label, const platform::ProbeFailure& f) {
    return f.kind == platform::ProbeFailure::Kind::NotHere ? none(std::move(label), f.text)
                                                           : failed(std::move(label), f.text);
}

std::string bytes_text(std::uint64_t bytes) {
    static const char* const kUnits[] = {"bytes", "KB", "MB", "GB", "TB"};
    double v = static_cast<double>(bytes);
    std::size_t unit = 0;
    while (v >= 1024.0 && unit + 1 < std::size(kUnits)) {
        v /= 1024.0;
        ++unit;
    }
    char buf[48];
    if (unit == 0)
        std::snprintf(buf, sizeof buf, "%llu bytes", static_cast<unsigned long long>(bytes));
    else
        std::snprintf(buf, sizeof buf, "%.1f %s", v, kUnits[unit]);
    return buf;
}

std::string hex_id(std::uint32_t id) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", id);
    return buf;
}

}  // namespace

std::string age_text(std::uint64_t seconds) {
    if (seconds < 60) return std::to_string(seconds) + " s";
    if (seconds < 3600) return std::to_string(seconds / 60) + " min";
    if (seconds < 86400) return std::to_string(seconds / 3600) + " h " + std::to_string(seconds / 60 % 60) + " min";
    std::uint64_t days = seconds / 86400;
    return std::to_string(days) + (days == 1 ? " day" : " days");
}

namespace {

// Whether files can be made in `folder`: one is written and removed again. Error: the system's text.
Status folder_writable(const fs::path& folder) {
    fs::path probe = folder / ".diagnostics-write-probe";
    KTRY(platform::write_file_atomic(probe, ""));
    std::error_code ec;
    fs::remove(probe, ec);
    return {};
}

// What can be done to an installation's flag file.
Line flag_file_line(const std::string& label, const fs::path& file) {
    std::error_code ec;
    auto st = fs::status(file, ec);
    if (ec || !fs::exists(st)) return none(label, "made by the first flag write", "missing");
    auto read_only = platform::is_read_only(file);
    if (!read_only) return failed(label, read_only.error());
    if (*read_only) return ok(label, "read-only", "locked; a flag write clears the lock first");
    // Opened for writing in place, nothing written: the file stays as it is.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    if (!f) return failed(label, platform::describe_last_error(), "not writable");
    return ok(label, "writable");
}

Line runtime_digest_line(const fs::path& runtime, const std::string& expected) {
    const std::string label = "DLSS 5 runtime digest";
    std::error_code ec;
    if (!fs::exists(runtime, ec)) return none(label, "no runtime to check");
    if (expected.empty()) return none(label, "this build names no digest to compare with");
    auto digest = platform::file_sha256(runtime);
    if (!digest) return failed(label, digest.error());
    if (ascii_lower(*digest) == ascii_lower(expected)) return ok(label, "SHA-256 matches");
    return failed(label, "SHA-256 " + *digest + " differs from this build's " + expected, "does not match");
}

Line shader_line(const std::string& name, std::string_view source) {
    const std::string label = "Shader " + name;
    auto compiled = platform::compile_hlsl(source, "main", "cs_5_0");
    if (compiled) return ok(label, "compiled (cs_5_0)");
    return from_failure(label, compiled.error());
}

Check check(std::string section, std::string id, std::string label, std::function<std::vector<Line>()> run) {
    return Check{std::move(section), std::move(id), std::move(label), std::move(run)};
}

}  // namespace

std::string program_version() { return KESTREL_VERSION; }

std::string build_description() {
    std::string type = KESTREL_BUILD_TYPE;
    if (type.empty()) type = "unnamed build type";
#if defined(__SANITIZE_ADDRESS__)
    type += " with AddressSanitizer";
#endif
#if defined(__clang__)
    type += ", clang " + std::string(__clang_version__);
#elif defined(__GNUC__)
    type += ", GCC " + std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) + "." +
            std::to_string(__GNUC_PATCHLEVEL__);
#endif
#if defined(__MINGW64__)
    type += " (MinGW-w64)";
#endif
    type += sizeof(void*) == 8 ? ", 64-bit" : ", 32-bit";
    return type;
}

std::span<const DriverCheck> driver_checks() {
    static const DriverCheck kChecks[] = {
        {"graphics", "graphics.adapters", "Adapters", [] {
            auto adapters = platform::graphics_adapters();
            if (!adapters) return std::vector<Line>{from_failure("Adapters", adapters.error())};
            if (adapters->empty()) return std::vector<Line>{none("Adapters", "the system shows no graphics adapter")};
            std::vector<Line> lines;
            for (std::size_t i = 0; i < adapters->size(); ++i) {
                const platform::GraphicsAdapter& a = (*adapters)[i];
                std::string value = a.name + " \u00B7 vendor " + hex_id(a.vendor_id) + " \u00B7 device " + hex_id(a.device_id);
                value += " \u00B7 driver " + (a.driver_version.empty() ? std::string("version unknown") : a.driver_version);
                if (a.dedicated_memory) value += " \u00B7 " + bytes_text(a.dedicated_memory) + " dedicated";
                lines.push_back(ok("Adapter " + std::to_string(i + 1), value, a.software ? "software renderer" : ""));
            }
            return lines;
        }},
        {"graphics", "graphics.d3d12", "Direct3D 12 device", [] {
            auto level = platform::d3d12_feature_level();
            if (level) return std::vector<Line>{ok("Direct3D 12 device", "feature level " + *level)};
            return std::vector<Line>{from_failure("Direct3D 12 device", level.error())};
        }},
        {"graphics", "graphics.tearing", "Tearing", [] {
            auto tearing = platform::tearing_supported();
            if (!tearing) return std::vector<Line>{from_failure("Tearing", tearing.error())};
            if (*tearing) return std::vector<Line>{ok("Tearing", "supported")};
            return std::vector<Line>{none("Tearing", "the overlay presents without it", "not supported")};
        }},
        {"graphics", "graphics.webRenderer", "Web engine renderer", [] {
            auto renderer = platform::web_engine_renderer();
            if (renderer) return std::vector<Line>{ok("Web engine renderer", *renderer)};
            return std::vector<Line>{from_failure("Web engine renderer", renderer.error())};
        }},
        {"overlay", "overlay.nvidia", "NVIDIA adapter", [] {
            const std::string label = "NVIDIA adapter";
            auto adapters = platform::graphics_adapters();
            if (adapters) {
                for (const platform::GraphicsAdapter& a : *adapters)
                    if (a.vendor_id == platform::kNvidiaVendorId) return std::vector<Line>{ok(label, a.name)};
            }
            // The name the overlay panel shows, from the driver's own records.
            if (std::string name = platform::nvidia_adapter_name(); !name.empty()) return std::vector<Line>{ok(label, name)};
            if (!adapters) return std::vector<Line>{from_failure(label, adapters.error())};
            return std::vector<Line>{failed(label, "the overlay needs an NVIDIA RTX graphics card", "none found")};
        }},
        {"overlay", "overlay.ngxCore", "NGX core", [] {
            const std::string label = "NGX core";
            if (!platform::system_has_registry())
                return std::vector<Line>{none(label, "the display driver records it in the Windows registry")};
            auto folder = platform::read_machine_string(overlay::kNgxCoreRegistryKey, overlay::kNgxCoreRegistryValue,
                                                        overlay::kNgxCoreRegistryChars);
            if (!folder) return std::vector<Line>{failed(label, "the display driver has not registered it", "not found")};
            fs::path core = fs::path(platform::path_from_text(utf16_to_utf8(*folder))) /
                            platform::path_from_text(utf16_to_utf8(overlay::kNgxCoreFile));
            std::string where = platform::path_text(core);
            std::error_code ec;
            if (!fs::exists(core, ec)) return std::vector<Line>{failed(label, "the registered file is missing", where)};
            auto version = platform::file_version(core);
            if (version) return std::vector<Line>{ok(label, where + " \u00B7 version " + *version)};
            return std::vector<Line>{ok(label, where, "version unknown: " + version.error().text)};
        }},
        {"overlay", "overlay.shader.downsample", "Shader downsample", [] { return std::vector<Line>{shader_line("downsample", overlay::kDownsampleShader)}; }},
        {"overlay", "overlay.shader.composite", "Shader composite", [] { return std::vector<Line>{shader_line("composite", overlay::kCompositeShader)}; }},
        {"overlay", "overlay.capture", "Window capture", [] {
            const std::string label = "Windows.Graphics.Capture";
            auto supported = platform::window_capture_supported();
            if (!supported) return std::vector<Line>{from_failure(label, supported.error())};
            if (*supported) return std::vector<Line>{ok(label, "supported")};
            return std::vector<Line>{failed(label, "the system says window capture is not supported", "not supported")};
        }},
        {"overlay", "overlay.composition", "DirectComposition", [] {
            auto available = platform::direct_composition_available();
            if (available) return std::vector<Line>{ok("DirectComposition", "available")};
            return std::vector<Line>{from_failure("DirectComposition", available.error())};
        }},
    };
    return kChecks;
}

std::vector<Check> standard_checks(const app::Environment& env, const Options& options) {
    std::vector<Check> checks;
    const fs::path data = env.data.path();
    const std::uint64_t now = env.clock ? env.clock() : unix_now();

    // ---- Program
    checks.push_back(check("program", "program.version", "Version", [] {
        return std::vector<Line>{ok("Version", program_version())};
    }));
    checks.push_back(check("program", "program.build", "Build", [] {
        return std::vector<Line>{ok("Build", build_description())};
    }));
    checks.push_back(check("program", "program.dataFolder", "Data folder", [env] {
        const fs::path& folder = env.data.ensure();
        std::string where = platform::path_text(folder);
        std::vector<Line> lines;
        if (auto writable = folder_writable(folder); writable)
            lines.push_back(ok("Data folder", where, "writable"));
        else
            lines.push_back(failed("Data folder", "not writable: " + writable.error(), where));
        std::error_code ec;
        fs::space_info space = fs::space(folder, ec);
        if (ec)
            lines.push_back(failed("Free space there", platform::describe(ec)));
        else
            lines.push_back(ok("Free space there", bytes_text(space.available)));
        return lines;
    }));

    // ---- System
    checks.push_back(check("system", "system.identity", "Operating system", [] {
        platform::SystemIdentity id = platform::system_identity();
        std::vector<Line> lines{ok("Operating system", id.name), ok("Version", id.version), ok("Build", id.build)};
        if (id.wine)
            lines.push_back(ok("Wine", *id.wine));
        else
            lines.push_back(from_failure("Wine", id.wine.error()));
        return lines;
    }));

    // ---- Window engine
    checks.push_back(check("windowEngine", "windowEngine.version", "Web engine", [] {
        platform::WebEngine engine = platform::web_engine();
        if (engine.version) return std::vector<Line>{ok(engine.name, *engine.version)};
        Line line = from_failure(engine.name, engine.version.error());
        if (std::string source = platform::web_engine_source(); !source.empty())
            line.detail += (line.detail.empty() ? "" : "; ") + std::string("get ") + source;
        return std::vector<Line>{line};
    }));

    // ---- Graphics and overlay readiness: the checks that ask a driver are answered by the driver
    // probe, one run of it for the whole report.
    std::vector<Check> probed = probed_checks(driver_checks(), options.probe, options.limit);
    auto from_probe = [&](std::string_view id) {
        for (Check& c : probed)
            if (c.id == id) checks.push_back(std::move(c));
    };
    for (const char* id : {"graphics.adapters", "graphics.d3d12", "graphics.tearing", "graphics.webRenderer",
                           "overlay.nvidia", "overlay.ngxCore"})
        from_probe(id);
    {
        // Taken here: the runtime source is process-wide state a late check should not read.
        dlss5::Paths paths = dlss5::paths(env);
        std::string expected = dlss5::runtime_source().sha256;
        checks.push_back(check("overlay", "overlay.runtime", "DLSS 5 runtime", [runtime = paths.runtime, expected] {
            const std::string label = "DLSS 5 runtime";
            std::error_code ec;
            auto st = fs::status(runtime, ec);
            if (ec && ec != std::errc::no_such_file_or_directory)
                return std::vector<Line>{failed(label, platform::describe(ec))};
            if (!fs::exists(st))
                return std::vector<Line>{failed(label, "not downloaded yet", platform::path_text(runtime)),
                                         runtime_digest_line(runtime, expected)};
            return std::vector<Line>{ok(label, platform::path_text(runtime)), runtime_digest_line(runtime, expected)};
        }));
    }
    for (const char* id : {"overlay.shader.downsample", "overlay.shader.composite", "overlay.capture",
                           "overlay.composition"})
        from_probe(id);

    // ---- The game
    checks.push_back(check("game", "game.installs", "Installations", [env] {
        std::vector<client::Installation> installs = client::scan_installs(env);
        if (installs.empty()) return std::vector<Line>{none("Installations", "none found")};
        std::vector<Line> lines;
        for (const client::Installation& i : installs) {
            std::string label = "Installation (" + i.source + ")";
            lines.push_back(ok(label, i.versionHash + " \u00B7 " + i.versionDir));
        }
        for (const client::Installation& i : installs)
            lines.push_back(flag_file_line("Flag file (" + i.source + ", " + i.versionHash + ")",
                                           platform::path_from_text(i.clientSettingsPath)));
        return lines;
    }));
    checks.push_back(check("game", "game.logs", "Logs folder", [now] {
        std::optional<fs::path> logs = client::logs_dir();
        if (!logs) return std::vector<Line>{none("Logs folder", "LOCALAPPDATA is not known")};
        std::string where = platform::path_text(*logs);
        std::error_code ec;
        if (!fs::is_directory(*logs, ec))
            return std::vector<Line>{none("Logs folder", "not made yet: the game has not run", where)};
        std::vector<Line> lines{ok("Logs folder", where)};
        std::optional<fs::path> newest = activity::newest_player_log(*logs);
        if (!newest) {
            lines.push_back(none("Newest log", "no player log there"));
        } else {
            std::uint64_t written = client::modified_epoch(*newest);
            std::string age = written && written <= now ? age_text(now - written) + " old" : "age unknown";
            lines.push_back(ok("Newest log", platform::path_text(newest->filename()) + " \u00B7 " + age));
        }
        return lines;
    }));
    if (client::kind_here(client::ClientKind::Sober))
        checks.push_back(check("game", "game.sober", "Sober", [now] { return sober_lines(now); }));
    checks.push_back(check("game", "game.running", "Game running", [] {
        client::GameProcess game = client::find_game_process();
        if (!game.found) return std::vector<Line>{none("Game running", "", "no")};
        return std::vector<Line>{
            ok("Game running", "yes \u00B7 process " + std::to_string(game.pid) + " \u00B7 " +
                                   std::to_string(game.memory_mb) + " MB")};
    }));
    checks.push_back(discord_check());
    return checks;
}

Json report(const app::Environment& env, const Options& options) {
    std::uint64_t now = env.clock ? env.clock() : unix_now();
    return run_checks(standard_checks(env, options), options, now, platform::user_identity());
}

}  // namespace kestrel::diagnostics
