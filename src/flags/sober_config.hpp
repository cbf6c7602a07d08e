#pragma once
// Sober's flags: the `fflags` member of its config.json. The rest of that file is Sober's own
// settings, kept byte for byte: only the bytes of the one member's value are replaced.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/context.hpp"
#include "core/json.hpp"
#include "flags/flags.hpp"

namespace kestrel::flags {

inline constexpr std::string_view kSoberSnapshotPrefix = "SoberConfig_";

// Whether the installation keeps its flags as one member of its own settings (Sober): the writes
// below apply to it, and the IXP target and the read-only lock do not.
bool is_sober(const std::filesystem::path& version_dir);

// `text` (a JSON object; checked) with the top-level member `key` set to `value`: the bytes of
// its old value replaced by the value written in the file's indentation, or the member added
// after the last one. Every other byte stays. Error: the text is not a JSON object.
Result<std::string> with_member(std::string_view text, std::string_view key, const Json& value);

// Writes the flag map into the installation's config.json (created when missing) after a
// snapshot of it. Refused while Sober runs, and for a config.json that is not a JSON object
// (Sober would not start with it either), which is then left as it is.
Result<FlagWriteResult> apply_sober_flags(const app::Environment& env, const std::filesystem::path& folder,
                                          const Json& flags);
// Sober's own options that the page offers: the documented switches (true/false) and the two
// choices, graphics_optimization_mode (quality, balanced, performance) and touch_mode (off, on,
// fake-on).
struct SoberOption {
    std::string_view key;
    std::span<const std::string_view> choices;  // empty: a switch
};
std::span<const SoberOption> sober_options();

// The value of an option as the page sends it: true, false or a choice's text.
struct SoberOptionValue {
    Json value;
};
Result<SoberOptionValue> decode_arg(const Json& value, app::ArgTag<SoberOptionValue>);

// {key: value or null (not in the file)} for every option, in the table's order.
Result<Json> read_sober_options(const std::filesystem::path& folder);
// Sets one of the options in config.json with the same care as the flags (snapshot first, every
// other byte kept, refused while Sober runs or when the file is not valid JSON). Error: a key
// that is not an option, or a value it does not take.
Status set_sober_option(const app::Environment& env, const std::filesystem::path& folder, std::string_view key,
                        const Json& value);
// `fflags` of the installation's config.json ({} when the file or the member is missing or null).
Result<Json> read_sober_flags(const std::filesystem::path& folder);
// The whole config.json ({} when missing).
Result<Json> read_sober_config(const std::filesystem::path& folder);
// Empties `fflags` after a snapshot; the rest is kept.
Result<std::string> reset_sober_flags(const app::Environment& env, const std::filesystem::path& folder);
// Puts a snapshot of config.json back whole (it must be a JSON object), after a snapshot of the
// file it replaces.
Result<FlagWriteResult> restore_sober_config(const app::Environment& env, const std::filesystem::path& snapshot,
                                             const std::filesystem::path& folder);

}  // namespace kestrel::flags
