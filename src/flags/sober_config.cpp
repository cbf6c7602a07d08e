#include "flags/sober_config.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "client/kind.hpp"
#include "client/process.hpp"
#include "core/text.hpp"
#include "flags/backups.hpp"
#include "platform/fs.hpp"

namespace kestrel::flags {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRunning = "Close Sober first: it rewrites its settings when it exits.";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_space(std::string_view t, std::size_t i) {
    while (i < t.size() && is_space(t[i])) ++i;
    return i;
}

// Just past the string literal that starts at `i` (a quote).
std::size_t skip_string(std::string_view t, std::size_t i) {
    for (++i; i < t.size(); ++i) {
        if (t[i] == '\\') ++i;
        else if (t[i] == '"') return i + 1;
    }
    return t.size();
}

// Just past the value that starts at `i`. The text is known to be valid JSON.
std::size_t skip_value(std::string_view t, std::size_t i) {
    if (i >= t.size()) return i;
    if (t[i] == '"') return skip_string(t, i);
    if (t[i] == '{' || t[i] == '[') {
        int depth = 0;
        while (i < t.size()) {
            char c = t[i];
            if (c == '"') {
                i = skip_string(t, i);
                continue;
            }
            if (c == '{' || c == '[') ++depth;
            else if (c == '}' || c == ']') {
                if (--depth == 0) return i + 1;
            }
            ++i;
        }
        return i;
    }
    while (i < t.size() && t[i] != ',' && t[i] != '}' && t[i] != ']' && !is_space(t[i])) ++i;
    return i;
}

struct TopMember {
    std::string key;  // decoded
    std::size_t key_begin = 0;
    std::size_t value_begin = 0;
    std::size_t value_end = 0;
};

struct TopLevel {
    std::size_t open = 0;   // the object's '{'
    std::size_t close = 0;  // its '}'
    std::vector<TopMember> members;
};

// The top-level members of a JSON object text with their byte positions.
TopLevel top_level(std::string_view t) {
    TopLevel out;
    std::size_t i = skip_space(t, 0);
    out.open = i;
    i = skip_space(t, i + 1);
    while (i < t.size() && t[i] != '}') {
        TopMember m;
        m.key_begin = i;
        std::size_t key_end = skip_string(t, i);
        // The key decoded by the one JSON reader, escapes and all.
        auto key = parse_json(t.substr(i, key_end - i));
        if (key && key->is_string()) m.key = key->as_string();
        i = skip_space(t, key_end);
        i = skip_space(t, i + 1);  // ':'
        m.value_begin = i;
        m.value_end = skip_value(t, i);
        out.members.push_back(std::move(m));
        i = skip_space(t, out.members.back().value_end);
        if (i < t.size() && t[i] == ',') i = skip_space(t, i + 1);
    }
    out.close = i;
    return out;
}

// The white space before the member's key on its line; "" when the key does not begin a line.
std::string indent_of(std::string_view t, std::size_t key_begin) {
    std::size_t b = key_begin;
    while (b > 0 && (t[b - 1] == ' ' || t[b - 1] == '\t')) --b;
    if (b > 0 && t[b - 1] != '\n') return "";
    return std::string(t.substr(b, key_begin - b));
}

// A value written at the given indentation, one level of its own being as deep as that one (a
// file indented by four spaces stays so); a member that does not begin a line gets two spaces.
std::string indented(const Json& value, std::string_view indent) {
    const std::string_view unit = indent.empty() ? std::string_view("  ") : indent;
    const std::string pretty = to_pretty_json(value);
    std::string out;
    std::size_t start = 0;
    for (bool first = true; start <= pretty.size(); first = false) {
        std::size_t end = pretty.find('\n', start);
        if (end == std::string::npos) end = pretty.size();
        std::string_view line(pretty.data() + start, end - start);
        if (!first) {
            out.push_back('\n');
            out += indent;
            std::size_t spaces = line.find_first_not_of(' ');
            if (spaces == std::string_view::npos) spaces = line.size();
            for (std::size_t level = 0; level < spaces / 2; ++level) out += unit;
            line.remove_prefix(spaces);
        }
        out += line;
        start = end + 1;
    }
    return out;
}

Result<Json> parse_object(std::string_view text) {
    auto json = parse_json(skip_utf8_bom(text));
    if (!json) return fail(json.error());
    if (!json->is_object()) return fail("its root is not a JSON object");
    return std::move(*json);
}

bool present(const fs::path& p) { return platform::entry_kind(p) != platform::EntryKind::Missing; }

Status refuse_while_running() {
    if (client::find_game_process(client::ClientKind::Sober).found) return fail(std::string(kRunning));
    return {};
}

// Reads config.json for a change: its text ("" when missing). Error: unreadable, or not an object.
Result<std::string> config_text_for_change(const fs::path& config) {
    if (!present(config)) return std::string();
    auto text = platform::read_file(config);
    if (!text) return fail("Failed reading Sober's config.json: " + text.error());
    if (auto json = parse_object(*text); !json)
        return fail("Sober's config.json is not valid JSON (" + json.error() +
                    "), so it was left as it is: Sober will not start until it is mended.");
    return std::move(*text);
}

// Replaces config.json with `bytes` after a snapshot of what is there. Answers the snapshot.
Result<std::optional<fs::path>> write_config(const app::Environment& env, const fs::path& config,
                                             std::string_view bytes) {
    std::error_code ec;
    fs::create_directories(config.parent_path(), ec);
    if (ec) return fail("Failed creating Sober's config folder: " + platform::describe(ec));
    std::optional<fs::path> snapshot;
    if (present(config)) {
        snapshot = take_snapshot(env, config, kSoberSnapshotPrefix);
        // Sober's settings are the user's own: no copy, no write.
        if (!snapshot) return fail("Failed taking a snapshot of Sober's config.json; nothing was written.");
    }
    if (auto st = platform::write_file_atomic_or_in_place(config, bytes); !st)
        return fail("Failed writing Sober's config.json: " + st.error());
    return snapshot;
}

Result<std::optional<fs::path>> set_member(const app::Environment& env, const fs::path& folder, std::string_view key,
                                           const Json& value) {
    KTRY(refuse_while_running());
    const fs::path config = client::sober_config_file(folder);
    KTRY_ASSIGN(std::string text, config_text_for_change(config));
    if (text.empty()) text = "{}";
    KTRY_ASSIGN(std::string bytes, with_member(text, key, value));
    return write_config(env, config, bytes);
}

std::string_view flags_key() { return client::kind_info(client::ClientKind::Sober).flags_key; }

}  // namespace

