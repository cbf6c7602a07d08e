#pragma once
// Names of the temporary files that whole-file writes use, and the removal of those that an
// ended process left behind. Shared by the system implementations of write_file_atomic.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace kestrel::platform {

// ".{name}.tmp-{pid}-{n}" beside the target: hidden from the library listings, which skip
// names that begin with a dot.
std::filesystem::path temp_path_for(const std::filesystem::path& target);

// The writing process of one of our temporary files ("{anything}.tmp-{pid}-{n}", also the
// undotted form of earlier versions), or nullopt for any other name.
std::optional<std::uint32_t> temp_file_owner(std::string_view file_name);

// Removes, once per folder and process, the temporary files in `folder` whose writer is no
// longer running. Failures are ignored: a leftover only costs space.
void sweep_stale_temp_files(const std::filesystem::path& folder);

// The file a write to `target` really replaces: links followed (also dangling ones), at most
// 40 of them.
std::filesystem::path resolve_write_target(const std::filesystem::path& target);

}  // namespace kestrel::platform
