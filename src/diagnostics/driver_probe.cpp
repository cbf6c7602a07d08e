// The driver probe: the child process that runs the driver checks, and this side of it, which
// starts one run per report, reads its answers and ends it at the limit.
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "core/json.hpp"
#include "core/text.hpp"
#include "diagnostics/diagnostics.hpp"
#include "platform/gpu_probe.hpp"
#include "platform/system_info.hpp"

namespace kestrel::diagnostics {

namespace {

constexpr const char* kWithin = "--within";
// Past the limit the probe ends itself, should nobody have ended it there.
constexpr std::chrono::seconds kProbeSelfEnd{5};
constexpr const char* kUnreadable = "the check answered something other than its report";

std::optional<State> state_named(std::string_view name) {
    if (name == "ok") return State::Ok;
    if (name == "failed") return State::Failed;
    if (name == "none") return State::NotApplicable;
    return std::nullopt;
}

std::string answer_line(std::string_view id, const std::vector<Line>& lines) {
    Json out = Json::object();
    out.push("id", id);
    Json list = Json::array();
    for (const Line& line : lines) {
        Json o = Json::object();
        o.push("label", line.label);
        o.push("state", state_name(line.state));
        o.push("value", line.value);
        o.push("detail", line.detail);
        list.push(std::move(o));
    }
    out.push("lines", std::move(list));
    return to_compact_json(out) + "\n";
}

// One answer of the probe: its id and lines, or nothing when it is not one (then `id` holds the id
// it named, if any).
std::optional<std::vector<Line>> read_answer(std::string_view text, std::string& id) {
    auto parsed = parse_json(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const Json* named = parsed->find("id");
    if (!named || !named->is_string()) return std::nullopt;
    id = named->as_string();
    const Json* lines = parsed->find("lines");
    if (!lines || !lines->is_array() || lines->as_array().empty()) return std::nullopt;
    std::vector<Line> out;
    for (const Json& l : lines->as_array()) {
        if (!l.is_object()) return std::nullopt;
        const Json* label = l.find("label");
        const Json* state = l.find("state");
        const Json* value = l.find("value");
        const Json* detail = l.find("detail");
        if (!label || !label->is_string() || label->as_string().empty() || !state || !state->is_string() || !value ||
            !value->is_string() || !detail || !detail->is_string())
            return std::nullopt;
        auto s = state_named(state->as_string());
        if (!s) return std::nullopt;
        out.push_back(Line{label->as_string(), *s, value->as_string(), detail->as_string()});
    }
    return out;
}

// What one run of the probe answered, and for the checks it did not answer, why.
struct ProbeAnswers {
    std::map<std::string, std::vector<Line>> lines;
    std::set<std::string> unreadable;  // ids whose answer could not be read
    bool garbled = false;              // something that is no answer at all
    bool cut_short = false;            // stopped at the limit, or crashed
    std::string why_not;               // why a check without an answer has none
};

ProbeAnswers ask_probe(const ProbeCommand& command, const std::vector<std::string>& ids,
                       std::chrono::milliseconds limit) {
    ProbeAnswers answers;
    std::filesystem::path program = command.program;
    if (program.empty()) {
        auto shipped = platform::driver_probe_program();
        if (!shipped) {
            answers.why_not = "the check could not start: " + shipped.error();
            return answers;
        }
        program = *shipped;
    }
    std::vector<std::string> args = command.args;
    args.push_back(kWithin);
    args.push_back(std::to_string(limit.count()));
    args.insert(args.end(), ids.begin(), ids.end());
    auto run = platform::run_probe_process(program, args, limit);
    if (!run) {
        answers.why_not = "the check could not start: " + run.error();
        return answers;
    }

    std::string_view out = run->out;
    while (!out.empty()) {
        std::size_t eol = out.find('\n');
        std::string_view text = out.substr(0, eol);
        out = eol == std::string_view::npos ? std::string_view() : out.substr(eol + 1);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        if (text.empty()) continue;
        std::string id;
        auto lines = read_answer(text, id);
        if (!lines) {
            if (id.empty())
                answers.garbled = true;
            else
                answers.unreadable.insert(id);
            continue;
        }
        answers.lines.try_emplace(id, std::move(*lines));  // the first answer counts
    }

    using End = platform::ProbeProcessRun::End;
    answers.cut_short = run->end != End::Exited;
    if (run->end == End::Stopped)
        answers.why_not = "the check stopped after " + seconds_text(limit) + " s";
    else if (run->end == End::Crashed)
        answers.why_not = "the check ended with " + run->crash;
    else if (answers.garbled)
        answers.why_not = kUnreadable;
    else if (run->code != 0)
        answers.why_not = "the check ended with exit status " + std::to_string(run->code) + " without answering";
    else
        answers.why_not = "the check ended without answering";
    return answers;
}

// One run shared by the checks of a report.
struct SharedRun {
    ProbeCommand command;
    std::chrono::milliseconds limit;
    std::vector<std::string> ids;
    std::once_flag once;
    ProbeAnswers answers;

    std::vector<Line> lines_for(const std::string& id, const std::string& label) {
        std::call_once(once, [this] { answers = ask_probe(command, ids, limit); });
        if (auto it = answers.lines.find(id); it != answers.lines.end()) return it->second;
        bool unreadable = answers.unreadable.contains(id) && !answers.cut_short;
        return {Line{label, State::Failed, "", unreadable ? kUnreadable : answers.why_not}};
    }
};

}  // namespace

std::vector<Check> probed_checks(std::span<const DriverCheck> drivers, const ProbeCommand& command,
                                 std::chrono::milliseconds limit) {
    auto run = std::make_shared<SharedRun>();
    run->command = command;
    run->limit = limit;
    for (const DriverCheck& d : drivers) run->ids.emplace_back(d.id);
    std::vector<Check> checks;
    for (const DriverCheck& d : drivers) {
        Check c{d.section, d.id, d.label,
                [run, id = std::string(d.id), label = std::string(d.label)] { return run->lines_for(id, label); }};
        c.ends_itself = true;
        checks.push_back(std::move(c));
    }
    return checks;
}

void run_driver_probe(std::span<const std::string> args) {
    std::chrono::milliseconds within{10000};
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == kWithin && i + 1 < args.size()) {
            within = std::chrono::milliseconds(std::strtoll(args[++i].c_str(), nullptr, 10));
            continue;
        }
        ids.push_back(args[i]);
    }

