#pragma once
// The diagnostics report: one record of what works on this machine, section by section, each line
// a check marked ✓ (works), ✗ (does not, with the system's own text) or — (nothing to check
// here). The record is JSON; its text form is made from the JSON. Nothing in it comes from or
// goes to the network.
//
// Every check runs on a worker thread of its own with a time limit. A check past its limit is
// reported as failed and abandoned: its thread keeps only what it owns (its own copies of its
// inputs and a slot shared with nobody who still reads it), and the same check is not started
// again while it still runs.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.hpp"
#include "app/registry.hpp"
#include "core/json.hpp"
#include "platform/system_info.hpp"

namespace kestrel::diagnostics {

enum class State { Ok, Failed, NotApplicable };

// One line of the report.
struct Line {
    std::string label;
    State state = State::Ok;
    std::string value;   // what was found
    std::string detail;  // the system's text when it failed, or why there is nothing to check
};

// One check: a function answering one or more lines (a list of adapters, of installations).
struct Check {
    std::string section;  // one of kSections' ids
    std::string id;       // unique within the report; lines take it with ".1", ".2" … when several
    std::string label;    // the line shown when the check yields nothing or runs out of time
    std::function<std::vector<Line>()> run;
};

struct Section {
    const char* id;
    const char* title;
};
inline constexpr Section kSections[] = {
    {"program", "Program"},
    {"system", "System"},
    {"windowEngine", "Window engine"},
    {"graphics", "Graphics"},
    {"overlay", "Overlay readiness"},
    {"game", "The game"},
};

struct Options {
    // Each check's time limit.
    std::chrono::milliseconds limit{10000};
    // The user's home folder and name replaced in every text (for reports that leave the machine).
    bool redact = false;
};

// The checks of this machine, their inputs taken now, in the environment's data folder.
std::vector<Check> standard_checks(const app::Environment& env);

// Runs the checks side by side and answers the report (described in report_json's comment).
// `now` is the report's time; `who` is whose names redaction removes.
Json run_checks(std::vector<Check> checks, const Options& options, std::uint64_t now,
                const platform::UserIdentity& who);

// This machine's report: the standard checks run with the options, at the environment's clock.
//   {"product": "Kestrel Client", "version": "1.0.0", "generatedAt": <seconds>, "redacted": <bool>,
//    "sections": [{"id": "program", "title": "Program",
//                  "checks": [{"id": "program.version", "label": "Version", "state": "ok",
//                              "mark": "✓", "value": "1.0.0", "detail": ""}, …]}, …],
//    "text": <the text form of all of the above>}
// "state" is "ok", "failed" or "none" (its "mark" ✓, ✗ or —).
Json report(const app::Environment& env, const Options& options);

// "3 min", "2 h 5 min", "4 days"
std::string age_text(std::uint64_t seconds);

// The lines about Sober (sober.cpp), `now` being the report's time.
std::vector<Line> sober_lines(std::uint64_t now);

// The text form of a report's JSON (its "text" member aside).
std::string report_text(const Json& report);

// `text` with the home folder and then the user name (as a whole word) replaced by their tokens.
// A home folder that is a root ("/", "C:\") or a name of one character is left alone.
std::string redact(std::string_view text, const platform::UserIdentity& who);

// "timed out after 10 s", "timed out after 0.25 s".
std::string timed_out_text(std::chrono::milliseconds limit);

// The ids of checks abandoned at their limit that have not ended yet.
std::vector<std::string> checks_still_running();

// The program's version and build type, as the report names them.
std::string program_version();
std::string build_description();

// Writes the report's text to the starter (standard output or the console of the starter) and to
// diagnostics.txt in the data folder; for `kestrel_client --diagnose`. Answers the exit status.
int run_from_command_line(const app::Environment& env);

// The Save dialog of the report: the PowerShell script Windows runs, and the same dialog described
// for other systems.
app::DialogRequest save_dialog_request();
inline constexpr const char* kReportFileName = "diagnostics.txt";

}  // namespace kestrel::diagnostics
