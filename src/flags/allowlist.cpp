#include "flags/allowlist.hpp"

#include <chrono>

#include "core/base64.hpp"
#include "core/guarded.hpp"
#include "core/json.hpp"
#include "flags/standing.hpp"
#include "platform/web_thread.hpp"

namespace kestrel::flags {

namespace {

constexpr auto kRequestLimit = std::chrono::seconds(5);
// The application's settings hold every flag the service knows (well above a megabyte of
// text in the answer): the limit stops a runaway answer, not the real one.
constexpr std::size_t kMaxAnswerBytes = 8 << 20;
constexpr std::size_t kMaxNames = 1000;
constexpr std::size_t kMaxNameBytes = 100;
constexpr std::string_view kPath = "/v2/settings/application/PCDesktopClient";

struct FetchState {
    std::optional<std::string> test_host;
    bool busy = false;
    bool closing = false;
    std::uint64_t failed_at = 0;
};

// Never destroyed: a fetch that the program's exit lets go may still finish while it ends.
Guarded<FetchState>& fetch_state() {
    static auto* s = new Guarded<FetchState>;
    return *s;
}

bool flag_name(std::string_view s) {
    if (s.empty() || s.size() > kMaxNameBytes) return false;
    for (char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// The Windows script prints the answer's bytes in Base64 when the service answered 200 within
// the limit; the address is the build's or the loopback one and holds no quote.
std::string fetch_script(const std::string& url) {
    return "$ProgressPreference = 'SilentlyContinue'; try { $r = Invoke-WebRequest -UseBasicParsing -Uri '" + url +
           "' -TimeoutSec " + std::to_string(kRequestLimit.count()) +
           "; if ($r.StatusCode -eq 200 -and $r.RawContentStream.Length -le " + std::to_string(kMaxAnswerBytes) +
           ") { [Convert]::ToBase64String($r.RawContentStream.ToArray()) } } catch { }";
}

std::optional<std::string> ask(const platform::WebQuery& q) {
    if (q.url.empty()) return std::nullopt;
    std::string printed = platform::ask_web_service(q);
    if (printed.empty()) return std::nullopt;
    auto bytes = base64_decode(printed);
    if (!bytes || bytes->empty() || bytes->size() > kMaxAnswerBytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// Whether a fetch is due; marks it started when it is.
bool claim_fetch(const app::Environment& env, std::uint64_t now) {
    AllowList in_force = allowlist_in_force(env);
    if (in_force.fetched && now < in_force.fetched_at + kAllowlistRefreshSeconds) return false;
    auto s = fetch_state().lock();
    if (s->busy || s->closing || (s->failed_at != 0 && now < s->failed_at + kAllowlistRetrySeconds)) return false;
    s->busy = true;
    return true;
}

void run(app::Environment env) {
    bool ok = fetch_allowlist(env);
    auto s = fetch_state().lock();
    s->failed_at = ok ? 0 : env.clock();
    s->busy = false;
}


}  // namespace

platform::WebQuery allowlist_query() {
    std::optional<std::string> host = fetch_state().lock()->test_host;
    std::string base = host ? "http://" + *host : std::string(KESTREL_CLIENT_SETTINGS_API);
    platform::WebQuery q;
    // Only the service itself over HTTPS (or the tests' loopback stand-in) is asked.
    if (!host && !base.starts_with("https://")) return q;
    if (base.find('\'') != std::string::npos) return q;
    q.url = base + std::string(kPath);
    q.windows_script = fetch_script(q.url);
    q.timeout = kRequestLimit;
    q.read_response = [](const platform::HttpResponse& r) -> std::string {
        if (r.status != 200 || r.body.size() > kMaxAnswerBytes) return {};
        return base64_encode(r.body);
    };
    return q;
}

Result<std::set<std::string, std::less<>>> allowlist_of(std::string_view answer) {
    KTRY_ASSIGN(Json root, parse_json(answer));
    const Json* settings = root.is_object() ? root.find("applicationSettings") : nullptr;
    const Json* value = settings && settings->is_object() ? settings->find("DFStringAllowedPublicFlags") : nullptr;
    if (!value || !value->is_string()) return fail("the answer holds no list of allowed flags");
    auto decoded = base64_decode(value->as_string());
    if (!decoded) return fail("the list of allowed flags is not Base64");
    KTRY_ASSIGN(Json list, parse_json(std::string_view(reinterpret_cast<const char*>(decoded->data()), decoded->size())));
    const Json* allowed = list.is_object() ? list.find("Allowed") : nullptr;
    if (!allowed || !allowed->is_array() || allowed->as_array().empty() || allowed->as_array().size() > kMaxNames)
        return fail("the list of allowed flags is not a list of names");
    std::set<std::string, std::less<>> names;
    for (const Json& n : allowed->as_array()) {
        if (!n.is_string() || !flag_name(n.as_string())) return fail("the list of allowed flags holds a bad name");
        names.insert(n.as_string());
    }
    return names;
}

bool fetch_allowlist(const app::Environment& env) {
    auto answer = ask(allowlist_query());
    if (!answer) return false;
    auto names = allowlist_of(*answer);
    if (!names) return false;
    return store_fetched_allowlist(env, *names).has_value();
}

bool refresh_allowlist_if_due(const app::Environment& env) {
    if (!claim_fetch(env, env.clock())) return false;
    // Ended at the program's exit before the web library's own clean-up, as the game names' is.
    static platform::WebRequestThread thread([] { fetch_state().lock()->closing = true; });
    if (thread.start([env] { run(env); })) return true;
    fetch_state().lock()->busy = false;
    return false;
}

void set_allowlist_host_for_tests(std::optional<std::string> host) { fetch_state().lock()->test_host = std::move(host); }

bool allowlist_fetch_idle() { return !fetch_state().lock()->busy; }

void forget_allowlist_backoff() { fetch_state().lock()->failed_at = 0; }

}  // namespace kestrel::flags
