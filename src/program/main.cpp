// Kestrel Client: one window showing the embedded page, whose calls the command registry answers.
// `kestrel_client --diagnose` prints the diagnostics report instead and exits.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "companions/watcher.hpp"
#include "diagnostics/diagnostics.hpp"
#include "platform/module.hpp"
#include "platform/processes.hpp"
#include "program/commands.hpp"
#include "shell/embedded_ui.hpp"
#include "shell/shell.hpp"

int main(int argc, char** argv) {
    using namespace kestrel;
    // Before anything is loaded: system libraries come from the system folder alone.
    platform::restrict_module_search();
    if (argc > 1 && std::string_view(argv[1]) == "--diagnose") {
        int status = diagnostics::run_from_command_line(app::Environment::of_this_user());
        // A check abandoned at its limit may still be inside a system library: the process ends
        // without running the exit handlers that library might still depend on.
        if (!diagnostics::checks_still_running().empty()) {
            std::fflush(nullptr);
            std::_Exit(status);
        }
        return status;
    }

    // The installer waits for this window to close before it replaces the program's files.
    platform::mark_running();
    app::CommandRegistry registry;
    program::register_all_commands(registry);

    shell::ShellConfig config;
    config.page_files = shell::embedded_ui_files();
    const app::Environment env = app::Environment::of_this_user();
    // Watches the game for as long as the window is open, whether or not the page is painted.
    companions::Watcher watcher(env);
    if (auto run = shell::run_shell(config, registry, env); !run) {
        shell::report_error("error while running Kestrel Client: " + run.error());
        return 1;
    }
    return 0;
}
