#include "shell/call_queue.hpp"

#include <exception>
#include <new>

namespace kestrel::shell {

CallAnswer run_command(const app::CommandRegistry& registry, app::Context& context, std::string_view command,
                       std::string_view args_json) {
    try {
        auto result = registry.dispatch_text(command, args_json, context);
        if (!result) return {false, std::move(result).error()};
        return {true, to_compact_json(*result)};
    } catch (const std::bad_alloc&) {
        return {false, "Not enough memory to answer " + std::string(command) + "."};
    } catch (const std::exception& e) {
        // Commands report failures as values; this only keeps a stray exception from ending
        // the program with the window.
        return {false, std::string(e.what())};
    }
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
    busy_ = false;
    if (call.reply) call.reply(std::move(answer));
    return !calls_.empty();
}

}  // namespace kestrel::shell
