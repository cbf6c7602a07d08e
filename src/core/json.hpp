#pragma once
// A small JSON value that keeps what the system needs and common libraries drop:
// numbers keep their source text, objects keep source order (duplicates included, the
// reader can refuse them), and the writer produces the system's exact pretty format.
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.hpp"

namespace kestrel {

class Json;

struct JsonNumber {
    std::string text;     // exactly as read, or as produced by the constructor
    bool integer = true;  // written without fraction and exponent
};

class Json {
public:
    using Array = std::vector<Json>;
    using Member = std::pair<std::string, Json>;
    using Object = std::vector<Member>;

    enum class Kind { Null, Bool, Number, String, Array, Object };

    Json() = default;
    Json(std::nullptr_t) {}
    Json(bool b) : v_(b) {}
    Json(const char* s) : v_(std::string(s)) {}
    Json(std::string s) : v_(std::move(s)) {}
    Json(std::string_view s) : v_(std::string(s)) {}
    Json(Array a) : v_(std::move(a)) {}
    Json(Object o) : v_(std::move(o)) {}
    Json(JsonNumber n) : v_(std::move(n)) {}
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    Json(T v) : v_(JsonNumber{std::to_string(v), true}) {}
    static Json from_int(std::int64_t v);
    static Json from_uint(std::uint64_t v);
    // Shortest text that reads back as the same float/double; integral values keep ".0".
    static Json from_float(float v);
    static Json from_double(double v);
    static Json object() { return Json(Object{}); }
    static Json array() { return Json(Array{}); }

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool is_null() const { return kind() == Kind::Null; }
    bool is_bool() const { return kind() == Kind::Bool; }
    bool is_number() const { return kind() == Kind::Number; }
    bool is_string() const { return kind() == Kind::String; }
    bool is_array() const { return kind() == Kind::Array; }
    bool is_object() const { return kind() == Kind::Object; }
    bool is_integer() const { return is_number() && std::get<JsonNumber>(v_).integer; }

    bool as_bool() const { return std::get<bool>(v_); }
    const JsonNumber& as_number() const { return std::get<JsonNumber>(v_); }
    const std::string& as_string() const { return std::get<std::string>(v_); }
    std::string& as_string() { return std::get<std::string>(v_); }
    const Array& as_array() const { return std::get<Array>(v_); }
    Array& as_array() { return std::get<Array>(v_); }
    const Object& as_object() const { return std::get<Object>(v_); }
    Object& as_object() { return std::get<Object>(v_); }

    // Numeric views of a number; nullopt when it is not a number or does not fit.
    std::optional<std::int64_t> to_int64() const;   // integer literals only
    std::optional<std::uint64_t> to_uint64() const; // integer literals only
    std::optional<double> to_double() const;        // any number, finite
    std::optional<float> to_float() const;          // any number that fits a finite float

    // First member with this key (objects only), or nullptr.
    const Json* find(std::string_view key) const;
    Json* find(std::string_view key);
    // Appends a member (no check for an existing key). Only for objects.
    Json& push(std::string key, Json value);
    // Appends an element. Only for arrays.
    Json& push(Json value);

    friend bool operator==(const Json& a, const Json& b);

private:
    std::variant<std::monostate, bool, JsonNumber, std::string, Array, Object> v_;
};

struct JsonReadOptions {
    bool reject_duplicate_keys = false;
};

// A record's member read leniently: its text ("" when missing or not a string), its truth (false
// unless it is true).
std::string text_member(const Json& record, std::string_view key);
bool bool_member(const Json& record, std::string_view key);

// Parses one JSON document. Invalid UTF-8, trailing content, and (when asked) duplicate
// keys are errors; the error text is the parser's own description.
Result<Json> parse_json(std::string_view text, JsonReadOptions options = {});

// The system's on-disk format: two-space indent, `"key": value`, one member or element
// per line, `{}`/`[]` when empty, no trailing newline.
std::string to_pretty_json(const Json& value);
// No white space at all; used for answers to the page.
std::string to_compact_json(const Json& value);
void append_compact_json(std::string& out, const Json& value);
// A JSON string literal (with quotes) for the text.
void append_json_string(std::string& out, std::string_view text);

// The one key sorter: members in byte order of their names (the ordinal order of the UTF-8
// text); of equal names the last one stays. Values are kept exactly as they are.
Json::Object sorted_members(Json::Object members);
// The same for every object inside `value`, at any depth.
void sort_members_deep(Json& value);

}  // namespace kestrel
