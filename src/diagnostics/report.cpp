// Running the checks side by side with their limits, and the report's JSON and text.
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

bool word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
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

bool same_text(std::string_view a, std::string_view b, bool ignore_case) {
    if (a.size() != b.size()) return false;
    if (!ignore_case) return a == b;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// Every occurrence of `what` in `text` (bounded by non-word characters when `whole_word`).
std::string replace_each(std::string_view text, std::string_view what, std::string_view with, bool ignore_case,
                         bool whole_word) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (i + what.size() <= text.size() && same_text(text.substr(i, what.size()), what, ignore_case) &&
            (!whole_word || ((i == 0 || !word_char(text[i - 1])) &&
                             (i + what.size() == text.size() || !word_char(text[i + what.size()]))))) {
            out += with;
            i += what.size();
        } else {
            out.push_back(text[i++]);
        }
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
    std::string home = platform::path_text(who.home);
    // Trailing separators go, so that "/home/ann/" and "/home/ann" match the same way.
    while (home.size() > 1 && (home.back() == '/' || home.back() == '\\')) home.pop_back();
    bool root = home.empty() || who.home == who.home.root_path() || home.size() < 3;
    if (!root) {
        out = replace_each(out, home, who.home_token, who.names_ignore_case, false);
        // The same folder spelled with the other separator (a Windows path in forward slashes).
        std::string other = home;
        for (char& c : other) c = c == '\\' ? '/' : c == '/' ? '\\' : c;
        if (other != home) out = replace_each(out, other, who.home_token, who.names_ignore_case, false);
    }
    if (who.name.size() >= 2) out = replace_each(out, who.name, who.name_token, who.names_ignore_case, true);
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

    auto text_of = [&](std::string_view t) { return options.redact ? redact(t, who) : std::string(t); };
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
