// Running the checks side by side with their limits, and the report's JSON and text.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "core/guarded.hpp"
#include "core/text.hpp"
#include "diagnostics/diagnostics.hpp"
#include "platform/fs.hpp"
#include "platform/text.hpp"

namespace kestrel::diagnostics {

namespace {

// What a check's thread hands back. Shared by the thread and the report; once the report has
// abandoned it, only the thread still holds it.
struct Slot {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool abandoned = false;
    std::vector<Line> lines;
};

// How long past the limit a check that ends by itself there is waited for.
constexpr std::chrono::seconds kEndingGrace{10};

// Checks abandoned at their limit whose threads still run.
Guarded<std::set<std::string>>& still_running() {
    static Guarded<std::set<std::string>> ids;
    return ids;
}

std::vector<Line> run_guarded(const Check& check) {
    try {
        std::vector<Line> lines = check.run();
        if (lines.empty()) lines.push_back(Line{check.label, State::NotApplicable, "", "nothing to report"});
        return lines;
    } catch (const std::exception& e) {
        return {Line{check.label, State::Failed, "", std::string("the check failed: ") + e.what()}};
    } catch (...) {
        return {Line{check.label, State::Failed, "", "the check failed"}};
    }
}

// The thread's body: it owns its check (moved in) and shares only the slot.
void run_on_thread(Check check, std::shared_ptr<Slot> slot) {
    std::vector<Line> lines = run_guarded(check);
    bool abandoned = false;
    {
        std::lock_guard lock(slot->mutex);
        slot->lines = std::move(lines);
        slot->done = true;
        abandoned = slot->abandoned;
    }
    slot->ended.notify_all();
    if (abandoned)
        if (auto ids = still_running().lock(); !ids.poisoned()) ids->erase(check.id);
}

const char* state_mark(State s) {
    switch (s) {
        case State::Ok: return "\u2713";
        case State::Failed: return "\u2717";
        case State::NotApplicable: return "\u2014";
    }
    return "\u2014";
}

// "2026-12-14 12:30:05 UTC"
std::string utc_text(std::uint64_t at) {
    using namespace std::chrono;
    sys_seconds t{std::chrono::seconds(static_cast<std::int64_t>(at))};
    auto day = floor<days>(t);
    year_month_day ymd{day};
    hh_mm_ss<std::chrono::seconds> time{t - day};
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d UTC", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return buf;
}

// ---- Redaction ----

// The text in code points, each with its form for comparing (lower case when case is ignored).
struct Piece {
    std::size_t at = 0, len = 0;
    std::string key;
};

std::vector<Piece> pieces_of(std::string_view text, bool ignore_case) {
    std::vector<Piece> out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t len = 1;
        auto lead = static_cast<unsigned char>(text[i]);
        if (lead >= 0xC0) {
            while (i + len < text.size() && (static_cast<unsigned char>(text[i + len]) & 0xC0) == 0x80 && len < 4) ++len;
        }
        std::string_view cp = text.substr(i, len);
        std::string key = !ignore_case ? std::string(cp)
                          : lead < 0x80 ? std::string(1, ascii_lower(text[i]))
                                        : platform::to_lower_unicode(cp);
        out.push_back(Piece{i, len, std::move(key)});
        i += len;
    }
    return out;
}

std::string key_of(std::string_view text, bool ignore_case) {
    std::string key;
    for (const Piece& p : pieces_of(text, ignore_case)) key += p.key;
    return key;
}

// Letters are what a name is made of; any character beyond ASCII counts as one, so that a name
// is never cut out of a longer word in another script.
bool letter_at(std::string_view text, std::size_t i) {
    auto c = static_cast<unsigned char>(text[i]);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Where a word may start: after no letter, or after a percent escape ("%2Fann").
bool word_starts(std::string_view text, std::size_t at) {
    if (at == 0) return true;
    if (at >= 3 && text[at - 3] == '%' && hex_digit(text[at - 2]) && hex_digit(text[at - 1])) return true;
    std::size_t lead = at - 1;
    while (lead > 0 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    return !letter_at(text, lead);
}

bool word_ends(std::string_view text, std::size_t end) { return end == text.size() || !letter_at(text, end); }

// Where a folder's path may end: not inside a longer file name ("/home/anna" is not "/home/ann").
bool path_ends(std::string_view text, std::size_t end) {
    if (end == text.size()) return true;
    auto c = static_cast<unsigned char>(text[end]);
    if (c >= 0x80) return false;
    return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
             c == '.' || c == '~');
}

struct Pattern {
    std::string text;
    bool ignore_case = false;
    bool word = false;          // the name rule; else the folder rule
    bool short_suffix = false;  // then "~" and digits follow (a Windows short name)
};

// Every match of `pattern` in `text` replaced by `with`.
std::string replace_matches(std::string_view text, const Pattern& pattern, std::string_view with) {
    const std::string key = key_of(pattern.text, pattern.ignore_case);
    if (key.empty()) return std::string(text);
    const std::vector<Piece> pieces = pieces_of(text, pattern.ignore_case);
    std::string out;
    std::size_t copied = 0;
    for (std::size_t k = 0; k < pieces.size();) {
        std::size_t start = pieces[k].at, end = std::string::npos, next = k;
        if (!pattern.word || word_starts(text, start)) {
            std::string got;
            for (std::size_t j = k; j < pieces.size() && got.size() < key.size(); ++j) {
                got += pieces[j].key;
                if (!key.starts_with(got)) break;
                if (got == key) {
                    end = pieces[j].at + pieces[j].len;
                    next = j + 1;
                }
            }
        }
        if (end != std::string::npos && pattern.short_suffix) {
            std::size_t e = end;
            if (e < text.size() && text[e] == '~') {
                ++e;
                while (e < text.size() && text[e] >= '0' && text[e] <= '9') ++e;
            }
            if (e < end + 2) end = std::string::npos;  // "~" and at least one digit
            else {
                while (next < pieces.size() && pieces[next].at < e) ++next;
                end = e;
            }
        }
        bool ends = end != std::string::npos &&
                    (pattern.word ? word_ends(text, end) : path_ends(text, end));
        if (ends) {
            out.append(text.substr(copied, start - copied));
            out += with;
            copied = end;
            k = next;
        } else {
            ++k;
        }
    }
    out.append(text.substr(copied));
    return out;
}

// The short form Windows gives a long or spaced name: its first six characters that may stand
// in one, in upper case (the "~N" after them is matched apart).
std::string short_name_stem(std::string_view name) {
    std::string stem;
    for (char c : name) {
        auto u = static_cast<unsigned char>(c);
        if (u >= 0x80 || c == ' ' || c == '.') continue;
        if (stem.size() == 6) break;
        stem.push_back(c);
    }
    return stem;
}

// A folder's path in the spellings a report may show: as given, with the other separator, and
// percent-encoded in an address.
std::vector<std::string> home_spellings(const std::filesystem::path& home) {
    std::string text = platform::path_text(home);
    while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
    if (text.empty() || home == home.root_path() || text.size() < 3) return {};
    std::string other = text;
    for (char& c : other) c = c == '\\' ? '/' : c == '/' ? '\\' : c;
    std::vector<std::string> out{text};
    if (other != text) out.push_back(other);
    for (const char* slash : {"%2F", "%2f"}) {
        std::string encoded;
        for (char c : text) {
            if (c == '/' || c == '\\') encoded += c == '/' ? slash : (slash[2] == 'F' ? "%5C" : "%5c");
            else if (c == ' ') encoded += "%20";
            else encoded.push_back(c);
        }
        if (encoded != text) out.push_back(std::move(encoded));
    }
    return out;
}

}  // namespace

std::string seconds_text(std::chrono::milliseconds limit) {
    long long ms = limit.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(ms) / 1000.0);
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    return s;
}

