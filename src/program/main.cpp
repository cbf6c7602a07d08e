// Kestrel Client: one window showing the embedded page, whose calls the command registry answers.
#include "companions/watcher.hpp"
#include "program/commands.hpp"
#include "shell/embedded_ui.hpp"
#include "shell/shell.hpp"

int main() {
    using namespace kestrel;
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
