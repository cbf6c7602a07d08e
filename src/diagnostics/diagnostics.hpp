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
//
// The checks that ask a graphics driver (GL/EGL, Direct3D 12, DXGI, the HLSL compiler, window
// capture, composition, NGX) never run in this process: one run of the driver probe, a short-lived
// child process of ours, answers all of them for a report, in JSON on its standard output, and
// is ended at the report's limit. A driver that hangs, crashes or keeps memory costs the lines it
// did not answer, and nothing of it stays behind here.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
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
    // The check ends by itself at the report's limit (its work is in a child process ended
    // there): the report waits for it past the limit, for as long as ending the child takes.
    bool ends_itself = false;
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

// The program the driver checks run in, and what it is given before the checks' ids.
struct ProbeCommand {
    std::filesystem::path program;  // empty: the driver probe shipped with this program
    std::vector<std::string> args;
};

struct Options {
    // Each check's time limit (the driver probe's too).
    std::chrono::milliseconds limit{10000};
    // The user's home folder and name replaced in every text (for reports that leave the machine).
    bool redact = false;
    ProbeCommand probe;
};

// The checks of this machine, their inputs taken now, in the environment's data folder; the driver
// checks among them run in one driver probe started as `options` say.
std::vector<Check> standard_checks(const app::Environment& env, const Options& options = {});

// A check that asks a graphics driver: what the driver probe runs for it.
struct DriverCheck {
    const char* section;
    const char* id;
    const char* label;
    std::vector<Line> (*run)();
};
// Every driver check, in the order of the report.
std::span<const DriverCheck> driver_checks();

// The report's checks for `drivers`, all answered by one run of the driver probe, started as
// `command` says when the first of them runs and ended at `limit`. Each takes its own answer; a
// check the probe did not answer gets one line saying why (it could not start, it stopped at the
// limit, it crashed, it answered something unreadable).
std::vector<Check> probed_checks(std::span<const DriverCheck> drivers, const ProbeCommand& command,
                                 std::chrono::milliseconds limit);

// The driver probe's own work, in its process: `args` are "--within", the limit in milliseconds,
// and the ids of the driver checks to run. Each check runs on a thread of its own and its answer,
// one JSON object on a line of its own ({"id": …, "lines": [{"label", "state", "value",
// "detail"}, …]}), is written as soon as it is there. Ends the process once every check has
// answered, or a little after the limit (should nobody end it there). Does not return.
[[noreturn]] void run_driver_probe(std::span<const std::string> args);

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

// A line's state as the report's JSON names it: "ok", "failed" or "none".
const char* state_name(State s);

// "timed out after 10 s", "timed out after 0.25 s".
std::string timed_out_text(std::chrono::milliseconds limit);
// "10 s", "0.25 s".
std::string seconds_text(std::chrono::milliseconds limit);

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