    struct Shared {
        std::mutex mutex;
        std::condition_variable answered;
        std::size_t left = 0;
    };
    auto shared = std::make_shared<Shared>();
    shared->left = ids.size();
    auto answer = [shared](const std::string& id, const std::vector<Line>& lines) {
        std::lock_guard lock(shared->mutex);
        platform::write_to_starter(answer_line(id, lines));
        --shared->left;
        shared->answered.notify_all();
    };
    for (const std::string& id : ids) {
        const DriverCheck* found = nullptr;
        for (const DriverCheck& d : driver_checks())
            if (id == d.id) found = &d;
        if (!found) {
            answer(id, {Line{id, State::Failed, "", "the driver probe has no check of that name"}});
            continue;
        }
        // Threads that a hanging driver keeps end with this process.
        std::thread([found, answer] {
            std::vector<Line> lines;
            try {
                lines = found->run();
                if (lines.empty()) lines.push_back(Line{found->label, State::NotApplicable, "", "nothing to report"});
            } catch (const std::exception& e) {
                lines = {Line{found->label, State::Failed, "", std::string("the check failed: ") + e.what()}};
            } catch (...) {
                lines = {Line{found->label, State::Failed, "", "the check failed"}};
            }
            answer(found->id, lines);
        }).detach();
    }
    {
        std::unique_lock lock(shared->mutex);
        shared->answered.wait_for(lock, within + kProbeSelfEnd, [&] { return shared->left == 0; });
    }
    // The answers are out: the drivers' own exit work (their threads, their caches, whatever they
    // would unload) is not waited for, and what they keep is theirs, not a leak of this program.
    std::_Exit(0);
}

}  // namespace kestrel::diagnostics
