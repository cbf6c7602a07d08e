#include "shell/page_files.hpp"

#include "core/text.hpp"

namespace kestrel::shell {

bool is_page_uri(std::string_view uri, std::string_view origin) {
    // Scheme and host names are case-insensitive; the web views hand them over lower-cased.
    if (uri.size() < origin.size() || !ascii_iequals(uri.substr(0, origin.size()), origin)) return false;
    std::string_view rest = uri.substr(origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> page_path_of(std::string_view uri, std::string_view origin) {
    if (!is_page_uri(uri, origin)) return std::nullopt;
    std::string_view rest = uri.substr(origin.size());
    if (auto cut = rest.find_first_of("?#"); cut != std::string_view::npos) rest = rest.substr(0, cut);
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        int hi = i + 1 < rest.size() ? hex_value(rest[i + 1]) : -1;
        int lo = i + 2 < rest.size() ? hex_value(rest[i + 2]) : -1;
        if (hi < 0 || lo < 0) return std::nullopt;
        path += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    if (path.empty()) return std::string("index.html");
    // The files are looked up by exact name, so ".." could never reach outside them; refusing it
    // keeps the rule obvious.
    if (path.find('\\') != std::string::npos || path.find('\0') != std::string::npos) return std::nullopt;
    std::string_view p = path;
    while (!p.empty()) {
        auto slash = p.find('/');
        std::string_view part = p.substr(0, slash);
        if (part == ".." || part == ".") return std::nullopt;
        if (slash == std::string_view::npos) break;
        p.remove_prefix(slash + 1);
    }
    return path;
}

const PageFile* find_page_file(std::span<const PageFile> files, std::string_view path) {
    for (const auto& f : files)
        if (f.path == path) return &f;
    return nullptr;
}

std::string_view media_type_of(std::string_view path) {
    struct Entry {
        std::string_view ext, type;
    };
    static constexpr Entry kTypes[] = {
        {"html", "text/html"},
        {"htm", "text/html"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"css", "text/css"},
        {"json", "application/json"},
        {"txt", "text/plain"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"svg", "image/svg+xml"},
        {"ico", "image/x-icon"},
        {"woff2", "font/woff2"},
        {"woff", "font/woff"},
        {"ttf", "font/ttf"},
        {"otf", "font/otf"},
        {"wav", "audio/wav"},
        {"ogg", "audio/ogg"},
        {"mp3", "audio/mpeg"},
        {"wasm", "application/wasm"},
    };
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    std::string_view ext = name.substr(dot + 1);
    for (const auto& e : kTypes)
        if (ascii_iequals(ext, e.ext)) return e.type;
    return "application/octet-stream";
}

PageResponse page_response(std::span<const PageFile> files, std::string_view uri, std::string_view origin) {
    auto path = page_path_of(uri, origin);
    const PageFile* file = path ? find_page_file(files, *path) : nullptr;
    if (!file) return {nullptr, 404, "Not Found", "text/plain"};
    return {file, 200, "OK", media_type_of(file->path)};
}

std::vector<PageHeader> page_headers(std::string_view media_type) {
    return {
        {"Content-Type", std::string(media_type)},
        {"Content-Security-Policy", std::string(kContentSecurityPolicy)},
        {"X-Content-Type-Options", "nosniff"},
        {"Cache-Control", "no-store"},
    };
}

std::string page_header_block(std::string_view media_type) {
    std::string block;
    for (const auto& header : page_headers(media_type)) {
        if (!block.empty()) block += "\r\n";
        block.append(header.name).append(": ").append(header.value);
    }
    return block;
}

}  // namespace kestrel::shell
