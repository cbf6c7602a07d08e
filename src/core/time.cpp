#include "core/time.hpp"

namespace kestrel {

std::uint64_t unix_seconds(std::chrono::system_clock::time_point t) {
    auto secs = std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
    return secs > 0 ? static_cast<std::uint64_t>(secs) : 0;
}

std::uint64_t unix_seconds(std::filesystem::file_time_type t) {
    return unix_seconds(std::chrono::file_clock::to_sys(t));
}

std::uint64_t unix_now() { return unix_seconds(std::chrono::system_clock::now()); }

}  // namespace kestrel
