#pragma once
// The command surface: names mapped to handlers. Each command declares its arguments with their
// types; the registry decodes every one of them once, before the body runs, and the body receives
// real values: a path, a pack record, a target mode. A refusal names the argument and the command.
//
//     r.add("delete_flag_pack", params<std::string_view>("id"),
//           [](Context& ctx, std::string_view id) -> Result<Json> { … });
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "app/context.hpp"
#include "core/json.hpp"

namespace kestrel::app {

// ---- Decoding one argument --------------------------------------------------------------------
//
// `decode_arg(value, ArgTag<T>{})` answers the decoded value, or why the value was refused
// ("must be a string"); the registry adds the argument's and the command's names. A missing key is
// refused with "is missing" before any decoder runs, unless the type is a std::optional, whose
// decoder then sees null. Subsystems decode their own records by declaring `decode_arg` beside the
// record's type (or a tag type of their own), where argument-dependent lookup finds it.

template <class T>
struct ArgTag {};

// Text, as a view into the argument object: a 20 MiB Base64 payload is never copied here.
Result<std::string_view> decode_arg(const Json& v, ArgTag<std::string_view>);
Result<std::string> decode_arg(const Json& v, ArgTag<std::string>);
// Missing, null or a string.
Result<std::optional<std::string>> decode_arg(const Json& v, ArgTag<std::optional<std::string>>);
Result<bool> decode_arg(const Json& v, ArgTag<bool>);
// A JSON integer from 0 to 4294967295.
Result<std::uint32_t> decode_arg(const Json& v, ArgTag<std::uint32_t>);
Result<std::vector<std::string>> decode_arg(const Json& v, ArgTag<std::vector<std::string>>);
// A path given as UTF-8 text.
Result<std::filesystem::path> decode_arg(const Json& v, ArgTag<std::filesystem::path>);

// Any JSON object (a flag map), handed to the body as it came.
struct JsonObject {
    const Json& value;
};
Result<JsonObject> decode_arg(const Json& v, ArgTag<JsonObject>);

template <class T>
using Decoded = typename decltype(decode_arg(std::declval<const Json&>(), ArgTag<T>{}))::value_type;

template <class T>
inline constexpr bool kMayBeMissing = false;
template <class T>
inline constexpr bool kMayBeMissing<std::optional<T>> = true;

// The one shape of every rejection made before a command body runs.
std::string argument_error(std::string_view command, std::string_view key, std::string_view reason);
std::string unknown_command_error(std::string_view command);

// ---- Declaring a command's arguments ---------------------------------------------------------

// The keys of a command's arguments, in order, each decoded as its type.
template <class... Ts>
struct Params {
    std::array<const char*, sizeof...(Ts)> keys;
};

template <class... Ts, class... Keys>
    requires(sizeof...(Ts) == sizeof...(Keys))
Params<Ts...> params(Keys... keys) {
    return Params<Ts...>{{keys...}};
}

// What goes back to the page: the answer as compact JSON text, or the error text.
struct Answer {
    bool ok = false;
    std::string text;
};

class CommandRegistry {
public:
    // A command whose body takes the context and the decoded arguments in the order declared.
    template <class... Ts, class Body>
    void add(std::string name, Params<Ts...> declared, Body body);
    // A command without arguments: the body takes the context only.
    template <class Body>
    void add(std::string name, Body body) {
        add(std::move(name), Params<>{}, std::move(body));
    }

    bool contains(std::string_view name) const;
    std::vector<std::string> names() const;
    // The argument keys of a command, in order (empty for an unknown name).
    std::vector<std::string> keys(std::string_view name) const;

    // Runs one call: name matched exactly, arguments decoded, then the body. This is where a
    // command's exception, if one ever escapes (running out of memory), becomes its error text,
    // so nothing thrown crosses a command boundary.
    Result<Json> dispatch(std::string_view name, const Json& args, Context& ctx) const;
    // The same with the argument object as JSON text (what the page sends).
    Result<Json> dispatch_text(std::string_view name, std::string_view args_json, Context& ctx) const;
    // dispatch_text with the answer encoded for the page. Never throws.
    Answer answer(std::string_view name, std::string_view args_json, Context& ctx) const;

private:
    using Runner = std::function<Result<Json>(std::string_view name, const Json& args, Context& ctx)>;
    struct Entry {
        std::vector<std::string> keys;
        Runner run;
    };
    void insert(std::string name, std::vector<std::string> keys, Runner run);

    template <class T>
    static bool decode_one(std::string_view command, const char* key, const Json& args,
                           std::optional<Decoded<T>>& out, std::string& error);

    std::map<std::string, Entry, std::less<>> commands_;
};

template <class T>
bool CommandRegistry::decode_one(std::string_view command, const char* key, const Json& args,
                                 std::optional<Decoded<T>>& out, std::string& error) {
    static const Json kNull;
    // A key given twice counts by its first occurrence.
    const Json* v = args.find(key);
    if (!v && !kMayBeMissing<T>) {
        error = argument_error(command, key, "is missing");
        return false;
    }
    auto decoded = decode_arg(v ? *v : kNull, ArgTag<T>{});
    if (!decoded) {
        error = argument_error(command, key, decoded.error());
        return false;
    }
    out.emplace(std::move(*decoded));
    return true;
}

template <class... Ts, class Body>
void CommandRegistry::add(std::string name, Params<Ts...> declared, Body body) {
    std::vector<std::string> keys(declared.keys.begin(), declared.keys.end());
    Runner run = [declared, body = std::move(body)](std::string_view command, const Json& args,
                                                    Context& ctx) -> Result<Json> {
        return [&]<std::size_t... I>(std::index_sequence<I...>) -> Result<Json> {
            std::tuple<std::optional<Decoded<Ts>>...> values;
            std::string error;
            // In declaration order; the first refusal is the answer and the body does not run.
            if (!(decode_one<Ts>(command, declared.keys[I], args, std::get<I>(values), error) && ...))
                return fail(std::move(error));
            return body(ctx, std::move(*std::get<I>(values))...);
        }(std::index_sequence_for<Ts...>{});
    };
    insert(std::move(name), std::move(keys), std::move(run));
}

}  // namespace kestrel::app
