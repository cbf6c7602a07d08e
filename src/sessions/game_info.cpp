#include "sessions/game_info.hpp"

#include <chrono>
#include <deque>
#include <map>
#include <set>
#include <system_error>

#include "activity/names.hpp"
#include "core/base64.hpp"
#include "core/guarded.hpp"
#include "core/text.hpp"
#include "platform/fs.hpp"
#include "platform/system_info.hpp"
#include "platform/web_thread.hpp"

namespace kestrel::sessions {

namespace fs = std::filesystem;

namespace {

constexpr auto kRequestLimit = std::chrono::seconds(5);
constexpr std::size_t kMaxAnswerBytes = 64 * 1024;  // the JSON answers are a few hundred bytes
constexpr std::size_t kMaxIconBytes = 256 * 1024;   // a 50×50 icon is a few kilobytes
constexpr std::size_t kMaxNameBytes = 100;
constexpr std::uint32_t kMaxIconSide = 512;  // the icons asked for are 50×50
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

Guarded<std::optional<std::string>>& host_override() {
    static auto* h = new Guarded<std::optional<std::string>>;
    return *h;
}

std::optional<std::string> test_host() { return *host_override().lock(); }

std::string base_of(const char* configured) {
    if (auto host = test_host()) return "http://" + *host;
    return configured;
}

// The CRC of PNG chunks (ISO 3309, reflected 0xEDB88320).
std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char ch : bytes) {
        crc ^= static_cast<unsigned char>(ch);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The script that asks for one address and prints the answer's bytes in Base64 when the service
// answered 200 with at most `limit` bytes. The address holds no quote (checked by every caller).
std::string fetch_script(const std::string& url, std::size_t limit) {
    return platform::bounded_web_functions() + "$a = Get-BoundedAnswer '" + url + "' " +
           std::to_string(kRequestLimit.count()) + " " + std::to_string(limit) +
           "; if ($a -and $a.Status -eq 200) { [Convert]::ToBase64String($a.Bytes) }";
}

platform::WebQuery query_for(std::string url, std::size_t limit) {
    platform::WebQuery q;
    q.windows_script = fetch_script(url, limit);
    q.url = std::move(url);
    q.timeout = kRequestLimit;
    q.max_bytes = limit;
    q.read_response = [limit](const platform::HttpResponse& r) -> std::string {
        if (r.status != 200 || r.body.size() > limit) return {};
        return base64_encode(r.body);
    };
    return q;
}

// The answer's bytes, or nullopt when there was none.
std::optional<std::string> ask(const platform::WebQuery& q, std::size_t limit) {
    std::string printed = output_text(platform::ask_web_service(q));
    if (printed.empty()) return std::nullopt;
    auto bytes = base64_decode(printed);
    if (!bytes || bytes->empty() || bytes->size() > limit) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// The first element of the answer's "data" array.
Result<Json> first_datum(std::string_view answer) {
    KTRY_ASSIGN(Json root, parse_json(answer));
    const Json* data = root.is_object() ? root.find("data") : nullptr;
    if (!data || !data->is_array() || data->as_array().empty() || !data->as_array().front().is_object())
        return fail("no data");
    return data->as_array().front();
}

// The name as shown: trimmed, without control or direction characters, at most kMaxNameBytes
// bytes cut where a character ends.
std::string clean_name(std::string_view raw) {
    return std::string(trim_unicode_space(cut_utf8(clean_shown_text(raw), kMaxNameBytes)));
}

}  // namespace

bool is_place_id(std::string_view id) { return id.size() <= 20 && all_digits(id); }

bool is_icon_png(std::string_view png) {
    // The signature, then the header chunk: its length (13), its type, width and height (big
    // endian), bit depth and colour type, compression, filter and interlace methods, its CRC.
    if (png.size() > kMaxIconBytes || png.size() < 8 + 25 + 12 || !png.starts_with(kPngSignature)) return false;
    auto u32 = [&](std::size_t at) {
        return (std::uint32_t{static_cast<unsigned char>(png[at])} << 24) |
               (std::uint32_t{static_cast<unsigned char>(png[at + 1])} << 16) |
               (std::uint32_t{static_cast<unsigned char>(png[at + 2])} << 8) |
               std::uint32_t{static_cast<unsigned char>(png[at + 3])};
    };
    if (u32(8) != 13 || png.substr(12, 4) != "IHDR") return false;
    const std::uint32_t width = u32(16), height = u32(20);
    if (width == 0 || height == 0 || width > kMaxIconSide || height > kMaxIconSide) return false;
    const unsigned depth = static_cast<unsigned char>(png[24]), colour = static_cast<unsigned char>(png[25]);
    const bool depth_ok = colour == 0   ? (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)
                          : colour == 3 ? (depth == 1 || depth == 2 || depth == 4 || depth == 8)
                          : (colour == 2 || colour == 4 || colour == 6) ? (depth == 8 || depth == 16)
                                                                        : false;
    if (!depth_ok || png[26] != 0 || png[27] != 0 || (png[28] != 0 && png[28] != 1)) return false;
    if (u32(29) != crc32(png.substr(12, 17))) return false;
    // And it ends as a PNG ends.
    return png.substr(png.size() - 12) == std::string_view("\0\0\0\0IEND\xae\x42\x60\x82", 12);
}

platform::WebQuery universe_query(std::string_view place_id) {
    return query_for(base_of(KESTREL_UNIVERSES_API) + "/universes/v1/places/" + std::string(place_id) + "/universe",
                     kMaxAnswerBytes);
}

platform::WebQuery game_details_query(std::string_view universe_id) {
    return query_for(base_of(KESTREL_GAMES_API) + "/v1/games?universeIds=" + std::string(universe_id), kMaxAnswerBytes);
}

platform::WebQuery game_icon_query(std::string_view universe_id) {
    return query_for(base_of(KESTREL_THUMBNAILS_API) + "/v1/games/icons?universeIds=" + std::string(universe_id) +
                         "&returnPolicy=PlaceHolder&size=50x50&format=Png&isCircular=false",
                     kMaxAnswerBytes);
}

platform::WebQuery asset_thumbnail_query(std::string_view asset_id) {
    return query_for(base_of(KESTREL_THUMBNAILS_API) + "/v1/assets?assetIds=" + std::string(asset_id) +
                         "&returnPolicy=PlaceHolder&size=420x420&format=Png&isCircular=false",
                     kMaxAnswerBytes);
}

platform::WebQuery icon_download_query(std::string_view image_url) {
    return query_for(std::string(image_url), kMaxIconBytes);
}

Result<std::string> universe_of(std::string_view answer) {
    KTRY_ASSIGN(Json root, parse_json(answer));
    const Json* u = root.is_object() ? root.find("universeId") : nullptr;
    if (!u || !u->is_integer() || !all_digits(u->as_number().text) || u->as_number().text.size() > 20)
        return fail("no universe id");
    return u->as_number().text;
}

Result<std::string> game_name_of(std::string_view answer) {
    KTRY_ASSIGN(Json game, first_datum(answer));
    const Json* name = game.find("name");
    if (!name || !name->is_string()) return fail("no name");
    std::string cleaned = clean_name(name->as_string());
    if (cleaned.empty()) return fail("empty name");
    return cleaned;
}

Result<std::string> icon_url_of(std::string_view answer) {
    KTRY_ASSIGN(Json icon, first_datum(answer));
    const Json* state = icon.find("state");
    const Json* url = icon.find("imageUrl");
    if (!state || !state->is_string() || state->as_string() != "Completed" || !url || !url->is_string())
        return fail("no icon");
    if (!icon_url_allowed(url->as_string())) return fail("icon address refused");
    return url->as_string();
}

bool icon_url_allowed(std::string_view url) {
    std::string_view rest;
    std::string host;
    if (auto test = test_host()) {
        std::string prefix = "http://" + *test + "/";
        if (!url.starts_with(prefix)) return false;
        rest = url.substr(prefix.size());
    } else {
        constexpr std::string_view kHttps = "https://";
        if (!url.starts_with(kHttps)) return false;
        std::string_view after = url.substr(kHttps.size());
        std::size_t slash = after.find('/');
        if (slash == std::string_view::npos) return false;
        std::string_view h = after.substr(0, slash);
        std::string_view suffix = KESTREL_ICON_HOST_SUFFIX;
        if (h.size() <= suffix.size() || !h.ends_with(suffix)) return false;
        for (char c : h)
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.')) return false;
        rest = after.substr(slash + 1);
    }
    // Nothing that could leave the quoted address of the Windows script or add a query.
    if (rest.size() > 400) return false;
    for (char c : rest)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
              c == '_' || c == '.'))
            return false;
    return true;
}

