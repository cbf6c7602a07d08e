#include "flags/game_settings.hpp"

#include <charconv>
#include <system_error>

#include "platform/env.hpp"
#include "platform/fs.hpp"

namespace kestrel::flags {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOpen = "<int name=\"FramerateCap\">";
constexpr std::string_view kClose = "</int>";
constexpr std::string_view kFileName = "GlobalBasicSettings_13.xml";
constexpr std::string_view kSnapshotPrefix = "GlobalBasicSettings_";
constexpr unsigned kMaxSnapshotsPerSecond = 50;

constexpr std::string_view kUnrecognised =
    "Roblox's settings file is not in the shape Kestrel knows, so it was left unchanged.";

// Where the value's digits are: [first, last).
struct Digits {
    std::size_t first = 0;
    std::size_t last = 0;
};

Result<Digits> find_digits(std::string_view xml) {
    std::size_t at = xml.find(kOpen);
    if (at == std::string_view::npos || xml.find(kOpen, at + 1) != std::string_view::npos)
        return fail(std::string(kUnrecognised));
    Digits d{at + kOpen.size(), at + kOpen.size()};
    if (d.last < xml.size() && xml[d.last] == '-') ++d.last;
    while (d.last < xml.size() && xml[d.last] >= '0' && xml[d.last] <= '9') ++d.last;
    if (d.last == d.first || xml.substr(d.last, kClose.size()) != kClose || d.last - d.first > 12)
        return fail(std::string(kUnrecognised));
    return d;
}

// A copy of the file beside the flag snapshots, never replacing an earlier one.
bool snapshot(const app::Environment& env, const fs::path& source) {
    fs::path folder = env.data.ensure() / "backups";
    std::error_code ec;
    fs::create_directories(folder, ec);
    const std::string stem = std::string(kSnapshotPrefix) + std::to_string(env.clock());
    for (unsigned n = 1; n <= kMaxSnapshotsPerSecond; ++n) {
        fs::path candidate = folder / (stem + (n > 1 ? "_" + std::to_string(n) : std::string()) + ".xml");
        if (fs::copy_file(source, candidate, fs::copy_options::none, ec)) return true;
        if (ec != std::errc::file_exists) return false;
    }
    return false;
}

}  // namespace

std::optional<fs::path> game_settings_path() {
    auto local = platform::known_folder(platform::KnownFolder::LocalAppData);
    if (!local) return std::nullopt;
    return *local / "Roblox" / std::string(kFileName);
}

Result<std::int64_t> frame_cap_of(std::string_view xml) {
    KTRY_ASSIGN(Digits d, find_digits(xml));
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(xml.data() + d.first, xml.data() + d.last, value);
    if (ec != std::errc() || end != xml.data() + d.last) return fail(std::string(kUnrecognised));
    return value;
}

Result<std::string> with_frame_cap(std::string_view xml, std::int64_t cap) {
    KTRY_ASSIGN(Digits d, find_digits(xml));
    std::string out;
    out.reserve(xml.size() + 8);
    out.append(xml.substr(0, d.first));
    out.append(std::to_string(cap));
    out.append(xml.substr(d.last));
    return out;
}

Json read_game_frame_cap() {
    Json o = Json::object();
    auto path = game_settings_path();
    o.push("path", path ? Json(platform::path_text(*path)) : Json());
    std::error_code ec;
    bool exists = path && fs::is_regular_file(*path, ec);
    o.push("exists", exists);
    Json cap;
    Json message;
    if (exists) {
        auto text = platform::read_file(*path);
        auto value = text ? frame_cap_of(*text) : Result<std::int64_t>(fail("Roblox's settings file could not be read: " + text.error()));
        if (value) cap = Json::from_int(*value);
        else message = value.error();
    }
    o.push("cap", std::move(cap));
    o.push("message", std::move(message));
    return o;
}

Result<Json> write_game_frame_cap(const app::Environment& env, std::int64_t cap, bool game_running) {
    if (cap < kMinFrameCap || cap > kMaxFrameCap)
        return fail("The frame rate limit must be between " + std::to_string(kMinFrameCap) + " and " +
                    std::to_string(kMaxFrameCap) + ".");
    if (game_running)
        return fail("Roblox is running: it rewrites its settings when it exits, so close the game first to set its frame rate limit.");
    auto path = game_settings_path();
    std::error_code ec;
    if (!path || !fs::is_regular_file(*path, ec))
        return fail("Roblox has not written its settings file yet: start the game once, then set its frame rate limit here.");
    KTRY_ASSIGN(std::string text, platform::read_file(*path));
    KTRY_ASSIGN(std::string updated, with_frame_cap(text, cap));
    if (updated != text) {
        if (!snapshot(env, *path)) return fail("Roblox's settings file could not be copied to the backups, so it was left unchanged.");
        if (auto st = platform::write_file_atomic(*path, updated, platform::FolderOwner::User); !st)
            return fail("Failed writing GlobalBasicSettings_13.xml: " + st.error());
    }
    return read_game_frame_cap();
}

}  // namespace kestrel::flags
