#include "activity/names.hpp"

#include <chrono>
#include <map>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "core/guarded.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "platform/web.hpp"

namespace kestrel::activity {

namespace {

struct KnownGame {
    std::string_view place_id;
    std::string_view name;
};

constexpr KnownGame kKnownGames[] = {
    {"189707", "Natural Disaster Survival"},
    {"286090429", "Arsenal"},
    {"142823291", "Murder Mystery 2"},
    {"9391468976", "Jujutsu Shenanigans"},
    {"2753915549", "Blox Fruits"},
    {"4442272183", "Blox Fruits"},
    {"7449423635", "Blox Fruits"},
    {"4111023553", "Deepwoken"},
    {"2788229376", "Da Hood"},
    {"6872265039", "BedWars"},
    {"10449761463", "The Strongest Battlegrounds"},
    {"13076380114", "The Strongest Battlegrounds"},
    {"16732694052", "Fisch"},
    {"17625359962", "RIVALS"},
    {"13772394625", "Blade Ball"},
};

// Process-wide values shared with the lookup threads. Each has its own lock and no code holds
// two of them at once. They are never destroyed: detached lookups may still finish while the
// program exits. A map or set that a failed insert left behind is unchanged (the standard
// containers promise that), so these are used also when poisoned.
using RegionCache = Guarded<std::map<std::string, std::string, std::less<>>>;
using PendingLookups = Guarded<std::set<std::string, std::less<>>>;

RegionCache& cache() {
    static auto* c = new RegionCache;
    return *c;
}
PendingLookups& pending() {
    static auto* p = new PendingLookups;
    return *p;
}
Guarded<std::optional<std::string>>& host_override() {
    static auto* h = new Guarded<std::optional<std::string>>;
    return *h;
}

constexpr auto kLookupLimit = std::chrono::seconds(3);

// A field as the script's string interpolation prints it.
std::string field_text(const Json& object, std::string_view key) {
    const Json* v = object.find(key);
    if (!v) return {};
    if (v->is_string()) return v->as_string();
    if (v->is_number()) return v->as_number().text;
    if (v->is_bool()) return v->as_bool() ? "True" : "False";
    return {};
}

// What the lookup script prints for the service's response: "{city}, {countryCode}" when the
// service answered "success", nothing otherwise.
std::string region_text(const platform::HttpResponse& response) {
    if (response.status >= 400) return {};
    auto body = parse_json(response.body);
    if (!body || !body->is_object()) return {};
    const Json* status = body->find("status");
    if (!status || !status->is_string() || status->as_string() != "success") return {};
    return field_text(*body, "city") + ", " + field_text(*body, "countryCode");
}

// What the lookup printed: empty when the service did not answer "success".
std::string ask_service(const std::string& cleaned) {
    std::string host = geo_host();
    platform::WebQuery query;
    query.url = "http://" + host + "/json/" + cleaned + "?fields=status,city,region,countryCode";
    query.timeout = kLookupLimit;
    query.windows_script = region_lookup_script(host, cleaned);
    query.read_response = region_text;
    return platform::ask_web_service(query);
}

void lookup_thread(std::string address) {
    std::string region = look_up_region(address);
    // Store first, then clear the pending entry: a caller that misses the cache in between
    // may start a second lookup, whose result simply replaces this one.
    cache().lock()->insert_or_assign(address, std::move(region));
    pending().lock()->erase(address);
}

// Starts the lookup of one address on a thread of its own; false when no thread can be started.
bool start_lookup(const std::string& address) {
    try {
        std::thread(lookup_thread, address).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace

std::string game_name(std::string_view place_id) {
    for (const auto& g : kKnownGames)
        if (g.place_id == place_id) return std::string(g.name);
    return "Place " + std::string(place_id);
}

std::string clean_address(std::string_view address) {
    std::string out;
    for (char c : address)
        if ((c >= '0' && c <= '9') || c == '.') out.push_back(c);
    return out;
}

bool needs_network_lookup(std::string_view cleaned) {
    return !cleaned.empty() && !cleaned.starts_with("10.") && !cleaned.starts_with("127.") &&
           !cleaned.starts_with("192.168.");
}

std::string region_lookup_script(std::string_view host, std::string_view cleaned) {
    std::string s = "$r = Invoke-RestMethod -Uri 'http://";
    s += host;
    s += "/json/";
    s += cleaned;
    s += "?fields=status,city,region,countryCode' -TimeoutSec 3; if ($r.status -eq 'success') { Write-Output "
         "\"$($r.city), $($r.countryCode)\" }";
    return s;
}

std::string look_up_region(const std::string& address) {
    std::string cleaned = clean_address(address);
    if (!needs_network_lookup(cleaned)) return cleaned;
    std::string text = output_text(ask_service(cleaned));
    if (text.empty() || text == ",") return cleaned;
    return text;
}

std::string region_of(const std::string& address) {
    if (auto found = cached_region(address)) return *found;
    const bool first = pending().lock()->insert(address).second;
    // No thread: the address is left free for a later call to try again.
    if (first && !start_lookup(address)) pending().lock()->erase(address);
    return address;
}

void set_geo_host_for_tests(std::optional<std::string> host) { *host_override().lock() = std::move(host); }

std::string geo_host() {
    if (auto host = host_override().lock(); *host) return **host;
    return KESTREL_GEO_HOST;
}

std::optional<std::string> cached_region(const std::string& address) {
    auto regions = cache().lock();
    if (auto it = regions->find(address); it != regions->end()) return it->second;
    return std::nullopt;
}

bool region_lookup_pending(const std::string& address) { return pending().lock()->contains(address); }

}  // namespace kestrel::activity
