#include "activity/names.hpp"

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "app/script_runner.hpp"
#include "core/json.hpp"
#include "core/text.hpp"

#ifndef _WIN32
#include "platform/http.hpp"
#endif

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
// two of them at once. They are never destroyed: under Windows, lookups let go at exit may
// still finish while the program ends.
struct RegionCache {
    std::mutex lock;
    std::map<std::string, std::string, std::less<>> regions;
};
struct PendingLookups {
    std::mutex lock;
    std::set<std::string, std::less<>> addresses;
};
struct HostOverride {
    std::mutex lock;
    std::optional<std::string> host;
};

RegionCache& cache() {
    static auto* c = new RegionCache;
    return *c;
}
PendingLookups& pending() {
    static auto* p = new PendingLookups;
    return *p;
}
HostOverride& host_override() {
    static auto* h = new HostOverride;
    return *h;
}

#ifndef _WIN32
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
#endif

// Standard output of the lookup: empty when the service did not answer "success".
std::string ask_service(const std::string& cleaned) {
    std::string host = geo_host();
#ifdef _WIN32
    auto run = app::run_powershell(region_lookup_script(host, cleaned), false);
    if (!run) return {};
    return run->out;
#else
    std::string url = "http://" + host + "/json/" + cleaned + "?fields=status,city,region,countryCode";
    auto response = platform::http_get(url, kLookupLimit);
    if (!response || response->status >= 400) return {};
    auto body = parse_json(response->body);
    if (!body || !body->is_object()) return {};
    const Json* status = body->find("status");
    if (!status || !status->is_string() || status->as_string() != "success") return {};
    // What the script prints for a successful answer: "{city}, {countryCode}".
    return field_text(*body, "city") + ", " + field_text(*body, "countryCode");
#endif
}

void run_lookup(const std::string& address) {
    std::string region = look_up_region(address);
    // Store first, then clear the pending entry: a caller that misses the cache in between
    // may start a second lookup, whose result simply replaces this one.
    try {
        std::lock_guard guard(cache().lock);
        cache().regions.insert_or_assign(address, std::move(region));
    } catch (...) {
    }
    try {
        std::lock_guard guard(pending().lock);
        pending().addresses.erase(address);
    } catch (...) {
    }
}

// The lookup threads, so that the program's exit can end them first. Made on the command
// thread before the first lookup starts, after the network library is set up: as a static it
// is then destroyed at exit before that library's own clean-up runs, and its destructor cancels
// the transfers and waits for the threads (a cancelled transfer ends within a moment). Under
// Windows a lookup waits on a PowerShell child that the process's end simply leaves; the
// threads are let go instead of making the window's close wait for the script.
class LookupThreads {
public:
    LookupThreads() {
#ifndef _WIN32
        platform::http_init();
#endif
    }
    ~LookupThreads() { stop(); }
    LookupThreads(const LookupThreads&) = delete;
    LookupThreads& operator=(const LookupThreads&) = delete;

    // False when the program is ending or no thread can be made.
    bool start(const std::string& address) {
        std::vector<std::thread> finished;
        bool started = false;
        {
            std::lock_guard guard(lock_);
            if (closing_) return false;
            for (auto it = entries_.begin(); it != entries_.end();) {
                if (it->finished->load()) {
                    finished.push_back(std::move(it->thread));
                    it = entries_.erase(it);
                } else {
                    ++it;
                }
            }
            try {
                // The record first, so that a thread once started is always recorded.
                auto flag = std::make_shared<std::atomic<bool>>(false);
                Entry& entry = entries_.emplace_back();
                entry.finished = std::move(flag);
                try {
                    entry.thread = std::thread([flag = entry.finished, address] {
                        run_lookup(address);
                        flag->store(true);
                    });
                    started = true;
                } catch (...) {
                    entries_.pop_back();
                }
            } catch (...) {
            }
        }
        for (auto& t : finished) t.join();  // already past their last step
        return started;
    }

    void stop() {
        std::list<Entry> entries;
        {
            std::lock_guard guard(lock_);
            closing_ = true;
            entries.swap(entries_);
        }
#ifdef _WIN32
        for (auto& e : entries) e.thread.detach();
#else
        platform::http_cancel_all();
        for (auto& e : entries) e.thread.join();
#endif
    }

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;  // set by the thread as its last step
    };
    std::mutex lock_;
    std::list<Entry> entries_;
    bool closing_ = false;
};

LookupThreads& lookup_threads() {
    static LookupThreads threads;
    return threads;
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
    try {
        std::lock_guard guard(cache().lock);
        if (auto it = cache().regions.find(address); it != cache().regions.end()) return it->second;
    } catch (...) {
        // A lock that cannot be taken counts as a miss.
    }
    bool need_thread = false;
    try {
        std::lock_guard guard(pending().lock);
        if (pending().addresses.insert(address).second) {
            // Started outside this lock: the thread's last step takes it.
            need_thread = true;
        }
    } catch (...) {
    }
    if (need_thread && !lookup_threads().start(address)) {
        // No thread: leave the address free for a later call to try again.
        try {
            std::lock_guard guard(pending().lock);
            pending().addresses.erase(address);
        } catch (...) {
        }
    }
    return address;
}

void set_geo_host_for_tests(std::optional<std::string> host) {
    std::lock_guard guard(host_override().lock);
    host_override().host = std::move(host);
}

std::string geo_host() {
    {
        std::lock_guard guard(host_override().lock);
        if (host_override().host) return *host_override().host;
    }
    return KESTREL_GEO_HOST;
}

std::optional<std::string> cached_region(const std::string& address) {
    std::lock_guard guard(cache().lock);
    if (auto it = cache().regions.find(address); it != cache().regions.end()) return it->second;
    return std::nullopt;
}

bool region_lookup_pending(const std::string& address) {
    std::lock_guard guard(pending().lock);
    return pending().addresses.contains(address);
}

}  // namespace kestrel::activity
