#pragma once
// The command surface: names mapped to handlers, with the arguments of each decoded and
// checked before its body runs.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.hpp"
#include "core/json.hpp"

namespace kestrel::app {

enum class ArgType {
    String,
    Bool,
    U32,          // a JSON integer from 0 to 4294967295
    OptString,    // missing, null or a string
    StringArray,
    Object,       // any JSON object (a flag map)
    Record,       // an object checked by the record's own validator
};

struct ArgSpec {
    const char* key;
    ArgType type;
    // For Record: why the value is not a valid record, or success.
    Status (*validate)(const Json&) = nullptr;
};

// Decoded arguments; every accessor may assume its key was declared with that type.
class Args {
public:
    Args(std::string_view command, const Json& object) : command_(command), object_(object) {}
    const std::string& str(std::string_view key) const;
    bool boolean(std::string_view key) const;
    std::uint32_t u32(std::string_view key) const;
    std::optional<std::string> opt_str(std::string_view key) const;
    std::vector<std::string> strings(std::string_view key) const;
    const Json& value(std::string_view key) const;
    std::string_view command() const { return command_; }

private:
    std::string_view command_;
    const Json& object_;
};

using Handler = std::function<Result<Json>(const Args&, Context&)>;

// The one shape of every rejection made before a command body runs.
std::string argument_error(std::string_view command, std::string_view key, std::string_view reason);
std::string unknown_command_error(std::string_view command);

class CommandRegistry {
public:
    void add(std::string name, std::vector<ArgSpec> args, Handler handler);
    bool contains(std::string_view name) const;
    std::vector<std::string> names() const;

    // Runs one call: name matched exactly, arguments checked, then the body.
    Result<Json> dispatch(std::string_view name, const Json& args, Context& ctx) const;
    // The same with the argument object as JSON text (what the page sends).
    Result<Json> dispatch_text(std::string_view name, std::string_view args_json, Context& ctx) const;

private:
    struct Entry {
        std::vector<ArgSpec> args;
        Handler handler;
    };
    std::map<std::string, Entry, std::less<>> commands_;
};

}  // namespace kestrel::app