LookedUp look_up_game(const std::string& place_id) {
    LookedUp out;
    if (!is_place_id(place_id)) return out;
    auto universe_answer = ask(universe_query(place_id), kMaxAnswerBytes);
    if (!universe_answer) return out;
    auto universe = universe_of(*universe_answer);
    if (!universe) return out;
    if (auto details = ask(game_details_query(*universe), kMaxAnswerBytes)) {
        if (auto name = game_name_of(*details)) out.name = std::move(*name);
    }
    if (auto icons = ask(game_icon_query(*universe), kMaxAnswerBytes)) {
        if (auto url = icon_url_of(*icons)) {
            auto png = ask(icon_download_query(*url), kMaxIconBytes);
            if (png && is_icon_png(*png)) out.icon_png = std::move(*png);
        }
    }
    return out;
}

// ---- The cache and the background thread --------------------------------------------------------

namespace {

struct Entry {
    std::optional<std::string> name;  // looked up (the table's names are not kept here)
    std::uint64_t checked_at = 0;     // when the last lookup ended
    bool ok = false;                  // whether it found the name
    bool in_file = false;             // known from a lookup (now or an earlier run)
    bool icon_checked = false;        // the icon file was looked for
    std::optional<std::string> icon_data_url;
    std::optional<std::string> icon_id;
};

struct Job {
    fs::path data_dir;
    std::string place_id;
    std::uint64_t now = 0;
};

struct Cache {
    fs::path data_dir;
    bool loaded = false;
    // The names file's entries are in hand (or there is none). While it cannot be read (locked,
    // no permission) it is asked again at every call and never written over.
    bool file_read = false;
    std::map<std::string, Entry, std::less<>> entries;
    std::deque<Job> queue;
    std::set<std::string, std::less<>> queued;  // queued or being looked up
    bool busy = false;                          // a thread is draining the queue
    bool closing = false;                       // the program is ending: no new lookup
};

// Never destroyed: a lookup that the program's exit lets go may still finish while it ends.
Guarded<Cache>& cache() {
    static auto* c = new Guarded<Cache>;
    return *c;
}

constexpr int kNamesLayout = 1;

std::string names_text(const std::map<std::string, Entry, std::less<>>& entries) {
    Json places = Json::object();
    for (const auto& [id, e] : entries) {
        if (!e.in_file) continue;
        Json o = Json::object();
        o.push("name", e.name ? Json(*e.name) : Json(nullptr));
        o.push("checkedAt", e.checked_at);
        o.push("ok", e.ok);
        places.push(id, std::move(o));
    }
    Json root = Json::object();
    root.push("layout", kNamesLayout);
    root.push("places", std::move(places));
    return to_pretty_json(root);
}

// The names file, joined with what this run has looked up already; a broken or foreign one is
// set aside (".broken-{seconds}") and the cache starts empty, to be filled again by lookups. One
// that is there but cannot be read now is left alone and asked again later.
void load_names(Cache& c, const fs::path& data_dir, std::uint64_t now) {
    if (!c.loaded || c.data_dir != data_dir) c.entries.clear();
    c.data_dir = data_dir;
    c.loaded = true;
    c.file_read = false;
    const fs::path file = data_dir / kGameNamesFileName;
    std::error_code ec;
    const bool there = fs::exists(file, ec);
    if (ec) return;
    if (!there) {
        c.file_read = true;
        return;
    }
    auto text = platform::read_file(file);
    if (!text) return;
    c.file_read = true;
    auto parsed = parse_json(*text);
    bool good = parsed && parsed->is_object();
    const Json* places = good ? parsed->find("places") : nullptr;
    const Json* layout = good ? parsed->find("layout") : nullptr;
    good = good && places && places->is_object() && layout && layout->to_int64() == kNamesLayout;
    std::map<std::string, Entry, std::less<>> entries;
    if (good) {
        for (const auto& [id, v] : places->as_object()) {
            const Json* name = v.is_object() ? v.find("name") : nullptr;
            const Json* checked = v.is_object() ? v.find("checkedAt") : nullptr;
            const Json* ok = v.is_object() ? v.find("ok") : nullptr;
            if (!is_place_id(id) || !name || !(name->is_null() || name->is_string()) || !checked ||
                !checked->to_uint64() || !ok || !ok->is_bool()) {
                good = false;
                break;
            }
            Entry e;
            if (name->is_string()) e.name = clean_name(name->as_string());
            e.checked_at = *checked->to_uint64();
            e.ok = ok->as_bool();
            e.in_file = true;
            entries.emplace(id, std::move(e));
        }
    }
    if (good) {
        for (auto& [id, e] : entries) {
            Entry& have = c.entries[id];
            if (!have.in_file) {
                have.name = std::move(e.name);
                have.checked_at = e.checked_at;
                have.ok = e.ok;
                have.in_file = true;
            } else if (!have.name) {
                have.name = std::move(e.name);  // a lookup of this run failed: the name it had stays
            }
        }
        return;
    }
    fs::path aside = file;
    aside += ".broken-" + std::to_string(now);
    fs::rename(file, aside, ec);
}

std::optional<std::string> icon_data_url_of(std::string_view png) {
    if (!is_icon_png(png)) return std::nullopt;
    return "data:image/png;base64," + base64_encode(png);
}

// The icon of a place from its PNG bytes, with the id that names those bytes.
void keep_icon(Entry& e, std::string_view png) {
    e.icon_data_url = icon_data_url_of(png);
    e.icon_id.reset();
    if (!e.icon_data_url) return;
    constexpr std::size_t kIdDigits = 16;  // 64 bits of the digest: no two icons of a history meet
    if (auto digest = platform::bytes_sha256(png)) e.icon_id = digest->substr(0, kIdDigits);
}

fs::path icon_path(const fs::path& data_dir, std::string_view place_id) {
    return data_dir / kGameIconsFolder / (std::string(place_id) + ".png");
}

// One lookup's outcome into the cache and the data folder.
void store(const Job& job, LookedUp found) {
    std::string names;
    bool icon_stored = false;
    {
        auto c = cache().lock();
        // A lookup cut short by the program's exit is no answer: it is asked again next time.
        if (c->closing) return;
        if (!c->loaded || c->data_dir != job.data_dir || !c->file_read) load_names(*c, job.data_dir, job.now);
        Entry& e = c->entries[job.place_id];
        e.in_file = true;
        e.checked_at = job.now;
        e.ok = found.name.has_value();
        if (found.name) e.name = std::move(found.name);  // a failed refresh keeps the name it had
        // A file that could not be read is not replaced by one without its entries.
        if (c->file_read) names = names_text(c->entries);
    }
    std::error_code ec;
    if (found.icon_png) {
        fs::create_directories(job.data_dir / kGameIconsFolder, ec);
        icon_stored = platform::write_file_atomic(icon_path(job.data_dir, job.place_id), *found.icon_png).has_value();
    }
    if (!names.empty()) {
        fs::create_directories(job.data_dir, ec);
        (void)platform::write_file_atomic(job.data_dir / kGameNamesFileName, names);
    }
    auto c = cache().lock();
    if (icon_stored && c->data_dir == job.data_dir) keep_icon(c->entries[job.place_id], *found.icon_png);
    c->queued.erase(job.place_id);
}

// Looks up the queued places one after another; ends when the queue is empty.
void drain() {
    for (;;) {
        Job job;
        {
            auto c = cache().lock();
            if (c->closing || c->queue.empty()) {
                c->busy = false;
                c->queue.clear();
                c->queued.clear();
                return;
            }
            job = std::move(c->queue.front());
            c->queue.pop_front();
        }
        store(job, look_up_game(job.place_id));
    }
}


// The lookup thread, so that the program's exit can end it first.
bool start_runner() {
    static platform::WebRequestThread thread([] { cache().lock()->closing = true; });
    return thread.start(drain);
}

}  // namespace

