#include "activity/names.hpp"

#include <atomic>
#include <chrono>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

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
// two of them at once. They are never destroyed: lookups that the program's exit lets go (see
// LookupThreads) may still finish while it ends. A map or set that a failed insert left behind is unchanged (the standard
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
constexpr std::size_t kMaxRegionAnswerBytes = 16 * 1024;  // the answer is a few dozen bytes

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
    query.max_bytes = kMaxRegionAnswerBytes;
    query.windows_script = region_lookup_script(host, cleaned);
    query.read_response = region_text;
    return platform::ask_web_service(query);
}

void run_lookup(const std::string& address) {
    std::string region = look_up_region(address);
    // Store first, then clear the pending entry: a caller that misses the cache in between
    // may start a second lookup, whose result simply replaces this one.
    cache().lock()->insert_or_assign(address, std::move(region));
    pending().lock()->erase(address);
}

// The lookup threads, so that the program's exit can end them first. Made on the command
// thread before the first lookup starts, after the web library is set up: as a static it is then
// destroyed at exit before that library's own clean-up runs (which would pull TLS state from
// under a transfer), and its destructor cancels the requests and waits for the threads, which
// a cancelled request lets go within a moment. Where requests cannot be cancelled (PowerShell
// children on Windows, which the end of the process simply leaves) the threads are let go.
class LookupThreads {
public:
    LookupThreads() { platform::prepare_web_requests(); }
    ~LookupThreads() { stop(); }
    LookupThreads(const LookupThreads&) = delete;
    LookupThreads& operator=(const LookupThreads&) = delete;

    // Starts the lookup of one address on a thread of its own; false when the program is ending
    // or no thread can be started.
    bool start(const std::string& address) {
        std::vector<std::thread> finished;
        bool started = false;
        {
            auto entries = entries_.lock();
            if (entries->closing) return false;
            for (auto it = entries->running.begin(); it != entries->running.end();) {
                if (it->finished->load()) {
                    finished.push_back(std::move(it->thread));
                    it = entries->running.erase(it);
                } else {
                    ++it;
                }
            }
            // The record first, so that a thread once started is always recorded.
            Entry& entry = entries->running.emplace_back();
            entry.finished = std::make_shared<std::atomic<bool>>(false);
            try {
                entry.thread = std::thread([flag = entry.finished, address] {
                    run_lookup(address);
                    flag->store(true);
                });
                started = true;
            } catch (const std::system_error&) {
                entries->running.pop_back();
            }
        }
        for (auto& t : finished) t.join();  // already past their last step
        return started;
    }

    void stop() {
        std::list<Entry> running;
        {
            auto entries = entries_.lock();
            entries->closing = true;
            running.swap(entries->running);
        }
        const bool ended = platform::cancel_web_requests();
        for (auto& e : running) {
            if (ended) e.thread.join();
            else e.thread.detach();
        }
    }

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;  // set by the thread as its last step
    };
    struct Entries {
        std::list<Entry> running;
        bool closing = false;
    };
    Guarded<Entries> entries_;
};

bool start_lookup(const std::string& address) {
    static LookupThreads threads;
    return threads.start(address);
}

}  // namespace

std::string fit_for_page(std::string_view text) {
    constexpr std::size_t kLimit = 64;
    std::string valid = strip_hidden_controls(text);
    // Each character starts with a byte that is not a continuation byte (10xxxxxx).
    std::size_t chars = 0, cut = valid.size();
    for (std::size_t i = 0; i < valid.size(); ++i) {
        if ((static_cast<unsigned char>(valid[i]) & 0xC0) == 0x80) continue;
        if (chars == kLimit - 1) cut = i;
        if (++chars > kLimit) {
            valid.resize(cut);
            valid += "\u2026";
            return valid;
        }
    }
    return valid;
}

std::string game_name(std::string_view place_id) {
    for (const auto& g : kKnownGames)
        if (g.place_id == place_id) return std::string(g.name);
    return fit_for_page("Place " + std::string(place_id));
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
    std::string s = platform::bounded_web_functions();
    s += "$a = Get-BoundedAnswer 'http://";
    s += host;
    s += "/json/";
    s += cleaned;
    s += "?fields=status,city,region,countryCode' " + std::to_string(kLookupLimit.count()) + " " +
         std::to_string(kMaxRegionAnswerBytes) +
         "; if ($a -and $a.Status -lt 400) { $r = [Text.Encoding]::UTF8.GetString($a.Bytes) | ConvertFrom-Json; "
         "if ($r.status -eq 'success') { Write-Output \"$($r.city), $($r.countryCode)\" } }";
    return s;
}

std::string look_up_region(const std::string& address) {
    std::string cleaned = clean_address(address);
    if (!needs_network_lookup(cleaned)) return fit_for_page(cleaned);
    std::string text = output_text(ask_service(cleaned));
    if (text.empty() || text == ",") return fit_for_page(cleaned);
    return fit_for_page(text);
}

std::string region_of(const std::string& address) {
    if (auto found = cached_region(address)) return *found;
    const bool first = pending().lock()->insert(address).second;
    // No thread: the address is left free for a later call to try again.
    if (first && !start_lookup(address)) pending().lock()->erase(address);
    return fit_for_page(address);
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
