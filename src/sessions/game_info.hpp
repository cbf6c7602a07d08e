#pragma once
// Every game by its name and icon. The known-game table answers first; any other place gets its
// name (and every place its icon) from the game's public web API, looked up on a background thread
// so that no command ever waits on the network. Answers are cached in the data folder (names in
// one JSON file, icons as PNG files), asked again at most once a day per place, and a failed
// lookup is tried again at most once an hour.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "platform/web.hpp"

namespace kestrel::sessions {

inline constexpr const char* kGameNamesFileName = "game_names.json";
inline constexpr const char* kGameIconsFolder = "game_icons";
inline constexpr std::uint64_t kRefreshSeconds = 24 * 3600;
inline constexpr std::uint64_t kRetrySeconds = 3600;

struct GameInfo {
    std::string name;                          // the table's, the looked-up one, or "Place {id}"
    bool name_known = false;                   // false: "Place {id}", no name known yet
    std::optional<std::string> icon_data_url;  // "data:image/png;base64,…" once an icon is known
    // Names the icon's bytes (a new icon gets a new id), so that a caller holding it needs it only
    // once; none when the icon's digest could not be taken.
    std::optional<std::string> icon_id;
    // No icon yet, but a lookup of the place is queued or running: a later call may have one.
    // False once the lookup has ended, with or without an icon.
    bool icon_pending = false;
};

// What is known of a place now; starts a lookup when one is due (never waits for it).
GameInfo game_info(const std::filesystem::path& data_dir, const std::string& place_id, std::uint64_t now);

// ---- The pieces, for tests ----

// Whether a place id can be asked about at all: 1 to 20 ASCII digits.
bool is_place_id(std::string_view id);
// Whether bytes are an icon worth keeping: a whole PNG (signature, a well-formed header chunk
// with its checksum, the end chunk) of at most 512×512 pixels and 256 KiB.
bool is_icon_png(std::string_view png);

// The three questions and the icon download, each with the Windows script beside it. The Windows
// scripts print the answer's bytes in Base64 (so that nothing depends on the console's code
// page); libcurl's answers are turned into the same text.
platform::WebQuery universe_query(std::string_view place_id);
platform::WebQuery game_details_query(std::string_view universe_id);
platform::WebQuery game_icon_query(std::string_view universe_id);
// The picture of an asset (a decal or image a game names), answered like the game icon.
platform::WebQuery asset_thumbnail_query(std::string_view asset_id);
platform::WebQuery icon_download_query(std::string_view image_url);

// Reading the answers (the bytes, already decoded from Base64).
Result<std::string> universe_of(std::string_view answer);
Result<std::string> game_name_of(std::string_view answer);
Result<std::string> icon_url_of(std::string_view answer);
// Whether an icon address may be fetched: https on the image host of the build (or http on the
// test host), with only the characters an address of it uses.
bool icon_url_allowed(std::string_view url);

// One whole lookup, as the background thread runs it: the game's name and icon (PNG bytes).
struct LookedUp {
    std::optional<std::string> name;
    std::optional<std::string> icon_png;
};
LookedUp look_up_game(const std::string& place_id);

// Points every lookup at a loopback stand-in ("127.0.0.1:PORT", plain HTTP); nullopt restores the
// build's addresses.
void set_game_web_host_for_tests(std::optional<std::string> host);
// Whether no lookup is queued or running (tests wait for it); forgets the in-memory cache when asked.
bool game_lookups_idle();
void forget_game_info_cache();

}  // namespace kestrel::sessions
