#include "links/links.hpp"

#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>

#include "app/settings.hpp"
#include "core/text.hpp"
#include "platform/fs.hpp"
#include "platform/link_handler.hpp"

namespace kestrel::links {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRecordFile = "link_handler.json";

platform::SchemeHandlerRequest request_for(const fs::path& program) {
    platform::SchemeHandlerRequest r;
    for (auto s : client::kLinkSchemes) r.schemes.emplace_back(s);
    r.program = program;
    r.display_name = "Kestrel Client";
    return r;
}

fs::path record_path(const app::Environment& env) { return env.data.ensure() / kRecordFile; }

// What handled each link before our first claim: {"saved": {scheme: …}}, as the platform saved it.
std::optional<Json> read_record(const app::Environment& env) {
    auto text = platform::read_file(record_path(env));
    if (!text || !is_valid_utf8(*text)) return std::nullopt;
    auto json = parse_json(*text);
    if (!json || !json->is_object()) return std::nullopt;
    const Json* saved = json->find("saved");
    if (!saved || !saved->is_object()) return std::nullopt;
    return *saved;
}

Status write_record(const app::Environment& env, const Json& saved) {
    Json record = Json::object();
    record.push("saved", saved);
    if (auto st = platform::write_file_atomic(record_path(env), to_pretty_json(record)); !st)
        return fail("Could not keep the previous link handlers: " + st.error());
    return {};
}

// Claims the links. What handles each link now is kept first, unless it is a registration of
// ours already: then what was kept before our first claim stays (a claim taken again after the
// program moved, or after a start that took the links back).
Status claim(const app::Environment& env, const platform::SchemeHandlerRequest& request) {
    Json kept = read_record(env).value_or(Json::object());
    Json saved = Json::object();
    for (const auto& scheme : request.schemes) {
        KTRY_ASSIGN(auto holder, platform::scheme_holder(scheme, request));
        const Json* earlier = kept.find(scheme);
        if (holder != platform::SchemeHolder::Other && earlier) {
            saved.push(scheme, *earlier);
        } else if (holder != platform::SchemeHolder::Other) {
            saved.push(scheme, platform::no_scheme_handler());
        } else {
            KTRY_ASSIGN(Json now, platform::save_scheme_handler(scheme, request));
            saved.push(scheme, std::move(now));
        }
    }
    KTRY(write_record(env, saved));
    return platform::claim_scheme_handlers(request);
}

// Gives each link that is still ours back to what was kept for it; a link another program has
// taken since stays with that program.
Status put_back(const app::Environment& env, const platform::SchemeHandlerRequest& request) {
    Json kept = read_record(env).value_or(Json::object());
    for (const auto& scheme : request.schemes) {
        KTRY_ASSIGN(auto holder, platform::scheme_holder(scheme, request));
        if (holder == platform::SchemeHolder::Other) continue;
        const Json* earlier = kept.find(scheme);
        KTRY(platform::restore_scheme_handler(scheme, earlier ? *earlier : platform::no_scheme_handler(), request));
    }
    KTRY(platform::finish_restore(request));
    std::error_code ec;
    fs::remove(record_path(env), ec);
    return {};
}

struct Inbox {
    std::mutex lock;
    std::deque<std::string> links;
};
Inbox& inbox() {
    static Inbox box;
    return box;
}

}  // namespace

Json handler_state_json(const HandlerState& s) {
    Json o = Json::object();
    o.push("enabled", s.enabled);
    o.push("ours", s.ours);
    return o;
}

Result<HandlerState> handler_state(const app::Environment& env, const fs::path& program) {
    HandlerState s;
    s.enabled = app::load_settings(env).openGameLinks;
    const auto request = request_for(program);
    s.ours = true;
    for (const auto& scheme : request.schemes) {
        KTRY_ASSIGN(auto holder, platform::scheme_holder(scheme, request));
        s.ours = s.ours && holder == platform::SchemeHolder::This;
    }
    return s;
}

Result<HandlerState> set_handler(const app::Environment& env, const fs::path& program, bool on) {
    auto request = request_for(program);
    if (on) {
        KTRY(claim(env, request));
    } else {
        KTRY(put_back(env, request));
    }
    app::AppSettings settings = app::load_settings(env);
    if (settings.openGameLinks != on) {
        settings.openGameLinks = on;
        KTRY(app::save_settings(env, settings));
    }
    return handler_state(env, program);
}

void reclaim_if_chosen(const app::Environment& env, const fs::path& program) {
    // Without a settings file the choice is off, and a start that shows no window (the program
    // stopping at once) leaves no data folder behind.
    if (platform::entry_kind(env.data.path() / "settings.json") != platform::EntryKind::File) return;
    if (!app::load_settings(env).openGameLinks) return;
    auto state = handler_state(env, program);
    if (state && !state->ours) (void)claim(env, request_for(program));
}

Status release(const app::Environment& env, const fs::path& program) { return put_back(env, request_for(program)); }

std::string instance_name(const app::DataFolder& data) {
    // FNV-1a of the folder's path: a short name that tells data folders apart, nothing secret.
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : platform::path_text(data.path())) h = (h ^ c) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return std::string("com.kestrelforge.client-") + hex;
}

void post_link(std::string link) {
    std::lock_guard guard(inbox().lock);
    inbox().links.push_back(std::move(link));
}

std::optional<std::string> take_link() {
    std::lock_guard guard(inbox().lock);
    if (inbox().links.empty()) return std::nullopt;
    std::string link = std::move(inbox().links.front());
    inbox().links.pop_front();
    return link;
}

}  // namespace kestrel::links
