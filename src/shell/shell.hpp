#pragma once
// The desktop window shell: one frameless window showing the embedded page, whose calls are
// answered by the command registry.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app/registry.hpp"
#include "core/result.hpp"
#include "shell/page_files.hpp"

namespace kestrel::shell {

struct ShellConfig {
    std::string product_name = "Kestrel Client";
    std::string version = "1.0.0";
    std::string identifier = "com.kestrelforge.client";
    std::string package_name = "kestrel-client";
    std::string description = "Kestrel Client \u2014 High-performance Roblox bootstrapper & FastFlag studio";
    std::span<const PageFile> page_files;
    std::string first_page = "index.html";
    // The window, in logical pixels.
    std::string title = "Kestrel Client";
    std::uint32_t width = 1040, height = 660;
    std::uint32_t min_width = 880, min_height = 580;
};

// Builds the window, loads the first page and runs the event loop until the window closes. The
// page's commands run in `env`, with the window's dialogs and window operations added.
// Error: why the shell could not be built or run.
Status run_shell(const ShellConfig& config, const app::CommandRegistry& registry, const app::Environment& env);

// Brings the window to the front (restored when minimised); from any thread, and nothing when no
// window is open. A later start of the program that handed over to this one asks for it.
void present_window();

// Writes a line where whoever started the program can read it: standard error, or on Windows,
// where the program has no console of its own, the console it was started from.
void report_error(std::string_view message);

}  // namespace kestrel::shell
