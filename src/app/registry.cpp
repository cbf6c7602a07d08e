#include "app/registry.hpp"

#include <cassert>
#include <exception>
#include <new>

#include "platform/fs.hpp"

namespace kestrel::app {

Result<std::string_view> decode_arg(const Json& v, ArgTag<std::string_view>) {
    if (!v.is_string()) return fail("must be a string");
    return std::string_view(v.as_string());
}

Result<std::string> decode_arg(const Json& v, ArgTag<std::string>) {
    if (!v.is_string()) return fail("must be a string");
    return v.as_string();
}

Result<std::optional<std::string>> decode_arg(const Json& v, ArgTag<std::optional<std::string>>) {
    if (v.is_null()) return std::optional<std::string>();
    if (!v.is_string()) return fail("must be a string or null");
    return std::optional<std::string>(v.as_string());
}

Result<bool> decode_arg(const Json& v, ArgTag<bool>) {
    if (!v.is_bool()) return fail("must be a boolean");
    return v.as_bool();
}

Result<std::uint32_t> decode_arg(const Json& v, ArgTag<std::uint32_t>) {
    auto n = v.to_uint64();
    if (!n || *n > 0xFFFFFFFFull) return fail("must be an integer from 0 to 4294967295");
    return static_cast<std::uint32_t>(*n);
}

Result<std::vector<std::string>> decode_arg(const Json& v, ArgTag<std::vector<std::string>>) {
    if (!v.is_array()) return fail("must be an array of strings");
    std::vector<std::string> out;
    out.reserve(v.as_array().size());
    for (const auto& e : v.as_array()) {
        if (!e.is_string()) return fail("must be an array of strings");
        out.push_back(e.as_string());
    }
    return out;
}

Result<std::filesystem::path> decode_arg(const Json& v, ArgTag<std::filesystem::path>) {
    if (!v.is_string()) return fail("must be a string");
    return platform::path_from_text(v.as_string());
}

Result<JsonObject> decode_arg(const Json& v, ArgTag<JsonObject>) {
    if (!v.is_object()) return fail("must be an object");
    return JsonObject{v};
}

std::string argument_error(std::string_view command, std::string_view key, std::string_view reason) {
    return "Invalid argument \"" + std::string(key) + "\" for command \"" + std::string(command) + "\": " +
           std::string(reason) + ".";
}

std::string unknown_command_error(std::string_view command) {
    return "Unknown command \"" + std::string(command) + "\".";
}

namespace {

std::string out_of_memory(std::string_view command) { return "Not enough memory to answer " + std::string(command) + "."; }

}  // namespace

void CommandRegistry::insert(std::string name, std::vector<std::string> keys, Runner run) {
    assert(!commands_.contains(name));
    commands_[std::move(name)] = Entry{std::move(keys), std::move(run)};
}

bool CommandRegistry::contains(std::string_view name) const { return commands_.find(name) != commands_.end(); }

std::vector<std::string> CommandRegistry::names() const {
    std::vector<std::string> out;
    for (const auto& [k, v] : commands_) out.push_back(k);
    return out;
}

std::vector<std::string> CommandRegistry::keys(std::string_view name) const {
    auto it = commands_.find(name);
    return it == commands_.end() ? std::vector<std::string>{} : it->second.keys;
}

Result<Json> CommandRegistry::dispatch(std::string_view name, const Json& args, Context& ctx) const {
    auto it = commands_.find(name);
    if (it == commands_.end()) return fail(unknown_command_error(name));
    const Entry& entry = it->second;
    if (!args.is_object()) {
        if (!(args.is_null() && entry.keys.empty()))
            return fail("Invalid arguments for command \"" + std::string(name) + "\": expected an object.");
    }
    static const Json kEmpty = Json::object();
    try {
        return entry.run(it->first, args.is_object() ? args : kEmpty, ctx);
    } catch (const std::bad_alloc&) {
        return fail(out_of_memory(name));
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

Answer CommandRegistry::answer(std::string_view name, std::string_view args_json, Context& ctx) const {
    try {
        auto result = dispatch_text(name, args_json, ctx);
        if (!result) return {false, std::move(result).error()};
        return {true, to_compact_json(*result)};
    } catch (const std::bad_alloc&) {
        // The arguments' text or the answer's did not fit.
        return {false, out_of_memory(name)};
    }
}

Result<Json> CommandRegistry::dispatch_text(std::string_view name, std::string_view args_json, Context& ctx) const {
    if (!contains(name)) return fail(unknown_command_error(name));
    auto parsed = parse_json(args_json.empty() ? std::string_view("{}") : args_json);
    if (!parsed) return fail("Invalid arguments for command \"" + std::string(name) + "\": " + parsed.error() + ".");
    return dispatch(name, *parsed, ctx);
}

}  // namespace kestrel::app
