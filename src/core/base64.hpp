#pragma once
// Base64 of the standard alphabet with `=` padding. The decoder is lenient about white space
// and about pad characters in any group, as file contents from the page may carry both.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace kestrel {

std::string base64_encode(std::span<const std::uint8_t> bytes);
inline std::string base64_encode(std::string_view bytes) {
    return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Messages: "Invalid base64 payload length." and "Invalid base64 character.".
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace kestrel
