#pragma once
// Names of the temporary files that whole-file writes use, and the removal of those that an
// ended process left behind. Shared by the system implementations of write_file_atomic.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrel::platform {

// ".{name}.kestrel-tmp-{pid}-{n}" beside the target: hidden from the library listings, which
// skip names that begin with a dot, and a form that no one but this program writes.
std::filesystem::path temp_path_for(const std::filesystem::path& target);
// The temporary name that process `pid` gives its `n`-th write to a file named `target_name`.
std::string temp_name(std::string_view target_name, std::uint32_t pid, std::uint32_t n);

// The writing process of one of our temporary files (exactly the form above, with a name before
// the marker), or nullopt for any other name: a user's "budget.tmp-2024-12" is not ours, and
// neither is the undotted "{name}.tmp-{pid}-{n}" of earlier versions.
std::optional<std::uint32_t> temp_file_owner(std::string_view file_name);

// Removes, once per folder and process, our temporary files in `folder` whose writer is no
// longer running. Only for the program's own folders, never one the user picked. Failures are
// ignored: a leftover only costs space.
void sweep_stale_temp_files(const std::filesystem::path& folder);

// A write into a folder the user picked keeps a record of its temporary file in the data folder
// for as long as it runs, since that folder is never swept: the next start of the program removes
// what a killed write left there. `data_folder` is where the records go from now on; on the first
// call for a folder, the records that ended processes left there are acted on.
void keep_write_records_in(const std::filesystem::path& data_folder);

// The record of one temporary file in a user's folder, made before the file and removed with the
// record when the write is over (whether or not the file still exists). Without a data folder
// known, or when the record cannot be written, there is none: a leftover then only costs space.
class TempFileRecord {
public:
    explicit TempFileRecord(const std::filesystem::path& temp_file);
    ~TempFileRecord();
    TempFileRecord(const TempFileRecord&) = delete;
    TempFileRecord& operator=(const TempFileRecord&) = delete;

private:
    std::filesystem::path record_;
};

// Renames a file of ours that cannot be used as it is to "{name}.broken-{now}" beside it (with
// "-2", "-3", … added when that name is taken, so nothing set aside earlier is replaced), so that
// it can be started anew without losing what it held. Answers the new path, or nullopt when the
// file could not be renamed.
std::optional<std::filesystem::path> set_file_aside(const std::filesystem::path& file, std::uint64_t now);

// The file a write to `target` really replaces: links followed (also dangling ones), at most
// 40 of them.
std::filesystem::path resolve_write_target(const std::filesystem::path& target);

}  // namespace kestrel::platform
