#pragma once
// The page's calls, served one at a time in the order they arrived.
//
// Every call runs on the window's thread. A command may run a nested event loop (a modal file
// dialog does); calls that arrive meanwhile are queued behind it and run only after it has
// answered, so no two commands ever overlap.
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.hpp"
#include "app/registry.hpp"

namespace kestrel::shell {

// What goes back to the page: the answer as compact JSON text, or the error string.
using CallAnswer = app::Answer;

// One call the page made: a command and its argument object as JSON text.
struct PageCall {
    std::string command;
    std::string args_json;
};

// The most calls one message may carry (the poll sends a few together).
constexpr std::size_t kMaxCallsInList = 16;

// The calls of one message that carries several, JSON text `[[command, {arguments}], ...]`.
Result<std::vector<PageCall>> parse_call_list(std::string_view json_text);

// An answer's members as the page reads them: `"ok":true,"result":<value>` or
// `"ok":false,"error":"<text>"`.
void append_answer_members(std::string& out, const CallAnswer& answer);

// Their answers as one JSON array in the same order, each `{"ok":true,"result":...}` or
// `{"ok":false,"error":"..."}`.
std::string call_list_answer(const std::vector<CallAnswer>& answers);

class CallQueue {
public:
    using Reply = std::function<void(CallAnswer)>;

    CallQueue(const app::CommandRegistry& registry, app::Context& context) : registry_(registry), context_(context) {}
    CallQueue(const CallQueue&) = delete;
    CallQueue& operator=(const CallQueue&) = delete;

    void push(std::string command, std::string args_json, Reply reply);
    // Several calls of one message, run one after another like any others; `reply` is given the
    // call_list_answer of all of them once the last has run.
    void push_list(std::vector<PageCall> calls, std::function<void(std::string)> reply);

    // Runs the oldest waiting call and answers it. Does nothing while a call is already running
    // (we are inside its nested loop) or when nothing waits. Answers whether calls still wait.
    bool run_next();

    bool busy() const { return busy_; }
    std::size_t waiting() const { return calls_.size(); }

private:
    struct Call {
        std::string command;
        std::string args_json;
        Reply reply;
    };
    const app::CommandRegistry& registry_;
    app::Context& context_;
    std::deque<Call> calls_;
    bool busy_ = false;
};

// Runs one command and encodes its answer; never throws.
CallAnswer run_command(const app::CommandRegistry& registry, app::Context& context, std::string_view command,
                       std::string_view args_json);

}  // namespace kestrel::shell
