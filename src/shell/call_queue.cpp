/*
 * push only stores a call; run_next then takes one per turn, runs it through the registry and
 * hands the answer to the stored reply.
 */
#include "shell/call_queue.hpp"

namespace kestrel::shell {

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
