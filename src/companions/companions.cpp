#include "companions/companions.hpp"

#include <algorithm>
#include <charconv>
#include <thread>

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
    j.push("error", o.kind == StartOutcome::Kind::Started ? Json() : Json(o.error));
    return j;
}

namespace {

bool same_path(const fs::path& a, const std::string& b) {
    fs::path other = platform::path_from_text(b);
    return a == other || platform::same_file(a, other);
}

bool same_folder(const fs::path& a, const fs::path& b) {
    return a == b || platform::same_file(a, b);
}

}  // namespace

void StartedPrograms::restore(Held& held, const fs::path& data_dir) {
    if (std::any_of(held.restored.begin(), held.restored.end(), [&](const fs::path& d) { return same_folder(d, data_dir); }))
        return;
    held.restored.push_back(data_dir);
    auto text = platform::read_file(data_dir / kStartedProgramsFile);
    if (!text) return;  // none yet, or unreadable now: nothing an earlier run left that we can know
    auto json = parse_json(*text);
    if (!json || !json->is_object()) return;
    const Json* programs = json->find("programs");
    if (!programs || !programs->is_array()) return;
    for (const Json& p : programs->as_array()) {
        const Json* path = p.find("path");
        const Json* pid = p.find("pid");
        const Json* at = p.find("startedAt");
        const Json* mark = p.find("closeWithGame");
        const Json* args = p.find("args");
        if (!path || !path->is_string() || !pid || !pid->to_uint64() || !at || !at->is_string()) continue;
        std::uint64_t started_at = 0;
        const std::string& digits = at->as_string();
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), started_at);
        if (ec != std::errc() || end != digits.data() + digits.size()) continue;
        auto id = static_cast<std::uint32_t>(*pid->to_uint64());
        bool known = std::any_of(held.list.begin(), held.list.end(), [&](const Started& s) {
            return s.process.pid() == id && s.process.started_at() == started_at;
        });
        if (known) continue;
        auto process = platform::StartedProcess::adopt(id, started_at);
        if (!process) continue;
        held.list.push_back(
            Started{data_dir, path->as_string(), args && args->is_string() ? args->as_string() : std::string(),
                    mark && mark->is_bool() && mark->as_bool(), std::move(*process), std::nullopt});
    }
}

void StartedPrograms::record(const Held& held, const fs::path& data_dir) {
    Json programs = Json::array();
    for (const auto& s : held.list) {
        if (!same_folder(s.data_dir, data_dir) || !s.process.running()) continue;
        Json p = Json::object();
        p.push("path", Json(s.path));
        p.push("args", Json(s.args));
        p.push("pid", Json(s.process.pid()));
        p.push("startedAt", Json(std::to_string(s.process.started_at())));
        p.push("closeWithGame", Json(s.close_with_game));
        programs.push(std::move(p));
    }
    fs::path file = data_dir / kStartedProgramsFile;
    std::error_code ec;
    if (programs.as_array().empty()) {
        fs::remove(file, ec);
        return;
    }
    Json doc = Json::object();
    doc.push("programs", std::move(programs));
    fs::create_directories(data_dir, ec);
    // A record that cannot be written only costs the next run its knowledge of these.
    (void)platform::write_file_atomic(file, to_pretty_json(doc));
}