const char* state_name(State s) {
    switch (s) {
        case State::Ok: return "ok";
        case State::Failed: return "failed";
        case State::NotApplicable: return "none";
    }
    return "none";
}

std::string timed_out_text(std::chrono::milliseconds limit) { return "timed out after " + seconds_text(limit) + " s"; }

std::vector<std::string> checks_still_running() {
    auto ids = still_running().lock();
    return ids.poisoned() ? std::vector<std::string>() : std::vector<std::string>(ids->begin(), ids->end());
}

std::string redact(std::string_view text, const platform::UserIdentity& who) {
    std::string out(text);
    std::vector<std::filesystem::path> homes{who.home};
    homes.insert(homes.end(), who.other_homes.begin(), who.other_homes.end());
    std::vector<std::string> spellings;
    for (const auto& home : homes)
        for (std::string& s : home_spellings(home)) spellings.push_back(std::move(s));
    // The longest first: a home inside another (a link's target below it) goes whole.
    std::stable_sort(spellings.begin(), spellings.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    for (const std::string& home : spellings)
        out = replace_matches(out, Pattern{home, who.names_ignore_case, false, false}, who.home_token);

    std::vector<std::string> names{who.name};
    names.insert(names.end(), who.other_names.begin(), who.other_names.end());
    for (const std::string& name : names) {
        if (name.size() < 2) continue;  // a one-letter name would take half the report with it
        out = replace_matches(out, Pattern{name, who.names_ignore_case, true, false}, who.name_token);
        // Windows folders are found by their short names too, in any case.
        if (std::string stem = short_name_stem(name); stem.size() >= 2)
            out = replace_matches(out, Pattern{stem, true, true, true}, who.name_token);
    }
    return out;
}

Json run_checks(std::vector<Check> checks, const Options& options, std::uint64_t now,
                const platform::UserIdentity& who) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + options.limit;

    struct Started {
        std::string section, id, label;
        std::shared_ptr<Slot> slot;  // null: not started, an earlier run of it still going
        bool ends_itself = false;
    };
    std::vector<Started> started;
    started.reserve(checks.size());
    for (Check& check : checks) {
        Started s{check.section, check.id, check.label, nullptr, check.ends_itself};
        bool busy = false;
        if (auto ids = still_running().lock(); !ids.poisoned()) busy = ids->contains(check.id);
        if (!busy) {
            s.slot = std::make_shared<Slot>();
            try {
                std::thread(run_on_thread, std::move(check), s.slot).detach();
            } catch (const std::system_error& e) {
                std::lock_guard lock(s.slot->mutex);
                s.slot->lines = {Line{s.label, State::Failed, "", std::string("the check could not start: ") + e.what()}};
                s.slot->done = true;
            }
        }
        started.push_back(std::move(s));
    }

    // Each check's lines, in the order given.
    std::vector<std::pair<std::string, std::vector<Line>>> results;  // section, lines (ids below)
    std::vector<std::string> ids;
    for (Started& s : started) {
        std::vector<Line> lines;
        if (!s.slot) {
            lines = {Line{s.label, State::Failed, "", "still running since an earlier report; " +
                                                          timed_out_text(options.limit)}};
        } else {
            std::unique_lock lock(s.slot->mutex);
            s.slot->ended.wait_until(lock, s.ends_itself ? deadline + kEndingGrace : deadline,
                                     [&] { return s.slot->done; });
            if (s.slot->done) {
                lines = std::move(s.slot->lines);
            } else {
                // Counted as still running before the thread can see that it was abandoned, so
                // that its own removal comes after this insertion.
                lock.unlock();
                if (auto running = still_running().lock(); !running.poisoned()) running->insert(s.id);
                lock.lock();
                if (s.slot->done) {  // it ended in between
                    lines = std::move(s.slot->lines);
                    lock.unlock();
                    if (auto running = still_running().lock(); !running.poisoned()) running->erase(s.id);
                } else {
                    s.slot->abandoned = true;
                    lines = {Line{s.label, State::Failed, "", timed_out_text(options.limit)}};
                }
            }
        }
        results.emplace_back(s.section, std::move(lines));
        ids.push_back(s.id);
    }

    // Shown as text, never obeyed: a file name's terminal escapes or direction overrides are
    // written out.
    auto text_of = [&](std::string_view t) {
        return escape_hidden_controls(options.redact ? redact(t, who) : std::string(t));
    };
    Json sections = Json::array();
    for (const Section& section : kSections) {
        Json lines = Json::array();
        for (std::size_t i = 0; i < results.size(); ++i) {
            if (results[i].first != section.id) continue;
            const std::vector<Line>& got = results[i].second;
            for (std::size_t n = 0; n < got.size(); ++n) {
                const Line& line = got[n];
                Json o = Json::object();
                o.push("id", got.size() == 1 ? ids[i] : ids[i] + "." + std::to_string(n + 1));
                o.push("label", text_of(line.label));
                o.push("state", state_name(line.state));
                o.push("mark", state_mark(line.state));
                o.push("value", text_of(line.value));
                o.push("detail", text_of(line.detail));
                lines.push(std::move(o));
            }
        }
        Json s = Json::object();
        s.push("id", section.id);
        s.push("title", section.title);
        s.push("checks", std::move(lines));
        sections.push(std::move(s));
    }
    Json out = Json::object();
    out.push("product", "Kestrel Client");
    out.push("version", program_version());
    out.push("generatedAt", Json::from_uint(now));
    out.push("redacted", options.redact);
    out.push("sections", std::move(sections));
    std::string text = report_text(out);
    out.push("text", std::move(text));
    return out;
}

