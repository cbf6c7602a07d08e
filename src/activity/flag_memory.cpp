#include "activity/flag_memory.hpp"

#include <chrono>
#include <cctype>

#include "platform/fs.hpp"

namespace kestrel::activity {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFileName = "flag_memory.json";

fs::path memory_path(const app::Environment& env) { return env.data.ensure() / std::string(kFileName); }

std::uint64_t uint_or_zero(const Json* v) {
    if (!v) return 0;
    auto n = v->to_uint64();
    return n ? *n : 0;
}

Json memory_to_json(const FlagMemory& m) {
    Json o = Json::object();
    o.push("seen", seen_to_json(m));
    o.push("written", m.written);
    o.push("writtenAt", Json::from_uint(m.written_at));
    o.push("lastLog", m.last_log);
    o.push("lastLogDenied", Json::from_uint(m.last_log_denied));
    return o;
}

Status store(const app::Environment& env, const FlagMemory& m) {
    return platform::write_file_atomic(memory_path(env), to_pretty_json(memory_to_json(m)));
}

bool digits(std::string_view s) {
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return !s.empty();
}

int number(std::string_view s) {
    int n = 0;
    for (char c : s) n = n * 10 + (c - '0');
    return n;
}

}  // namespace

Json seen_flag_to_json(const SeenFlag& s) {
    Json one = Json::object();
    one.push("standing", s.applied ? "applied" : "denied");
    one.push("at", Json::from_uint(s.at));
    return one;
}

Json seen_to_json(const FlagMemory& m) {
    Json seen = Json::object();
    for (const auto& [key, s] : m.seen) seen.push(key, seen_flag_to_json(s));
    return seen;
}

FlagMemory read_flag_memory(const app::Environment& env) {
    FlagMemory m;
    auto text = platform::read_file(memory_path(env));
    if (!text) return m;
    auto json = parse_json(*text);
    if (!json || !json->is_object()) return m;
    if (const Json* seen = json->find("seen"); seen && seen->is_object()) {
        for (const auto& [key, v] : seen->as_object()) {
            const Json* standing = v.find("standing");
            if (!standing || !standing->is_string()) continue;
            m.seen[key] = SeenFlag{standing->as_string() == "applied", uint_or_zero(v.find("at"))};
        }
    }
    if (const Json* w = json->find("written"); w && w->is_object()) m.written = *w;
    m.written_at = uint_or_zero(json->find("writtenAt"));
    if (const Json* l = json->find("lastLog"); l && l->is_string()) m.last_log = l->as_string();
    m.last_log_denied = uint_or_zero(json->find("lastLogDenied"));
    return m;
}

Status remember_written_flags(const app::Environment& env, const Json& flags) {
    FlagMemory m = read_flag_memory(env);
    m.written = flags.is_object() ? flags : Json::object();
    m.written_at = env.clock();
    return store(env, m);
}

Status remember_session(const app::Environment& env, std::string_view log_name, std::uint64_t started,
                        const std::set<std::string, std::less<>>& denied) {
    FlagMemory m = read_flag_memory(env);
    if (m.last_log == log_name && m.last_log_denied == denied.size()) return {};
    for (const std::string& key : denied) m.seen[key] = SeenFlag{false, started};
    // Only a map written before the game began is the one it started with.
    if (m.written_at != 0 && m.written_at <= started && m.written.is_object()) {
        for (const auto& [key, value] : m.written.as_object()) {
            (void)value;
            if (!denied.contains(key)) m.seen[key] = SeenFlag{true, started};
        }
    }
    m.last_log = std::string(log_name);
    m.last_log_denied = denied.size();
    return store(env, m);
}

std::optional<std::uint64_t> log_start_time(std::string_view name) {
    // The stamp is the part between underscores shaped yyyymmddThhmmssZ.
    for (std::size_t at = name.find('_'); at != std::string_view::npos; at = name.find('_', at + 1)) {
        std::string_view s = name.substr(at + 1, 16);
        if (s.size() != 16 || s[8] != 'T' || s[15] != 'Z' || !digits(s.substr(0, 8)) || !digits(s.substr(9, 6)))
            continue;
        using namespace std::chrono;
        year_month_day day{year{number(s.substr(0, 4))}, month{static_cast<unsigned>(number(s.substr(4, 2)))},
                           std::chrono::day{static_cast<unsigned>(number(s.substr(6, 2)))}};
        if (!day.ok()) continue;
        auto secs = sys_days{day}.time_since_epoch() + hours{number(s.substr(9, 2))} +
                    minutes{number(s.substr(11, 2))} + seconds{number(s.substr(13, 2))};
        return static_cast<std::uint64_t>(duration_cast<seconds>(secs).count());
    }
    return std::nullopt;
}

}  // namespace kestrel::activity
