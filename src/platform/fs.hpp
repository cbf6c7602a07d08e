#pragma once
// File-system services that the standard library does not cover the same way on both systems.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "core/result.hpp"

namespace kestrel::platform {

// A path as UTF-8 text; parts that are not Unicode become U+FFFD.
std::string path_text(const std::filesystem::path& p);
// A path from UTF-8 text.
std::filesystem::path path_from_text(std::string_view utf8);

// Whether a file-system name is valid Unicode: UTF-8 without stray bytes (Linux), or UTF-16
// without unpaired surrogates (Windows).
bool is_unicode_name(const std::filesystem::path& name);

// The system's own description of an error, as shown after a message prefix.
std::string describe(const std::error_code& ec);
// The description of the calling thread's last system error.
std::string describe_last_error();

// Windows: FILE_ATTRIBUTE_READONLY alone. Linux: read-only means no write bit is set;
// setting clears all three write bits, clearing restores the owner's.
Result<bool> is_read_only(const std::filesystem::path& p);
Status set_read_only(const std::filesystem::path& p, bool read_only);

// Writes the bytes to a temporary file in the same folder and renames it over `target`, so
// the old content stays whole until the new one is complete. Error: the system's description.
Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes);
// Creates or truncates and writes. Error: the system's description.
Status write_file(const std::filesystem::path& target, std::string_view bytes);
// Reads a whole file. Error: the system's description.
Result<std::string> read_file(const std::filesystem::path& p);

}  // namespace kestrel::platform
