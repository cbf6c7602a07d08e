#pragma once
// Times as the system exchanges them: whole seconds since 1970-01-01 UTC, 0 for anything earlier.
#include <chrono>
#include <cstdint>
#include <filesystem>

namespace kestrel {

std::uint64_t unix_seconds(std::chrono::system_clock::time_point t);
std::uint64_t unix_seconds(std::filesystem::file_time_type t);
// The system clock now.
std::uint64_t unix_now();

}  // namespace kestrel
