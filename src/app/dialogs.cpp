#include "app/dialogs.hpp"

#include "platform/script_runner.hpp"

namespace kestrel::app {

Result<std::string> ScriptDialogs::run(const DialogRequest& request) {
    auto run = platform::run_powershell(request.windows_script, true);
    if (!run) return fail(run.error());
    return std::move(run->out);
}

Result<ScriptedDialogs> ScriptedDialogs::from_text(std::string_view text) {
    auto json = parse_json(text);
    if (!json) return fail(json.error());
    if (!json->is_array()) return fail("scripted dialog answers must be a JSON array");
    std::deque<Json> answers(json->as_array().begin(), json->as_array().end());
    return ScriptedDialogs(std::move(answers));
}

Result<std::string> ScriptedDialogs::run(const DialogRequest& request) {
    requests_.push_back(request);
    if (answers_.empty()) return std::string();  // nothing scripted: the user cancelled
    Json answer = std::move(answers_.front());
    answers_.pop_front();
    std::string out;
    if (answer.is_string()) {
        out = answer.as_string();
    } else if (answer.is_array()) {
        for (const auto& e : answer.as_array()) {
            if (!e.is_string()) continue;
            if (!out.empty()) out += "\n";
            out += e.as_string();
        }
    }
    return out;
}

}  // namespace kestrel::app
