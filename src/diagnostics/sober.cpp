// The report's lines about Sober, in the game's section, where Sober can be installed: whether it
// is, its version, whether Sober could start with its settings file, what lies in its asset
// overlay, and how old its newest log is.
#include <filesystem>

#include "activity/activity.hpp"
#include "client/installs.hpp"
#include "client/kind.hpp"
#include "diagnostics/diagnostics.hpp"
#include "core/text.hpp"
#include "platform/fs.hpp"

namespace kestrel::diagnostics {

namespace fs = std::filesystem;

namespace {

Line line(std::string label, State state, std::string value, std::string detail = {}) {
    return Line{std::move(label), state, std::move(value), std::move(detail)};
}

std::uint64_t files_below(const fs::path& folder) {
    std::uint64_t n = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_regular_file(type_ec)) ++n;
    }
    return n;
}

// Sober's settings read as it reads them: one JSON object.
Status settings_object(const fs::path& config) {
    auto text = platform::read_file(config);
    if (!text) return fail(text.error());
    auto json = parse_json(skip_utf8_bom(*text));
    if (!json) return fail(json.error());
    if (!json->is_object()) return fail("its root is not a JSON object");
    return {};
}

}  // namespace

std::vector<Line> sober_lines(std::uint64_t now) {
    auto record = client::describe_sober(client::flatpak_sober_info());
    if (!record) return {line("Sober", State::NotApplicable, "not installed", "neither Flatpak nor its folders know it")};
    const fs::path folder = platform::path_from_text(record->versionDir);
    std::vector<Line> lines;
    lines.push_back(line("Sober", State::Ok, "installed \u00B7 " + record->exePath));
    lines.push_back(line("Sober version", State::Ok, record->versionHash));

    const fs::path config = client::sober_config_file(folder);
    if (platform::entry_kind(config) == platform::EntryKind::Missing) {
        lines.push_back(line("Sober settings", State::NotApplicable, "", "not made yet: Sober has not run"));
    } else if (auto json = settings_object(config); !json) {
        lines.push_back(line("Sober settings", State::Failed, platform::path_text(config),
                             "Sober will not start with it until it is mended: " + json.error()));
    } else {
        lines.push_back(line("Sober settings", State::Ok,
                             "valid JSON \u00B7 " + std::to_string(record->activeFlagCount) + " flags"));
    }

    const fs::path overlay = client::sober_overlay(folder);
    if (platform::entry_kind(overlay) == platform::EntryKind::Missing)
        lines.push_back(line("Sober overlay", State::NotApplicable, "", "no asset overlay folder"));
    else
        lines.push_back(line("Sober overlay", State::Ok, std::to_string(files_below(overlay)) + " files"));

    std::optional<fs::path> newest = activity::newest_player_log(client::sober_logs_folder(folder));
    if (!newest) {
        lines.push_back(line("Sober newest log", State::NotApplicable, "", "no log yet"));
    } else {
        std::uint64_t written = client::modified_epoch(*newest);
        std::string age = written && written <= now ? age_text(now - written) + " old" : "age unknown";
        lines.push_back(line("Sober newest log", State::Ok, platform::path_text(newest->filename()) + " \u00B7 " + age));
    }
    return lines;
}

}  // namespace kestrel::diagnostics
