// Kestrel Client: one window showing the embedded page, whose calls the command registry answers.
#include "platform/module.hpp"
#include "program/commands.hpp"
#include "shell/embedded_ui.hpp"
#include "shell/shell.hpp"

int main() {
    using namespace kestrel;
    // Before anything is loaded: system libraries come from the system folder alone.
    platform::restrict_module_search();
    app::CommandRegistry registry;
    program::register_all_commands(registry);

    shell::ShellConfig config;
    config.page_files = shell::embedded_ui_files();
    if (auto run = shell::run_shell(config, registry, app::Environment::of_this_user()); !run) {
        shell::report_error("error while running Kestrel Client: " + run.error());
        return 1;
    }
    return 0;
}
