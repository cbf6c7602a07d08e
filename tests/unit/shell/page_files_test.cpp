// Which addresses belong to the page, which file each names, and how it is typed.
#include <gtest/gtest.h>

#include "shell/page_files.hpp"

using namespace kestrel::shell;

namespace {

TEST(PageFiles, AddressesOfThePage) {
    struct Case {
        const char* uri;
        const char* path;  // null: not a file of the page
    };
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
            EXPECT_FALSE(path.has_value()) << c.uri << " -> " << path.value_or("");
        }
    }
    EXPECT_TRUE(is_page_uri("kestrel://app/index.html#x"));
    EXPECT_FALSE(is_page_uri("kestrel://app.evil/"));
    EXPECT_FALSE(is_page_uri("kestrel://ap"));
}

TEST(PageFiles, MediaTypes) {
    EXPECT_EQ(media_type_of("index.html"), "text/html");
    EXPECT_EQ(media_type_of("client.js"), "text/javascript");
    EXPECT_EQ(media_type_of("client.css"), "text/css");
    EXPECT_EQ(media_type_of("assets/kf-mark.PNG"), "image/png");
    EXPECT_EQ(media_type_of("assets/montserrat.woff2"), "font/woff2");
    EXPECT_EQ(media_type_of("assets.d/README"), "application/octet-stream");
}

TEST(PageFiles, LookupIsByExactName) {
    static const unsigned char bytes[] = {'h', 'i'};
    const PageFile files[] = {{"index.html", bytes, 2}, {"assets/a.png", bytes, 1}};
    EXPECT_EQ(find_page_file(files, "assets/a.png"), &files[1]);
    EXPECT_EQ(find_page_file(files, "Index.html"), nullptr);
    EXPECT_EQ(find_page_file(files, "a.png"), nullptr);
}

}  // namespace
