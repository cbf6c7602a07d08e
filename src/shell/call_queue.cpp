#include "shell/call_queue.hpp"

#include <memory>

#include "core/json.hpp"

namespace kestrel::shell {

Result<std::vector<PageCall>> parse_call_list(std::string_view json_text) {
    auto parsed = parse_json(json_text);
    if (!parsed || !parsed->is_array()) return fail("A list of page calls must be a JSON array.");
    const Json::Array& items = parsed->as_array();
    if (items.empty() || items.size() > kMaxCallsInList)
        return fail("A list of page calls holds from 1 to " + std::to_string(kMaxCallsInList) + " calls.");
    std::vector<PageCall> calls;
    calls.reserve(items.size());
    for (const Json& item : items) {
        if (!item.is_array() || item.as_array().size() != 2 || !item.as_array()[0].is_string() ||
            !item.as_array()[1].is_object())
            return fail("Each page call in a list is a command name and an argument object.");
        calls.push_back({item.as_array()[0].as_string(), to_compact_json(item.as_array()[1])});
    }
    return calls;
}

void append_answer_members(std::string& out, const CallAnswer& answer) {
    if (answer.ok) {
        // The answer is already JSON text from the program's own writer.
        out += "\"ok\":true,\"result\":";
        out += answer.text;
    } else {
        out += "\"ok\":false,\"error\":";
        append_json_string(out, answer.text);
    }
}

std::string call_list_answer(const std::vector<CallAnswer>& answers) {
    std::string out = "[";
    for (const CallAnswer& answer : answers) {
        if (out.size() > 1) out += ',';
        out += '{';
        append_answer_members(out, answer);
        out += '}';
    }
    out += ']';
    return out;
}

void CallQueue::push_list(std::vector<PageCall> calls, std::function<void(std::string)> reply) {
    struct Gathered {
        std::vector<CallAnswer> answers;
        std::size_t left = 0;
        std::function<void(std::string)> reply;
    };
    auto gathered = std::make_shared<Gathered>();
    gathered->answers.resize(calls.size());
    gathered->left = calls.size();
    gathered->reply = std::move(reply);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        push(std::move(calls[i].command), std::move(calls[i].args_json), [gathered, i](CallAnswer answer) {
            gathered->answers[i] = std::move(answer);
            if (--gathered->left == 0 && gathered->reply) gathered->reply(call_list_answer(gathered->answers));
        });
    }
}

CallAnswer run_command(const app::CommandRegistry& registry, app::Context& context, std::string_view command,
                       std::string_view args_json) {
    return registry.answer(command, args_json, context);
}

void CallQueue::push(std::string command, std::string args_json, Reply reply) {
    calls_.push_back(Call{std::move(command), std::move(args_json), std::move(reply)});
}

bool CallQueue::run_next() {
    if (busy_ || calls_.empty()) return !calls_.empty();
    Call call = std::move(calls_.front());
    calls_.pop_front();
    busy_ = true;
    CallAnswer answer = run_command(registry_, context_, call.command, call.args_json);
    // Cleared before the reply runs, so the queue no longer counts as busy by then.
    busy_ = false;
    if (call.reply) call.reply(std::move(answer));
    return !calls_.empty();
}

}  // namespace kestrel::shell
