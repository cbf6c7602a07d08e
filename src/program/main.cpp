// Kestrel Client: one window showing the embedded page, whose calls the command registry answers.
// `kestrel_client --diagnose` prints the diagnostics report instead and exits.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "activity/game_state.hpp"
#include "client/kind.hpp"
#include "companions/watcher.hpp"
#include "diagnostics/diagnostics.hpp"
#include "discord/watcher.hpp"
#include "links/links.hpp"
#include "links/new_versions.hpp"
#include "platform/instance.hpp"
#include "platform/link_handler.hpp"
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

    if (argc > 1 && std::string_view(argv[1]) == "--release-game-links") {
        // The uninstaller's step: the game's links go back to what handled them before.
        auto released = links::release(app::Environment::of_this_user(), platform::this_program_file());
        if (!released) shell::report_error("Kestrel Client could not give the game links back: " + released.error());
        return released ? 0 : 1;
    }
    // A game link as the one argument (the desktop starts us so when the player presses Play).
    std::string link;
    if (argc > 1) {
        auto checked = client::check_game_link(argv[1]);
        if (!checked) {
            shell::report_error("Kestrel Client did not open the link: " + checked.error());
            return 2;
        }
        link = *checked;
    }
    // One window per user (per data folder, so that a sandbox of its own has its own window): a
    // later start hands its link to the window already open and ends.
    auto claim = platform::claim_instance(links::instance_name(app::DataFolder::of_this_user()), link,
                                          [](std::string message) {
        if (!message.empty()) {
            if (auto arrived = client::check_game_link(message)) links::post_link(*arrived);
        }
        shell::present_window();
    });
    if (claim && !claim->channel) return 0;
    // Without the channel this start still opens its window: a second window is better than none.
    if (!claim) shell::report_error("Kestrel Client runs without its one-window channel: " + claim.error());
    if (!link.empty()) links::post_link(link);

    // The installer waits for this window to close before it replaces the program's files.
    platform::mark_running();
    app::CommandRegistry registry;
    program::register_all_commands(registry);

    shell::ShellConfig config;
    config.page_files = shell::embedded_ui_files();
    const app::Environment env = app::Environment::of_this_user();
    // The game's installer takes the links back when it updates; a start takes them again.
    links::reclaim_if_chosen(env, platform::this_program_file());
    // Watches the game for as long as the window is open, whether or not the page is painted.
    companions::Watcher watcher(env);
    // Puts the player's setup on a new version of the game as soon as it appears.
    links::NewVersionWatcher versions(env);
    // The game on the player's Discord profile. Sober has a presence of its own: while Sober's
    // game runs with it on, ours steps aside instead of showing the game twice.
    discord::WatcherOptions presence_options;
    presence_options.client_shows_presence = [] {
        auto folder = client::sober_user_folder();
        if (!folder || !discord::sober_shows_presence(client::sober_config_file(*folder))) return false;
        // The round's shared reading of the game: no lookup of its own.
        const client::GameProcess game = activity::recent_game_state(activity::kWatcherStateAge).process;
        return game.found && game.kind == client::ClientKind::Sober;
    };
    discord::Watcher presence(env, presence_options);
    if (auto run = shell::run_shell(config, registry, env); !run) {
        shell::report_error("error while running Kestrel Client: " + run.error());
        return 1;
    }
    return 0;
}