bool is_sober(const fs::path& version_dir) {
    return client::kind_info(client::kind_of_install(version_dir)).flags == client::FlagStore::SettingsKey;
}

Result<std::string> with_member(std::string_view text, std::string_view key, const Json& value) {
    std::string_view body = skip_utf8_bom(text);
    const std::size_t bom = text.size() - body.size();
    KTRY(parse_object(body));
    TopLevel top = top_level(body);
    std::string out(text.substr(0, bom));
    // Of a name given twice the reader takes the first; so does this.
    for (const TopMember& m : top.members) {
        if (m.key != key) continue;
        out += body.substr(0, m.value_begin);
        out += indented(value, indent_of(body, m.key_begin));
        out += body.substr(m.value_end);
        return out;
    }
    std::string member;
    append_json_string(member, key);
    member += ": ";
    if (top.members.empty()) {
        out += body.substr(0, top.open + 1);
        out += "\n  " + member + indented(value, "  ") + "\n";
        out += body.substr(top.close);
        return out;
    }
    const TopMember& last = top.members.back();
    const std::string indent = indent_of(body, top.members.front().key_begin);
    out += body.substr(0, last.value_end);
    out += (indent.empty() ? std::string(",") : ",\n" + indent) + member + indented(value, indent);
    out += body.substr(last.value_end);
    return out;
}

Result<FlagWriteResult> apply_sober_flags(const app::Environment& env, const fs::path& folder, const Json& flags) {
    Json map = sorted_flag_map(flags);
    FlagWriteResult result;
    result.appliedCount = map.as_object().size();
    result.clientSettingsWritten = client::sober_config_file(folder);
    KTRY_ASSIGN(result.backupPath, set_member(env, folder, flags_key(), map));
    return result;
}

