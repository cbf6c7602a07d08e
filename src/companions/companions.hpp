#pragma once
// Programs started beside the game: starting the enabled ones that are not running yet, and
// closing, when the game ends, those this program started and the player marked.
#include <chrono>
#include <cstdint>
#include <filesystem>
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
    std::uint32_t pid = 0;  // Started, and AlreadyRunning: the one still running
    std::string error;      // Failed: the system's reason; AlreadyRunning: why it was not started again
};
Json outcome_json(const StartOutcome& o);

// The file in the data folder that lists the programs started and still running, so that a later
// run of this program (after a crash, or a normal exit that left unmarked ones) knows them.
inline constexpr const char* kStartedProgramsFile = "started_programs.json";

// The programs this program started: those of this run, and those an earlier run started that
// still run (found again through the record in the data folder). Nothing else is ever closed.
class StartedPrograms {
public:
    // Starts every enabled entry (program and arguments) of which no start of ours still runs, with its arguments split
    // by the system's rules, in list order, each in its own folder; a file that is not a program
    // (a Windows batch file, say) is refused. The record in `data_dir` is read first (once for
    // each folder) and written after.
    std::vector<StartOutcome> start(const std::filesystem::path& data_dir,
                                    const std::vector<app::CompanionProgram>& list);

    // The game has ended: each started program still running whose entry in `current` (or, when
    // the player removed the entry since, the mark it was started with) says "close with the
    // game" is asked to close, and ended at `deadline` if it is still there. Those an earlier
    // run recorded in `data_dir` are included.
    void game_ended(const std::filesystem::path& data_dir, const std::vector<app::CompanionProgram>& current,
                    std::chrono::steady_clock::time_point deadline);
    // Ends the programs asked to close whose deadline has passed; forgets those gone. Answers
    // whether any asked to close is still there.
    bool tick(std::chrono::steady_clock::time_point now);
    // This program is closing: the marked ones (by `current`, as for the game's end) are asked to
    // close and, after `grace`, ended; the record keeps the others for the next run.
    void closing(const std::filesystem::path& data_dir, const std::vector<app::CompanionProgram>& current,
                 std::chrono::milliseconds grace);

    // Ids of the started programs still running, for tests and diagnostics.
    std::vector<std::uint32_t> running_ids();

private:
    struct Started {
        std::filesystem::path data_dir;  // whose record names it
        std::string path;
        std::string args;  // as the entry wrote them: entries may share one program
        bool close_with_game = false;
        platform::StartedProcess process;
        std::optional<std::chrono::steady_clock::time_point> end_at;  // asked to close
    };
    struct Held {
        std::vector<Started> list;
        std::vector<std::filesystem::path> restored;  // the data folders whose record was read
    };
    static void restore(Held& held, const std::filesystem::path& data_dir);
    static void record(const Held& held, const std::filesystem::path& data_dir);
    static void mark_closing(Held& held, const std::filesystem::path& data_dir,
                             const std::vector<app::CompanionProgram>& current,
                             std::chrono::steady_clock::time_point deadline);
    Guarded<Held> held_;
};

// The one set of this process, shared by the command and the watcher.
StartedPrograms& started_programs();

// The file dialog request for one program file.
app::DialogRequest pick_program_request();
// Shows it and answers the chosen path's text, or nullopt when cancelled. Error: no dialog, or
// the chosen file is not a program.
Result<std::optional<std::string>> pick_program(app::Dialogs* dialogs);

}  // namespace kestrel::companions
