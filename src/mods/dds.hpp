#pragma once
// Uncompressed 32-bit DDS textures written from the page's RGBA pixels.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.hpp"
#include "core/json.hpp"

namespace kestrel::mods {

inline constexpr std::size_t kDdsHeaderSize = 128;

// The whole file: the 128-byte header, then each pixel's bytes as blue, green, red, alpha.
// Errors: "Image dimensions overflow." and the size-mismatch message with both counts.
Result<std::vector<std::uint8_t>> build_dds(std::uint32_t width, std::uint32_t height,
                                            std::span<const std::uint8_t> rgba);

// save_dds_rgba: stores the texture in a category and, when given, its preview PNG.
Result<Json> save_dds_rgba(const app::Environment& env, std::string_view category, std::string_view rel,
                           std::uint32_t width, std::uint32_t height, std::string_view rgba_base64,
                           const std::optional<std::string>& preview_png_base64);

}  // namespace kestrel::mods
