#include "app/dialogs.hpp"

#include "core/text.hpp"
#include "platform/fs.hpp"
#include "platform/script_runner.hpp"

namespace kestrel::app {

std::vector<std::string> script_dialog_picks(std::string_view output) {
    const std::string text = decode_utf8_lossy(output);
    std::vector<std::string> picks;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line = trim_unicode_space(std::string_view(text).substr(start, end - start));
        start = end + 1;
        if (line.empty() || !platform::path_from_text(line).is_absolute()) continue;
        picks.emplace_back(line);
    }
    return picks;
}

Result<std::vector<std::string>> ScriptDialogs::run(const DialogRequest& request) {
    auto run = platform::run_powershell(request.windows_script, true);
    if (!run) return fail(run.error());
    return script_dialog_picks(run->out);
}

Result<ScriptedDialogs> ScriptedDialogs::from_text(std::string_view text) {
    auto json = parse_json(text);
    if (!json) return fail(json.error());
    if (!json->is_array()) return fail("scripted dialog answers must be a JSON array");
    std::deque<Json> answers(json->as_array().begin(), json->as_array().end());
    return ScriptedDialogs(std::move(answers));
}

Result<std::vector<std::string>> ScriptedDialogs::run(const DialogRequest& request) {
    requests_.push_back(request);
    std::vector<std::string> picks;
    if (answers_.empty()) return picks;  // nothing scripted: the user cancelled
    Json answer = std::move(answers_.front());
    answers_.pop_front();
    if (answer.is_string()) return script_dialog_picks(answer.as_string());
    if (answer.is_array())
        for (const auto& e : answer.as_array())
            if (e.is_string()) picks.push_back(e.as_string());
    return picks;
}

}  // namespace kestrel::app
