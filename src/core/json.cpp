#include "core/json.hpp"
#include "core/text.hpp"

#include <boost/json/basic_parser_impl.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>
#include <unordered_set>

namespace kestrel {

namespace {

bool text_is_integer(std::string_view text) {
    return text.find_first_of(".eE") == std::string_view::npos;
}

template <class F>
std::string shortest(F v) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, end);
    if (ec != std::errc{}) return "0";
    if (s.find_first_of(".eE") == std::string::npos) s += ".0";
    return s;
}

}  // namespace

Json Json::from_int(std::int64_t v) { return Json(JsonNumber{std::to_string(v), true}); }
Json Json::from_uint(std::uint64_t v) { return Json(JsonNumber{std::to_string(v), true}); }
Json Json::from_float(float v) {
    if (!std::isfinite(v)) return Json();
    return Json(JsonNumber{shortest(v), false});
}
Json Json::from_double(double v) {
    if (!std::isfinite(v)) return Json();
    return Json(JsonNumber{shortest(v), false});
}

std::optional<std::int64_t> Json::to_int64() const {
    if (!is_integer()) return std::nullopt;
    const std::string& t = as_number().text;
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc{} || p != t.data() + t.size()) return std::nullopt;
    return v;
}

std::optional<std::uint64_t> Json::to_uint64() const {
    if (!is_integer()) return std::nullopt;
    const std::string& t = as_number().text;
    if (!t.empty() && t[0] == '-') return t == "-0" ? std::optional<std::uint64_t>(0) : std::nullopt;
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc{} || p != t.data() + t.size()) return std::nullopt;
    return v;
}

std::optional<double> Json::to_double() const {
    if (!is_number()) return std::nullopt;
    const std::string& t = as_number().text;
    double v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc{} || p != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<float> Json::to_float() const {
    if (!is_number()) return std::nullopt;
    const std::string& t = as_number().text;
    float v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // A value too small for a float rounds to zero as any reader would; too large has no float.
    if (ec == std::errc::result_out_of_range) {
        auto e = t.find_first_of("eE");
        if (e != std::string::npos && e + 1 < t.size() && t[e + 1] == '-') return 0.0f;
        return std::nullopt;
    }
    if (ec != std::errc{} || p != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

const Json* Json::find(std::string_view key) const {
    if (!is_object()) return nullptr;
    for (const auto& [k, v] : as_object())
        if (k == key) return &v;
    return nullptr;
}

std::string text_member(const Json& record, std::string_view key) {
    const Json* v = record.find(key);
    return v && v->is_string() ? v->as_string() : std::string();
}

bool bool_member(const Json& record, std::string_view key) {
    const Json* v = record.find(key);
    return v && v->is_bool() && v->as_bool();
}

Json* Json::find(std::string_view key) {
    return const_cast<Json*>(std::as_const(*this).find(key));
}

Json& Json::push(std::string key, Json value) {
    auto& o = as_object();
    o.emplace_back(std::move(key), std::move(value));
    return o.back().second;
}

Json& Json::push(Json value) {
    auto& a = as_array();
    a.push_back(std::move(value));
    return a.back();
}

bool operator==(const JsonNumber& a, const JsonNumber& b) { return a.text == b.text; }

bool operator==(const Json& a, const Json& b) { return a.v_ == b.v_; }

// ---------------------------------------------------------------------------------------------
// Reader: Boost.JSON's validating push parser feeding a handler that builds our value.

namespace {

namespace bj = boost::json;

struct Builder {
    static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);

    JsonReadOptions options;
    std::vector<Json> stack;  // open containers
    std::vector<std::string> keys;  // pending key per open object
    std::string text;  // string, key or number being assembled
    Json root;
    bool duplicate = false;
    std::string duplicate_key;

    void put(Json v) {
        if (stack.empty()) {
            root = std::move(v);
            return;
        }
        Json& top = stack.back();
        if (top.is_array()) {
            top.as_array().push_back(std::move(v));
        } else {
            top.as_object().emplace_back(std::move(keys.back()), std::move(v));
            keys.pop_back();
        }
    }

    bool on_document_begin(bj::error_code&) { return true; }
    bool on_document_end(bj::error_code&) { return true; }
    bool on_array_begin(bj::error_code&) {
        stack.emplace_back(Json::Array{});
        return true;
    }
    bool on_array_end(std::size_t, bj::error_code&) {
        Json v = std::move(stack.back());
        stack.pop_back();
        put(std::move(v));
        return true;
    }
    bool on_object_begin(bj::error_code&) {
        stack.emplace_back(Json::Object{});
        return true;
    }
    bool on_object_end(std::size_t, bj::error_code&) {
        Json v = std::move(stack.back());
        stack.pop_back();
        if (options.reject_duplicate_keys && has_duplicate(v.as_object())) return false;
        put(std::move(v));
        return true;
    }
    bool has_duplicate(const Json::Object& o) {
        if (o.size() < 2) return false;
        if (o.size() <= 16) {
            for (std::size_t i = 1; i < o.size(); ++i)
                for (std::size_t j = 0; j < i; ++j)
                    if (o[i].first == o[j].first) return note_duplicate(o[i].first);
            return false;
        }
        std::unordered_set<std::string_view> seen;
        for (const auto& m : o)
            if (!seen.insert(m.first).second) return note_duplicate(m.first);
        return false;
    }
    bool note_duplicate(const std::string& key) {
        duplicate = true;
        duplicate_key = key;
        return true;
    }
    bool on_string_part(bj::string_view s, std::size_t, bj::error_code&) {
        text.append(s.data(), s.size());
        return true;
    }
    bool on_string(bj::string_view s, std::size_t, bj::error_code&) {
        if (text.empty()) {
            put(Json(std::string(s.data(), s.size())));
        } else {
            text.append(s.data(), s.size());
            put(Json(std::move(text)));
            text = {};
        }
        return true;
    }
    bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
        text.append(s.data(), s.size());
        return true;
    }
    bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
        text.append(s.data(), s.size());
        keys.push_back(std::move(text));
        text = {};
        return true;
    }
    bool on_number_part(bj::string_view s, bj::error_code&) {
        text.append(s.data(), s.size());
        return true;
    }
    bool number(bj::string_view s) {
        text.append(s.data(), s.size());
        bool integer = text_is_integer(text);
        put(Json(JsonNumber{std::move(text), integer}));
        text = {};
        return true;
    }
    bool on_int64(std::int64_t, bj::string_view s, bj::error_code&) { return number(s); }
    bool on_uint64(std::uint64_t, bj::string_view s, bj::error_code&) { return number(s); }
    bool on_double(double, bj::string_view s, bj::error_code&) { return number(s); }
    bool on_bool(bool b, bj::error_code&) {
        put(Json(b));
        return true;
    }
    bool on_null(bj::error_code&) {
        put(Json());
        return true;
    }
    bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
    bool on_comment(bj::string_view, bj::error_code&) { return true; }
};

}  // namespace

