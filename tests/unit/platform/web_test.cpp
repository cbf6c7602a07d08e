// Web requests against hostile answers from servers of the test's own on loopback addresses: an
// answer is held to its limit while it arrives, and a redirect leads nowhere but the same host.
#include <gtest/gtest.h>

#include "platform/fs.hpp"
#include "platform/web.hpp"
#include "support/test_support.hpp"

using namespace kestrel;
using namespace kestrel::test;

namespace {

TEST(WebRedirects, OnlyToTheSameHostAndNeverFromTlsToPlainHttp) {
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
    };
    const Case cases[] = {
        {"https://apis.example.com/a", "https://apis.example.com/b?x=1", true},
        {"https://apis.example.com/a", "https://APIS.example.com./b", true},
        {"http://h.example/a", "https://h.example/a", true},  // up to TLS
        {"http://127.0.0.1:81/a", "http://127.0.0.1:82/b", true},
        {"https://apis.example.com/a", "http://apis.example.com/a", false},
        {"https://apis.example.com/a", "https://evil.example/a", false},
        {"https://apis.example.com/a", "https://apis.example.com.evil.example/a", false},
        {"https://apis.example.com/a", "https://apis.example.com@evil.example/a", false},
        {"http://127.0.0.1:81/a", "http://127.0.0.2:81/a", false},
        {"https://apis.example.com/a", "ftp://apis.example.com/a", false},
        {"https://apis.example.com/a", "file:///etc/passwd", false},
        {"https://[::1]:8/a", "https://[::1]:9/b", true},
        {"https://[::1]/a", "https://[::2]/a", false},
        {"https://apis.example.com/a", "/relative", false},  // only absolute addresses are judged
    };
    for (const auto& c : cases) EXPECT_EQ(platform::redirect_allowed(c.from, c.to), c.allowed) << c.from << " -> " << c.to;
}

#ifndef _WIN32

// What ask_web_service gives for an answer: its status and its size, or "none".
std::string ask(const std::string& url, std::optional<std::size_t> limit = std::nullopt) {
    platform::WebQuery q;
    q.url = url;
    q.timeout = std::chrono::seconds(20);
    if (limit) q.max_bytes = *limit;
    q.read_response = [](const platform::HttpResponse& r) {
        return std::to_string(r.status) + " " + std::to_string(r.body.size());
    };
    std::string got = platform::ask_web_service(q);
    return got.empty() ? "none" : got;
}

// Far above any limit here, far below what an answer without one would take.
constexpr std::size_t kMostSent = 32u << 20;

TEST(WebAnswers, AreHeldToTheirLimitWhileTheyArrive) {
    const std::string chunk(64 * 1024, 'x');
    using Reply = LoopbackHttpServer::Reply;
    struct Case {
        const char* name;
        Reply reply;
        std::optional<std::size_t> limit;
        const char* answer;
    };
    const Case cases[] = {
        {"within its limit", {200, std::string(1000, 'a')}, 1000, "200 1000"},
        {"one byte past it", {200, std::string(1001, 'a')}, 1000, "none"},
        {"endless, without a length", {200, chunk, "application/json", "", true, ""}, 64 * 1024, "none"},
        {"endless, with a length far past the limit",
         {200, chunk, "application/json", "", true, "99999999999"}, 64 * 1024, "none"},
        {"endless, with a length that lies small", {200, chunk, "application/json", "", true, "100"}, 64 * 1024,
         "200 100"},
        {"an error answer, endless", {500, chunk, "application/json", "", true, ""}, 64 * 1024, "none"},
        {"the default limit, reached", {200, std::string(platform::kDefaultAnswerLimit, 'a')}, std::nullopt,
         "200 1048576"},
        {"the default limit, passed", {200, chunk, "application/json", "", true, ""}, std::nullopt, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server([&](const std::string&) { return c.reply; }, 2, std::chrono::seconds(60));
        EXPECT_EQ(ask(server.url("/answer"), c.limit), c.answer);
        EXPECT_LT(server.body_bytes_sent(), kMostSent);
    }
}

TEST(WebAnswers, RedirectsLeadOnlyToTheSameHost) {
    LoopbackHttpServer other([](const std::string&) { return LoopbackHttpServer::Reply{200, "elsewhere"}; }, 8,
                             std::chrono::seconds(60), "127.0.0.2");
    LoopbackHttpServer server(
        [&](const std::string& target) -> LoopbackHttpServer::Reply {
            if (target == "/away") return {302, "", "text/plain", other.url("/icon.png")};
            if (target == "/loop") return {302, "", "text/plain", "/loop"};
            if (target == "/here") return {301, "", "text/plain", "/target"};
            return {200, "the answer"};
        },
        16, std::chrono::seconds(60));
    EXPECT_EQ(ask(server.url("/here")), "200 10");
    EXPECT_EQ(ask(server.url("/away")), "none");
    EXPECT_EQ(ask(server.url("/loop")), "none");
    EXPECT_TRUE(other.request_heads().empty()) << "the other host was asked";

    // A download too: neither elsewhere nor past its limit, and nothing is left behind.
    TempDir dir;
    platform::VerifiedDownload d;
    d.dest = dir / "file.bin";
    d.sha256 = std::string(64, '0');
    d.timeout = std::chrono::seconds(20);
    d.url = server.url("/away");
    auto r = platform::download_verified(d);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().step, platform::DownloadFailure::Step::Transfer);
    EXPECT_TRUE(other.request_heads().empty()) << "the other host was asked";

    LoopbackHttpServer endless([](const std::string&) {
        return LoopbackHttpServer::Reply{200, std::string(64 * 1024, 'x'), "application/octet-stream", "", true, ""};
    }, 2, std::chrono::seconds(60));
    d.url = endless.url("/runtime.dll");
    d.max_bytes = 1 << 20;
    r = platform::download_verified(d);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().step, platform::DownloadFailure::Step::Transfer);
    EXPECT_EQ(r.error().detail, "the answer is larger than 1048576 bytes");
    EXPECT_LT(endless.body_bytes_sent(), kMostSent);
    EXPECT_FALSE(fs::exists(dir / "file.bin.tmp"));
    EXPECT_FALSE(fs::exists(dir / "file.bin"));
}

#endif

}  // namespace
