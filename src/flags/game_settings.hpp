#pragma once
// The game's own per-user settings file (GlobalBasicSettings_13.xml in LOCALAPPDATA\Roblox), where
// it keeps its in-game Maximum Frame Rate as <int name="FramerateCap">…</int>. The game applies
// that value, unlike the frame-rate flag; it rewrites the file when it exits, so it is written
// only while the game is closed.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/context.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace kestrel::flags {

inline constexpr std::int64_t kMinFrameCap = 1;
inline constexpr std::int64_t kMaxFrameCap = 10000;

// The file's place; nullopt when this system has no LOCALAPPDATA (nor a Wine prefix).
std::optional<std::filesystem::path> game_settings_path();

// The value of the file's one FramerateCap entry, or why the text is not of the shape the game
// writes (none, or more than one).
Result<std::int64_t> frame_cap_of(std::string_view xml);
// The text with only that value's digits replaced; every other byte kept.
Result<std::string> with_frame_cap(std::string_view xml, std::int64_t cap);

// {"path", "exists", "cap": number | null, "message": text | null}: what the game will use.
Json read_game_frame_cap();
// Snapshots the file into the data folder's backups, then writes the value. Refused while the
// game runs, when the file is missing, and when its shape is not recognised (left unchanged).
Result<Json> write_game_frame_cap(const app::Environment& env, std::int64_t cap, bool game_running);

}  // namespace kestrel::flags
