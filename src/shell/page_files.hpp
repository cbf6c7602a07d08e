#pragma once
// The page's files as the program carries them, and the rules for serving them: which address
// belongs to the page, which file an address names, and the media type of each file.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
// The Windows web view serves the page from an https address that it answers itself before any
// network lookup. The .invalid name never resolves, so nothing else can ever answer for it.
inline constexpr std::string_view kSecurePageOrigin = "https://kestrel-client.invalid";

// Sent with every file of the page, on top of whatever policy the page sets for itself, and at
// least as strict: nothing may come from anywhere but the page's own files (and the data
// addresses the page makes itself), no inline script or style runs, and no frame loads. Module
// scripts are the page's own files, so 'self' allows them.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self' data:; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "media-src 'self' data:; font-src 'self' data:; connect-src 'self'; object-src 'none'; frame-src 'none'; "
    "base-uri 'none'; form-action 'none'";

// Whether an address belongs to the embedded page: exactly the origin's scheme and host, followed
// by nothing, a path, a query or a fragment (so "kestrel://app.evil/" and "kestrel://app@x/" do
// not).
bool is_page_uri(std::string_view uri, std::string_view origin = kPageOrigin);

// The file path an address of the page names: the path without its leading '/', query and
// fragment, percent-decoded; "" and "/" name index.html. Nothing for a foreign address, a
// malformed escape or a path that climbs with "..".
std::optional<std::string> page_path_of(std::string_view uri, std::string_view origin = kPageOrigin);

// The file with exactly that path, or null.
const PageFile* find_page_file(std::span<const PageFile> files, std::string_view path);

// The media type to serve a file with, from its extension (ASCII case-insensitive);
// "application/octet-stream" when unknown.
std::string_view media_type_of(std::string_view path);

// What a shell answers for an address: the file (null when the address names none), the status
// with its reason, and the media type. Both shells serve through this.
struct PageResponse {
    const PageFile* file;
    int status;
    std::string_view reason;
    std::string_view media_type;
};
PageResponse page_response(std::span<const PageFile> files, std::string_view uri,
                           std::string_view origin = kPageOrigin);

// The headers sent with every response of the page, in order: its media type, the content policy,
// no sniffing, no caching.
struct PageHeader {
    std::string_view name;
    std::string value;
};
std::vector<PageHeader> page_headers(std::string_view media_type);

// The same headers as one block of "Name: value" lines joined by CR LF, without a final line
// break (the form the WebView2 resource handler takes).
std::string page_header_block(std::string_view media_type);

}  // namespace kestrel::shell
