#include "flags/standing.hpp"

#include <cmath>
#include <cstdlib>

#include "platform/fs.hpp"

namespace kestrel::flags {

extern const std::string_view kFlagTableText;

namespace {

const Json* find_entry(std::string_view key) {
    const Json* list = flag_table().find("flags");
    if (!list || !list->is_array()) return nullptr;
    for (const Json& e : list->as_array())
        if (const Json* k = e.find("key"); k && k->is_string() && k->as_string() == key) return &e;
    return nullptr;
}

// The game reads "True"/"false" as well as JSON booleans.
std::optional<bool> as_flag_bool(const Json& v) {
    if (v.is_bool()) return v.as_bool();
    if (!v.is_string()) return std::nullopt;
    std::string s;
    for (char c : v.as_string()) s += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (s == "true") return true;
    if (s == "false") return false;
    return std::nullopt;
}

// An integer given as a number or as its text ("4").
std::optional<double> as_flag_int(const Json& v) {
    std::optional<double> d;
    if (v.is_number()) {
        d = v.to_double();
    } else if (v.is_string() && !v.as_string().empty()) {
        const std::string& s = v.as_string();
        char* end = nullptr;
        double parsed = std::strtod(s.c_str(), &end);
        if (end == s.c_str() + s.size() && std::isfinite(parsed)) d = parsed;
    }
    if (!d || std::floor(*d) != *d) return std::nullopt;
    return d;
}

bool type_fits(const Json& entry, const Json& value) {
    const Json* type = entry.find("type");
    if (!type || !type->is_string()) return true;
    if (type->as_string() == "bool") return as_flag_bool(value).has_value();
    if (type->as_string() == "int") return as_flag_int(value).has_value();
    return true;
}

}  // namespace

std::string_view flag_table_text() { return kFlagTableText; }

const Json& flag_table() {
    // The text is part of the program and checked by its tests; a table that would not parse
    // counts as empty rather than failing every caller.
    static const Json table = [] {
        auto parsed = parse_json(kFlagTableText);
        return parsed && parsed->is_object() ? *parsed : Json::object();
    }();
    return table;
}

AllowList builtin_allowlist() {
    AllowList list;
    if (const Json* l = flag_table().find("list"))
        if (const Json* d = l->find("date"); d && d->is_string()) list.date = d->as_string();
    if (const Json* flags = flag_table().find("flags"); flags && flags->is_array())
        for (const Json& e : flags->as_array()) {
            const Json* k = e.find("key");
            const Json* a = e.find("allowed");
            if (k && k->is_string() && a && a->is_bool() && a->as_bool()) list.flags.insert(k->as_string());
        }
    return list;
}

Json allowlist_to_json(const AllowList& list) {
    Json flags = Json::array();
    for (const std::string& k : list.flags) flags.push(Json(k));
    Json o = Json::object();
    o.push("source", list.fetched ? "fetched" : "builtin");
    o.push("fetchedAt", list.fetched ? Json::from_uint(list.fetched_at) : Json());
    o.push("date", list.date);
    o.push("allowed", std::move(flags));
    return o;
}

namespace {
constexpr std::string_view kAllowlistFile = "allowlist.json";
}

AllowList allowlist_in_force(const app::Environment& env) {
    AllowList builtin = builtin_allowlist();
    auto text = platform::read_file(env.data.ensure() / std::string(kAllowlistFile));
    if (!text) return builtin;
    auto json = parse_json(*text);
    if (!json || !json->is_object()) return builtin;
    const Json* at = json->find("fetchedAt");
    const Json* names = json->find("allowed");
    if (!at || !at->to_uint64() || !names || !names->is_array() || names->as_array().empty()) return builtin;
    AllowList list;
    for (const Json& n : names->as_array()) {
        if (!n.is_string()) return builtin;
        list.flags.insert(n.as_string());
    }
    list.fetched = true;
    list.fetched_at = *at->to_uint64();
    list.date = builtin.date;
    return list;
}

Status store_fetched_allowlist(const app::Environment& env, const std::set<std::string, std::less<>>& flags) {
    Json names = Json::array();
    for (const std::string& n : flags) names.push(Json(n));
    Json o = Json::object();
    o.push("fetchedAt", Json::from_uint(env.clock()));
    o.push("allowed", std::move(names));
    return platform::write_file_atomic(env.data.ensure() / std::string(kAllowlistFile), to_pretty_json(o));
}

std::optional<bool> value_accepted(std::string_view key, const Json& value, const Json& flags) {
    const Json* entry = find_entry(key);
    if (!entry) return std::nullopt;
    if (!type_fits(*entry, value)) return false;
    if (const Json* needs = entry->find("requires"); needs && needs->is_object()) {
        for (const auto& [other, wanted] : needs->as_object()) {
            const Json* have = flags.find(other);
            if (!have) return false;
            auto a = as_flag_bool(*have);
            auto b = as_flag_bool(wanted);
            if (!a || !b || *a != *b) return false;
        }
    }
    const Json* values = entry->find("values");
    if (!values || !values->is_object()) return true;
    auto n = as_flag_int(value);
    if (!n) return false;
    if (const Json* one_of = values->find("oneOf"); one_of && one_of->is_array()) {
        for (const Json& v : one_of->as_array())
            if (v.to_double() == n) return true;
        return false;
    }
    const Json* min = values->find("min");
    const Json* max = values->find("max");
    if (min && min->to_double() && *n < *min->to_double()) return false;
    if (max && max->to_double() && *n > *max->to_double()) return false;
    return true;
}

Json flag_standings(const Json& flags, const AllowList& list, const activity::FlagMemory& memory) {
    Json out = Json::object();
    if (!flags.is_object()) return out;
    for (const auto& [key, value] : flags.as_object()) {
        Json one = Json::object();
        bool allowed = list.flags.contains(key);
        if (auto seen = memory.seen.find(key); seen != memory.seen.end()) {
            one = activity::seen_flag_to_json(seen->second);
        } else {
            one.push("standing", allowed ? "allowed" : "ignored");
        }
        if (allowed)
            if (auto ok = value_accepted(key, value, flags)) one.push("accepted", *ok);
        out.push(key, std::move(one));
    }
    return out;
}

}  // namespace kestrel::flags
