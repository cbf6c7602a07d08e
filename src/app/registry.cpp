#include "app/registry.hpp"

#include <cassert>

namespace kestrel::app {

namespace {

const Json kNull;

std::optional<std::string> check(const ArgSpec& arg, const Json* v) {
    if (arg.type == ArgType::OptString) {
        if (!v || v->is_null() || v->is_string()) return std::nullopt;
        return "must be a string or null";
    }
    if (!v) return "is missing";
    switch (arg.type) {
        case ArgType::String:
            if (!v->is_string()) return "must be a string";
            break;
        case ArgType::Bool:
            if (!v->is_bool()) return "must be a boolean";
            break;
        case ArgType::U32: {
            auto n = v->to_uint64();
            if (!n || *n > 0xFFFFFFFFull) return "must be an integer from 0 to 4294967295";
            break;
        }
        case ArgType::StringArray:
            if (!v->is_array()) return "must be an array of strings";
            for (const auto& e : v->as_array())
                if (!e.is_string()) return "must be an array of strings";
            break;
        case ArgType::Object:
            if (!v->is_object()) return "must be an object";
            break;
        case ArgType::Record:
            if (!v->is_object()) return "must be an object";
            if (arg.validate) {
                if (auto ok = arg.validate(*v); !ok) return ok.error();
            }
            break;
        case ArgType::OptString:
            break;
    }
    return std::nullopt;
}

}  // namespace

std::string argument_error(std::string_view command, std::string_view key, std::string_view reason) {
    return "Invalid argument \"" + std::string(key) + "\" for command \"" + std::string(command) + "\": " +
           std::string(reason) + ".";
}

std::string unknown_command_error(std::string_view command) {
    return "Unknown command \"" + std::string(command) + "\".";
}

const std::string& Args::str(std::string_view key) const { return object_.find(key)->as_string(); }

bool Args::boolean(std::string_view key) const { return object_.find(key)->as_bool(); }

std::uint32_t Args::u32(std::string_view key) const {
    return static_cast<std::uint32_t>(*object_.find(key)->to_uint64());
}

std::optional<std::string> Args::opt_str(std::string_view key) const {
    const Json* v = object_.find(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->as_string();
}

std::vector<std::string> Args::strings(std::string_view key) const {
    std::vector<std::string> out;
    for (const auto& e : object_.find(key)->as_array()) out.push_back(e.as_string());
    return out;
}

const Json& Args::value(std::string_view key) const {
    const Json* v = object_.find(key);
    return v ? *v : kNull;
}

void CommandRegistry::add(std::string name, std::vector<ArgSpec> args, Handler handler) {
    assert(!commands_.contains(name));
    commands_[std::move(name)] = Entry{std::move(args), std::move(handler)};
}

bool CommandRegistry::contains(std::string_view name) const { return commands_.find(name) != commands_.end(); }

std::vector<std::string> CommandRegistry::names() const {
    std::vector<std::string> out;
    for (const auto& [k, v] : commands_) out.push_back(k);
    return out;
}

Result<Json> CommandRegistry::dispatch(std::string_view name, const Json& args, Context& ctx) const {
    auto it = commands_.find(name);
    if (it == commands_.end()) return fail(unknown_command_error(name));
    const Entry& entry = it->second;
    if (!args.is_object()) {
        if (!(args.is_null() && entry.args.empty()))
            return fail("Invalid arguments for command \"" + std::string(name) + "\": expected an object.");
    }
    static const Json kEmpty = Json::object();
    const Json& object = args.is_object() ? args : kEmpty;
    for (const ArgSpec& arg : entry.args) {
        // A key given twice counts by its first occurrence, as Args reads it.
        if (auto why = check(arg, object.find(arg.key))) return fail(argument_error(name, arg.key, *why));
    }
    return entry.handler(Args(it->first, object), ctx);
}

Result<Json> CommandRegistry::dispatch_text(std::string_view name, std::string_view args_json, Context& ctx) const {
    if (!contains(name)) return fail(unknown_command_error(name));
    auto parsed = parse_json(args_json.empty() ? std::string_view("{}") : args_json);
    if (!parsed) return fail("Invalid arguments for command \"" + std::string(name) + "\": " + parsed.error() + ".");
    return dispatch(name, *parsed, ctx);
}

}  // namespace kestrel::app
