#pragma once
// Dialog services that need no window toolkit.
#include <deque>

#include "app/context.hpp"
#include "core/json.hpp"

namespace kestrel::app {

// The paths a dialog script printed: one full path a line, decoded as UTF-8 and trimmed of white
// space. Windows names hold no line breaks or other control characters, so a line is one path;
// a line that is not a full path (no dialog prints one) is skipped rather than looked up against
// the current folder.
std::vector<std::string> script_dialog_picks(std::string_view output);

// Runs the request's PowerShell script (single-threaded apartment) and answers the paths it
// printed. This is how the Windows program shows its file dialogs.
class ScriptDialogs final : public Dialogs {
public:
    Result<std::vector<std::string>> run(const DialogRequest& request) override;
};

// Answers from a list given in advance, for tests and the command host: each answer is the text
// a dialog script prints (read as script_dialog_picks reads it), an array of paths handed on
// exactly as they are, or null for a cancelled dialog. Every request is recorded.
class ScriptedDialogs final : public Dialogs {
public:
    ScriptedDialogs() = default;
    explicit ScriptedDialogs(std::deque<Json> answers) : answers_(std::move(answers)) {}
    // Reads the answers from a JSON array text (KESTREL_TEST_PICKS).
    static Result<ScriptedDialogs> from_text(std::string_view json_array);
    void push(Json answer) { answers_.push_back(std::move(answer)); }
    Result<std::vector<std::string>> run(const DialogRequest& request) override;
    const std::vector<DialogRequest>& requests() const { return requests_; }

private:
    std::deque<Json> answers_;
    std::vector<DialogRequest> requests_;
};

}  // namespace kestrel::app
