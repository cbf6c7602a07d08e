#pragma once
// Dialog services that need no window toolkit.
#include <deque>

#include "app/context.hpp"
#include "core/json.hpp"

namespace kestrel::app {

// Runs the request's PowerShell script (single-threaded apartment) and answers its output.
// This is how the Windows program shows its file dialogs.
class ScriptDialogs final : public Dialogs {
public:
    Result<std::string> run(const DialogRequest& request) override;
};

// Answers from a list given in advance, for tests and the command host: each answer is a path,
// an array of paths, or null for a cancelled dialog. Every request is recorded.
class ScriptedDialogs final : public Dialogs {
public:
    ScriptedDialogs() = default;
    explicit ScriptedDialogs(std::deque<Json> answers) : answers_(std::move(answers)) {}
    // Reads the answers from a JSON array text (KESTREL_TEST_PICKS).
    static Result<ScriptedDialogs> from_text(std::string_view json_array);
    void push(Json answer) { answers_.push_back(std::move(answer)); }
    Result<std::string> run(const DialogRequest& request) override;
    const std::vector<DialogRequest>& requests() const { return requests_; }

private:
    std::deque<Json> answers_;
    std::vector<DialogRequest> requests_;
};

}  // namespace kestrel::app