std::string report_text(const Json& report) {
    auto str = [](const Json& o, std::string_view key) -> std::string {
        const Json* v = o.is_object() ? o.find(key) : nullptr;
        return v && v->is_string() ? v->as_string() : std::string();
    };
    std::string out = str(report, "product") + " " + str(report, "version") + " diagnostics";
    if (const Json* at = report.find("generatedAt"); at && at->to_uint64())
        out += ", " + utc_text(*at->to_uint64());
    out += "\n";
    if (const Json* r = report.find("redacted"); r && r->is_bool() && r->as_bool())
        out += "(home folder and user name replaced)\n";
    const Json* sections = report.find("sections");
    if (!sections || !sections->is_array()) return out;
    for (const Json& section : sections->as_array()) {
        out += "\n" + str(section, "title") + "\n";
        const Json* checks = section.find("checks");
        if (!checks || !checks->is_array()) continue;
        for (const Json& c : checks->as_array()) {
            std::string value = str(c, "value"), detail = str(c, "detail");
            out += "  " + str(c, "mark") + " " + str(c, "label");
            if (!value.empty() || !detail.empty()) out += ": ";
            out += value;
            if (!detail.empty()) out += value.empty() ? detail : " (" + detail + ")";
            out += "\n";
        }
    }
    return out;
}

}  // namespace kestrel::diagnostics
