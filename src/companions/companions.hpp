#pragma once
// Programs started beside the game: starting the enabled ones that are not running yet, and
// closing, when the game ends, those this program started and the player marked.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/companion_programs.hpp"
#include "app/context.hpp"
#include "core/guarded.hpp"
#include "core/json.hpp"
#include "platform/started_process.hpp"

namespace kestrel::companions {

// What became of one enabled program when the game started.
struct StartOutcome {
    enum class Kind { Started, AlreadyRunning, Failed };
    std::string path;
    std::string name;  // the file name, for a message naming it
    Kind kind = Kind::Failed;
    std::uint32_t pid = 0;  // Started only
    std::string error;      // Failed only: the system's reason
};
Json outcome_json(const StartOutcome& o);

// The programs this process started, for as long as it lives. Nothing else is ever closed.
class StartedPrograms {
public:
    // Starts every enabled program that no process runs yet (by its file), with its arguments
    // split by the system's rules, in list order.
    std::vector<StartOutcome> start(const std::vector<app::CompanionProgram>& list);

    // The game has ended: each started program still running whose entry in `current` (or, when
    // the player removed the entry since, the mark it was started with) says "close with the
    // game" is asked to close, and ended at `deadline` if it is still there.
    void game_ended(const std::vector<app::CompanionProgram>& current, std::chrono::steady_clock::time_point deadline);
    // Ends the programs asked to close whose deadline has passed; forgets those gone.
    void tick(std::chrono::steady_clock::time_point now);

    // Ids of the started programs still running, for tests and diagnostics.
    std::vector<std::uint32_t> running_ids();

private:
    struct Started {
        std::string path;
        bool close_with_game = false;
        platform::StartedProcess process;
        std::optional<std::chrono::steady_clock::time_point> end_at;  // asked to close
    };
    Guarded<std::vector<Started>> started_;
};

// The one set of this process, shared by the command and the watcher.
StartedPrograms& started_programs();

// The file dialog request for one program file.
app::DialogRequest pick_program_request();
// Shows it and answers the chosen path's text, or nullopt when cancelled. Error: no dialog, or
// the chosen file is not a program.
Result<std::optional<std::string>> pick_program(app::Dialogs* dialogs);

}  // namespace kestrel::companions