std::vector<StartOutcome> StartedPrograms::start(const fs::path& data_dir, const std::vector<app::CompanionProgram>& list) {
    std::vector<StartOutcome> outcomes;
    auto held = held_.lock();
    // What a holder left half-way is still a list of whole records; nothing to repair.
    restore(*held, data_dir);
    auto& started = held->list;
    for (const auto& entry : list) {
        if (!entry.enabled) continue;
        fs::path program = platform::path_from_text(entry.path);
        StartOutcome o;
        o.path = entry.path;
        o.name = platform::path_text(program.filename());
        if (o.name.empty()) o.name = entry.path;

        // Only a start of ours counts: two entries may share one interpreter, and a copy of the
        // program the player started is none of our business.
        auto ours = std::find_if(started.begin(), started.end(), [&](const Started& s) {
            return !s.end_at && s.args == entry.args && s.process.running() && same_path(program, s.path);
        });
        if (ours != started.end()) {
            o.kind = StartOutcome::Kind::AlreadyRunning;
            o.pid = ours->process.pid();
            o.error = "the copy started with an earlier game is still running";
            outcomes.push_back(std::move(o));
            continue;
        }
        std::error_code ec;
        if (fs::exists(program, ec) && !fs::is_directory(program, ec) && !platform::is_program_file(program)) {
            // A batch file would run through the command interpreter, where its arguments could
            // run other commands.
            o.error = "it is not a program file";
            outcomes.push_back(std::move(o));
            continue;
        }
        auto args = platform::split_arguments(entry.args, platform::native_argument_rules());
        if (!args) {
            o.error = "its arguments have an " + args.error();
            outcomes.push_back(std::move(o));
            continue;
        }
        auto process = platform::StartedProcess::start(program, *args, {.end_with_us = entry.closeWithGame});
        if (!process) {
            o.error = process.error();
            outcomes.push_back(std::move(o));
            continue;
        }
        o.kind = StartOutcome::Kind::Started;
        o.pid = process->pid();
        started.push_back(Started{data_dir, entry.path, entry.args, entry.closeWithGame, std::move(*process), std::nullopt});
        outcomes.push_back(std::move(o));
    }
    // Records of programs that have ended are of no more use.
    std::erase_if(started, [](const Started& s) { return !s.process.running(); });
    record(*held, data_dir);
    return outcomes;
}

void StartedPrograms::mark_closing(Held& held, const fs::path& data_dir, const std::vector<app::CompanionProgram>& current,
                                   std::chrono::steady_clock::time_point deadline) {
    restore(held, data_dir);
    for (auto& s : held.list) {
        if (s.end_at || !s.process.running()) continue;
        bool close = s.close_with_game;
        auto entry = std::find_if(current.begin(), current.end(), [&](const app::CompanionProgram& c) {
            return c.path == s.path && c.args == s.args;
        });
        if (entry != current.end()) close = entry->closeWithGame;
        if (!close) continue;
        s.process.request_close();
        s.end_at = deadline;
    }
}

void StartedPrograms::game_ended(const fs::path& data_dir, const std::vector<app::CompanionProgram>& current,
                                 std::chrono::steady_clock::time_point deadline) {
    auto held = held_.lock();
    mark_closing(*held, data_dir, current, deadline);
}

bool StartedPrograms::tick(std::chrono::steady_clock::time_point now) {
    auto held = held_.lock();
    auto& started = held->list;
    for (auto& s : started)
        if (s.end_at && now >= *s.end_at && s.process.running()) s.process.end();
    std::vector<fs::path> changed;
    std::erase_if(started, [&](const Started& s) {
        if (!s.end_at || s.process.running()) return false;
        changed.push_back(s.data_dir);
        return true;
    });
    for (const auto& dir : changed) record(*held, dir);
    return std::ranges::any_of(started, [](const Started& s) { return s.end_at.has_value(); });
}

void StartedPrograms::closing(const fs::path& data_dir, const std::vector<app::CompanionProgram>& current,
                              std::chrono::milliseconds grace) {
    auto until = std::chrono::steady_clock::now() + grace;
    {
        auto held = held_.lock();
        mark_closing(*held, data_dir, current, until);
    }
    for (;;) {
        auto now = std::chrono::steady_clock::now();
        tick(now);
        {
            auto held = held_.lock();
            if (std::none_of(held->list.begin(), held->list.end(), [](const Started& s) { return s.end_at.has_value(); }))
                return;
        }
        if (now > until + std::chrono::seconds(2)) return;  // ended but not yet gone: the system finishes it
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::vector<std::uint32_t> StartedPrograms::running_ids() {
    std::vector<std::uint32_t> ids;
    auto held = held_.lock();
    for (const auto& s : held->list)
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