namespace {

constexpr std::string_view kGraphicsModes[] = {"quality", "balanced", "performance"};
constexpr std::string_view kTouchModes[] = {"off", "on", "fake-on"};
constexpr SoberOption kOptions[] = {
    {"bring_back_oof", {}},
    {"discord_rpc_enabled", {}},
    {"discord_rpc_show_join_button", {}},
    {"enable_hidpi", {}},
    {"enable_gamemode", {}},
    {"close_on_leave", {}},
    {"server_location_indicator_enabled", {}},
    {"use_opengl", {}},
    {"use_libsecret", {}},
    {"graphics_optimization_mode", kGraphicsModes},
    {"touch_mode", kTouchModes},
};

}  // namespace

std::span<const SoberOption> sober_options() { return kOptions; }

Result<SoberOptionValue> decode_arg(const Json& value, app::ArgTag<SoberOptionValue>) {
    if (!value.is_bool() && !value.is_string()) return fail("expected true, false or a text");
    return SoberOptionValue{value};
}

Result<Json> read_sober_options(const fs::path& folder) {
    KTRY_ASSIGN(Json config, read_sober_config(folder));
    Json out = Json::object();
    for (const SoberOption& option : kOptions) {
        const Json* v = config.find(option.key);
        out.push(std::string(option.key), v ? *v : Json());
    }
    return out;
}

Status set_sober_option(const app::Environment& env, const fs::path& folder, std::string_view key, const Json& value) {
    const SoberOption* option = nullptr;
    for (const SoberOption& o : kOptions)
        if (o.key == key) option = &o;
    if (!option) return fail("\"" + std::string(key) + "\" is not one of Sober's options.");
    const bool fits = option->choices.empty()
                          ? value.is_bool()
                          : value.is_string() && std::ranges::find(option->choices, std::string_view(value.as_string())) !=
                                                     option->choices.end();
    if (!fits) return fail("Sober's option \"" + std::string(key) + "\" does not take " + to_compact_json(value) + ".");
    KTRY(set_member(env, folder, key, value));
    return {};
}

Result<Json> read_sober_config(const fs::path& folder) {
    const fs::path config = client::sober_config_file(folder);
    if (!present(config)) return Json::object();
    auto text = platform::read_file(config);
    if (!text) return fail("Failed reading flags: " + text.error());
    auto json = parse_object(*text);
    if (!json) return fail("Invalid Sober config.json: " + json.error());
    return std::move(*json);
}

Result<Json> read_sober_flags(const fs::path& folder) {
    KTRY_ASSIGN(Json config, read_sober_config(folder));
    const Json* flags = config.find(flags_key());
    if (!flags || flags->is_null()) return Json::object();
    if (!flags->is_object()) return fail("Sober's config.json holds no flag map in \"fflags\".");
    return sorted_flag_map(*flags);
}

Result<std::string> reset_sober_flags(const app::Environment& env, const fs::path& folder) {
    KTRY(set_member(env, folder, flags_key(), Json::object()));
    return std::string("Cleared the flags in Sober's config.json; its other settings were kept.");
}

Result<FlagWriteResult> restore_sober_config(const app::Environment& env, const fs::path& snapshot,
                                             const fs::path& folder) {
    KTRY(refuse_while_running());
    auto text = platform::read_file(snapshot);
    if (!text) return fail("Failed reading backup: " + text.error());
    auto json = parse_object(*text);
    if (!json) return fail("Backup JSON invalid: " + json.error());
    const fs::path config = client::sober_config_file(folder);
    FlagWriteResult result;
    const Json* flags = json->find(flags_key());
    result.appliedCount = flags && flags->is_object() ? sorted_flag_map(*flags).as_object().size() : 0;
    result.clientSettingsWritten = config;
    // A config.json that is not JSON is still the user's: the snapshot before the restore keeps it.
    KTRY_ASSIGN(result.backupPath, write_config(env, config, *text));
    return result;
}

}  // namespace kestrel::flags
