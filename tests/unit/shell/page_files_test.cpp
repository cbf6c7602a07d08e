// Which addresses belong to the page, which file each names, and how it is typed.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "shell/page_files.hpp"

using namespace kestrel::shell;

namespace {

// Checks how an address becomes a file name: the scheme and host must match, the query and
// fragment are cut off, and percent escapes are decoded. An empty path or a lone slash means
// index.html.
TEST(PageFiles, AddressesOfThePage) {
    struct Case {
        const char* uri;
        const char* path;  // null: not a file of the page
    };
    // Near misses carry the risk here: a longer host, a user part before the real host, and a port
    // are all refused. So are "..", whether plain or written %2e%2e, an escape cut short or not
    // hexadecimal, and an encoded zero byte.
    const Case cases[] = {
        {"kestrel://app/index.html", "index.html"},
        {"kestrel://app/", "index.html"},
        {"kestrel://app", "index.html"},
        {"KESTREL://APP/client.js", "client.js"},
        {"kestrel://app/assets/kf-mark.png?v=2#top", "assets/kf-mark.png"},
        {"kestrel://app/assets/my%20font.woff2", "assets/my font.woff2"},
        {"kestrel://app.evil.example/index.html", nullptr},
        {"kestrel://app@evil.example/index.html", nullptr},
        {"kestrel://app:8080/index.html", nullptr},
        {"kestrel://other/index.html", nullptr},
        {"https://app/index.html", nullptr},
        {"about:blank", nullptr},
        {"data:text/html,hi", nullptr},
        {"kestrel://app/../secret", nullptr},
        {"kestrel://app/assets/%2e%2e/x", nullptr},
        {"kestrel://app/a%2", nullptr},
        {"kestrel://app/a%zz", nullptr},
        {"kestrel://app/a%00b", nullptr},
    };
    for (const auto& c : cases) {
        auto path = page_path_of(c.uri);
        if (c.path) {
            ASSERT_TRUE(path.has_value()) << c.uri;
            EXPECT_EQ(*path, c.path) << c.uri;
        } else {
            // value_or keeps the failure message printable, since the path has no value when the
            // check passes.
            EXPECT_FALSE(path.has_value()) << c.uri << " -> " << path.value_or("");
        }
    }
    // is_page_uri needs the host to end where the page's does: a longer host fails, and so does
    // "ap", which is shorter than the page's own.
    EXPECT_TRUE(is_page_uri("kestrel://app/index.html#x"));
    EXPECT_FALSE(is_page_uri("kestrel://app.evil/"));
    EXPECT_FALSE(is_page_uri("kestrel://ap"));
}

// The type comes from the extension alone, in either letter case: .PNG is typed like .png.
TEST(PageFiles, MediaTypes) {
    EXPECT_EQ(media_type_of("index.html"), "text/html");
    EXPECT_EQ(media_type_of("client.js"), "text/javascript");
    EXPECT_EQ(media_type_of("client.css"), "text/css");
    EXPECT_EQ(media_type_of("assets/kf-mark.PNG"), "image/png");
    EXPECT_EQ(media_type_of("assets/montserrat.woff2"), "font/woff2");
    // The only dot is in the folder name, so the file has no extension and gets the general binary
    // type.
    EXPECT_EQ(media_type_of("assets.d/README"), "application/octet-stream");
}

TEST(PageFiles, LookupIsByExactName) {
    static const unsigned char bytes[] = {'h', 'i'};
    const PageFile files[] = {{"index.html", bytes, 2}, {"assets/a.png", bytes, 1}};
    // The result points into the caller's table, not at a copy, so it is valid only as long as
    // that table.
    EXPECT_EQ(find_page_file(files, "assets/a.png"), &files[1]);
    // Names match with exact case and from the start of the path. Neither "Index.html" nor the
    // bare "a.png" finds an entry.
    EXPECT_EQ(find_page_file(files, "Index.html"), nullptr);
    EXPECT_EQ(find_page_file(files, "a.png"), nullptr);
}

// The policy as a map of directive -> source list.
std::map<std::string, std::string> directives(std::string_view policy) {
    // Splits at semicolons, then at white space. For example, " img-src  'self' data:" becomes the
    // key img-src with the value "'self' data:", so spacing in the policy does not affect the
    // comparison.
    std::map<std::string, std::string> out;
    std::stringstream all{std::string(policy)};
    std::string item;
    while (std::getline(all, item, ';')) {
        std::stringstream words(item);
        std::string name, word, sources;
        words >> name;
        while (words >> word) sources += (sources.empty() ? "" : " ") + word;
        // A trailing semicolon or a blank part gives no name and is left out.
        if (!name.empty()) out[name] = sources;
    }
    return out;
}

// The header is at least as strict as the document's own policy: scripts (modules among them) and
// styles only from the page's files, nothing inline, no frames, no plugins.
TEST(PageFiles, ContentPolicyAllowsNothingInline) {
    // Searches the whole policy text, so 'unsafe-inline' and 'unsafe-eval' are caught in any
    // directive, including ones not listed below.
    EXPECT_EQ(std::string_view(kContentSecurityPolicy).find("unsafe"), std::string_view::npos) << kContentSecurityPolicy;
    EXPECT_EQ(std::string_view(kContentSecurityPolicy).find("blob:"), std::string_view::npos) << kContentSecurityPolicy;
    const auto policy = directives(kContentSecurityPolicy);
    const std::pair<const char*, const char*> expected[] = {
        {"default-src", "'self' data:"}, {"script-src", "'self'"},      {"style-src", "'self'"},
        {"img-src", "'self' data:"},     {"media-src", "'self' data:"}, {"font-src", "'self' data:"},
        {"connect-src", "'self'"},       {"object-src", "'none'"},      {"frame-src", "'none'"},
        {"base-uri", "'none'"},          {"form-action", "'none'"},
    };
    // Source lists are compared as text, so a changed order of sources fails too. A missing
    // directive stops the test before its iterator is read.
    for (const auto& [name, sources] : expected) {
        auto it = policy.find(name);
        ASSERT_NE(it, policy.end()) << name;
        EXPECT_EQ(it->second, sources) << name;
    }
}

// What both shells answer: the page's modules in their folders are scripts with a JavaScript
// media type (a module with any other type does not run), and every answer carries the policy.
// The Windows handler serves the same answers from its https origin.
TEST(PageFiles, ResponsesServeModulesWithTheirTypes) {
    static const unsigned char bytes[] = {'x'};
    const PageFile files[] = {
        {"index.html", bytes, 1},       {"boot.js", bytes, 1},
        {"client.js", bytes, 1},        {"core/host.js", bytes, 1},
        {"screens/mods/editors/fonts.js", bytes, 1}, {"styles/tokens.css", bytes, 1},
    };
    struct Case {
        std::string_view origin;
        const char* address;
        int status;
        const char* type;
    };
    // Every case runs under both origins, because page_response takes the origin it serves as an
    // argument.
    const std::string_view origins[] = {kPageOrigin, kSecurePageOrigin};
    for (auto origin : origins) {
        const Case cases[] = {
            {origin, "/", 200, "text/html"},
            {origin, "/boot.js", 200, "text/javascript"},
            {origin, "/client.js", 200, "text/javascript"},
            {origin, "/core/host.js", 200, "text/javascript"},
            {origin, "/screens/mods/editors/fonts.js?x=1", 200, "text/javascript"},
            {origin, "/styles/tokens.css", 200, "text/css"},
            {origin, "/screens/missing.js", 404, "text/plain"},
            {origin, "/core/../../client.js", 404, "text/plain"},
        };
        // A missing script is answered as text/plain, not by its .js ending. The address with ".."
        // gets 404 although client.js is in the table: it is refused, not resolved to that file.
        for (const auto& c : cases) {
            const std::string uri = std::string(c.origin) + c.address;
            const PageResponse answer = page_response(files, uri, c.origin);
            EXPECT_EQ(answer.status, c.status) << uri;
            EXPECT_EQ(answer.media_type, c.type) << uri;
            // The file pointer is null for a 404, so a caller must look at it or at the status
            // before reading bytes.
            EXPECT_EQ(answer.file != nullptr, c.status == 200) << uri;
            EXPECT_EQ(answer.reason, c.status == 200 ? "OK" : "Not Found") << uri;
        }
    }
    // An address of the other origin is not the page's.
    EXPECT_EQ(page_response(files, std::string(kPageOrigin) + "/client.js", kSecurePageOrigin).status, 404);

    // Lines are joined by CRLF with none after the last. With nosniff the browser does not guess a
    // type, so the Content-Type must be right for scripts and styles to load.
    const std::string block = page_header_block("text/javascript");
    EXPECT_EQ(block, "Content-Type: text/javascript\r\nContent-Security-Policy: " + std::string(kContentSecurityPolicy) +
                         "\r\nX-Content-Type-Options: nosniff\r\nCache-Control: no-store");
    // The same four headers as separate pairs, for a caller that sets them one by one. The order
    // checked here agrees with the block above.
    const auto headers = page_headers("text/css");
    ASSERT_EQ(headers.size(), 4u);
    EXPECT_EQ(headers[0].name, "Content-Type");
    EXPECT_EQ(headers[0].value, "text/css");
    EXPECT_EQ(headers[1].name, "Content-Security-Policy");
}

}  // namespace