GameInfo game_info(const fs::path& data_dir, const std::string& place_id, std::uint64_t now) {
    GameInfo info;
    bool start = false;
    {
        auto c = cache().lock();
        if (!c->loaded || c->data_dir != data_dir || !c->file_read) load_names(*c, data_dir, now);
        Entry& e = c->entries[place_id];
        if (!e.icon_checked && is_place_id(place_id)) {
            e.icon_checked = true;
            if (auto png = platform::read_file(icon_path(data_dir, place_id))) keep_icon(e, *png);
        }
        std::string table = activity::game_name(place_id);
        info.name_known = true;
        if (table != "Place " + place_id) info.name = std::move(table);
        else if (e.name && !e.name->empty()) info.name = *e.name;
        else {
            info.name = "Place " + place_id;
            info.name_known = false;
        }
        info.icon_data_url = e.icon_data_url;
        info.icon_id = e.icon_id;

        const bool due = !e.in_file || now >= e.checked_at + (e.ok ? kRefreshSeconds : kRetrySeconds) ||
                         now < e.checked_at;  // a clock set back is not trusted to wait
        if (due && is_place_id(place_id) && !c->closing && !c->queued.contains(place_id)) {
            c->queue.push_back(Job{data_dir, place_id, now});
            c->queued.insert(place_id);
            if (!c->busy) start = c->busy = true;
        }
        info.icon_pending = !info.icon_data_url && c->queued.contains(place_id);
    }
    if (start && !start_runner()) {
        auto c = cache().lock();
        c->busy = false;
        c->queue.clear();
        c->queued.clear();
        info.icon_pending = false;
    }
    return info;
}

void set_game_web_host_for_tests(std::optional<std::string> host) { *host_override().lock() = std::move(host); }

bool game_lookups_idle() {
    auto c = cache().lock();
    return !c->busy && c->queue.empty();
}

void forget_game_info_cache() {
    auto c = cache().lock();
    c->loaded = false;
    c->entries.clear();
}

}  // namespace kestrel::sessions