Result<Json> parse_json(std::string_view text, JsonReadOptions options) {
    bj::parse_options po;
    po.max_depth = 512;
    bj::basic_parser<Builder> parser(po);
    parser.handler().options = options;
    bj::error_code ec;
    std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    if (parser.handler().duplicate)
        return fail("duplicate key \"" + parser.handler().duplicate_key + "\"");
    if (ec) return fail(ec.message());
    if (used != text.size()) return fail("trailing characters after the JSON value");
    return std::move(parser.handler().root);
}

// ---------------------------------------------------------------------------------------------
// Writers.

void append_json_string(std::string& out, std::string_view s) {
    // JSON text is UTF-8: a string that is not (a character cut in two) would make the whole
    // text unreadable, so each invalid sequence is written as U+FFFD instead.
    if (!is_valid_utf8(s)) return append_json_string(out, decode_utf8_lossy(s));
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 15]);
        }
    }
    out.append(s.data() + run, s.size() - run);
    out.push_back('"');
}

namespace {

void write(std::string& out, const Json& v, int indent, int depth) {
    auto newline = [&](int d) {
        if (indent < 0) return;
        out.push_back('\n');
        out.append(static_cast<std::size_t>(d * indent), ' ');
    };
    switch (v.kind()) {
        case Json::Kind::Null: out += "null"; break;
        case Json::Kind::Bool: out += v.as_bool() ? "true" : "false"; break;
        case Json::Kind::Number: out += v.as_number().text; break;
        case Json::Kind::String: append_json_string(out, v.as_string()); break;
        case Json::Kind::Array: {
            const auto& a = v.as_array();
            if (a.empty()) {
                out += "[]";
                break;
            }
            out.push_back('[');
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (i) out.push_back(',');
                newline(depth + 1);
                write(out, a[i], indent, depth + 1);
            }
            newline(depth);
            out.push_back(']');
            break;
        }
        case Json::Kind::Object: {
            const auto& o = v.as_object();
            if (o.empty()) {
                out += "{}";
                break;
            }
            out.push_back('{');
            for (std::size_t i = 0; i < o.size(); ++i) {
                if (i) out.push_back(',');
                newline(depth + 1);
                append_json_string(out, o[i].first);
                out += indent < 0 ? ":" : ": ";
                write(out, o[i].second, indent, depth + 1);
            }
            newline(depth);
            out.push_back('}');
            break;
        }
    }
}

}  // namespace

Json::Object sorted_members(Json::Object members) {
    // std::string compares as unsigned bytes, which is the ordinal order of the UTF-8 names.
    std::stable_sort(members.begin(), members.end(),
                     [](const Json::Member& a, const Json::Member& b) { return a.first < b.first; });
    // Of a run of equal names the last keeps its value (stable sort kept the source order).
    Json::Object out;
    out.reserve(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
        out.push_back(std::move(members[i]));
    }
    return out;
}

void sort_members_deep(Json& value) {
    if (value.is_array()) {
        for (auto& e : value.as_array()) sort_members_deep(e);
    } else if (value.is_object()) {
        for (auto& m : value.as_object()) sort_members_deep(m.second);
        value.as_object() = sorted_members(std::move(value.as_object()));
    }
}

std::string to_pretty_json(const Json& value) {
    std::string out;
    write(out, value, 2, 0);
    return out;
}

void append_compact_json(std::string& out, const Json& value) { write(out, value, -1, 0); }

std::string to_compact_json(const Json& value) {
    std::string out;
    append_compact_json(out, value);
    return out;
}

}  // namespace kestrel
