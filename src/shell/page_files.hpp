#pragma once
// The page's files as the program carries them, and the rules for serving them: which address
// belongs to the page, which file an address names, and the media type of each file.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrel::shell {

// One embedded file, named by its path below ui/ with '/' separators ("assets/kf-mark.png").
struct PageFile {
    std::string_view path;
    const unsigned char* data;
    std::size_t size;
};

// The page's own scheme and origin. Everything the window loads lives below kPageOrigin.
inline constexpr std::string_view kPageScheme = "kestrel";
inline constexpr std::string_view kPageOrigin = "kestrel://app";

// Whether an address belongs to the embedded page: exactly our scheme and host, followed by
// nothing, a path, a query or a fragment (so "kestrel://app.evil/" and "kestrel://app@x/" do not).
bool is_page_uri(std::string_view uri);

// The file path an address of the page names: the path without its leading '/', query and
// fragment, percent-decoded; "" and "/" name index.html. Nothing for a foreign address, a
// malformed escape or a path that climbs with "..".
std::optional<std::string> page_path_of(std::string_view uri);

// The file with exactly that path, or null.
const PageFile* find_page_file(std::span<const PageFile> files, std::string_view path);

// The media type to serve a file with, from its extension (ASCII case-insensitive);
// "application/octet-stream" when unknown.
std::string_view media_type_of(std::string_view path);

}  // namespace kestrel::shell
