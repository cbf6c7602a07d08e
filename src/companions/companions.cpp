#include "companions/companions.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "platform/arguments.hpp"
#include "platform/fs.hpp"

namespace kestrel::companions {

namespace fs = std::filesystem;

Json outcome_json(const StartOutcome& o) {
    Json j = Json::object();
    j.push("path", Json(o.path));
    j.push("name", Json(o.name));
    const char* kind = o.kind == StartOutcome::Kind::Started          ? "started"
                       : o.kind == StartOutcome::Kind::AlreadyRunning ? "alreadyRunning"
                                                                      : "failed";
    j.push("outcome", Json(kind));
    j.push("pid", o.kind == StartOutcome::Kind::Started ? Json(o.pid) : Json());
    j.push("error", o.kind == StartOutcome::Kind::Failed ? Json(o.error) : Json());
    return j;
}

namespace {

bool same_path(const fs::path& a, const std::string& b) {
    fs::path other = platform::path_from_text(b);
    return a == other || platform::same_file(a, other);
}

}  // namespace

std::vector<StartOutcome> StartedPrograms::start(const std::vector<app::CompanionProgram>& list) {
    std::vector<StartOutcome> outcomes;
    auto started = started_.lock();
    // What a holder left half-way is still a list of whole records; nothing to repair.
    for (const auto& entry : list) {
        if (!entry.enabled) continue;
        fs::path program = platform::path_from_text(entry.path);
        StartOutcome o;
        o.path = entry.path;
        o.name = platform::path_text(program.filename());
        if (o.name.empty()) o.name = entry.path;

        bool ours_running = std::any_of(started->begin(), started->end(), [&](const Started& s) {
            return s.process.running() && same_path(program, s.path);
        });
        if (ours_running || platform::executable_running(program)) {
            o.kind = StartOutcome::Kind::AlreadyRunning;
            outcomes.push_back(std::move(o));
            continue;
        }
        auto args = platform::split_arguments(entry.args, platform::native_argument_rules());
        if (!args) {
            o.error = "its arguments have an " + args.error();
            outcomes.push_back(std::move(o));
            continue;
        }
        auto process = platform::StartedProcess::start(program, *args);
        if (!process) {
            o.error = process.error();
            outcomes.push_back(std::move(o));
            continue;
        }
        o.kind = StartOutcome::Kind::Started;
        o.pid = process->pid();
        started->push_back(Started{entry.path, entry.closeWithGame, std::move(*process), std::nullopt});
        outcomes.push_back(std::move(o));
    }
    // Records of programs that have ended are of no more use.
    std::erase_if(*started, [](const Started& s) { return !s.process.running(); });
    return outcomes;
}

void StartedPrograms::game_ended(const std::vector<app::CompanionProgram>& current,
                                 std::chrono::steady_clock::time_point deadline) {
    auto started = started_.lock();
    for (auto& s : *started) {
        if (s.end_at || !s.process.running()) continue;
        bool close = s.close_with_game;
        auto entry = std::find_if(current.begin(), current.end(),
                                  [&](const app::CompanionProgram& c) { return c.path == s.path; });
        if (entry != current.end()) close = entry->closeWithGame;
        if (!close) continue;
        s.process.request_close();
        s.end_at = deadline;
    }
}

void StartedPrograms::tick(std::chrono::steady_clock::time_point now) {
    auto started = started_.lock();
    for (auto& s : *started)
        if (s.end_at && now >= *s.end_at && s.process.running()) s.process.end();
    std::erase_if(*started, [](const Started& s) { return s.end_at && !s.process.running(); });
}

std::vector<std::uint32_t> StartedPrograms::running_ids() {
    std::vector<std::uint32_t> ids;
    auto started = started_.lock();
    for (const auto& s : *started)
        if (s.process.running()) ids.push_back(s.process.pid());
    return ids;
}

StartedPrograms& started_programs() {
    static StartedPrograms programs;
    return programs;
}

namespace {

std::string pick_program_script() {
    return "\n"
           "Add-Type -AssemblyName System.Windows.Forms\n"
           "$dlg = New-Object System.Windows.Forms.OpenFileDialog\n"
           "$dlg.Title = 'Select a program to launch with Roblox'\n"
           "$dlg.Filter = 'Programs (*.exe)|*.exe'\n"
           "if ($dlg.ShowDialog() -eq [System.Windows.Forms.DialogResult]::OK) {\n"
           "    Write-Output $dlg.FileName\n"
           "}\n";
}

}  // namespace

app::DialogRequest pick_program_request() {
    app::DialogRequest r;
    r.kind = app::DialogRequest::Kind::Open;
    r.title = "Select a program to launch with Roblox";
    if (auto patterns = platform::program_file_patterns(); !patterns.empty())
        r.filters = {{"Programs (*.exe)", std::move(patterns)}};
    r.windows_script = pick_program_script();
    return r;
}

Result<std::optional<std::string>> pick_program(app::Dialogs* dialogs) {
    if (!dialogs) return fail("Failed opening file picker: no file dialog is available here");
    auto answer = dialogs->run(pick_program_request());
    if (!answer) return fail("Failed opening file picker: " + answer.error());
    if (answer->empty()) return std::optional<std::string>();
    fs::path file = platform::path_from_text(answer->front());
    if (!platform::is_program_file(file))
        return fail("Selected file is not a program: " + platform::path_text(file.filename()));
    return std::optional<std::string>(platform::path_text(file));
}

}  // namespace kestrel::companions
